/*
 * Implements splitters whose dividers are dragged through overridable limits and painted by the
 * splitter instead of the style. A handle turns mouse moves into a proposed position and passes it
 * to dragDivider, which clamps it in constrainedPosition and then moves the real splitter;
 * painting goes from the handle to drawDivider in the same way. The subclasses supply only limits,
 * thickness and artwork, except that the thin one also redistributes its panes on resize.
 */
#include "widgets/KVSplitView.h"

#include "widgets/Artwork.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// A handle that drags through its splitter's limits and paints through it.
class ConstrainedHandle : public QSplitterHandle {
 public:
  ConstrainedHandle(Qt::Orientation orientation, ConstrainedSplitter* parent)
      : QSplitterHandle(orientation, parent), splitter_(parent) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Remembers how far into the handle the press fell, so the divider does not jump to the
    // pointer on the first move. The base class is not called, which keeps its own dragging out of
    // the way.
    if (event->button() == Qt::LeftButton) grabOffset_ = pick(event->position().toPoint());
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Qt numbers a handle like the pane that follows it, so the handle with index 1 is divider 0.
    const int index = splitter_->indexOf(this);
    // In the splitter's coordinates: a handle at 100, grabbed 4 pixels in, with the pointer now at
    // 124, proposes 120.
    const int proposed = pick(mapToParent(event->position().toPoint())) - grabOffset_;
    splitter_->dragDivider(index - 1, proposed);
  }

  void mouseReleaseEvent(QMouseEvent*) override {}

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    splitter_->drawDivider(painter, rect());
  }

 private:
  int pick(const QPoint& p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

  ConstrainedSplitter* splitter_;
  int grabOffset_ = 0;
};

// Both images stretched or centred over a divider; a missing one draws nothing.
void drawBarAndGrip(QPainter& painter, const QRect& rect, const QPixmap& bar, const QPixmap& grip) {
  if (!bar.isNull()) painter.drawPixmap(rect, bar);
  if (!grip.isNull()) {
    QRect at(QPoint(0, 0), grip.deviceIndependentSize().toSize());
    at.moveCenter(rect.center());
    painter.drawPixmap(at, grip);
  }
}

}  // namespace

ConstrainedSplitter::ConstrainedSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {}

QSplitterHandle* ConstrainedSplitter::createHandle() { return new ConstrainedHandle(orientation(), this); }

qreal ConstrainedSplitter::constrainMinCoordinate(qreal proposedMin, int) const { return proposedMin; }

qreal ConstrainedSplitter::constrainMaxCoordinate(qreal proposedMax, int) const { return proposedMax; }

// The range from Qt is what the panes' minimum sizes allow, and the virtual limits narrow or
// replace it. In a KVSplitView 400 wide with side by side panes and a range of 0 to 390, the
// limits are 120 and 270, so a proposal of 50 gives 120 and one of 300 gives 270.
int ConstrainedSplitter::constrainedPosition(int proposed, int dividerIndex) {
  int proposedMin = 0, proposedMax = 0;
  getRange(dividerIndex + 1, &proposedMin, &proposedMax);
  const qreal smallest = constrainMinCoordinate(proposedMin, dividerIndex);
  const qreal largest = constrainMaxCoordinate(proposedMax, dividerIndex);
  // The smallest position is applied last, which is why it wins when the limits cross.
  return qRound(std::max(std::min(qreal(proposed), largest), smallest));
}

void ConstrainedSplitter::dragDivider(int dividerIndex, int proposed) {
  // A divider needs a pane on both sides: with three panes only 0 and 1 pass.
  if (dividerIndex < 0 || dividerIndex + 1 >= count()) return;
  moveSplitter(constrainedPosition(proposed, dividerIndex), dividerIndex + 1);
}

void ConstrainedSplitter::drawDivider(QPainter& painter, const QRect& rect) const {
  painter.fillRect(rect, palette().color(QPalette::Window));
}

// --- KVSplitView -----------------------------------------------------------------------------

KVSplitView::KVSplitView(Qt::Orientation orientation, QWidget* parent) : ConstrainedSplitter(orientation, parent) {
  setHandleWidth(kDividerThickness);
}

qreal KVSplitView::constrainMinCoordinate(qreal proposedMin, int) const {
  return isVertical() ? proposedMin + width() * 0.3 : proposedMin + height() * 0.5;
}

qreal KVSplitView::constrainMaxCoordinate(qreal proposedMax, int) const {
  return isVertical() ? proposedMax - width() * 0.3 : proposedMax - height() * 0.2;
}

void KVSplitView::drawDivider(QPainter& painter, const QRect& rect) const {
  const bool vertical = isVertical();
  drawBarAndGrip(
      painter, rect,
      widgets::artwork(vertical ? QStringLiteral("KVSplitViewBarVertical") : QStringLiteral("KVSplitViewBar")),
      widgets::artwork(vertical ? QStringLiteral("KVSplitViewDimpleVertical")
                                : QStringLiteral("KVSplitViewDimpleHorizontal")));
}

// --- KVThinSplitView -------------------------------------------------------------------------

KVThinSplitView::KVThinSplitView(Qt::Orientation orientation, QWidget* parent)
    : ConstrainedSplitter(orientation, parent) {
  setHandleWidth(kDividerThickness);
}

qreal KVThinSplitView::constrainMinCoordinate(qreal, int) const { return kSmallestPosition; }

qreal KVThinSplitView::constrainMaxCoordinate(qreal proposedMax, int) const { return proposedMax - width() * 0.6; }

void KVThinSplitView::drawDivider(QPainter& painter, const QRect& rect) const {
  drawBarAndGrip(
      painter, rect,
      widgets::artwork(isVertical() ? QStringLiteral("KVSplitViewBarVertical") : QStringLiteral("KVSplitViewBar")),
      QPixmap());
}

void KVThinSplitView::resizeEvent(QResizeEvent* event) {
  if (count() != 2) return ConstrainedSplitter::resizeEvent(event);
  // The size must be read before the base class runs, because that shares the new length out among
  // both panes. At 500 wide, with a first pane of 218 and a handle of 2, the second pane gets 280;
  // it stops at 0 when there is no room left.
  const int first = sizes().value(0);
  ConstrainedSplitter::resizeEvent(event);
  const int length = isVertical() ? width() : height();
  setSizes({first, std::max(0, length - first - handleWidth())});
}

// --- KVSplitViewStatic -----------------------------------------------------------------------

KVSplitViewStatic::KVSplitViewStatic(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setHandleWidth(0);
}
