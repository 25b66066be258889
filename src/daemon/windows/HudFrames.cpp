/*
 * Paints two frameless window looks and keeps a content widget inside each. Both constructors set
 * a translucent background with a rounded shape and create the content widget; resizeEvent then
 * places it through the static frame-to-content conversion. The bar setters of the light window
 * only store numbers and ask for a repaint, and paintEvent turns them into rectangles at the
 * current size. Colours, gradients and the title drawing are shared at file level.
 */
#include "daemon/windows/HudFrames.h"

#include "widgets/BezierPathAdditions.h"
#include "widgets/CTGradient.h"
#include "widgets/Compositor.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// Level and alpha run from 0 to 1. The callers divide by 255.0 and not 255, since 32 / 255 in
// whole numbers would be 0.
QColor white(qreal level, qreal alpha = 1.0) { return QColor::fromRgbF(level, level, level, alpha); }

const QColor kHudBody = white(32 / 255.0, 213 / 255.0);
const QColor kHudTitleBar = white(64 / 255.0, 0.85);
const QColor kHudTitleShadow = white(32 / 255.0, 0.5);
const QColor kBackground = white(224 / 255.0);
const QColor kEdge = white(226 / 255.0);
const QColor kBottomEdge = white(0.4);
const QColor kTopWindowEdge = white(222 / 255.0);
const QColor kBottomWindowEdge = white(65 / 255.0);

// The inner gradient is laid one point in from each side over the slightly darker outer one, which
// therefore stays visible as a thin line at the left and right of a bar.
CTGradient innerGradient() { return CTGradient::gradientWithBeginningColor(white(197 / 255.0), white(150 / 255.0)); }
CTGradient outerGradient() { return CTGradient::gradientWithBeginningColor(white(179 / 255.0), white(139 / 255.0)); }

// The title centred in `bar`, with a one-point shadow below it.
void drawTitle(QPainter& painter, const QRectF& bar, const QString& title, const QColor& color, const QColor& shadow,
               int pointSize) {
  // The font and pen stay set on the painter after the return. The shadow goes first so that the
  // title covers it where they overlap.
  QFont font = painter.font();
  font.setPointSize(pointSize);
  painter.setFont(font);
  painter.setPen(shadow);
  painter.drawText(bar.translated(0, 1), Qt::AlignCenter, title);
  painter.setPen(color);
  painter.drawText(bar, Qt::AlignCenter, title);
}

}  // namespace

// ---- CustomBox ----

CustomBox::CustomBox(QWidget* parent) : QWidget(parent) {}

void CustomBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::gray);
}

// ---- the heads-up panel ----

NFHUDWindow::NFHUDWindow(bool resizable, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), resizable_(resizable) {
  // The same radius is used for the clip in paintEvent, so the background shape and the painted
  // body have the same outline.
  widgets::setTranslucentBackground(
      this, [](const QRect& r) { return widgets::bezierPathWithRoundedRect(QRectF(r), kCornerRadius); });
  content_ = new QWidget(this);
  closeButton_ = new QPushButton(QStringLiteral("×"), this);
  closeButton_->setFlat(true);
  closeButton_->setFocusPolicy(Qt::NoFocus);
  closeButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; font-size: 11px; }"));
  // The button ends at 3 + 13 = 16, inside the 19-point title bar, so the content widget, which
  // starts at y 19, does not cover it.
  closeButton_->setGeometry(3, 3, 13, 13);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
}

// A 200 x 100 frame at (0, 0) gives content at (1, 19), 198 wide and 81 high: one point is free at
// each side and none at the bottom.
QRect NFHUDWindow::contentRectForFrameRect(const QRect& frame) {
  return QRect(frame.x() + 1, frame.y() + kTitleBarHeight, frame.width() - 2, frame.height() - kTitleBarHeight);
}

// The exact inverse of contentRectForFrameRect: (1, 19, 198 x 81) gives (0, 0, 200 x 100) again. A
// change to one needs the matching change in the other.
QRect NFHUDWindow::frameRectForContentRect(const QRect& content) {
  return QRect(content.x() - 1, content.y() - kTitleBarHeight, content.width() + 2, content.height() + kTitleBarHeight);
}

void NFHUDWindow::resizeEvent(QResizeEvent*) { content_->setGeometry(contentRectForFrameRect(rect())); }

void NFHUDWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Source mode replaces the pixels, alpha included, so this fill really clears them. In
  // SourceOver a transparent fill would change nothing, and the translucent body would then blend
  // with whatever was there before.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipPath(widgets::bezierPathWithRoundedRect(QRectF(rect()), kCornerRadius));
  painter.fillRect(rect(), kHudBody);
  const QRectF bar(0, 0, width(), kTitleBarHeight);
  painter.fillRect(bar, kHudTitleBar);
  drawTitle(painter, bar.translated(0, -1), windowTitle(), Qt::white, kHudTitleShadow, 11);
  if (resizable_) {
    painter.setClipping(false);
    painter.setPen(QPen(Qt::lightGray, 1));
    const qreal r = width(), b = height();
    // Three diagonal strokes in the bottom right corner.
    painter.drawLine(QPointF(r - 3, b - 5), QPointF(r - 6, b - 3));
    // Each stroke lies 4 points farther from the corner: the right ends are 5, 9 and 13 above the
    // bottom, the lower ends 6, 10 and 14 in from the right.
    painter.drawLine(QPointF(r - 3, b - 9), QPointF(r - 10, b - 3));
    painter.drawLine(QPointF(r - 3, b - 13), QPointF(r - 14, b - 3));
  }
}

// ---- the light gradient window ----

NFIWindow::NFIWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  widgets::setTranslucentBackground(
      this, [](const QRect& r) { return widgets::bezierPathWithRoundedRect(QRectF(r), kCornerRadius); });
  content_ = new QWidget(this);
}

// Only the top edge moves: a 300 x 200 frame leaves 300 x 175 at y 25. titleBarHeight_ plays no
// part, so setting another bar height changes the painting but not the content's place.
QRect NFIWindow::contentRectForFrameRect(const QRect& frame) { return frame.adjusted(0, kFrameTitleHeight, 0, 0); }

QRect NFIWindow::frameRectForContentRect(const QRect& content) { return content.adjusted(0, -kFrameTitleHeight, 0, 0); }

void NFIWindow::setTitleBarHeight(qreal height) {
  titleBarHeight_ = height;
  update();
}

void NFIWindow::setBottomBarHeight(qreal height) {
  bottomBarHeight_ = height;
  update();
}

// originY is measured up from the window's bottom edge, to the bar's lower edge.
void NFIWindow::setMidBarHeight(qreal height, qreal originY) {
  midBarHeight_ = height;
  midBarOriginY_ = originY;
  update();
}

QColor NFIWindow::titleColor() const { return QColor::fromRgbF(0, 0, 0, isActiveWindow() ? 0.9 : 0.5); }

void NFIWindow::resizeEvent(QResizeEvent*) { content_->setGeometry(contentRectForFrameRect(rect())); }

void NFIWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) update();  // the title's colour follows
  QWidget::changeEvent(event);
}

void NFIWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipPath(widgets::bezierPathWithRoundedRect(QRectF(rect()), kCornerRadius));
  painter.fillRect(rect(), kBackground);
  const qreal w = width();
  // Bars in widget coordinates (y down): a bar's bottom edge line is its last row.
  const auto lowerBar = [&](const QRectF& bar) {
    // A height of 0, the default for the middle and bottom bars, means no bar; the insets below
    // would make its rectangles negative.
    if (bar.height() <= 0) return;
    // Each fill leaves a row of the one before it showing. In a bar 30 high, row 0 is kBottomEdge,
    // row 1 kEdge, rows 2 to 28 the gradients and row 29 kBottomWindowEdge, so the order of the
    // fills matters.
    painter.fillRect(bar, kBottomWindowEdge);
    painter.fillRect(bar.adjusted(0, 0, 0, -1), kBottomEdge);
    painter.fillRect(bar.adjusted(0, 1, 0, -2), kEdge);
    outerGradient().fillRect(painter, bar.adjusted(0, 2, 0, -1), 90);
    innerGradient().fillRect(painter, bar.adjusted(1, 2, -1, -1), 90);
  };
  // Turns the distance from the bottom into y down: with height 300, origin 40 and bar height 30
  // the bar starts at y 230 and ends at 260.
  lowerBar(QRectF(0, height() - midBarOriginY_ - midBarHeight_, w, midBarHeight_));
  const QRectF title(0, 0, w, titleBarHeight_);
  // Same layering for the title bar: at 25 high, row 0 keeps this colour, rows 1 to 23 get the
  // gradients and row 24 stays kBottomEdge.
  painter.fillRect(title, kTopWindowEdge);
  painter.fillRect(title.adjusted(0, 1, 0, 0), kBottomEdge);
  outerGradient().fillRect(painter, title.adjusted(0, 1, 0, -1), 90);
  innerGradient().fillRect(painter, title.adjusted(1, 1, -1, -1), 90);
  drawTitle(painter, title, windowTitle(), titleColor(), Qt::white, 13);
  // Drawn after the middle bar, so it wins where the two overlap.
  lowerBar(QRectF(0, height() - bottomBarHeight_, w, bottomBarHeight_));
}
