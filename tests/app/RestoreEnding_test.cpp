// A restore run ended by RunEnding, against the stand-in service and
// tool: the files arrive, the run ends with its completion sheet and line, and a Cancel during a
// paced restore stops the tools and ends with the cancel alert.
#include "QuietRunHosts.h"
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RestoreDestination.h"
#include "app/runs/RestorePlacement.h"

#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/settings/StatusFiles.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "RunHostDoubles.h"

#include <QRegularExpression>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

#include <optional>

namespace {

using runs::InteractiveRestoreRun;
using runs::RunEnding;

using vztest::kFixedTime;

// The program's restore controller: the run's start arms the ending; the engines' ends, the
// errors' consequences and the window's figures go to the ending as the running program's do.
class Controller : public vztest::QuietRestoreController {
 public:
  bool isJobsInProgress() override { return run && run->isRestoreRunning(); }
  InteractiveRestoreRun::Account account() override { return account_; }
  QStringList fetchItemsSelectedForRestore() override { return tree; }
  void showRestoreProgressWindow() override {
    RunEnding::Start start;
    start.restore = true;
    start.userName = account_.accountName;
    start.sessionFile = run->sessionFilePath();
    start.processFolder = runs::interactiveRunPaths(account_.user).processFolder;
    start.report.restoreItems = run->restoreSelectedFiles();
    start.report.restoreFolder = run->restoreFilePath();
    start.restoreStaging = run->restoreStagingPath();
    ending->startRun(start);
  }
  void showProgress(const run::RunProgress::Display& display) override { shown = display; }
  void closeBackupProgressWindow() override { ending->closeBackupProgressWindow(); }
  void logFileTransferCounts() override { ending->logFileTransferCounts(); }
  void logoutStr() override { ending->logoutStr(); }
  void resetRetries() override { ending->finish().resetRetries(); }
  void restoreListWritten() override { ending->setTotalFileCount(run->totalFileCount()); }
  void engineEnded(int engine) override { ending->processFinishedOfEngine(engine); }
  void clearTheBackupStatusDueToErrors(int engine) override { ending->clearTheBackupStatusDueToErrors(engine); }
  void stopEngines() override {
    ending->stopEngine(1, true);
    ending->stopEngine(2, true);
  }
  void cleanUpSection() override { ending->cleanUpSection(); }

  InteractiveRestoreRun::Account account_;
  InteractiveRestoreRun* run = nullptr;
  RunEnding* ending = nullptr;
  QStringList tree;
  run::RunProgress::Display shown;
};

using Database = vztest::RecordingDatabase;

class RestoreEndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    ASSERT_TRUE(service.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    service.mapToolPort(443);
    auto& a = controller.account_;
    a.accountName = a.user = "jdoe";
    a.server = "127.0.0.1";
    a.password = "tavpw";
    a.executerPath = service.vptavTool();
    a.tav = true;
    a.proxyArgument = "--proxy=";
    controller.run = &run;
    controller.ending = &ending;
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (vztest::isRestoreFolderPanel(r)) return vztest::chooseRestoreFolder(r, chosen.path());
      alerts << r.title + "|" + r.text;
      if (r.title == runs::RestorePlacement::kQuestionTitle) return platform::kAlertThirdButtonReturn;  // Skip
      if (r.text.contains("has been successfully restored")) {
        revealButton = r.buttons.value(0);
        successStyle = r.style;
      }
      return platform::kAlertSecondButtonReturn;  // no Reveal in the file manager
    });
  }
  void TearDown() override {
    platform::setAlertResponder({});
    platform::Clock::reset();
  }
  QString session() { return vztest::readText(run.sessionFilePath()); }

  vztest::ScopedStateRoot root;
  vztest::StandinInstance service;
  session::Services services = vztest::servicesWithRecordingDatabase();
  Database* database = vztest::recordingDatabase(services);
  Controller controller;
  vztest::QuietSearchPanel search;
  InteractiveRestoreRun run{controller, search};
  run::EnginePair& engines = run.engines();
  vztest::QuietRunNeighbours neighbours;
  vztest::QuietRunSearch endingSearch;
  RunEnding ending{run, services, neighbours, endingSearch};
  QTemporaryDir chosen;
  QStringList alerts;
  QString revealButton;
  std::optional<platform::AlertRequest::Style> successStyle;
};

TEST_F(RestoreEndingTest, ARestoreEndsWithItsCompletionSheetAndLine) {
  ASSERT_TRUE(service.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service.seedFile("jdoe", "/Docs/b.txt", "beta", kFixedTime));
  controller.tree = {"/Docs/a.txt", "/Docs/b.txt"};
  run.OnRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return session().contains(QRegularExpression("Restore +(completed|could not be completed)")); }, std::chrono::seconds(60)))
      << session().toStdString();
  run.waitForListWriter();

  EXPECT_EQ(platform::readWholeFile(chosen.path() + "/Docs/a.txt"), "alpha");
  EXPECT_EQ(platform::readWholeFile(chosen.path() + "/Docs/b.txt"), "beta");
  EXPECT_TRUE(session().contains("Restore completed")) << session().toStdString();
  EXPECT_TRUE(session().contains("Number of files considered for restore: 2  file(s)")) << session().toStdString();
  EXPECT_EQ(alerts.filter("has been successfully restored").size(), 1) << alerts.join("\n").toStdString();
  // The sheet names this computer and its file manager, not another desktop's.
  EXPECT_EQ(alerts.filter("restored to this computer.").size(), 1) << alerts.join("\n").toStdString();
  EXPECT_EQ(revealButton, "Show in File Manager");
  // A success, not a warning.
  EXPECT_EQ(successStyle, platform::AlertRequest::Style::Informational);
  EXPECT_FALSE(run.isRestoreRunning());
  EXPECT_FALSE(engines.engine(1).isRunning());
  EXPECT_FALSE(engines.engine(2).isRunning());
}

