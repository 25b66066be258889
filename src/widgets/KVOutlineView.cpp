#include "widgets/KVOutlineView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include "widgets/ItemViewSupport.h"

#include <optional>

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
class OutlineScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderRangeChange && drawn_ && *drawn_ == looks() &&
        !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
      return;
    QScrollBar::sliderChange(change);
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
  std::optional<Looks> drawn_;
};

}  // namespace

KVOutlineView::KVOutlineView(QWidget* parent) : QTreeView(parent) {
  setVerticalScrollBar(new OutlineScrollBar(Qt::Vertical, this));
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  // Expanding or collapsing through the disclosure triangles repaints the whole view too, unless
  // the row is below the rows in sight. Made first, this runs before anyone else hears of the row.
  connect(this, &QTreeView::expanded, this, &KVOutlineView::holdRepaints);
  connect(this, &QTreeView::collapsed, this, &KVOutlineView::holdRepaints);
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

void KVOutlineView::releaseRepaints() {
  if (!holding_) return;
  holding_ = false;
  viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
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
