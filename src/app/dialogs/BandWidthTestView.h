#pragma once
// The bandwidth-test window's background: the image "bandwidthtest" scaled over the area being
// drawn, then the view's own children.
#include <QWidget>

class BandWidthTestView : public QWidget {
  Q_OBJECT
 public:
  explicit BandWidthTestView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
