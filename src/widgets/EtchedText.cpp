#include "widgets/EtchedText.h"

#include <QPainter>
#include <QStyle>

EtchedText::EtchedText(const QString& text, QWidget* parent)
    : QLabel(text, parent), shadowColor_(QColor::fromRgbF(1, 1, 1, 0.3f)) {}

void EtchedText::setShadowColor(const QColor& color) {
  shadowColor_ = color;
  update();
}

void EtchedText::paintEvent(QPaintEvent* event) {
  {
    // The shadow: the text once more in the shadow colour, offset (down is -y in the design).
    QPainter painter(this);
    QPalette shadow = palette();
    shadow.setColor(QPalette::WindowText, shadowColor_);
    const QRect area = contentsRect().translated(int(kShadowOffset.x()), int(-kShadowOffset.y()));
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), shadow, isEnabled(),
                          text(), QPalette::WindowText);
  }
  QLabel::paintEvent(event);
}
