/*
 * Places and titles the progress window: a saved rectangle that parses gives the origin, and
 * otherwise the window's current size is used to centre it.
 */
#include "app/views/ProgressWindowPosition.h"

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <optional>

namespace progresswindow {

namespace {

// The origin of a saved rectangle text, nullopt when the text holds none.
std::optional<QPoint> savedOrigin(const QString& text) {
  // The whole text must match, and only the origin may be negative; a missing or malformed value
  // counts as no saved position.
  static const QRegularExpression rect(
      QStringLiteral(R"(^\s*\{\s*\{\s*(-?[\d.]+)\s*,\s*(-?[\d.]+)\s*\}\s*,\s*\{\s*[\d.]+\s*,\s*[\d.]+\s*\}\s*\}\s*$)"));
  const QRegularExpressionMatch m = rect.match(text);
  if (!m.hasMatch()) return std::nullopt;
  // Fractions are cut off towards zero: "{{10.7, -3.5}, {400, 120}}" gives (10, -3).
  return QPoint(int(m.captured(1).toDouble()), int(m.captured(2).toDouble()));
}

}  // namespace

void setProgressWindowPosition(QWidget* window, const QString& accountName, bool firstBrand) {
  if (!window) return;
  const std::optional<QPoint> saved =
      savedOrigin(platform::UserDefaults::standard().stringValue(QStringLiteral("BackupWindowPosition")));
  if (saved) {
    window->move(*saved);
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The screen's own origin is added because it need not be 0; a 400 wide window on a 1920 wide
    // screen at x 0 opens at 960 - 200 = 760.
    const QRect area = screen->geometry();
    window->move(area.x() + area.width() / 2 - window->width() / 2,
                 area.y() + area.height() / 2 - window->height() / 2);
  }
  window->setWindowTitle(
      (firstBrand ? QStringLiteral("%1: Diviviz era Zid progress") : QStringLiteral("%1: Darudor oru Var progress"))
          .arg(accountName));
}

}  // namespace progresswindow
