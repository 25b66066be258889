#include "widgets/KVOutlineView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include "widgets/ItemViewSupport.h"

#include <functional>
#include <optional>
#include <utility>

namespace {

void collapseDescendants(QTreeView* outline, const QModelIndex& item) {
  const QAbstractItemModel* model = outline->model();
  for (int row = 0; row < model->rowCount(item); ++row) {
    const QModelIndex child = model->index(row, 0, item);
    collapseDescendants(outline, child);
    outline->collapse(child);
  }
}

// The up and down scroll bar. Every row that opens or closes changes its range, and it was
// repainted each time, though past a few hundred rows its handle keeps its least length at the
// same place: a change of range that leaves the handle and the ends as they were drawn takes no
// repaint.
// The bar to the side is made so too. Before a bar repaints itself for any other change, or
// takes any event, `beforeChange` runs: the view lets its box repaint again. The view's
// destructor takes `beforeChange` away: the bars outlive the view's own part, and take events
// (the window's deactivation, for one) while the widget below it closes.
class OutlineScrollBar : public QScrollBar {
 public:
  OutlineScrollBar(Qt::Orientation orientation, QWidget* parent, std::function<void()> beforeChange)
      : QScrollBar(orientation, parent), beforeChange_(std::move(beforeChange)) {}
  void forgetView() { beforeChange_ = nullptr; }

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderRangeChange && drawn_ && *drawn_ == looks() &&
        !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
      return;
    if (beforeChange_) beforeChange_();
    QScrollBar::sliderChange(change);
  }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::Paint && beforeChange_) beforeChange_();
    return QScrollBar::event(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    drawn_ = looks();
  }

 private:
  struct Looks {
    QRect handle;
    bool atMinimum, atMaximum, enabled;
    bool operator==(const Looks&) const = default;
  };
  Looks looks() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum(), isEnabled()};
  }
  std::function<void()> beforeChange_;
  std::optional<Looks> drawn_;
};

}  // namespace

KVOutlineView::KVOutlineView(QWidget* parent) : QTreeView(parent) {
  setVerticalScrollBar(new OutlineScrollBar(Qt::Vertical, this, [this] { releaseBarBoxes(); }));
  setHorizontalScrollBar(new OutlineScrollBar(Qt::Horizontal, this, [this] { releaseBarBoxes(); }));
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  // Expanding or collapsing through the disclosure triangles repaints the whole view too, unless
  // the row is below the rows in sight. Made first, this runs before anyone else hears of the row.
  connect(this, &QTreeView::expanded, this, &KVOutlineView::holdRepaints);
  connect(this, &QTreeView::collapsed, this, &KVOutlineView::holdRepaints);
}

KVOutlineView::~KVOutlineView() {
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
    if (auto* outlineBar = dynamic_cast<OutlineScrollBar*>(bar)) outlineBar->forgetView();
}

bool KVOutlineView::isBelowSight(const QModelIndex& index) const {
  const QRect row = visualRect(index);
  return row.isValid() && row.top() >= viewport()->height();
}

void KVOutlineView::holdRepaints(const QModelIndex& opened) {
  if (!isVisible() || !isBelowSight(opened)) {
    releaseRepaints();
    viewport()->update();
    return;
  }
  if (holding_) return;
  // Only updates this view would otherwise let through are held; a viewport whose updates its
  // owner turned off stays so.
  if (!viewport()->updatesEnabled()) return;
  holding_ = true;
  // The view repaints its viewport after telling of the row, so updates are turned off rather
  // than the repaint skipped; the flag is set alone, as turning updates back on through
  // setUpdatesEnabled repaints everything.
  viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
  holdBarBoxes();
  if (!releaseQueued_) {
    releaseQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          releaseQueued_ = false;
          releaseRepaints();
        },
        Qt::QueuedConnection);
  }
}

std::array<QWidget*, 2> KVOutlineView::barBoxes() const {
  // The boxes the scroll area puts its bars in; a bar not in a box of this view has none.
  auto box = [this](QScrollBar* bar) -> QWidget* {
    QWidget* parent = bar ? bar->parentWidget() : nullptr;
    return parent && parent != this && parent != viewport() && parent->parentWidget() == this ? parent : nullptr;
  };
  return {box(verticalScrollBar()), box(horizontalScrollBar())};
}

