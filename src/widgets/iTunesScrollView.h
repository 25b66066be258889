#pragma once
// A scroll area whose scroll bars are iTunesScrollers.
#include <QScrollArea>

class iTunesScrollView : public QScrollArea {
  Q_OBJECT

 public:
  explicit iTunesScrollView(QWidget* parent = nullptr);
};
