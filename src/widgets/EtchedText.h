#pragma once
// A label whose text carries a soft shadow, by default white at 30 % two points right and two
// down, so that it looks etched into the window.
#include <QColor>
#include <QLabel>

class EtchedText : public QLabel {
  Q_OBJECT

 public:
  // The shadow's offset in design coordinates (y upwards): right and down.
  static constexpr QPointF kShadowOffset{2, -2};

  explicit EtchedText(const QString& text = {}, QWidget* parent = nullptr);

  QColor shadowColor() const { return shadowColor_; }
  void setShadowColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor shadowColor_;
};
