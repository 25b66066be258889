/*
 * Brings a window forward and tells work windows from other widgets by window type.
 */
#include "widgets/WindowActivation.h"

#include <QWidget>

namespace widgets {

void bringToFront(QWidget* window) {
  // Clears only the minimised bit, so a maximised window comes back maximised.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

bool isWorkWindow(const QWidget* widget) {
  if (!widget || !widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

}  // namespace widgets
