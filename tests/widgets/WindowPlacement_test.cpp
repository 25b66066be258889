// Windows settle inside their screen's available area, title bar included.
#include "widgets/WindowPlacement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, FramesMoveInsideTheAvailableArea) {
  const QRect area(0, 24, 1280, 776);  // a panel along the top
  const struct {
    const char* what;
    QRect frame;
    QPoint expected;
  } cases[] = {
      {"inside stays", {100, 100, 400, 300}, {100, 100}},
      {"title bar above the top edge comes down", {100, -20, 400, 300}, {100, 24}},
      {"under the panel comes down", {100, 10, 400, 300}, {100, 24}},
      {"past the right edge comes left", {1100, 100, 400, 300}, {880, 100}},
      {"past the bottom comes up", {100, 700, 400, 300}, {100, 500}},
      {"left of the screen comes right", {-500, 100, 400, 300}, {0, 100}},
      {"taller than the area starts at its top", {100, -50, 400, 900}, {100, 24}},
      {"wider than the area starts at its left", {-30, 100, 1400, 300}, {0, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(widgets::frameInside(c.frame, area), c.expected) << c.what;
}
