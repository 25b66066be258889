/*
 * Composes a background image from artwork pieces and sets it as the palette's window brush, so
 * Qt's own background fill paints it. The image fits one exact size, so construction, setFlat()
 * and each resize build it again, unless the system version rules it out. Apart from that, an
 * event filter on the application watches for left clicks inside this window and has the delegate
 * close its info window.
 */
#include "widgets/KVPolishedWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "common/KVUtility.h"
#include "widgets/Artwork.h"

namespace {

constexpr int kSmallestSide = 150;

// Created at first use and shared by all windows; a replaced source takes effect at each window's
// next rebuild.
std::function<QString()>& versionSource() {
  static std::function<QString()> source = [] { return KVUtility::macOsVersionWithBugfix(); };
  return source;
}

// A rectangle given from the lower left of a `height` high image (y growing upwards), in the
// image's own coordinates.
QRectF fromLowerLeft(const QRectF& rect, qreal height) {
  // In an image 100 high, a piece 20 high at y = 0 lands at 100 - 0 - 20 = 80, along the lower
  // edge.
  return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

struct ArtworkSet {
  QPixmap bottomLeft, bottomMiddle, bottomRight, topLeft, topMiddle, topRight, middleLeft, middleRight;
};

ArtworkSet loadArtwork(bool flat) {
  const QString prefix = flat ? QStringLiteral("flat_") : QString();
  auto piece = [&](const char* name) { return widgets::artwork(prefix + QLatin1String(name)); };
  ArtworkSet set{piece("bottom_left"),
                 piece("bottom_middle"),
                 piece("bottom_right"),
                 piece("top_left"),
                 piece("top_middle"),
                 piece("top_right"),
                 {},
                 {}};
  if (flat) {
    // The side pieces are loaded for flat windows only, and under names without the prefix;
    // otherwise they stay null.
    set.middleLeft = widgets::artwork(QStringLiteral("middle_left"));
    set.middleRight = widgets::artwork(QStringLiteral("middle_right"));
  }
  return set;
}

// A strip at least kMinimumStripWidth wide, tiled with `piece`.
QPixmap strip(const QPixmap& piece, int width) {
  if (piece.isNull()) return {};
  QPixmap result(std::max(width, KVPolishedWindow::kMinimumStripWidth), piece.height());
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawTiledPixmap(result.rect(), piece);
  return result;
}

// Draws the part of `strip` between two corners `cornerHeight` high along one edge; `bottom` is
// the edge's distance from the image's lower edge.
void drawStripBetween(QPainter& painter, const QPixmap& strip, qreal left, qreal width, qreal cornerHeight,
                      qreal bottom, qreal imageHeight) {
  // Corners that together are as wide as the window leave a width of zero or less, and nothing to
  // draw.
  if (strip.isNull() || width <= 0 || cornerHeight <= 0) return;
  // Takes the strip's lowest rows: with a strip 30 high and corners 20 high, rows 10 to 29.
  const QRectF source = fromLowerLeft(QRectF(0, 0, width, cornerHeight), strip.height());
  painter.drawPixmap(fromLowerLeft(QRectF(left, bottom, width, cornerHeight), imageHeight), strip, source);
}

void drawAt(QPainter& painter, const QPixmap& piece, qreal x, qreal y, qreal imageHeight) {
  if (piece.isNull()) return;
  painter.drawPixmap(fromLowerLeft(QRectF(QPointF(x, y), piece.size()), imageHeight).topLeft(), piece);
}

}  // namespace

KVPolishedWindow::KVPolishedWindow(bool flat, QWidget* parent) : QMainWindow(parent), flat_(flat) {
  setAutoFillBackground(true);
  rebuildBackground();
  // Mouse events go to the child widget under the pointer, so a filter on the window alone would
  // miss them.
  qApp->installEventFilter(this);
}

KVPolishedWindow::~KVPolishedWindow() {
  // The application object may already be gone when the window is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

void KVPolishedWindow::setSystemVersionSource(std::function<QString()> source) {
  // An empty source restores the default, since rebuildBackground() calls whatever is stored
  // without checking it.
  versionSource() = source ? std::move(source) : [] { return KVUtility::macOsVersionWithBugfix(); };
}

bool KVPolishedWindow::buildsPolishedBackground(const QString& version) {
  // The first test is exact and the second a prefix: "10.7.5" and a bare "10.8" build the
  // background, "10.8.2" does not.
  return version != QLatin1String("10.7.4") && !version.startsWith(QLatin1String("10.8."));
}

void KVPolishedWindow::setFlat(bool flat) {
  flat_ = flat;
  rebuildBackground();
  repaint();
}

void KVPolishedWindow::setMinSize(const QSize& size) {
  // Each side is raised to the floor on its own: 100 by 400 becomes 150 by 400.
  setMinimumSize(std::max(size.width(), kSmallestSide), std::max(size.height(), kSmallestSide));
}

QImage KVPolishedWindow::sizedPolishedBackground(const QSize& size, bool flat) {
  const ArtworkSet set = loadArtwork(flat);
  const qreal w = size.width(), h = size.height();
  QImage background(size, QImage::Format_ARGB32_Premultiplied);
  // The body colour is the top-middle piece's lower-left pixel.
  const QImage topMiddle = set.topMiddle.toImage();
  background.fill(topMiddle.isNull() ? QColor(Qt::transparent) : topMiddle.pixelColor(0, topMiddle.height() - 1));

  QPainter painter(&background);
  if (flat) {
    // Side pieces are stretched over the full height and drawn first, so the strips and corners
    // cover their ends.
    if (!set.middleLeft.isNull())
      painter.drawPixmap(fromLowerLeft(QRectF(0, 0, set.middleLeft.width(), h), h), set.middleLeft,
                         QRectF(set.middleLeft.rect()));
    if (!set.middleRight.isNull())
      painter.drawPixmap(fromLowerLeft(QRectF(w - set.middleRight.width() + 1, 0, set.middleRight.width(), h), h),
                         set.middleRight, QRectF(set.middleRight.rect()));
  }
  const int width = size.width();
  drawStripBetween(painter, strip(set.bottomMiddle, width), set.bottomLeft.width(),
                   w - set.bottomLeft.width() - set.bottomRight.width(), set.bottomLeft.height(), 0, h);
  drawAt(painter, set.bottomLeft, 0, 0, h);
  drawAt(painter, set.bottomRight, w - set.bottomRight.width(), 0, h);
  // The top strip is placed by its lower edge: with h = 300 and a corner 40 high it starts at 260,
  // which flips to y = 0.
  drawStripBetween(painter, strip(set.topMiddle, width), set.topLeft.width(),
                   w - set.topLeft.width() - set.topRight.width(), set.topLeft.height(), h - set.topLeft.height(), h);
  drawAt(painter, set.topLeft, 0, h - set.topLeft.height(), h);
  drawAt(painter, set.topRight, w - set.topRight.width(), h - set.topRight.height(), h);
  return background;
}

void KVPolishedWindow::rebuildBackground() {
  // Returning here leaves the palette as it is, including a background set earlier.
  if (!buildsPolishedBackground(versionSource()())) return;
  QPalette colours = palette();
  colours.setBrush(QPalette::Window, QBrush(sizedPolishedBackground(size(), flat_)));
  setPalette(colours);
}

void KVPolishedWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // size() already holds the new size during a resize event.
  rebuildBackground();
}

bool KVPolishedWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool click =
      type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
  if (click && delegate_ && watched->isWidgetType()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    // A click that a widget ignores is sent on to its parent with the same type and timestamp. If
    // a label inside a panel ignores a press, the panel gets it next; being an ancestor of the
    // last receiver, it is skipped, so the delegate hears of the press once. The release has
    // another type and counts anew.
    const bool travelling = type == lastClickType_ && mouse->timestamp() == lastClickTime_ && lastClickReceiver_ &&
                            widget->isAncestorOf(lastClickReceiver_);
    // Dialogs and popups are windows of their own, so clicks in them do not count.
    if (mouse->button() == Qt::LeftButton && widget->window() == this && !travelling) {
      lastClickType_ = type;
      lastClickTime_ = mouse->timestamp();
      lastClickReceiver_ = widget;
      delegate_->closeInfoWindow(nullptr);
    }
  }
  // The click is only observed; it still reaches the widget it was meant for.
  return QMainWindow::eventFilter(watched, event);
}
