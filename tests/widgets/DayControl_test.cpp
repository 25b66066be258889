#include <gtest/gtest.h>

#include <QSignalSpy>

#include "WidgetTestSupport.h"
#include "widgets/DayControl.h"

namespace {

void click(DayControl& picker, int day) { QTest::mouseClick(picker.item(day), Qt::LeftButton); }

}  // namespace

TEST(DayControl, ClicksToggleDaysAndTellTheDelegate) {
  DayControl picker;
  picker.resize(7 * 60, 40);
  ASSERT_TRUE(vztest::showActive(&picker));
  QSignalSpy changes(&picker, &DayControl::stateDidChange);
  EXPECT_EQ(picker.dayState(), DayControl::kNoDay);

  click(picker, 5);
  click(picker, 1);
  EXPECT_EQ(picker.selectedDays(), (QList<int>{1, 5}));  // day order, not click order
  EXPECT_EQ(picker.dayState(), DayControl::kSomeDays);
  click(picker, 5);
  EXPECT_EQ(picker.selectedDays(), QList<int>{1});
  EXPECT_EQ(changes.count(), 3);

  for (int day = 0; day < 7; ++day)
    if (day != 1) click(picker, day);
  EXPECT_EQ(picker.dayState(), DayControl::kAllDays);

  // Seven equal slices from the left, Sunday first.
  EXPECT_EQ(picker.item(0)->geometry(), QRect(0, 0, 60, 40));
  EXPECT_EQ(picker.item(6)->geometry(), QRect(360, 0, 60, 40));
  EXPECT_EQ(picker.item(3)->objectName(), "Wednesday");
}

TEST(DayControl, SettersAddDaysAndSetAllOrNone) {
  DayControl picker;
  QSignalSpy changes(&picker, &DayControl::stateDidChange);
  picker.setSelectedDays({4, 2});
  picker.setSelectedDays({0, 9, -1});  // adds; numbers outside the week are ignored
  EXPECT_EQ(picker.selectedDays(), (QList<int>{0, 2, 4}));
  picker.setDayState(-1);
  picker.setDayState(7);
  EXPECT_EQ(picker.selectedDays(), (QList<int>{0, 2, 4}));
  picker.setDayState(DayControl::kAllDays);
  EXPECT_EQ(picker.selectedDays(), (QList<int>{0, 1, 2, 3, 4, 5, 6}));
  picker.setDayState(DayControl::kNoDay);
  EXPECT_TRUE(picker.selectedDays().isEmpty());
  EXPECT_EQ(changes.count(), 0);  // only the user's clicks are announced
}

TEST(DayControl, ItemsDrawTheirStateImage) {
  DayControl picker;
  picker.resize(7 * 60, 40);
  picker.setSelectedDays({0});
  ASSERT_TRUE(vztest::showActive(&picker));
  // Away from the centred name: the chosen day is blue, the other a light grey.
  EXPECT_TRUE(vztest::isBlue(vztest::pixelAt(picker.item(0), 4, 30)));
  const QColor off = vztest::pixelAt(picker.item(1), 4, 30);
  EXPECT_FALSE(vztest::isBlue(off));
  EXPECT_GT(off.red(), 180);
}
