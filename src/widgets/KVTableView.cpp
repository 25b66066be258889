/*
 * Extends the table with a still background, a fixed highlight colour and its own handling of
 * right presses and a few keys. The background is painted on the viewport before the base class
 * paints the cells over it. Other presses and keys go to the base class.
 */
#include "widgets/KVTableView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "widgets/ItemViewSupport.h"

KVTableView::KVTableView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  QPalette colours = palette();
  // Every colour group is set, so the selection keeps its colour when the window is inactive or
  // the table disabled.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    colours.setColor(group, QPalette::Highlight, highlightColor());
  setPalette(colours);
}

QColor KVTableView::highlightColor() { return QColor::fromRgbF(0.33f, 0.37f, 0.40f, 1.0f); }

void KVTableView::setBackgroundImage(const QPixmap& image) {
  backgroundImage_ = image;
  viewport()->update();
}

void KVTableView::clearBackgroundImage() {
  backgroundImage_ = QPixmap();
  viewport()->update();
}

void KVTableView::reloadData() {
  doItemsLayout();
  viewport()->update();
}

void KVTableView::drawBackgroundImage() {
  if (backgroundImage_.isNull()) return;
  // This painter must end before the base class opens its own on the same viewport, so the drawing
  // stays in a separate function.
  QPainter painter(viewport());
  painter.drawPixmap(viewport()->rect(), backgroundImage_);
}

void KVTableView::paintEvent(QPaintEvent* event) {
  drawBackgroundImage();
  QTableView::paintEvent(event);
}

void KVTableView::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // Scrolling moves the painted pixels; the background stands still, so all of it is redrawn.
  if (!backgroundImage_.isNull()) viewport()->update();
}

void KVTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    widgets::selectRowForRightPress(this, event->position().toPoint(), true);
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void KVTableView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
    selectAll();
    event->ignore();  // the shortcut still travels on
    return;
  }
  QTableView::keyPressEvent(event);
  // The base class has handled the key by now, so the delegate is called last.
  if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && delegate_)
    delegate_->deleteBackupSet(nullptr);
}
