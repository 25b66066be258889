/*
 * Paints a rounded panel with a title bar from style values held in each box. Setters store a
 * value and request a repaint where it shows; paintEvent then computes the outline, title
 * rectangle and bar path afresh, so no geometry is cached. Shapes are worked out with y pointing
 * up, which makes a QRectF's top() the lower edge and bottom() the upper one; only the text is
 * drawn in widget coordinates.
 */
#include "widgets/RoundedBox.h"

#include "widgets/BezierPathAdditions.h"
#include "widgets/CTGradient.h"
#include "widgets/DesignCoordinates.h"
#include "widgets/SystemColors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// The title bar switches to the full width when the box has less than this to spare beside
// the title.
constexpr qreal kTabSpare = 20;
// The system font size of the small control size.
constexpr int kSmallSystemFontPixels = 11;

// The optional has no value until setGlobalTitle first runs, which is different from holding an
// empty title.
std::optional<QString>& classTitle() {
  static std::optional<QString> title;
  return title;
}

qreal cut(qreal v) { return std::trunc(v); }

}  // namespace

RoundedBox::RoundedBox(QWidget* parent) : QWidget(parent) { setDefaults(); }

void RoundedBox::setDefaults() {
  borderWidth_ = 2.0;
  borderColor_ = widgets::colors::gray();
  titleColor_ = Qt::white;
  gradientStartColor_ = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
  gradientEndColor_ = QColor::fromRgbF(0.82f, 0.82f, 0.82f);
  backgroundColor_ = QColor::fromRgbF(0.90f, 0.90f, 0.90f);
  titleFont_ = QApplication::font();
  titleFont_.setPixelSize(kSmallSystemFontPixels);
  titleFont_.setBold(true);
  drawsFullTitleBar_ = false;
  selected_ = true;
  drawsGradientBackground_ = true;
  setGlobalTitle(QString(""));
}

void RoundedBox::setGlobalTitle(const QString& title) {
  classTitle() = title;
  // Boxes already on screen draw the new title too.
  if (!qApp) return;
  // Every widget of the application is visited; qobject_cast gives null for those that are not a
  // RoundedBox.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<RoundedBox*>(widget)) box->update();
}

std::optional<QString> RoundedBox::globalTitle() { return classTitle(); }

void RoundedBox::setTitle(const QString& title) {
  title_ = title;
  update();
}

void RoundedBox::setBorderWidth(qreal width) {
  borderWidth_ = width;
  update();
}

void RoundedBox::setDrawsFullTitleBar(bool value) {
  drawsFullTitleBar_ = value;
  update();
}

void RoundedBox::setSelected(bool value) {
  selected_ = value;
  update();
}

void RoundedBox::setDrawsGradientBackground(bool value) {
  drawsGradientBackground_ = value;
  update();
}

void RoundedBox::setBorderColor(const QColor& color) {
  borderColor_ = color;
  update();
}

void RoundedBox::setTitleColor(const QColor& color) {
  titleColor_ = color;
  update();
}

// A gradient colour that is not on show needs no repaint, and setDrawsGradientBackground repaints
// when the gradient is switched on.
void RoundedBox::setGradientStartColor(const QColor& color) {
  gradientStartColor_ = color.toRgb();
  if (drawsGradientBackground_) update();
}

void RoundedBox::setGradientEndColor(const QColor& color) {
  gradientEndColor_ = color.toRgb();
  if (drawsGradientBackground_) update();
}

void RoundedBox::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  if (!drawsGradientBackground_) update();
}

// paintEvent strokes the outline with this colour as well, so borderColor_ is seen only while the
// box is not selected.
QColor RoundedBox::titleBarColor() const { return selected_ ? palette().color(QPalette::Highlight) : borderColor_; }

// The inset is half the border width because a stroke lies centred on its path; without it the
// outer half would be cut off at the widget's edge.
QRectF RoundedBox::boxRect() const {
  const QRectF inset = QRectF(0, 0, width(), height())
                           .adjusted(borderWidth_ / 2, borderWidth_ / 2, -borderWidth_ / 2, -borderWidth_ / 2);
  // Made integral (outwards), then moved half a point onto the pixel grid.
  const qreal left = std::floor(inset.left()), bottom = std::floor(inset.top());
  // A box of 100 by 50 with border 3 has inset edges 1.5, 1.5, 98.5 and 48.5. They round outwards
  // to 1, 1, 99 and 49, so the result starts at (1.5, 1.5) and measures 98 by 48.
  const qreal right = std::ceil(inset.right()), top = std::ceil(inset.bottom());
  return QRectF(left + 0.5, bottom + 0.5, right - left, top - bottom);
}

