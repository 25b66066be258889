/*
 * Paints a banner image and, over it, one line of text that scrolls when it is too wide. Setting
 * the text, resizing and showing all go through restartScrolling, which decides whether the timer
 * runs; each tick after the rest moves offset_, and paintEvent turns that offset into the line's
 * position. The banner re-places the text view on every resize and builds a new one when the
 * message changes, so a pointer taken from textView() is dead after a different message.
 */
#include "widgets/KVScrollingMessageView.h"

#include "widgets/Artwork.h"
#include "widgets/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace {

// The small system font size.
constexpr int kTextPixels = 11;
// A line too wide for the banner moves a pixel every tick (25 pixels a second), rests two seconds
// at its start on each pass, and is followed by its next pass this far behind.
constexpr int kTickMs = 40;
constexpr int kRestTicks = 50;
constexpr int kGapPixels = 60;

}  // namespace

KVScrollingTextView::KVScrollingTextView(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
  QFont bold = font();
  bold.setPixelSize(kTextPixels);
  bold.setBold(true);
  setFont(bold);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, widgets::colors::darkGray());
  setPalette(colours);
}

int KVScrollingTextView::lineWidth() const { return fontMetrics().horizontalAdvance(text()); }

// The line goes back to its start and rests again, even in the middle of a pass. The timer runs
// only for a visible line that is too wide; for a hidden one it stays off until showEvent comes
// through here again.
void KVScrollingTextView::restartScrolling() {
  offset_ = 0;
  restTicks_ = kRestTicks;
  const bool tooWide = lineWidth() > contentsRect().width();
  if (tooWide && isVisible()) {
    if (!scrollTimer_.isActive()) scrollTimer_.start(kTickMs, this);
  } else {
    scrollTimer_.stop();
  }
  update();
}

void KVScrollingTextView::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  restartScrolling();
}

void KVScrollingTextView::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  restartScrolling();
}

void KVScrollingTextView::hideEvent(QHideEvent* event) {
  QLabel::hideEvent(event);
  scrollTimer_.stop();
}

void KVScrollingTextView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != scrollTimer_.timerId()) return QLabel::timerEvent(event);
  if (restTicks_ > 0) {
    // Nothing moves during the rest, so no repaint is asked for.
    --restTicks_;
    return;
  }
  if (++offset_ >= lineWidth() + kGapPixels) {
    offset_ = 0;
    restTicks_ = kRestTicks;
  }
  update();
}

void KVScrollingTextView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QRect area = contentsRect();
  const int width = lineWidth();
  if (width <= area.width()) {
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    return;
  }
  // The line and the start of its next pass, a gap apart, moved left by the offset.
  painter.setClipRect(area);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  const QRect line(area.left() - offset_, area.top(), width, area.height());
  painter.drawText(line, flags, text());
  painter.drawText(line.translated(width + kGapPixels, 0), flags, text());
}

KVScrollingMessageView::KVScrollingMessageView(QWidget* parent) : QWidget(parent) {
  scrollingTextview_ = new KVScrollingTextView(this);
  placeTextView();
}

void KVScrollingMessageView::setMessage(const QString& message) {
  if (scrollingTextview_ && scrollingTextview_->stringValue() == message) return;
  delete scrollingTextview_;
  scrollingTextview_ = new KVScrollingTextView(this);
  placeTextView();
  scrollingTextview_->setStringValue(message);
  // A child created after its parent is already on screen stays hidden until it is shown. The show
  // event also starts the scrolling, which setStringValue could not do while the view was hidden.
  scrollingTextview_->show();
}

void KVScrollingMessageView::placeTextView() {
  if (scrollingTextview_) {
    scrollingTextview_->setGeometry(rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY));
  }
}

void KVScrollingMessageView::paintEvent(QPaintEvent*) {
  const QPixmap banner = widgets::artwork(QStringLiteral("vpe_schedule_label"));
  if (banner.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawPixmap(rect(), banner);
}

void KVScrollingMessageView::resizeEvent(QResizeEvent*) { placeTextView(); }

void KVScrollingMessageView::mousePressEvent(QMouseEvent* event) {
  Q_EMIT scheduleBackup();
  // The base class ignores the press, so it travels on to the banner's parent as well.
  QWidget::mousePressEvent(event);
}
