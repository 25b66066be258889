#pragma once
// Split views with drawn dividers and limits on where a divider may be dragged.
//
//                    KVSplitView               KVThinSplitView          KVSplitViewStatic
//   divider          10, bar + centred grip    2, bar                   0, the style's
//   smallest         proposed + 30 % width     218                      proposed
//                    (+ 50 % height)
//   largest          proposed - 30 % width     proposed - 60 % width    proposed
//                    (- 20 % height)
//
// "Vertical dividers" separate panes side by side (a Qt::Horizontal splitter); positions are a
// divider's left (or top) edge in the view, as Qt measures them. The proposed limits are the
// ones the panes' minimum sizes allow.
#include <QPixmap>
#include <QSplitter>
#include <QSplitterHandle>

// A splitter whose handles drag through constrainMinCoordinate and constrainMaxCoordinate, on
// every move, and paint through drawDivider.
class ConstrainedSplitter : public QSplitter {
  Q_OBJECT

 public:
  explicit ConstrainedSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Vertical dividers: panes side by side.
  bool isVertical() const { return orientation() == Qt::Horizontal; }

  // Limits for the divider `dividerIndex` (0 for the one after the first pane).
  virtual qreal constrainMinCoordinate(qreal proposedMin, int dividerIndex) const;
  virtual qreal constrainMaxCoordinate(qreal proposedMax, int dividerIndex) const;
  // Where a drag of divider `dividerIndex` towards `proposed` puts it; the smallest position
  // wins over the largest when they cross.
  int constrainedPosition(int proposed, int dividerIndex);
  // Drags divider `dividerIndex` towards `proposed`, within the limits.
  void dragDivider(int dividerIndex, int proposed);

  virtual void drawDivider(QPainter& painter, const QRect& rect) const;

 protected:
  QSplitterHandle* createHandle() override;
};

class KVSplitView : public ConstrainedSplitter {
  Q_OBJECT

 public:
  static constexpr int kDividerThickness = 10;

  explicit KVSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

  qreal constrainMinCoordinate(qreal proposedMin, int dividerIndex) const override;
  qreal constrainMaxCoordinate(qreal proposedMax, int dividerIndex) const override;
  void drawDivider(QPainter& painter, const QRect& rect) const override;
};

class KVThinSplitView : public ConstrainedSplitter {
  Q_OBJECT

 public:
  static constexpr int kDividerThickness = 2;
  static constexpr qreal kSmallestPosition = 218;

  explicit KVThinSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

  qreal constrainMinCoordinate(qreal proposedMin, int dividerIndex) const override;
  qreal constrainMaxCoordinate(qreal proposedMax, int dividerIndex) const override;
  void drawDivider(QPainter& painter, const QRect& rect) const override;

 protected:
  // The first pane keeps its width; the second takes the rest.
  void resizeEvent(QResizeEvent* event) override;
};

class KVSplitViewStatic : public QSplitter {
  Q_OBJECT

 public:
  explicit KVSplitViewStatic(Qt::Orientation orientation, QWidget* parent = nullptr);
};
