#include "widgets/KVScrollingMessageView.h"

#include "widgets/Artwork.h"
#include "widgets/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The small system font size.
constexpr int kTextPixels = 11;

}  // namespace

KVScrollinTextView::KVScrollinTextView(QWidget* parent) : QLabel(parent) {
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

QString KVScrollinTextView::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideLeft, contentsRect().width());
}

void KVScrollinTextView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QString shown = shownText();
  // An elided line keeps its end in view: it is drawn from the right edge.
  const Qt::Alignment alignment = shown == text() ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter);
  painter.drawText(contentsRect(), int(alignment) | Qt::TextSingleLine, shown);
}

KVScrollingMessageView::KVScrollingMessageView(QWidget* parent) : QWidget(parent) {
  scrollingTextview = new KVScrollinTextView(this);
  placeTextView();
}

void KVScrollingMessageView::setMessage(const QString& message) {
  if (scrollingTextview && scrollingTextview->stringValue() == message) return;
  delete scrollingTextview;
  scrollingTextview = new KVScrollinTextView(this);
  placeTextView();
  scrollingTextview->setStringValue(message);
  scrollingTextview->show();
}

void KVScrollingMessageView::placeTextView() {
  if (scrollingTextview) {
    scrollingTextview->setGeometry(rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY));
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
  QWidget::mousePressEvent(event);
}
