#pragma once
// Sheets of the main window: dialogs shown window-modal on the main window (or, before it
// exists, on the active window), opened without waiting and ended by their controller.
#include <QWidget>

namespace sheets {

// The window sheets are attached to.
QWidget* mainWindow();
// Shows `sheet` window-modal and brings it to the front.
void begin(QWidget* sheet);
// Orders `sheet` out and closes it; nothing for null.
void end(QWidget* sheet);

}  // namespace sheets
