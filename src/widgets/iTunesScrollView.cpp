/*
 * Gives a scroll area two new scroll bars, which it then owns.
 */
#include "widgets/iTunesScrollView.h"

#include "widgets/iTunesScroller.h"

iTunesScrollView::iTunesScrollView(QWidget* parent) : QScrollArea(parent) {
  setHorizontalScrollBar(new iTunesScroller(Qt::Horizontal));
  setVerticalScrollBar(new iTunesScroller(Qt::Vertical));
}
