#pragma once
// Heading views over the main window's detail panes: a background image, and a double click
// (only that: a single or triple click does nothing) asks the main window's controller to toggle
// the pane, then passes the click on to the view beneath.
#include <QPixmap>
#include <QWidget>

#include "widgets/DetailPaneController.h"

class KVHeadingView : public QWidget {
  Q_OBJECT

 public:
  KVHeadingView(widgets::DetailPane pane, QWidget* parent);

  void setController(widgets::DetailPaneController* controller) { controller_ = controller; }
  QPixmap backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(const QPixmap& image);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  widgets::DetailPane pane_;
  widgets::DetailPaneController* controller_ = nullptr;
  QPixmap backgroundImage_;
};

class KVMultipleMacHeadingView : public KVHeadingView {
  Q_OBJECT

 public:
  explicit KVMultipleMacHeadingView(QWidget* parent = nullptr)
      : KVHeadingView(widgets::DetailPane::MultipleMac, parent) {}
};

class KVBackupSetHeadingView : public KVHeadingView {
  Q_OBJECT

 public:
  explicit KVBackupSetHeadingView(QWidget* parent = nullptr) : KVHeadingView(widgets::DetailPane::BackupSet, parent) {}
};
