#pragma once
// Bringing a program's own window to the front when another program asks for it (a second start
// of the program handing over to the running one).
class QWidget;

namespace widgets {

// Shows `window` (restored when minimised), raises it and asks the window manager to activate
// it.
void bringToFront(QWidget* window);

// A window a person works in (a window, a dialog or a sheet): not a menu, a tool tip or a splash.
bool isWorkWindow(const QWidget* widget);

}  // namespace widgets
