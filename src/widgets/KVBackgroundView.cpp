/*
 * Fills just the area due for repainting with one fixed colour.
 */
#include "widgets/KVBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

KVBackgroundView::KVBackgroundView(QWidget* parent) : QWidget(parent) {}

void KVBackgroundView::paintEvent(QPaintEvent* event) { QPainter(this).fillRect(event->rect(), kColor); }
