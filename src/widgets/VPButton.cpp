/*
 * Composes a button face from artwork, title and image, and tints it off screen when a visible
 * tint colour is set. The face is drawn into a transparent image, the painted pixels of a copy are
 * replaced by the tint, and the face is darkened back onto that copy. Without a tint the face goes
 * straight to the caller's painter. The toggle widget paints nothing and keeps only its base's
 * behaviour.
 */
#include "widgets/VPButton.h"

#include "widgets/Artwork.h"

#include <QPainter>

#include <algorithm>

namespace {

// The system font size the buttons are set in.
constexpr int kButtonFontPixels = 12;

// Plus-darker on premultiplied components: max(0, alpha - ((Da - D) + (Sa - S))) with
// alpha = min(1, Sa + Da); for opaque pixels max(0, S + D - 1).
void plusDarker(QImage& destination, const QImage& source) {
  // Both images must have the same size and 32-bit premultiplied pixels, as the loops take their
  // bounds from the destination alone.
  for (int y = 0; y < destination.height(); ++y) {
    QRgb* d = reinterpret_cast<QRgb*>(destination.scanLine(y));
    const QRgb* s = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < destination.width(); ++x) {
      const int sa = qAlpha(s[x]), da = qAlpha(d[x]);
      const int alpha = std::min(255, sa + da);
      // For opaque pixels, source 200 over destination 100 gives 255 - (155 + 55) = 45; a white
      // source leaves the destination as it is.
      const auto channel = [&](int sc, int dc) { return std::max(0, alpha - ((da - dc) + (sa - sc))); };
      d[x] = qRgba(channel(qRed(s[x]), qRed(d[x])), channel(qGreen(s[x]), qGreen(d[x])),
                   channel(qBlue(s[x]), qBlue(d[x])), alpha);
    }
  }
}

}  // namespace

VPButton::VPButton(QWidget* parent) : QPushButton(parent) {
  setCheckable(true);
  QFont buttonFont = font();
  buttonFont.setPixelSize(kButtonFontPixels);
  setFont(buttonFont);
}

void VPButton::paintEvent(QPaintEvent*) {}

// Green from the start, so a cell paints tinted until its colour is replaced by an invalid or
// transparent one.
VPButtonCell::VPButtonCell() : buttonColor_(Qt::green) { font_.setPixelSize(kButtonFontPixels); }

void VPButtonCell::drawInterior(QPainter& painter, const QRectF& frame) const {
  const QPixmap face = widgets::artwork(QStringLiteral("vpm_login02"));
  if (!face.isNull()) painter.drawPixmap(frame, face, face.rect());
  if (!title_.isEmpty()) {
    painter.setFont(font_);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, title_);
  }
  if (!image_.isNull()) {
    QRectF at(QPointF(), image_.deviceIndependentSize());
    at.moveCenter(frame.center());
    painter.drawPixmap(at, image_, image_.rect());
  }
}

void VPButtonCell::draw(QPainter& painter, const QRectF& frame) const {
  if (!buttonColor_.isValid() || buttonColor_.alpha() == 0) return drawInterior(painter, frame);
  QImage drawing(frame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  drawing.fill(Qt::transparent);
  {
    // The scope ends this painter before the finished image is read below.
    QPainter inner(&drawing);
    inner.setRenderHint(QPainter::Antialiasing, true);
    drawInterior(inner, QRectF(QPointF(), frame.size()));
  }
  painter.drawImage(frame.topLeft(), tinted(drawing, buttonColor_));
}

QImage VPButtonCell::tinted(const QImage& drawing, const QColor& tint) {
  const QImage face = drawing.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The two images share their pixels until the painter opens on the result and detaches it, so
  // the face keeps the untinted drawing for the last step.
  QImage result = face;
  {
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), tint);
  }
  plusDarker(result, face);
  return result;
}
