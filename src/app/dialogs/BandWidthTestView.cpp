/*
 * Draws the background pixmap before handing the event to QWidget; with a null pixmap no painter
 * is opened and only the base handling runs.
 */
#include "app/dialogs/BandWidthTestView.h"

#include "widgets/Artwork.h"

#include <QPaintEvent>
#include <QPainter>

BandWidthTestView::BandWidthTestView(QWidget* parent) : QWidget(parent) {}

void BandWidthTestView::paintEvent(QPaintEvent* event) {
  const QPixmap image = widgets::artwork(QStringLiteral("bandwidthtest"));
  if (!image.isNull()) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(event->rect(), image);
  }
  QWidget::paintEvent(event);
}
