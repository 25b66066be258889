// The built main application started again on a desktop with a window manager (Xvfb with
// openbox), as a second start from the menu entry or the command line does it: one main
// application per brand and state folder. The second start hands over to the running one, whose
// window comes to the front, and ends with status 0 (also when it may not open the lock file, which
// the running one holds); a copy killed with SIGKILL keeps no later
// start out; the other brand's main application on its own state folder runs beside it.
#include "ProgramProcess.h"
#include "ProgramWorld.h"
#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "app/window/SingleMainApplication.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

const QString kMainApplication = QStringLiteral(VZ_BIN_DIR "/ZedividivoRid");

class MainApplicationInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    ASSERT_EQ(desktop_.error(), QString());
  }

  QMap<QString, QString> onDesktop(QMap<QString, QString> extra = {}) const {
    extra.insert(QStringLiteral("DISPLAY"), desktop_.display());
    extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return extra;
  }

  // Waits until the program shows a window (a first start on a busy machine may take minutes);
  // its windows, or none (with what the desktop looked like) when it showed none in time.
  QList<unsigned long> windowsShownBy(const vztest::ProgramProcess& program) const {
    QList<unsigned long> windows;
    const ::testing::AssertionResult shown =
        desktop_.waitFor([&] { return !(windows = desktop_.windowsOfProcess(program.pid())).isEmpty(); });
    if (!shown) ADD_FAILURE() << "no window of pid " << program.pid() << ": " << shown.message();
    return windows;
  }

  // Starts the main application again on the test's state folder and waits for it to end: true
  // when it ended on its own with status 0.
  bool secondStartEndsWithStatusZero() {
    vztest::ProgramProcess second(kMainApplication);
    second.obeyFileModes();  // as an ordinary user's start, also when the tests run as root
    if (!second.start(onDesktop())) return false;
    const bool ended = second.waitForEnd(vztest::kRunBound);
    EXPECT_TRUE(ended) << "the second start keeps running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    return ended && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
  }

  // Waits until the window manager's active window is one of `pid`'s.
  ::testing::AssertionResult activeWindowIsOf(qint64 pid) const {
    QList<unsigned long> windows;
    unsigned long active = 0;
    const ::testing::AssertionResult result = desktop_.waitFor(
        [&] {
          windows = desktop_.windowsOfProcess(pid);
          active = desktop_.activeWindow();
          return windows.contains(active);
        },
        [&] { return windows + QList<unsigned long>{active}; });
    if (result) return result;
    return ::testing::AssertionFailure() << "the active window 0x" << std::hex << active << std::dec
                                         << " is not one of pid " << pid << "'s: " << result.message();
  }

  vztest::ProgramWorld world_;
  vztest::VirtualDesktop desktop_;
  const QString root_ = qEnvironmentVariable("VUDIZUV_ROOT");
  vztest::StrayProcesses strays_{kMainApplication, root_};
};