// With height 50, border 2 and a font height of 13, the title spans y 33 to 46, which leaves 4
// above it. Its width is capped so that the left margin of 6 is kept on the right too.
QRectF RoundedBox::titleRect() const {
  const QFontMetricsF metrics(titleFont_);
  const qreal titleHeight = metrics.height();
  const qreal left = borderWidth_ + 4;
  const qreal bottom = height() - titleHeight - 2 * borderWidth_;
  const qreal w = std::min(metrics.horizontalAdvance(title_) + borderWidth_, width() - 2 * (borderWidth_ + 4));
  return QRectF(left, bottom, w, titleHeight);
}

// Starts in the middle of the lower edge and goes round by way of the four corners. cut drops the
// half point that boxRect added, so edges at 1.5 and 99.5 become 1 and 99.
QPainterPath RoundedBox::outlinePath() const {
  const QRectF b = boxRect();
  const qreal minX = cut(b.left()), maxX = cut(b.right()), minY = cut(b.top()), maxY = cut(b.bottom()),
              midX = cut(b.center().x()), midY = cut(b.center().y());
  QPainterPath path;
  path.moveTo(midX, minY);
  widgets::appendArcFromPoint(path, {maxX, minY}, {maxX, midY}, kCornerRadius);
  widgets::appendArcFromPoint(path, {maxX, maxY}, {midX, maxY}, kCornerRadius);
  widgets::appendArcFromPoint(path, {minX, maxY}, {minX, midY}, kCornerRadius);
  widgets::appendArcFromPoint(path, {minX, minY}, {midX, minY}, kCornerRadius);
  path.closeSubpath();
  return path;
}

QPainterPath RoundedBox::titlePathWithinRect(const QRectF& rect, qreal radius, const QRectF& title) const {
  const qreal left = cut(rect.left()), top = cut(rect.bottom());
  // As much space below the title as above it.
  const qreal barBottom = cut(title.top() - (top - title.bottom()));
  QPainterPath path;
  path.moveTo(left, barBottom);
  // A box rectangle 98 wide has room for a tab up to a title width of 78; a wider title, or
  // drawsFullTitleBar_, takes the other branch.
  if (rect.width() - title.width() >= kTabSpare && !drawsFullTitleBar_) {
    // The title's left margin is repeated on its right: from left 1, a title 40 wide with a margin
    // of 4.5 ends the tab at 50.
    const qreal right = cut(left + title.width() + 2 * (title.left() - rect.left()));
    widgets::appendArcFromPoint(path, {right, barBottom}, {right, top}, radius);
    path.lineTo(right, top);
    widgets::appendArcFromPoint(path, {left, top}, {left, barBottom}, radius);
  } else {
    const qreal right = cut(rect.right());
    path.lineTo(right, barBottom);
    widgets::appendArcFromPoint(path, {right, top}, {cut(right - rect.width() / 2), top}, radius);
    widgets::appendArcFromPoint(path, {left, top}, {left, barBottom}, radius);
  }
  path.closeSubpath();
  return path;
}

void RoundedBox::paintEvent(QPaintEvent*) {
  // This tests whether a shared title was set, not whether it is empty, so an empty one also
  // replaces the text given to setTitle.
  if (const std::optional<QString>& global = classTitle()) title_ = *global;

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setTransform(widgets::designTransform(height()));

  const QPainterPath outline = outlinePath();
  if (drawsGradientBackground_) {
    // The clip keeps the gradient inside the rounded corners and must be undone before the bar and
    // border are drawn.
    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    // At 270 degrees the start colour lies at the top.
    CTGradient::gradientWithBeginningColor(gradientStartColor_, gradientEndColor_)
        .fillRect(painter, outline.boundingRect(), 270);
    painter.restore();
  } else {
    painter.fillPath(outline, backgroundColor_);
  }

  const QRectF title = titleRect();
  const QColor barColor = titleBarColor();
  painter.fillPath(titlePathWithinRect(boxRect(), kCornerRadius, title), barColor);
  // Qt draws a pen of width 0 as a one-pixel line, so a box without a border has to skip the
  // stroke.
  if (borderWidth_ > 0) {
    painter.strokePath(outline, QPen(barColor, borderWidth_));
  }

  // Text drawn under the y-up transform would come out upside down, so the title rectangle is
  // converted instead.
  painter.resetTransform();
  const QRectF textRect = widgets::designRect(title, height());
  painter.setFont(titleFont_);
  painter.setPen(titleColor_);
  const QString shown = QFontMetricsF(titleFont_).elidedText(title_, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
