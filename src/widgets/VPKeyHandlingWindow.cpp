#include "widgets/VPKeyHandlingWindow.h"

#include <QApplication>
#include <QCloseEvent>

VPKeyHandlingWindow::VPKeyHandlingWindow(QWidget* parent) : QDialog(parent) {
  setContextMenuPolicy(Qt::NoContextMenu);
  // Input goes to the focused child, not to the window: the application's filter sees it first.
  qApp->installEventFilter(this);
}

VPKeyHandlingWindow::~VPKeyHandlingWindow() { qApp->removeEventFilter(this); }

bool VPKeyHandlingWindow::eventFilter(QObject* watched, QEvent* event) {
  if (!delegate_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != this) return false;
  QEvent* answer = delegate_->handleEvent(event);
  if (!answer) return true;
  if (answer != event) {
    QCoreApplication::sendEvent(watched, answer);
    return true;
  }
  return false;
}

void VPKeyHandlingWindow::closeEvent(QCloseEvent* event) {
  // Ends the window's modal session, when it runs one, and lets the window close.
  reject();
  event->accept();
}