TEST_F(MainApplicationInstance, ASecondStartBringsTheRunningOneToTheFrontAndEnds) {
  vztest::ProgramProcess first(kMainApplication);
  ASSERT_TRUE(first.start(onDesktop()));
  ASSERT_FALSE(windowsShownBy(first).isEmpty()) << "the main application showed no window";

  // The other brand's main application on a state folder of its own starts beside it, and its
  // window is in front.
  QTemporaryDir otherRoot;
  ASSERT_TRUE(otherRoot.isValid());
  vztest::ProgramProcess other(kMainApplication);
  ASSERT_TRUE(
      other.start(onDesktop({{QStringLiteral("VUDIZUV_ROOT"), otherRoot.path()},
                             {QStringLiteral("VUDIZUV_BRAND"), QStringLiteral("derivud")},
                             {QStringLiteral("VUDIZUV_BUNDLE"), QStringLiteral(VZ_BIN_DIR "/resources/derivud")}})));
  const QList<unsigned long> otherWindows = windowsShownBy(other);
  ASSERT_FALSE(otherWindows.isEmpty()) << "the other brand's main application showed no window";
  ASSERT_TRUE(desktop_.activate(otherWindows.first()));
  ASSERT_TRUE(activeWindowIsOf(other.pid()));

  ASSERT_TRUE(secondStartEndsWithStatusZero());
  EXPECT_TRUE(activeWindowIsOf(first.pid())) << "the running main application's window is not in front";
  EXPECT_EQ(vztest::processesOf(kMainApplication, root_), QList<qint64>{first.pid()});
  EXPECT_TRUE(other.isRunning());

  // A lock file the second start may not even open is no reason to speak up while a copy runs: it
  // is handed over to as before.
  const QByteArray lock = QFile::encodeName(SingleMainApplication::lockPath(true));
  ASSERT_TRUE(QFile::exists(QFile::decodeName(lock)));
  ASSERT_TRUE(desktop_.activate(otherWindows.first()));
  ASSERT_TRUE(activeWindowIsOf(other.pid()));
  ASSERT_EQ(::chmod(lock.constData(), 0), 0);
  EXPECT_TRUE(secondStartEndsWithStatusZero());
  ::chmod(lock.constData(), 0600);
  EXPECT_TRUE(activeWindowIsOf(first.pid())) << "the running main application's window is not in front";

  // Killed, it leaves nothing that keeps the next start out: that one runs, and a start after it
  // hands over to it.
  first.kill();
  vztest::ProgramProcess next(kMainApplication);
  ASSERT_TRUE(next.start(onDesktop()));
  ASSERT_FALSE(windowsShownBy(next).isEmpty()) << "the start after the kill showed no window";
  EXPECT_TRUE(next.isRunning());
  ASSERT_TRUE(desktop_.activate(otherWindows.first()));
  ASSERT_TRUE(secondStartEndsWithStatusZero());
  EXPECT_TRUE(activeWindowIsOf(next.pid())) << "the running main application's window is not in front";
  EXPECT_EQ(vztest::processesOf(kMainApplication, root_), QList<qint64>{next.pid()});
  EXPECT_TRUE(other.isRunning());
}

// A window shown before there is a window manager opens centred once one frames it: a window
// manager that frames a window where it stands may tell the program nothing but the frame's size
// on the window (its _NET_FRAME_EXTENTS).
TEST(MainApplicationOnALateDesktop, ItsWindowOpensCentredWhenAWindowManagerComes) {
  vztest::ProgramWorld world;
  ASSERT_TRUE(world.ok()) << world.error().toStdString();
  vztest::VirtualDesktop desktop(QSize(1280, 800), /*windowManager=*/false);
  ASSERT_EQ(desktop.error(), QString());
  vztest::StrayProcesses strays{kMainApplication, qEnvironmentVariable("VUDIZUV_ROOT")};
  vztest::ProgramProcess app(kMainApplication);
  // The window is shown some time after the start, and seen here some time after that (each look
  // runs X utilities, slow on a busy machine): the start is the one moment known to come before.
  QElapsedTimer sinceStart;
  sinceStart.start();
  ASSERT_TRUE(app.start(
      {{QStringLiteral("DISPLAY"), desktop.display()}, {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}}));
  QList<unsigned long> windows;
  ASSERT_TRUE(desktop.waitFor([&] { return !(windows = desktop.windowsOfProcess(app.pid())).isEmpty(); }))
      << "the main application showed no window";
  std::this_thread::sleep_for(2s);  // shown a while before the window manager comes
  ASSERT_EQ(desktop.startWindowManager(), QString());
  vztest::VirtualDesktop::WindowState state;
  ASSERT_TRUE(desktop.waitFor(
      [&] {
        state = desktop.windowState(windows.first());
        return state.frame != state.client;
      },
      [&] { return windows; }))
      << "the window manager never framed the window";
  // A window looks for its frame for a minute after it was shown; a frame that a very busy machine
  // gives later than that is not the case this test is about. Counted from the program's start,
  // the frame came at least that long after the window was shown.
  const qint64 framedAfter = sinceStart.elapsed();
  if (framedAfter > 45000)
    GTEST_SKIP() << "the window was framed " << framedAfter / 1000 << " s after the program started";

  const QRect screen(QPoint(0, 0), desktop.screenSize());
  const auto centred = [&] {
    state = desktop.windowState(windows.first());
    const QPoint off = state.frame.center() - screen.center();
    return state.frame != state.client && std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
  };
  EXPECT_TRUE(desktop.waitFor(centred, [&] { return windows; }))
      << "its frame (" << state.frame.x() << "," << state.frame.y() << " " << state.frame.width() << "x"
      << state.frame.height() << ") is not centred on the screen; framed " << framedAfter / 1000
      << " s after the program started";
}

}  // namespace
