// The progress window shows what the run core computed, and the run's log newest section first.
#include "app/runs/RunProgressWindow.h"

#include "RunHostDoubles.h"
#include "common/tool/VudizuvProcessLib.h"

#include <gtest/gtest.h>

namespace {

using run::RunProgress;
using runs::RunProgressWindow;

// Drives RunProgress with one line of transfer output and checks what RunProgressWindow makes of
// its display, then checks the log's reordering. The host answers for the engines: number 1 maps
// to one, any other to two, both count as running and 4 seconds have passed. Figures go from the
// parsed output through display() to showProgress(), so each change in the core needs a fresh
// showProgress() before the window's texts are read.
class ProgressHost : public vztest::QuietRunProgressHost {
 public:
  VudizuvProcessLib& runner(int engine) override { return engine == 1 ? one : two; }
  bool isEngineRunning(int) override { return true; }
  double secondsSinceStart() override { return 4; }
  VudizuvProcessLib one{nullptr}, two{nullptr};
};

TEST(RunProgressWindow, ShowsTheRunsFiguresAfterTheFirstOutput) {
  ProgressHost host;
  RunProgress progress(host);
  progress.resetForRun(false);
  progress.mTotalSize = 4 * 1048576;
  RunProgressWindow window;
  window.showPreparing();
  window.showProgress(progress.display());
  // Without any output yet, showing the figures leaves the preparing page up.
  EXPECT_FALSE(window.onProgressPage());

  // The tag's 50.0 is the share of this one file, 1048576 of 2097152 bytes. The window shows the
  // share of the run instead: 1048576 of 4194304 is 25.00%.
  progress.parseOutput(
      "<progress offset=\"1048576\" size=\"2097152\" tottrf_sz=\"1048576\" tot_sz=\"4194304\" cum_size=\"0\" "
      "per=\"50.0\" rate_trf=\"1.00MB/s\" remain_time=\"00:00:01\" trf_type=\"Full Backup\" fname=\"Docs/a b.txt\"/>\n",
      1);
  progress.updateBackupRestoreScreenTime();
  window.showProgress(progress.display());
  EXPECT_TRUE(window.onProgressPage());
  EXPECT_EQ(window.percentText(), "25.00%");
  EXPECT_EQ(window.level(), 25);
  EXPECT_TRUE(window.statusText().startsWith("1 MB out of 4 MB (")) << window.statusText().toStdString();
  EXPECT_EQ(window.fileLine(), "/Docs/a b.txt");
  EXPECT_EQ(window.fileToolTip(), "/Docs/a b.txt");
  EXPECT_EQ(window.transferMode(), "[Full Backup]");
  EXPECT_EQ(window.elapsedText(), "00:00:01");
  EXPECT_FALSE(window.estimateText().isEmpty());

  progress.showRetrying(1);
  progress.showRetrying(2);
  window.showProgress(progress.display());
  EXPECT_EQ(window.engineOneRetry(), "Retrying...");
  EXPECT_EQ(window.engineTwoLine(), "Retrying....");
}

TEST(RunProgressWindow, LogNewestSectionFirst) {
  const QString sep(48, '-');
  EXPECT_EQ(RunProgressWindow::mostRecentFirst("no separators here"), "no separators here");
  // Cutting at the dashes gives "first\n", "\nsecond\n" and "\nthird". The sections swap order but
  // keep their own line breaks, so the result starts with a line break and "first" directly
  // follows a separator.
  EXPECT_EQ(RunProgressWindow::mostRecentFirst("first\n" + sep + "\nsecond\n" + sep + "\nthird"),
            "\nthird" + sep + "\nsecond\n" + sep + "first\n");
  RunProgressWindow window;
  window.displayLogMostRecentBackup("a" + sep + "b");
  EXPECT_EQ(window.logText(), "b" + sep + "a");
}

}  // namespace
