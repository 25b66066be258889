#include "widgets/KVHeadingView.h"

#include <QMouseEvent>
#include <QPainter>

KVHeadingView::KVHeadingView(widgets::DetailPane pane, QWidget* parent) : QWidget(parent), pane_(pane) {}

void KVHeadingView::setBackgroundImage(const QPixmap& image) {
  backgroundImage_ = image;
  update();
}

void KVHeadingView::paintEvent(QPaintEvent*) {
  if (backgroundImage_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(rect(), backgroundImage_);
}

// Qt reports the second press of a double click as a double-click event and every other press
// (the first, and the third of a triple click) as a plain press.
void KVHeadingView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void KVHeadingView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void KVHeadingView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (controller_) controller_->toggleDetails(pane_);
  event->ignore();  // on to the view beneath
}
