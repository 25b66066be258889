/*
 * Paints a scroll bar by hand while Qt's style supplies the part rectangles and hit testing, and
 * QScrollBar does the scrolling. A left press resolves the point to a part and keeps it in
 * hitPart_, which paintEvent reads to highlight the matching arrow; a release clears it. Painting
 * goes slot, arrows, knob: the slot fills the whole widget, so it would cover anything drawn
 * earlier, and it also leaves in currentColor_ the colour that outlines the knob.
 */
#include "widgets/ShadedScroller.h"

#include "widgets/BezierPathAdditions.h"
#include "widgets/CTGradient.h"
#include "widgets/SystemColors.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// Scrollers this thin or thinner are of the smaller control size.
constexpr int kSmallControlThickness = 12;

}  // namespace

ShadedScroller::ShadedScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

// True when the bar is wider than it is high: 200 by 15 gives true, 15 by 200 and a square give
// false. The drawing code's true branches therefore lay things out from left to right.
bool ShadedScroller::isVertical() const { return width() > height(); }

// Asks the style for the part's rectangle in its current state. Page parts and NoPart give an
// empty rectangle, which the drawing methods treat as nothing to draw.
QRectF ShadedScroller::rectForPart(Part part) const {
  QStyle::SubControl control;
  switch (part) {
    case Knob:
      control = QStyle::SC_ScrollBarSlider;
      break;
    case KnobSlot:
      control = QStyle::SC_ScrollBarGroove;
      break;
    case DecrementLine:
      control = QStyle::SC_ScrollBarSubLine;
      break;
    case IncrementLine:
      control = QStyle::SC_ScrollBarAddLine;
      break;
    default:
      return {};
  }
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
}

bool ShadedScroller::showsAllParts() const { return maximum() > minimum(); }

// The shorter side is the thickness whichever way the bar runs: 12 counts as small, 13 does not.
bool ShadedScroller::isSmallControlSize() const { return std::min(width(), height()) <= kSmallControlThickness; }

// The pair is gradient start, then gradient end; drawKnobPart unpacks it in that order. Every
// flavour but Daemon shares the second pair.
std::pair<QColor, QColor> ShadedScroller::knobColors(widgets::Flavour flavour) {
  if (flavour == widgets::Flavour::Daemon) {
    return {widgets::colors::darkGray(), widgets::colors::lightGray()};
  }
  return {QColor(89, 105, 131), QColor::fromRgbF(0.75f, 0.80f, 0.85f)};
}

// Inactivity is tested first, so a pressed arrow in an inactive application still gets the plain
// inactive grey.
QColor ShadedScroller::outlineColor(bool applicationActive, bool highlighted) {
  if (!applicationActive) return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
  if (highlighted) return QColor::fromRgbF(0.51f, 0.576f, 0.675f);
  return QColor::fromRgbF(0.663f, 0.663f, 0.663f);
}

bool ShadedScroller::applicationIsActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

QString ShadedScroller::partName(int part) {
  // Indexed by the part's number, so the order here must follow the Part values; index 2 is the
  // knob.
  static const char* const kNames[] = {"NSScrollerNoPart",        "NSScrollerDecrementPage", "NSScrollerKnob",
                                       "NSScrollerIncrementPage", "NSScrollerDecrementLine", "NSScrollerIncrementLine",
                                       "NSScrollerKnobSlot"};
  // The check keeps the lookup inside the table, so -1 yields "unknown part code -1" rather than a
  // bad read.
  if (part < 0 || part > KnobSlot) return QStringLiteral("unknown part code %1").arg(part);
  return QString::fromLatin1(kNames[part]);
}

ShadedScroller::Part ShadedScroller::partAt(const QPoint& position) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  switch (style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, position, this)) {
    case QStyle::SC_ScrollBarSubLine:
      return DecrementLine;
    case QStyle::SC_ScrollBarAddLine:
      return IncrementLine;
    case QStyle::SC_ScrollBarSubPage:
      return DecrementPage;
    case QStyle::SC_ScrollBarAddPage:
      return IncrementPage;
    case QStyle::SC_ScrollBarSlider:
      return Knob;
    case QStyle::SC_ScrollBarGroove:
      return KnobSlot;
    // Reached when the point lies on none of the bar's parts.
    default:
      return NoPart;
  }
}

void ShadedScroller::mousePressEvent(QMouseEvent* event) {
  // Other buttons store NoPart, so they highlight no arrow, yet the event still goes on to
  // QScrollBar.
  hitPart_ = event->button() == Qt::LeftButton ? partAt(event->position().toPoint()) : NoPart;
  QScrollBar::mousePressEvent(event);
  // QScrollBar knows nothing of hitPart_, so the repaint that shows the highlight has to be
  // requested here.
  update();
}

