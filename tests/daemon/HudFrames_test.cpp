// The daemon's window looks: the content rectangles of both frames, the HUD panel's colours and
// close button, the light window's bars and title colour.
#include "daemon/windows/HudFrames.h"
#include "widgets/Compositor.h"

#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(HudFrames, ContentRectanglesLeaveRoomForTheTitleBars) {
  const QRect frame(100, 50, 300, 200);
  EXPECT_EQ(NFHUDWindow::contentRectForFrameRect(frame), QRect(101, 69, 298, 181));
  EXPECT_EQ(NFHUDWindow::frameRectForContentRect(NFHUDWindow::contentRectForFrameRect(frame)), frame);
  EXPECT_EQ(NFIWindow::contentRectForFrameRect(frame), QRect(100, 75, 300, 175));
  EXPECT_EQ(NFIWindow::frameRectForContentRect(NFIWindow::contentRectForFrameRect(frame)), frame);
}

TEST(HudFrames, HudPanelIsDarkWithALighterTitleBarAndHidesByItsCloseButton) {
  NFHUDWindow window;
  window.resize(200, 100);
  window.show();
  EXPECT_EQ(window.contentArea()->geometry(), QRect(1, 19, 198, 81));
  const QImage image = window.grab().toImage();
  const QColor body = image.pixelColor(100, 60);
  const QColor title = image.pixelColor(100, 16);
  EXPECT_LT(body.red(), title.red());  // the title bar is lighter than the body
  if (widgets::compositorRunning()) {
    EXPECT_NEAR(body.alpha(), 213, 2);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // rounded corner
  } else {
    // Nothing blends the window: it is opaque, and its rounded corner is cut by its shape.
    EXPECT_EQ(body.alpha(), 255);
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(100, 60)));
  }
  window.closeButton()->click();
  EXPECT_FALSE(window.isVisible());
}

TEST(HudFrames, LightWindowBarsAndTitleColour) {
  NFIWindow window;
  window.resize(200, 120);
  window.setBottomBarHeight(20);
  window.setMidBarHeight(10, 40);
  EXPECT_EQ(window.bottomBarHeight(), 20);
  EXPECT_EQ(window.midBarOriginY(), 40);
  EXPECT_NEAR(window.titleColor().alphaF(), 0.5, 0.01);  // not the active window
  const QImage image = window.grab().toImage();
  EXPECT_EQ(image.pixelColor(100, 60).red(), 224);   // the background between the bars
  EXPECT_LT(image.pixelColor(100, 12).red(), 224);   // the gradient title bar
  EXPECT_LT(image.pixelColor(100, 110).red(), 224);  // the bottom bar
}

}  // namespace
