/*
 * Tiles the exposed part of a translucent window with artwork looked up at each paint, or draws
 * nothing when it is missing.
 */
#include "widgets/KVLoginWindow.h"

#include <QPaintEvent>
#include <QPainter>

#include "widgets/Artwork.h"
#include "widgets/Compositor.h"

KVLoginWindow::KVLoginWindow(QWidget* parent) : QWidget(parent, Qt::Window) { widgets::setTranslucentBackground(this); }

void KVLoginWindow::paintEvent(QPaintEvent* event) {
  const QPixmap pattern = widgets::artwork(QStringLiteral("login_window"));
  if (pattern.isNull()) return;
  QPainter painter(this);
  // Source mode replaces the pixels, alpha included, instead of blending over them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(event->rect(), QBrush(pattern));
}