void ShadedScroller::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing any button ends the highlight, not just the left one.
  hitPart_ = NoPart;
  QScrollBar::mouseReleaseEvent(event);
  update();
}

void ShadedScroller::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QRectF r = rect();
  painter.setPen(QPen(QColor::fromRgbF(0.51f, 0.51f, 0.51f, 0.35f), 1));
  if (isVertical()) {
    painter.drawLine(QPointF(r.x(), r.y()), QPointF(r.x() + r.width(), r.y()));
    painter.drawLine(QPointF(r.x(), r.y() + r.height()), QPointF(r.x() + r.width(), r.y() + r.height()));
  } else {
    painter.drawLine(QPointF(r.x(), r.y()), QPointF(r.x(), r.y() + r.height()));
    painter.drawLine(QPointF(r.x() + r.width(), r.y()), QPointF(r.x() + r.width(), r.y() + r.height()));
  }
  drawPart(painter, KnobSlot, false);
  // The arrows bypass drawPart because it discards its highlight argument and would draw them
  // unpressed.
  drawArrow(painter, IncrementLine, hitPart_ == IncrementLine);
  drawArrow(painter, DecrementLine, hitPart_ == DecrementLine);
  drawKnob(painter);
}

void ShadedScroller::drawKnob(QPainter& painter) { drawPart(painter, Knob, false); }

// The rectangle is ignored: the slot is painted over the whole widget. A highlight request stops a
// debug build and otherwise has no effect.
void ShadedScroller::drawKnobSlotInRect(QPainter& painter, const QRectF&, bool highlight) {
  Q_ASSERT_X(!highlight, "iTunesScroller", "apparently -drawKnobSlotInRect:highlight:'s highlight IS sometimes set");
  drawPart(painter, KnobSlot, false);
}

void ShadedScroller::drawPart(QPainter& painter, int part, bool) {
  switch (part) {
    case Knob:
      return drawKnobPart(painter);
    case KnobSlot:
      return drawKnobSlot(painter);
    case DecrementLine:
      return drawDecremental(painter, false);
    case IncrementLine:
      return drawIncremental(painter, false);
    case NoPart:
    case DecrementPage:
    case IncrementPage:
      // Page areas have no drawing of their own, since the slot already covers them. Where
      // assertions are compiled out, the call simply draws nothing.
      Q_ASSERT_X(false, "iTunesScroller",
                 qPrintable(QStringLiteral("-[iTunesScroller drawPart:%1 highlight:] => "
                                           "unexpected drawPart.")
                                .arg(partName(part))));
      return;
    default:
      Q_ASSERT_X(false, "iTunesScroller",
                 qPrintable(QStringLiteral("unknown NSScrollerPart: %1 (%2)").arg(part).arg(partName(part))));
      return;
  }
}

