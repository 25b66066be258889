#pragma once
// The text colours of a button: its title's colour, and the colour of the title while the
// button is on (checked).
#include <QColor>

class QAbstractButton;

namespace widgets {

// The title's colour; the style's button text colour for a button without a title.
QColor textColor(const QAbstractButton* button);
void setTextColor(QAbstractButton* button, const QColor& color);
// The title's colour while the button is on.
void setAlternateTextColor(QAbstractButton* button, const QColor& color);

}  // namespace widgets
