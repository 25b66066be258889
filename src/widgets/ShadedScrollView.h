#pragma once
// A scroll area whose scroll bars are iTunesScrollers.
#include <QScrollArea>

class ShadedScrollView : public QScrollArea {
  Q_OBJECT

 public:
  explicit ShadedScrollView(QWidget* parent = nullptr);
};
