#pragma once
// A scroll bar that paints every part itself: a flat track with a soft grey gradient, a rounded
// knob filled with the flavour's two-colour shading, and arrow buttons with small triangles, the
// decrement button carrying a concave cap.
//
// The scroller is a flipped view: its geometry has y growing downwards, as in Qt, so the part
// rectangles the style reports are used as they are. The style's sub-control rectangles stand for
// the parts: groove = knob slot, slider = knob, sub-line = decrement arrow, add-line = increment
// arrow.
#include <QColor>
#include <QScrollBar>

#include <utility>

#include "widgets/WidgetFlavour.h"

class ShadedScroller : public QScrollBar {
  Q_OBJECT

 public:
  // The parts, numbered as the platform's scroller parts.
  enum Part {
    NoPart = 0,
    DecrementPage = 1,
    Knob = 2,
    IncrementPage = 3,
    DecrementLine = 4,
    IncrementLine = 5,
    KnobSlot = 6
  };

  explicit ShadedScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

  // YES for a scroller wider than tall (a horizontal one); a square one counts as tall. Every
  // drawing step is built on this answer.
  bool isVertical() const;
  // The style's rectangle of a part (empty for the page parts and none).
  QRectF rectForPart(Part part) const;
  // The part under the mouse button while it is held; NoPart otherwise.
  Part hitPart() const { return hitPart_; }
  // All parts are usable (and the knob is drawn) only while the content overflows.
  bool showsAllParts() const;
  // Narrower scrollers are of the smaller control size, with a tighter knob radius.
  bool isSmallControlSize() const;
  qreal knobRadius() const { return isSmallControlSize() ? 4.5 : 6.5; }

  // The knob's shading colours: {startColor, endColor} of the two-colour axial fill.
  static std::pair<QColor, QColor> knobColors(widgets::Flavour flavour);
  // The arrow buttons' outline colour.
  static QColor outlineColor(bool applicationActive, bool highlighted);
  static bool applicationIsActive();
  static QString partName(int part);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  void drawKnob(QPainter& painter);
  void drawKnobSlotInRect(QPainter& painter, const QRectF& rect, bool highlight);
  void drawArrow(QPainter& painter, Part arrow, bool highlight);
  void drawIncremental(QPainter& painter, bool highlight);
  void drawDecremental(QPainter& painter, bool highlight);
  void drawPart(QPainter& painter, int part, bool highlight);

 private:
  void drawKnobSlot(QPainter& painter);
  void drawKnobPart(QPainter& painter);
  Part partAt(const QPoint& position) const;

  Part hitPart_ = NoPart;
  // The colour the knob slot leaves current; the knob's outline is stroked in it.
  QColor currentColor_;
};