void ShadedScroller::drawKnobSlot(QPainter& painter) {
  const QRectF bounds = rect();
  const QColor lightGray = widgets::colors::lightGray();
  const QColor halfWhite = widgets::colors::blended(lightGray, 0.5, Qt::white);
  CTGradient::gradientWithBeginningColor(halfWhite, Qt::white).fillRect(painter, bounds, isVertical() ? 90 : 0);
  // Kept beyond this call: drawKnobPart strokes the knob with it.
  currentColor_ = lightGray;
  painter.setPen(QPen(currentColor_, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(bounds);
}

void ShadedScroller::drawKnobPart(QPainter& painter) {
  QRectF knob = rectForPart(Knob);
  if (isVertical()) {
    // Trims one unit from each long side, so a knob 15 high becomes 13 and the slot shows around
    // it.
    knob.adjust(0, 1, 0, -1);
  } else {
    knob.adjust(1, 0, -1, 0);
  }
  // With minimum equal to maximum there is nothing to scroll, so no knob appears. Returning here
  // also leaves the painter's clip untouched.
  if (!showsAllParts() || knob.isEmpty()) return;
  const QPainterPath path = widgets::bezierPathWithRoundedRect(knob, knobRadius());
  // The clip stays: the knob is the last thing drawn.
  painter.setClipPath(path, Qt::IntersectClip);
  const auto [startColor, endColor] = knobColors(widgets::flavour());
  widgets::linearGradientFill(painter, knob, startColor, endColor, isVertical());
  // The light grey fallback serves a knob drawn before any slot has set the colour. The clip hides
  // the outer half of the stroke, leaving about 0.75 of the 1.5 width visible.
  painter.setPen(QPen(currentColor_.isValid() ? currentColor_ : widgets::colors::lightGray(), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

void ShadedScroller::drawArrow(QPainter& painter, Part arrow, bool highlight) {
  if (arrow == IncrementLine) {
    drawIncremental(painter, highlight);
  } else {
    drawDecremental(painter, highlight);
  }
}

void ShadedScroller::drawIncremental(QPainter& painter, bool highlight) {
  const QRectF r = rectForPart(IncrementLine);
  // The style may give this button no space; then neither background nor triangle is drawn.
  if (r.isEmpty()) return;
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  const QPointF c = r.center();
  const QColor dark = widgets::colors::darkGray();
  QColor fill = dark;
  fill.setAlphaF(0.3f);
  painter.fillRect(r, fill);

  painter.setPen(QPen(outlineColor(applicationIsActive(), highlight), 1));
  if (isVertical()) {
    // The half-unit offset centres the one-wide pen on a pixel row, covering y to y + 1 instead of
    // straddling two rows.
    painter.drawLine(QPointF(x + w, y + 0.5), QPointF(x, y + 0.5));
  } else {
    painter.drawLine(QPointF(x + 0.5, y + h), QPointF(x + 0.5, y));
  }

  QPainterPath triangle;
  if (isVertical()) {
    // Points right: with the centre at (100, 7) the tip is at (102.5, 7) and the base runs from
    // (97, 10.5) to (97, 3.5).
    triangle.moveTo(c.x() + 2.5, c.y());
    triangle.lineTo(c.x() - 3, c.y() + 3.5);
    triangle.lineTo(c.x() - 3, c.y() - 3.5);
  } else {
    // Points down, as y grows downwards in widget coordinates.
    triangle.moveTo(c.x(), c.y() + 2.5);
    triangle.lineTo(c.x() + 3.5, c.y() - 3);
    triangle.lineTo(c.x() - 3.5, c.y() - 3);
  }
  triangle.closeSubpath();
  painter.fillPath(triangle, dark);
}

void ShadedScroller::drawDecremental(QPainter& painter, bool highlight) {
  const QRectF r = rectForPart(DecrementLine);
  if (r.isEmpty()) return;
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  const QPointF c = r.center();
  const QColor dark = widgets::colors::darkGray();

  // The button with a concave half circle towards the track.
  QPainterPath outline;
  // Kept apart from the outline so that only this side is stroked; the outline is closed and
  // merely filled.
  QPainterPath edge;
  if (isVertical()) {
    outline.moveTo(x, y + h);
    outline.lineTo(x + w, y + h);
    outline.lineTo(x + w, y);
    outline.lineTo(x, y);
    widgets::appendArc(outline, {x - w / 2, y + h / 2}, h / 2, 270, 90, false);
    edge.moveTo(x + w, y + 0.5);
    widgets::appendArc(edge, {x - w / 2, y + h / 2}, h / 2, 270, 90, false);
  } else {
    outline.moveTo(x + w, y);
    outline.lineTo(x + w, y + h);
    outline.lineTo(x, y + h);
    outline.lineTo(x, y);
    widgets::appendArc(outline, {x + w / 2, y - h / 2}, w / 2, 180, 0, true);
    edge.moveTo(x + 0.5, y + h);
    widgets::appendArc(edge, {x + w / 2, y - h / 2}, w / 2, 180, 0, true);
  }
  outline.closeSubpath();
  QColor fill = dark;
  fill.setAlphaF(0.3f);
  painter.fillPath(outline, fill);

  painter.setPen(QPen(outlineColor(applicationIsActive(), highlight), 1));
  // drawPath would also fill an open path with the current brush, so the brush is switched off
  // before the edge is stroked.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(edge);

  QPainterPath triangle;
  if (isVertical()) {
    // Mirrors the increment triangle about the centre: the tip is 2.5 to the left and the base 3
    // to the right. The other branch points up in the same way.
    triangle.moveTo(c.x() - 2.5, c.y());
    triangle.lineTo(c.x() + 3, c.y() + 3.5);
    triangle.lineTo(c.x() + 3, c.y() - 3.5);
  } else {
    triangle.moveTo(c.x(), c.y() - 2.5);
    triangle.lineTo(c.x() + 3.5, c.y() + 3);
    triangle.lineTo(c.x() - 3.5, c.y() + 3);
  }
  triangle.closeSubpath();
  painter.fillPath(triangle, dark);
}