void KVOutlineView::releaseRepaints() {
  if (!holding_) return;
  holding_ = false;
  viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
}

void KVOutlineView::holdBarBoxes() {
  // Every layout of the view raises the boxes of its two scroll bars in turn, and a box raised
  // above its sibling is repainted whole with its bar: on every row that opened, both bars were
  // painted again though nothing in them changed. The boxes take no repaint until the end of the
  // turn, whatever else reaches the view meanwhile; a bar about to repaint itself or taking any
  // event lets them go at once, and a box shown, moved or resized meanwhile is painted at the end.
  // The scroll area lays its bars out again in calls it queued while the row opened, so the
  // release waits for a turn in which no row opened.
  barBoxesRenewed_ = true;
  if (!barBoxesHeld_) {
    barBoxesHeld_ = true;
    int i = 0;
    for (QWidget* box : barBoxes()) {
      HeldBox& held = heldBarBoxes_[i++];
      held = {};
      if (!box || !box->updatesEnabled()) continue;
      held = {box->geometry(), box->isVisible(), true};
      box->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    queueBarBoxesRelease();
  }
}

void KVOutlineView::queueBarBoxesRelease() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (barBoxesRenewed_) {
          barBoxesRenewed_ = false;
          queueBarBoxesRelease();
        } else {
          releaseBarBoxes();
        }
      },
      Qt::QueuedConnection);
}

void KVOutlineView::releaseBarBoxes() {
  if (!barBoxesHeld_) return;
  barBoxesHeld_ = false;
  int i = 0;
  for (QWidget* box : barBoxes()) {
    const HeldBox held = heldBarBoxes_[i++];
    if (!box || !held.held) continue;
    box->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (box->geometry() != held.geometry || box->isVisible() != held.visible) box->update();
  }
}

bool KVOutlineView::event(QEvent* event) {
  // Whatever reaches the view may change what it shows (a focus, a timer of its layout): it
  // repaints as it would have.
  if (holding_ && event->type() != QEvent::MetaCall) releaseRepaints();
  return QTreeView::event(event);
}

bool KVOutlineView::viewportEvent(QEvent* event) {
  if (holding_ && event->type() != QEvent::Paint) releaseRepaints();
  return QTreeView::viewportEvent(event);
}

void KVOutlineView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  releaseRepaints();
  QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void KVOutlineView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // Rows put under a row below the rows in sight (the opened folder's first rows) change nothing
  // in sight.
  if (holding_ && !(parent.isValid() && isBelowSight(parent))) releaseRepaints();
  QTreeView::rowsInserted(parent, start, end);
}

void KVOutlineView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  releaseRepaints();
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void KVOutlineView::reset() {
  releaseRepaints();
  QTreeView::reset();
}

void KVOutlineView::scrollContentsBy(int dx, int dy) {
  releaseRepaints();
  QTreeView::scrollContentsBy(dx, dy);
}

void KVOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  releaseRepaints();
  QTreeView::selectionChanged(selected, deselected);
}

void KVOutlineView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  releaseRepaints();
  QTreeView::currentChanged(current, previous);
}

void KVOutlineView::expandItem(const QModelIndex& item, bool expandChildren) {
  if (expandChildren)
    expandRecursively(item);
  else
    expand(item);
  releaseRepaints();
  viewport()->update();
}

void KVOutlineView::collapseItem(const QModelIndex& item, bool collapseChildren) {
  if (collapseChildren && model()) collapseDescendants(this, item);
  collapse(item);
  releaseRepaints();
  viewport()->update();
}

void KVOutlineView::reloadData() {
  releaseRepaints();
  doItemsLayout();
  viewport()->update();
}

void KVOutlineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    widgets::selectRowForRightPress(this, event->position().toPoint(), false);
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

void KVOutlineView::keyPressEvent(QKeyEvent* event) {
  // The asterisk expands the current item with all its descendants; it goes through expandItem
  // so that subclasses decide how deep an expansion reaches.
  if (event->key() == Qt::Key_Asterisk && currentIndex().isValid()) {
    expandItem(currentIndex().siblingAtColumn(0), true);
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}
