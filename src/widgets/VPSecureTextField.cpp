/*
 * Sets a line edit up as a masked field without a context menu and holds a separate value beside
 * the visible text.
 */
#include "widgets/VPSecureTextField.h"

#include <QContextMenuEvent>

VPSecureTextField::VPSecureTextField(QWidget* parent) : QLineEdit(parent) {
  setEchoMode(QLineEdit::Password);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void VPSecureTextField::setActualValue(const QString& value) {
  if (value != actualValue_) actualValue_ = value;
}

bool VPSecureTextField::doCommandBySelector(const QString& command) { return command == QLatin1String("keyDown:"); }

// Accepted without showing a menu, so the event does not go on to the parent widget.
void VPSecureTextField::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
