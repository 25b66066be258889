// The pause and the bandwidth limit of interactive runs: the files the transfer tool reads, the
// daemon preferences the controls edit, and the idle switch between the two limits.
#include "common/run/RunThrottle.h"
#include "TestSupport.h"
#include "app/runs/RunProgressWindow.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PauseFiles.h"
#include "common/text/KVLocalizedString.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPushButton>

using runs::RunThrottle;
using settings::DaemonPreferences;

namespace {

class RunThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override { resetStringTableForTesting(); }

  // A signed-in account of the given kind with the three throttle settings.
  settings::PauseFiles account(bool tav, bool enabled = false, int limit = 25, int inUse = 60) {
    if (tav) vztest::writeText(localizedPath("TavUserDetails").replace("%@", "ann"), "");
    DaemonPreferences::setValue(DaemonPreferences::kEnableThrottleKey, enabled);
    DaemonPreferences::setValue(DaemonPreferences::kThrottleKey, limit);
    DaemonPreferences::setValue(DaemonPreferences::kThrottleForIdleKey, inUse);
    throttle_.setAccount("ann");
    return settings::PauseFiles("ann");
  }

  vztest::ScopedStateRoot root_;
  RunThrottle throttle_;
};

}  // namespace

TEST_F(RunThrottleTest, PauseHoldsTheToolAndResumePutsBackTheEarlierText) {
  for (const bool tav : {false, true}) {
    SCOPED_TRACE(tav ? "TAV" : "classic");
    vztest::ScopedStateRoot own;
    const settings::PauseFiles files = account(tav);
    vztest::writeText(files.throttlePath(), "512");
    throttle_.setBackupRunning(true);

    EXPECT_EQ(throttle_.pauseResume(RunThrottle::kPauseTitle), RunThrottle::kResumeTitle);
    EXPECT_TRUE(throttle_.isPause());
    EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");
    EXPECT_EQ(vztest::readText(files.pausePath()), "1");

    // Nothing the controls or the idle timer do lifts the pause.
    EXPECT_FALSE(throttle_.bandwidthThrottlingValueWriteToFile());
    EXPECT_FALSE(throttle_.updateBandwidthThrottleInfo());
    throttle_.timerBeginsIdling();
    throttle_.enableBandwidthThrottlingCheckBox(true);
    EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");

    EXPECT_EQ(throttle_.pauseResume(RunThrottle::kResumeTitle), RunThrottle::kPauseTitle);
    EXPECT_FALSE(throttle_.isPause());
    EXPECT_EQ(vztest::readText(files.throttlePath()), "512");
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "512");
    EXPECT_EQ(vztest::readText(files.pausePath()), "0");
    throttle_.timerFinishedIdling();
  }
}

TEST_F(RunThrottleTest, APauseFromAnotherProgramHoldsUntilItResumes) {
  for (const bool tav : {false, true}) {
    SCOPED_TRACE(tav ? "TAV" : "classic");
    vztest::ScopedStateRoot own;
    const settings::PauseFiles files = account(tav);
    vztest::writeText(files.throttlePath(), RunThrottle::throttleText(25, tav));
    throttle_.setBackupRunning(true);

    // The status menu pauses the run this program started: its refreshes leave the "-1" alone.
    ASSERT_TRUE(files.pause());
    EXPECT_FALSE(throttle_.isPause());
    EXPECT_FALSE(throttle_.updateBandwidthThrottleInfo());
    EXPECT_FALSE(throttle_.bandwidthThrottlingValueWriteToFile());
    throttle_.timerBeginsIdling();
    EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");

    // Resumed there, the refreshes follow the limit in force again.
    ASSERT_TRUE(files.resume());
    DaemonPreferences::setValue(DaemonPreferences::kThrottleKey, 40);
    EXPECT_TRUE(throttle_.updateBandwidthThrottleInfo());
    EXPECT_EQ(vztest::readText(files.throttlePath()), RunThrottle::throttleText(40, tav));
  }
}

TEST_F(RunThrottleTest, ANewRunEndsAPauseLeftFromBefore) {
  const settings::PauseFiles files = account(false);
  vztest::writeText(files.throttlePath(), "75");
  throttle_.pauseResume(RunThrottle::kPauseTitle);
  EXPECT_EQ(throttle_.endPauseForNewRun(), RunThrottle::kPauseTitle);
  EXPECT_FALSE(throttle_.isPause());
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");

  // Without an account nothing is written, yet the flag and the title still follow the button.
  RunThrottle none;
  EXPECT_EQ(none.pauseResume(RunThrottle::kPauseTitle), RunThrottle::kResumeTitle);
  EXPECT_TRUE(none.isPause());
  EXPECT_FALSE(QFileInfo::exists(settings::PauseFiles("").pausePath()));
}

TEST_F(RunThrottleTest, TheLimitInForceFollowsTheCheckBoxTheIdleStateAndTheAccountKind) {
  struct Case {
    bool tav, enabled, idle;
    const char* text;
  };
  // Limit 25 ("BandwidthThrottleKey"), 60 in use ("BandwidthThrottleForIdleKey").
  const Case cases[] = {
      {false, false, false, "75"}, {true, false, false, "25"}, {true, false, true, "25"},
      {true, true, false, "60"},   {true, true, true, "25"},   {false, true, false, "40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("tav %1 enabled %2 idle %3").arg(c.tav).arg(c.enabled).arg(c.idle).toStdString());
    vztest::ScopedStateRoot own;
    throttle_ = RunThrottle{};
    const settings::PauseFiles files = account(c.tav, c.enabled);
    throttle_.setBackupRunning(true);
    // The idle call-backs write the file during a backup.
    if (c.idle)
      throttle_.timerBeginsIdling();
    else
      throttle_.timerFinishedIdling();
    EXPECT_EQ(vztest::readText(files.throttlePath()), c.text);
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), c.text);
  }
}

