#pragma once
// The schedule sheet's week-day picker: seven day items side by side, Sunday first, each
// toggled by a click. The picker announces every change through stateDidChange.
#include <QFont>
#include <QList>
#include <QWidget>

// One day of the picker: the image "DaySelected" or "DayDeselected" scaled to the item, with
// the day's name centred over it.
class DayControlItem : public QWidget {
  Q_OBJECT
 public:
  static const QStringList& dayNames();  // "Sunday" to "Saturday"

  explicit DayControlItem(int day, QWidget* parent = nullptr);

  // The font the day's name is drawn in: the widget's own at 10 points.
  QFont labelFont() const;
  // Wide enough for the longest day name in labelFont() with a margin at either side, so that no
  // day of the picker has its name cut.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  bool dayState() const { return state_; }
  void setDayState(bool chosen);
  int day() const { return day_; }
  void setDay(int day);

 Q_SIGNALS:
  // The user clicked the item (its state is already toggled).
  void toggled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int day_;
  bool state_ = false;
};

class DayControl : public QWidget {
  Q_OBJECT
 public:
  // dayState(): every day chosen, none, or some.
  static constexpr int kAllDays = 0;
  static constexpr int kNoDay = 1;
  static constexpr int kSomeDays = -1;

  explicit DayControl(QWidget* parent = nullptr);

  // The chosen days in day order, 0 Sunday to 6 Saturday.
  QList<int> selectedDays() const;
  // Chooses the listed days (numbers outside 0 to 6 are ignored) and leaves the others as they are.
  void setSelectedDays(const QList<int>& days);
  int dayState() const;
  // kAllDays chooses every day, kNoDay clears them all; any other value changes nothing.
  void setDayState(int state);

  DayControlItem* item(int day) const { return items_.value(day); }
  // Seven items of the width the longest day name needs: the picker is never laid out narrower.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  // The user toggled a day.
  void stateDidChange();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<DayControlItem*> items_;
};
