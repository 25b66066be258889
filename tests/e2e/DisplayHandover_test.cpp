// The daemon started before the desktop is up: its question is put off, not answered, and once
// the desktop's own daemon hands it the display, the same daemon process asks it on screen, where
// the test presses the button as a person does.
#include "EndToEnd.h"
#include "ProgramProcess.h"
#include "VirtualDesktop.h"
#include "common/text/KVLocalizedString.h"

namespace {

using e2etest::EndToEnd;
using vztest::kScheduleStart;

const QString kQuestionTitle = QStringLiteral("VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT");
const QString kPutOff = QStringLiteral("is put off until a display is there");
const QString kLaunch = QStringLiteral("Start of startProcessForUser:atServer:");

TEST_F(EndToEnd, AQuestionWithoutADisplayIsPutOffAndAskedOnScreenOnceTheDesktopsDaemonHandsItsDisplayOver) {
  // The accidental-backup guard asks before each scheduled job of the account.
  vztest::writeText(localizedPath(QStringLiteral("MagicFile")), QString());
  // Due on the daemon's first tick (a minute late), and still due when the daemon starts again.
  const VudizuvScheduleItem job = item(kScheduleStart.addSecs(-60));
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({job}));

  // Started by the service manager before the desktop: no display, no platform chosen.
  const QMap<QString, QString> noDisplay{{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                                         {QStringLiteral("DISPLAY"), QString()},
                                         {QStringLiteral("WAYLAND_DISPLAY"), QString()}};
  ASSERT_TRUE(daemon_.start(kScheduleStart, noDisplay));
  const qint64 pid = daemon_.pid();
  ASSERT_TRUE(daemon_.waitForTrace(kPutOff)) << daemon_.trace().toStdString();
  // A later tick meets the job again: it is neither asked nor logged again, not started, and the
  // account's job is not removed (as a "No" would remove it).
  ASSERT_TRUE(daemon_.waitForTrace(QStringLiteral("Initiating a configured schedule"), 2));
  EXPECT_EQ(daemon_.trace().count(kPutOff), 1);
  EXPECT_FALSE(daemon_.trace().contains(kLaunch));
  ASSERT_EQ(vztest::DaemonInstance::schedules().size(), 1);
  EXPECT_EQ(vztest::DaemonInstance::schedules()[0].scheduleTime(), job.scheduleTime());

  // The desktop comes up, and its autostart entry starts a daemon with its display: that one
  // hands the display over and ends.
  vztest::VirtualDesktop desktop;
  ASSERT_EQ(desktop.error(), QString());
  vztest::ProgramProcess desktopDaemon(QStringLiteral(VZ_BIN_DIR "/VudizuvDaemon"));
  ASSERT_TRUE(desktopDaemon.start());
  ASSERT_TRUE(desktopDaemon.waitForEnd(vztest::kRunBound));
  EXPECT_EQ(desktopDaemon.exitCode(), 0);
  EXPECT_TRUE(daemon_.trace().contains(QStringLiteral("The running daemon took this session's display")));

  // The first daemon starts again with the display in its own process, which the service
  // manager keeps tracking.
  ASSERT_TRUE(daemon_.waitForTrace(QStringLiteral("End of awakeFromNib  "), 2, vztest::DaemonInstance::kStartUpBound))
      << daemon_.trace().toStdString();
  EXPECT_TRUE(daemon_.isRunning());
  EXPECT_EQ(daemon_.pid(), pid);

  // The question is on screen, and nothing is done until it is answered.
  QList<unsigned long> windows;
  ASSERT_TRUE(desktop.waitFor([&] {
    windows = desktop.windowsTitled(kQuestionTitle);
    return !windows.isEmpty();
  })) << daemon_.trace().toStdString();
  EXPECT_FALSE(daemon_.trace().contains(kLaunch));
  // The keyboard goes from the default "No" to "Yes", which is pressed.
  ASSERT_TRUE(desktop.activate(windows.first()));
  ASSERT_TRUE(desktop.key(QStringLiteral("Tab")));
  ASSERT_TRUE(desktop.key(QStringLiteral("space")));

  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  EXPECT_TRUE(daemon_.waitForSchedulerState(QStringLiteral("1")));
  EXPECT_TRUE(
      desktop.waitFor([&] { return desktop.windowsTitled(kQuestionTitle).isEmpty(); }, [&] { return windows; }));
  EXPECT_EQ(daemon_.trace().count(kPutOff), 1);
}

}  // namespace
