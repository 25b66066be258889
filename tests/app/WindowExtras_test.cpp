// The login window's effects, help pages, the Time Machine notice and the application shortcut.
#include "IdleServices.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/WindowEffects.h"
#include "app/window/ZedividivoRidController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Opener.h"
#include "widgets/VPTimeMachineController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QWidget>

namespace {

// Puts the window code on a fixed clock, so its timers move only when a test advances the time,
// and answers every alert with the first button.
class WindowExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::Clock::setFixed(QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
  }
  void TearDown() override {
    // The controller goes first, while the alert responder, the open handler and the fixed clock
    // are still in place for anything it does on its way out.
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::setOpenHandler({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }
  vztest::ScopedStateRoot root_;
};

}  // namespace

TEST_F(WindowExtras, FadeAndShakeRunOnTimersThatFollowTheClock) {
  QWidget window;
  window.move(100, 80);
  const QPoint start = window.pos();
  windoweffects::gradualFadeLoginWindow(&window);
  EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);  // the first step at once, the rest later
  // Goes forward one step at a time, with events handled in between, so that each timer can fire
  // and set the next.
  for (int i = 0; i < 9; ++i) {
    platform::Clock::advance(windoweffects::kFadeStepMs);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(vztest::waitUntil([&] { return qAbs(window.windowOpacity() - 0.2) < 0.01; }));

  QList<int> xs;
  windoweffects::animateWindowForInvalidLogin(&window);
  // The first move is made inside the call, so it is noted before the clock is advanced.
  xs << window.x();
  for (int i = 0; i < 6; ++i) {
    platform::Clock::advance(windoweffects::kShakeStepMs / 2);
    const int before = xs.size();
    // Waits for each move before going on. Two moves between looks would lose a position, and the
    // list below would no longer match.
    ASSERT_TRUE(vztest::waitUntil([&] {
      if (window.x() != xs.last()) xs << window.x();
      return xs.size() > before;
    }));
  }
  // With the window at x = 100 the positions are 110, 70, 110, 70, 110, 70 and finally 100: the
  // window must end where it began.
  EXPECT_EQ(xs, QList<int>({start.x() + 10, start.x() - 30, start.x() + 10, start.x() - 30, start.x() + 10,
                            start.x() - 30, start.x()}));
}

TEST_F(WindowExtras, HelpPagesTimeMachineNoticeAndShortcut) {
  QList<QUrl> opened;
  // Takes the place of the system's opener: the addresses are only collected, and true reports
  // them as opened.
  platform::setOpenHandler([&](const QUrl& url) {
    opened << url;
    return true;
  });
  ZedividivoRidController* c = ZedividivoRidController::init(vztest::idleServices());
  // Keeps the controller from ending the test program.
  c->setExitHandler([](int) {});
  c->awakeFromNib();

  c->launchVersionHistoryHelp();
  c->launchBandwidthHelp();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].toLocalFile(), platform::bundle::resourceFolder() + "/VudizuvHelp/html/versioning.htm");
  EXPECT_EQ(opened[1].toLocalFile(), platform::bundle::resourceFolder() + "/VudizuvHelp/html/bandwidth.htm");

  c->displayTimeMachineMessage();
  ASSERT_TRUE(VPTimeMachineController::sharedController());
  EXPECT_TRUE(VPTimeMachineController::sharedController()->isVudizuvApplication());

  // Nothing was linked on the Desktop at start: a link made unasked would be backed up with it.
  const QString link = c->pathForApplicationFile(appfile::ShortcutPath);
  // Both checks are needed: exists follows a link, so a link with a missing target would pass that
  // check alone.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(link));
}
