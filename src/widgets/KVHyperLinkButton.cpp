/*
 * Keeps one flag for the mouse being inside, set and cleared by the enter and leave events, and
 * paints a ring under the button's own drawing while it is set. Tracking can be turned off, which
 * also clears the flag at once.
 */
#include "widgets/KVHyperLinkButton.h"

#include "widgets/BezierPathAdditions.h"
#include "widgets/SystemColors.h"

#include <QEnterEvent>
#include <QPainter>

namespace {

// The mini control size's system font.
constexpr int kMiniSystemFontPixels = 9;

}  // namespace

KVHyperLinkButton::KVHyperLinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // The ring is painted before the button itself, so a raised button's panel would cover it.
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  QFont mini = font();
  mini.setPixelSize(kMiniSystemFontPixels);
  setFont(mini);
}

void KVHyperLinkButton::setDoesNotTrackMouseInside(bool value) {
  amDoesNotTrackMouseInside_ = value;
  // Turning tracking off removes a ring already showing; turning it on again shows none until the
  // next enter event.
  if (value && isMouseInside_) {
    isMouseInside_ = false;
    repaint();
  }
}

QPainterPath KVHyperLinkButton::ringPath() const {
  // Inset by one pixel so the stroke has room: a 100 by 20 button gets a ring 98 by 18.
  return widgets::bezierPathWithRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRingRadius);
}

void KVHyperLinkButton::paintEvent(QPaintEvent* event) {
  if (isMouseInside_) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The ring in light grey at 60 %, under a sharp black shadow 0.6 right and 0.6 down that
    // takes the ring's opacity.
    const QPainterPath ring = ringPath();
    QColor shadow(Qt::black);
    shadow.setAlphaF(0.6f);
    painter.strokePath(ring.translated(0.6, 0.6), QPen(shadow, 1));
    QColor ringColor = widgets::colors::lightGray();
    ringColor.setAlphaF(0.6f);
    painter.strokePath(ring, QPen(ringColor, 1));
  }
  QPushButton::paintEvent(event);
}

void KVHyperLinkButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  if (amDoesNotTrackMouseInside_) return;
  isMouseInside_ = true;
  repaint();
}

void KVHyperLinkButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  isMouseInside_ = false;
  repaint();
}