TEST_F(RunThrottleTest, IdleChangesWithoutABackupAndEqualValuesWriteNothing) {
  const settings::PauseFiles files = account(true, true);
  throttle_.timerBeginsIdling();
  EXPECT_TRUE(throttle_.isSystemInIdleState());
  EXPECT_FALSE(QFileInfo::exists(files.throttlePath()));

  vztest::writeText(files.throttlePath(), "25");
  throttle_.setBackupRunning(true);
  throttle_.timerBeginsIdling();
  EXPECT_FALSE(QFileInfo::exists(files.throttleCopyPath()));
  throttle_.timerFinishedIdling();
  EXPECT_EQ(vztest::readText(files.throttlePath()), "60");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "60");
}

TEST_F(RunThrottleTest, ControlsStoreTheKeyTheCheckBoxSelects) {
  const settings::PauseFiles files = account(true);
  throttle_.getSliderValue(40, true);
  EXPECT_EQ(DaemonPreferences::read().value(DaemonPreferences::kThrottleForIdleKey).toInt(), 40);
  EXPECT_EQ(DaemonPreferences::read().value(DaemonPreferences::kThrottleKey).toInt(), 25);
  EXPECT_FALSE(QFileInfo::exists(files.throttlePath()));  // the slider leaves the file alone
  throttle_.getSliderValue(30, false);
  EXPECT_EQ(DaemonPreferences::read().value(DaemonPreferences::kThrottleKey).toInt(), 30);
  EXPECT_EQ(DaemonPreferences::read().value(DaemonPreferences::kThrottleForIdleKey).toInt(), 40);

  // The check box shows the key it selects and brings the file to the limit in force.
  EXPECT_EQ(throttle_.enableBandwidthThrottlingCheckBox(true), (RunThrottle::Controls{true, 40, true}));
  EXPECT_TRUE(DaemonPreferences::read().value(DaemonPreferences::kEnableThrottleKey).toBool());
  EXPECT_EQ(vztest::readText(files.throttlePath()), "40");
  EXPECT_EQ(throttle_.enableBandwidthThrottlingCheckBox(false), (RunThrottle::Controls{false, 30, false}));
  EXPECT_EQ(vztest::readText(files.throttlePath()), "30");
}

TEST_F(RunThrottleTest, LoadingTheControlsCorrectsOnlyAThrottleFileThatExists) {
  // Classic: the file is corrected, its copy is not; a missing file stays missing.
  const settings::PauseFiles files = account(false, true);
  throttle_.setBackupRunning(true);
  EXPECT_EQ(throttle_.updateBandwidthThrottleInfo(), (RunThrottle::Controls{true, 60, true}));
  EXPECT_FALSE(QFileInfo::exists(files.throttlePath()));
  vztest::writeText(files.throttlePath(), "10");
  throttle_.timerBeginsIdling();  // writes "75" and its copy
  vztest::writeText(files.throttlePath(), "10");
  vztest::writeText(files.throttleCopyPath(), "10");
  EXPECT_EQ(throttle_.updateBandwidthThrottleInfo(), (RunThrottle::Controls{true, 25, false}));
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "10");

  // TAV: the file and its copy are corrected together.
  vztest::writeText(localizedPath("TavUserDetails").replace("%@", "ann"), "");
  throttle_.setAccount("ann");
  const settings::PauseFiles tavFiles("ann");
  vztest::writeText(tavFiles.throttlePath(), "10");
  throttle_.updateBandwidthThrottleInfo();
  EXPECT_EQ(vztest::readText(tavFiles.throttlePath()), "25");
  EXPECT_EQ(vztest::readText(tavFiles.throttleCopyPath()), "25");

  // A missing preferences file counts as all values 0, check box off.
  vztest::ScopedStateRoot own;
  RunThrottle empty;
  EXPECT_EQ(empty.updateBandwidthThrottleInfo(), (RunThrottle::Controls{false, 0, false}));
}

TEST_F(RunThrottleTest, TheProgressWindowsPauseButtonPausesAndResumes) {
  const settings::PauseFiles files = account(false);
  vztest::writeText(files.throttlePath(), "75");
  runs::RunProgressWindow window;
  window.setThrottle(&throttle_);
  QPushButton* button = window.pauseButton();
  ASSERT_EQ(button->text(), "Pause");

  button->click();
  EXPECT_EQ(button->text(), "Resume");
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
  EXPECT_EQ(vztest::readText(files.pausePath()), "1");
  button->click();
  EXPECT_EQ(button->text(), "Pause");
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");

  // A new run after a pause: "pause.txt" says "0" and the button "Pause".
  button->click();
  window.endPauseForNewRun();
  EXPECT_EQ(button->text(), "Pause");
  EXPECT_FALSE(throttle_.isPause());
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
}

TEST_F(RunThrottleTest, AResumeWithNothingKeptWritesTheLimitInForceNeverAnEmptyFile) {
  // A pause file left at "1" by a program that ended: nothing was kept aside here.
  const settings::PauseFiles files = account(false, true, 40, 25);
  vztest::writeText(files.pausePath(), "1");
  EXPECT_EQ(throttle_.endPauseForNewRun(), RunThrottle::kPauseTitle);
  EXPECT_EQ(vztest::readText(files.throttlePath()), "75");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "75");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
}
