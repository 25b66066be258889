/*
 * Replaces both default scroll bars with ShadedScroller instances, which the scroll area then
 * owns.
 */
#include "widgets/ShadedScrollView.h"

#include "widgets/ShadedScroller.h"

ShadedScrollView::ShadedScrollView(QWidget* parent) : QScrollArea(parent) {
  setHorizontalScrollBar(new ShadedScroller(Qt::Horizontal));
  setVerticalScrollBar(new ShadedScroller(Qt::Vertical));
}
