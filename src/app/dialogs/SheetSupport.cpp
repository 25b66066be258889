/*
 * Shows and hides window-modal sheets, ignoring null ones; mainWindow falls back to the active
 * window, which may be null.
 */
#include "app/dialogs/SheetSupport.h"

#include "app/session/Session.h"
#include "app/views/MainWindow.h"

#include <QApplication>

namespace sheets {

QWidget* mainWindow() {
  if (session::Session* controller = session::current())
    if (MainWindow* window = controller->mainWindow()) return window;
  return QApplication::activeWindow();
}

void begin(QWidget* sheet) {
  if (!sheet) return;
  // Set before show, as Qt applies a modality change only to a hidden window.
  sheet->setWindowModality(Qt::WindowModal);
  sheet->show();
  sheet->raise();
  sheet->activateWindow();
}

void end(QWidget* sheet) {
  if (!sheet) return;
  sheet->hide();
  sheet->close();
}

}  // namespace sheets
