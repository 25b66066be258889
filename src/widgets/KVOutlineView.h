#pragma once
// The kit's outline: every expand, collapse and reload repaints the whole view, but for a row
// opened or closed below the rows in sight, which changes nothing in sight; a right click selects
// the clicked row alone before the context menu opens.
#include <QRect>

#include <QTreeView>
#include <array>

class KVOutlineView : public QTreeView {
  Q_OBJECT

 public:
  explicit KVOutlineView(QWidget* parent = nullptr);
  ~KVOutlineView() override;

  // Expands `item`, and with `expandChildren` all of its descendants too.
  virtual void expandItem(const QModelIndex& item, bool expandChildren);
  // Collapses `item`, and with `collapseChildren` all of its descendants too.
  void collapseItem(const QModelIndex& item, bool collapseChildren);
  // Lays the rows out again from the model and repaints.
  void reloadData();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void reset() override;
  void scrollContentsBy(int dx, int dy) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  // A row below the rows in sight opened or closed: the view asks to repaint all it shows, and
  // painting the rows in sight again (shaping each text anew) was most of the cost of opening a
  // folder. So the viewport takes no repaint until the end of this turn of the event loop, or
  // until anything else reaches the view (a change in the model other than rows put under a row
  // out of sight, a scroll, a selection, an event at the viewport), which repaints it at once.
  void holdRepaints(const QModelIndex& opened);
  void releaseRepaints();
  std::array<QWidget*, 2> barBoxes() const;
  void holdBarBoxes();
  void releaseBarBoxes();
  void queueBarBoxesRelease();
  bool isBelowSight(const QModelIndex& index) const;
  bool holding_ = false;
  bool releaseQueued_ = false;
  // The scroll bars' boxes as they were when their repaints began to be held (see holdBarBoxes).
  bool barBoxesHeld_ = false;
  bool barBoxesRenewed_ = false;
  struct HeldBox {
    QRect geometry;
    bool visible = false;
    bool held = false;
  };
  HeldBox heldBarBoxes_[2];
};
