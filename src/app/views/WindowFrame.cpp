/*
 * Writes a window's geometry as a braced text of four integers and reads such a text back into a
 * rectangle.
 */
#include "app/views/WindowFrame.h"

#include <QStringList>
#include <QWidget>

namespace windowframe {

QString frameText(const QWidget* window) {
  const QRect r = window->geometry();
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect frameFromText(const QString& text) {
  QString digits = text;
  // With the braces gone, "{{10, 20}, {300, 400}}" is "10, 20, 300, 400", which splits at the
  // commas into four parts.
  digits.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
  const QStringList parts = digits.split(QLatin1Char(','));
  if (parts.size() != 4) return {};
  return QRect(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt(),
               parts[3].trimmed().toInt());
}

}  // namespace windowframe
