#include "widgets/DayControl.h"

#include "widgets/Artwork.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>

// ---- DayControlItem ---------------------------------------------------------------------------

const QStringList& DayControlItem::dayNames() {
  static const QStringList names = {QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                                    QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                    QStringLiteral("Saturday")};
  return names;
}

DayControlItem::DayControlItem(int day, QWidget* parent) : QWidget(parent), day_(day) {
  setObjectName(dayNames().value(day));
}

void DayControlItem::setDayState(bool chosen) {
  if (state_ == chosen) return;
  state_ = chosen;
  update();
}

void DayControlItem::setDay(int day) {
  day_ = day;
  update();
}

void DayControlItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap image = widgets::artwork(state_ ? QStringLiteral("DaySelected") : QStringLiteral("DayDeselected"));
  if (!image.isNull()) painter.drawPixmap(rect(), image);
  painter.setFont(labelFont());
  // The name sits in the middle of the tile, light on the chosen (blue) tile and dark on the
  // other, so it reads on both and is never cut by a tile lower than the artwork.
  painter.setPen(state_ ? QColor(Qt::white) : QColor(60, 60, 60));
  painter.drawText(rect(), Qt::AlignCenter, dayNames().value(day_));
}

QFont DayControlItem::labelFont() const {
  QFont label = font();
  label.setPointSizeF(10);
  return label;
}

QSize DayControlItem::sizeHint() const {
  // The margin also keeps the name clear of the neighbour's shadow, which falls 3 pixels in.
  constexpr int kMargin = 6;
  const QFontMetrics metrics(labelFont());
  int widest = 0;
  for (const QString& name : dayNames()) widest = qMax(widest, metrics.horizontalAdvance(name));
  return {widest + 2 * kMargin, 40};
}

void DayControlItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setDayState(!state_);
  Q_EMIT toggled();
}

// ---- DayControl -------------------------------------------------------------------------------

DayControl::DayControl(QWidget* parent) : QWidget(parent) {
  for (int day = 0; day < 7; ++day) {
    auto* item = new DayControlItem(day, this);
    if (day > 0) {
      // Every item but the first casts a shadow to the right and down onto its neighbour.
      auto* shadow = new QGraphicsDropShadowEffect(item);
      shadow->setOffset(3, 3);
      shadow->setBlurRadius(0);
      shadow->setColor(QColor(0, 0, 0, 60));
      item->setGraphicsEffect(shadow);
    }
    connect(item, &DayControlItem::toggled, this, [this] {
      update();
      Q_EMIT stateDidChange();
    });
    items_ << item;
  }
}

QSize DayControl::sizeHint() const {
  const QSize item = items_.first()->sizeHint();
  return {7 * item.width(), item.height()};
}

QSize DayControl::minimumSizeHint() const { return {sizeHint().width(), 30}; }

void DayControl::resizeEvent(QResizeEvent*) {
  // Seven slices of equal width from the left edge.
  const qreal slice = width() / 7.0;
  for (int day = 0; day < 7; ++day) {
    const int left = qRound(day * slice);
    items_[day]->setGeometry(left, 0, qRound((day + 1) * slice) - left, height());
  }
}

QList<int> DayControl::selectedDays() const {
  QList<int> days;
  for (const DayControlItem* item : items_)
    if (item->dayState()) days << item->day();
  return days;
}

void DayControl::setSelectedDays(const QList<int>& days) {
  for (int day : days)
    if (DayControlItem* chosen = items_.value(day)) chosen->setDayState(true);
  update();
}

int DayControl::dayState() const {
  const qsizetype chosen = selectedDays().size();
  if (chosen == items_.size()) return kAllDays;
  return chosen == 0 ? kNoDay : kSomeDays;
}

void DayControl::setDayState(int state) {
  if (state != kAllDays && state != kNoDay) return;
  for (DayControlItem* item : items_) item->setDayState(state == kAllDays);
  update();
}
