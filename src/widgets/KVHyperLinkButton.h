#pragma once
// A link-style button: a pointing hand over it, and a faint rounded ring while the mouse is
// inside. Qt's enter and leave events follow the button through moves and resizes.
#include <QPushButton>

class KVHyperLinkButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr qreal kRingRadius = 11;

  explicit KVHyperLinkButton(const QString& text = {}, QWidget* parent = nullptr);

  bool isMouseInside() const { return isMouseInside_; }
  // When set, the mouse is never taken as inside and no ring is drawn.
  void setDoesNotTrackMouseInside(bool value);

  // The ring round the bounds, in widget coordinates.
  QPainterPath ringPath() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool amDoesNotTrackMouseInside_ = false;
  bool isMouseInside_ = false;
};
