#pragma once
// The login window: a titled window painted with the "login_window" pattern, whose transparent
// parts show what lies behind the window.
#include <QWidget>

class KVLoginWindow : public QWidget {
  Q_OBJECT

 public:
  explicit KVLoginWindow(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
