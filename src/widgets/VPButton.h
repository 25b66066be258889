#pragma once
// Image buttons.
//
// VPButton is an invisible toggle: a clickable area over whatever lies beneath it.
//
// VPButtonCell paints a button face: the image "vpm_login02" scaled over the frame, the title,
// then the button's own image; with a tint colour set, only the painted pixels take the tint
// (source-in), and the face is laid over the tint with plus-darker, so dark parts of the face
// stay dark and light parts take the tint.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

class VPButton : public QPushButton {
  Q_OBJECT

 public:
  explicit VPButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class VPButtonCell {
 public:
  VPButtonCell();

  QColor buttonColor() const { return buttonColor_; }
  // An invalid or fully transparent colour paints without a tint.
  void setButtonColor(const QColor& color) { buttonColor_ = color; }
  void setTitle(const QString& title) { title_ = title; }
  void setImage(const QPixmap& image) { image_ = image; }
  void setFont(const QFont& font) { font_ = font; }

  // The face, untinted, in widget coordinates.
  void drawInterior(QPainter& painter, const QRectF& frame) const;
  // The face, tinted when a tint colour is set.
  void draw(QPainter& painter, const QRectF& frame) const;

  // `drawing` (premultiplied ARGB) laid with plus-darker over the tint that fills its painted
  // pixels.
  static QImage tinted(const QImage& drawing, const QColor& tint);

 private:
  QColor buttonColor_;
  QString title_;
  QPixmap image_;
  QFont font_;
};
