/*
 * Steps window fades by hand or lets their timers run, and watches the zoom windows that stand in
 * while a window appears or disappears. A fade is a pending record per window, holding direction,
 * opacity and step size; it goes away when the fade ends, when a new fade replaces it or when its
 * window is destroyed. Tests that step by hand run no event loop meanwhile, so the timers cannot
 * add steps of their own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <memory>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/NoodleZoomWindow.h"
#include "widgets/WindowFade.h"

namespace {

using widgets::WindowLevel;

// Runs a fade's steps by hand until it ends; the number of steps taken.
int stepsUntilEnd(QWidget* window, int limit = 100) {
  // The limit keeps a fade that never ends from hanging the test; the wrong count then fails the
  // caller's check.
  int steps = 0;
  while (widgets::pendingFade(window) && steps < limit) {
    // The direction is read again before each step, because a fade to a level turns from out to in
    // on the way.
    if (widgets::pendingFade(window)->fadingIn)
      widgets::fadeInOneStep(window);
    else
      widgets::fadeOutOneStep(window);
    ++steps;
  }
  return steps;
}

// The zoom windows on the screen.
int zoomWindowCount() {
  // Hidden zoom windows do not count, so one that is finished but not yet deleted does no harm.
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<NoodleZoomWindow*>(widget) && widget->isVisible()) ++count;
  return count;
}

TEST(WindowFade, StepSizesAndCounts) {
  // Step size times duration is 0.1 in both cases: half a second takes 1 / 0.2 = 5 steps, a whole
  // one takes 10.
  EXPECT_DOUBLE_EQ(widgets::fadeStepSize(0.5), 0.2);
  EXPECT_DOUBLE_EQ(widgets::fadeStepSize(1.0), 0.1);

  QWidget window;
  widgets::fadeInWithDuration(&window, 0.5);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowOpacity(), 0.0);
  EXPECT_EQ(stepsUntilEnd(&window), 5);
  EXPECT_EQ(window.windowOpacity(), 1.0);
  EXPECT_EQ(widgets::pendingFadeCount(), 0);

  // A fade to a level takes half the time for each half: steps of 0.2 for one second.
  widgets::fadeToLevel(&window, WindowLevel::Floating, 1.0);
  EXPECT_DOUBLE_EQ(widgets::pendingFade(&window)->stepSize, 0.2);
  int outSteps = 0;
  while (!widgets::pendingFade(&window)->fadingIn) {
    widgets::fadeOutOneStep(&window);
    ++outSteps;
  }
  // 0.2 has no exact binary form, so five subtractions from 1.0 can leave a tiny rest above zero
  // that needs a sixth step.
  EXPECT_GE(outSteps, 5);
  EXPECT_LE(outSteps, 6);
  // The level changes at the turning point, where the window is still shown but fully transparent.
  EXPECT_EQ(widgets::windowLevel(&window), WindowLevel::Floating);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowOpacity(), 0.0);
  EXPECT_DOUBLE_EQ(widgets::pendingFade(&window)->stepSize, 0.2);
  EXPECT_EQ(stepsUntilEnd(&window), 5);
  EXPECT_EQ(window.windowOpacity(), 1.0);
  EXPECT_TRUE(window.isVisible());
}

TEST(WindowFade, FadeOutReplacesARunningFadeIn) {
  QWidget window;
  widgets::fadeInWithDuration(&window, 1.0);
  widgets::fadeInOneStep(&window);
  widgets::fadeInOneStep(&window);
  EXPECT_NEAR(widgets::pendingFade(&window)->opacity, 0.2, 1e-9);
  widgets::fadeOutWithDuration(&window, 1.0);
  EXPECT_EQ(widgets::pendingFadeCount(), 1);
  EXPECT_FALSE(widgets::pendingFade(&window)->fadingIn);
  // The new fade starts from full opacity, not from the 0.2 that the fade-in had reached.
  EXPECT_EQ(widgets::pendingFade(&window)->opacity, 1.0);
  EXPECT_EQ(window.windowOpacity(), 1.0);
  widgets::fadeInOneStep(&window);  // the fade-in is gone: its step does nothing
  EXPECT_EQ(widgets::pendingFade(&window)->opacity, 1.0);
  widgets::fadeOutOneStep(&window);
  EXPECT_NEAR(widgets::pendingFade(&window)->opacity, 0.9, 1e-9);
  // Runs the fade to its end so that no pending record is left when the window goes.
  stepsUntilEnd(&window);
}

TEST(WindowFade, FadeOutEndsHiddenAtFullOpacityOnItsTimer) {
  QWidget window;
  window.show();
  widgets::fadeOutWithDuration(&window, 0.3);
  ASSERT_TRUE(vztest::waitUntil([&] { return !window.isVisible(); }));
  // Hiding is what ends the fade; the opacity goes back to 1 so that a later plain show() is not
  // invisible.
  EXPECT_EQ(window.windowOpacity(), 1.0);
  EXPECT_EQ(widgets::pendingFadeCount(), 0);
}

TEST(WindowFade, FadesRunOnWhileAModalDialogRuns) {
  QWidget window;
  window.show();
  QDialog dialog;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    if (!window.isVisible()) dialog.accept();
  });
  // A zero timer fires once exec() runs its event loop, so the fade starts inside the modal loop
  // and not before it.
  QTimer::singleShot(0, &dialog, [&] {
    widgets::fadeOutWithDuration(&window, 0.3);
    poll.start(20);
  });
  QTimer::singleShot(20000, &dialog, &QDialog::reject);  // a bound, should the fade stall
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(window.windowOpacity(), 1.0);
}

TEST(WindowFade, WindowDestroyedDuringAFadeEndsIt) {
  auto window = std::make_unique<QWidget>();
  widgets::fadeInWithDuration(window.get(), 0.3);
  EXPECT_EQ(widgets::pendingFadeCount(), 1);
  // The record must go with the window itself, before any event is processed.
  window.reset();
  EXPECT_EQ(widgets::pendingFadeCount(), 0);
  QTest::qWait(250);  // timers that would have fired find nothing to step
  EXPECT_EQ(widgets::pendingFadeCount(), 0);
}

TEST(NoodleZoomWindow, ZoomsOnlyTowardsTheOtherStateAndShiftSlowsIt) {
  // A fixed source replaces the real keyboard, so a key held during the run cannot change the
  // times.
  NoodleZoomWindow::setKeyModifiersSource([] { return Qt::KeyboardModifiers(Qt::ShiftModifier); });
  const double slow = NoodleZoomWindow::animationResizeTime(QRect(0, 0, 100, 100));
  NoodleZoomWindow::setKeyModifiersSource([] { return Qt::KeyboardModifiers(Qt::NoModifier); });
  const double fast = NoodleZoomWindow::animationResizeTime(QRect(0, 0, 100, 100));
  EXPECT_DOUBLE_EQ(fast, NoodleZoomWindow::kStandardResizeTime * 0.4);
  // Shift makes the time 12.5 * 0.4 = 5 times the standard one.
  EXPECT_DOUBLE_EQ(slow / fast, 12.5);

  QWidget window;
  window.setGeometry(200, 150, 240, 160);
  widgets::zoomOffToRect(&window, QRect(10, 10, 20, 20));  // hidden already
  EXPECT_EQ(zoomWindowCount(), 0);

  widgets::zoomOnFromRect(&window, QRect(10, 10, 20, 20));
  EXPECT_EQ(zoomWindowCount(), 1);
  ASSERT_TRUE(vztest::waitUntil([&] { return window.isVisible() && zoomWindowCount() == 0; }));
  widgets::zoomOnFromRect(&window, QRect(10, 10, 20, 20));  // shown already
  EXPECT_EQ(zoomWindowCount(), 0);

  widgets::zoomOffToRect(&window, QRect(10, 10, 20, 20));
  // When zooming off, the window hides at once and the zoom window alone shows the movement; when
  // zooming on, the window must be visible by the time the zoom window is gone.
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(zoomWindowCount(), 1);
  ASSERT_TRUE(vztest::waitUntil([&] { return zoomWindowCount() == 0; }));
  // The source is shared by the whole process, so the test's own must not stay behind for later
  // ones.
  NoodleZoomWindow::setKeyModifiersSource(nullptr);
}

}  // namespace
