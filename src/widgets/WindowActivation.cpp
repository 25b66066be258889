#include "widgets/WindowActivation.h"

#include <QWidget>

namespace widgets {

void bringToFront(QWidget* window) {
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace widgets
