#pragma once
// Window frames as the user defaults keep them: "{{x, y}, {w, h}}", the window's position and
// size on the screen.
#include <QRect>
#include <QString>

class QWidget;

namespace windowframe {

QString frameText(const QWidget* window);
// The rectangle of such a text; an invalid rectangle for any other text.
QRect frameFromText(const QString& text);

}  // namespace windowframe