// A second restore into the same folder: the file edited there since is asked about before it is
// replaced (answered here with Skip, so the edit stays); the file with the same bytes is not.
TEST_F(RestoreEndingTest, ASecondRestoreAsksBeforeReplacingAFileEditedSince) {
  ASSERT_TRUE(service.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service.seedFile("jdoe", "/Docs/b.txt", "beta", kFixedTime));
  controller.tree = {"/Docs/a.txt", "/Docs/b.txt"};
  const auto restore = [&] {
    run.OnRestoreButton();
    ASSERT_TRUE(vztest::waitUntil([&] { return !run.isRestoreRunning() && session().contains("Restore completed"); },
                                  std::chrono::seconds(60)))
        << session().toStdString();
    run.waitForListWriter();
  };
  ASSERT_NO_FATAL_FAILURE(restore());
  EXPECT_TRUE(alerts.filter(runs::RestorePlacement::kQuestionTitle).isEmpty());
  const QString edited = chosen.path() + "/Docs/a.txt";
  vztest::writeText(edited, "my own edit");
  alerts.clear();
  ASSERT_NO_FATAL_FAILURE(restore());

  const QStringList asked = alerts.filter(runs::RestorePlacement::kQuestionTitle);
  ASSERT_EQ(asked.size(), 1) << alerts.join("\n").toStdString();
  EXPECT_TRUE(asked.first().contains("\"a.txt\" in \"" + chosen.path() + "/Docs\"")) << asked.first().toStdString();
  EXPECT_EQ(vztest::readText(edited), "my own edit");
  EXPECT_EQ(platform::readWholeFile(chosen.path() + "/Docs/b.txt"), "beta");
  EXPECT_TRUE(session().contains("Skipped (the local file was kept): " + edited)) << session().toStdString();
  EXPECT_TRUE(QDir(chosen.path()).entryList({".restoring-*"}, QDir::Hidden | QDir::AllEntries).isEmpty());
}

// Cancel during a paced restore: the list writer and both tools stop, the run ends with the
// cancel alert and line and no longer runs.
TEST_F(RestoreEndingTest, CancelDuringAPacedRestoreEndsTheRun) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(service.seedFile("jdoe", QString("/Big/%1.bin").arg(i), QByteArray(2 << 20, 'a'), kFixedTime));
  controller.tree = {"/Big/0.bin", "/Big/1.bin", "/Big/2.bin"};
  ASSERT_TRUE(service.setLinkKBps(64));
  run.OnRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return engines.engine(1).isRunning() || engines.engine(2).isRunning(); },
                                std::chrono::seconds(60)));

  ending.CancelBackupProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts.filter("Restore canceled!").isEmpty(); }, std::chrono::seconds(60)))
      << session().toStdString();
  run.waitForListWriter();
  ASSERT_TRUE(vztest::waitUntil([&] { return !engines.engine(1).isRunning() && !engines.engine(2).isRunning(); },
                                std::chrono::seconds(30)));
  EXPECT_FALSE(run.isRestoreRunning());
  EXPECT_TRUE(session().contains("Restore operation canceled by user")) << session().toStdString();
  EXPECT_TRUE(alerts.filter("has been successfully restored").isEmpty());
  // The chosen folder stays as it was: nothing of the stopped restore is left in it.
  EXPECT_TRUE(QDir(chosen.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
      << QDir(chosen.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
}

// The progress window's elapsed time counts the restore's 1 s ticks while its tools run, and
// stands still once the run has ended.
TEST_F(RestoreEndingTest, TheElapsedTimeTicksWhileARestoreRuns) {
  ASSERT_TRUE(service.seedFile("jdoe", "/Big/0.bin", QByteArray(512 * 1024, 'a'), kFixedTime));
  controller.tree = {"/Big/0.bin"};
  ASSERT_TRUE(service.setLinkKBps(64));
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  run.OnRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return engines.engine(1).isRunning() || engines.engine(2).isRunning(); },
                                std::chrono::seconds(60)));
  for (int second = 0; second < 3; ++second) {
    platform::Clock::advance(1000);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(controller.shown.elapsedText, KVUtility::timeDisplayFormatHour(0, 0, 3));

  // The run's end waits on the clock too: it runs freely until then.
  platform::Clock::reset();
  ASSERT_TRUE(vztest::waitUntil([&] { return !run.isRestoreRunning(); }, std::chrono::seconds(60)))
      << session().toStdString();
  run.waitForListWriter();
  const QString atTheEnd = controller.shown.elapsedText;
  platform::Clock::setFixed(QDateTime::currentDateTime().addSecs(60));
  QCoreApplication::processEvents();
  EXPECT_EQ(controller.shown.elapsedText, atTheEnd);
}

}  // namespace
