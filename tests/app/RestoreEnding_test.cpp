// A restore run ended by RunEnding, against the stand-in service and
// tool: the files arrive, the run ends with its completion sheet and line, and a Cancel during a
// paced restore stops the tools and ends with the cancel alert.
#include "ChildProcesses.h"
#include "QuietRunHosts.h"
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RestoreDestination.h"
#include "app/runs/RestorePlacement.h"
#include "app/runs/VersionHistory.h"

#include "RunHostDoubles.h"
#include "StagingLeftovers.h"
#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
  InteractiveRestoreRun::Account account() override { return runAccount; }
  QStringList fetchItemsSelectedForRestore() override { return tree; }
  remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) override {
    if (!snapshot) return QuietRestoreController::reConstructFilesForSnapshot(paths);
    return *snapshot;
  }
  void trace(const QString& line) override {
    if (onTrace) onTrace(line);
  }
  void showRestoreProgressWindow() override {
    RunEnding::Start start;
    start.restore = true;
    start.userName = runAccount.accountName;
    start.sessionFile = run->sessionFilePath();
    start.paths = runs::interactiveRunPaths(runAccount.user);
    start.report.restoreItems = run->restoreSelectedFiles();
    start.report.restoreFolder = run->restoreFilePath();
    start.restoreStaging = run->restoreStagingPath();
    ending->startRun(start);
  }
  void showProgress(const run::RunProgress::Display& display) override {
    shown = display;
    shownAll << display;
  }
  void closeBackupProgressWindow() override { ending->closeBackupProgressWindow(); }
  void logFileTransferCounts() override { ending->logFileTransferCounts(); }
  void logoutStr() override { ending->logoutStr(); }
  void resetRetries() override { ending->finish().resetRetries(); }
  void restoreListWritten() override { ending->setTotalFileCount(run->totalFileCount()); }
  void listEndedWithoutEngine() override { ending->finish().listEndedWithoutEngine(1); }
  void engineEnded(int engine) override {
    ending->processFinishedOfEngine(engine);
    ++endsHandled;
  }
  // The key file of one folder's expansion (private-key accounts), made on the main thread while
  // the list writer waits for it.
  QString pvtKeySessionFileForUser() override {
    const QString path = keys.path() + QString("/key%1.txt").arg(++keyFiles);
    vztest::writeText(path, "k3y");
    if (onKeyFile) onKeyFile(keyFiles);
    return path;
  }
  void clearTheBackupStatusDueToErrors(int engine) override { ending->clearTheBackupStatusDueToErrors(engine); }
  void stopEngines() override {
    ending->stopEngine(1, true);
    ending->stopEngine(2, true);
  }
  void cleanUpSection() override { ending->cleanUpSection(); }

  InteractiveRestoreRun::Account runAccount;
  InteractiveRestoreRun* run = nullptr;
  RunEnding* ending = nullptr;
  QStringList tree;
  std::optional<remoterequests::RestorePaths> snapshot;
  std::function<void(const QString&)> onTrace;
  std::function<void(int)> onKeyFile;
  int endsHandled = 0, keyFiles = 0;
  QTemporaryDir keys;
  run::RunProgress::Display shown;
  QList<run::RunProgress::Display> shownAll;
};

using Database = vztest::RecordingDatabase;

class RestoreEndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    service_.mapToolPort(443);
    auto& a = controller_.runAccount;
    a.accountName = a.user = "jdoe";
    a.server = "127.0.0.1";
    a.password = "tavpw";
    a.executerPath = service_.vptavTool();
    a.tav = true;
    a.proxyArgument = "--proxy=";
    controller_.run = &run_;
    controller_.ending = &ending_;
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (vztest::isRestoreFolderPanel(r)) return vztest::chooseRestoreFolder(r, chosen_.path());
      alerts_ << r.title + "|" + r.text;
      if (r.title == runs::RestorePlacement::kQuestionTitle) return platform::kAlertThirdButtonReturn;  // Skip
      if (r.text.contains("has been successfully restored")) {
        revealButton_ = r.buttons.value(0);
        successStyle_ = r.style;
      }
      return platform::kAlertSecondButtonReturn;  // no Reveal in the file manager
    });
  }
  void TearDown() override {
    platform::setAlertResponder({});
    platform::Clock::reset();
  }
  QString session() { return vztest::readText(run_.sessionFilePath()); }
  // The session log holds the line that ends a restore, whichever way it ended.
  bool restoreEnded() {
    const QString log = session();
    return log.contains("Restore completed") || log.contains("Restore could not be completed") ||
           log.contains("Unable to continue restore operation");
  }
  // The run has ended and no engine's end is still to come.
  bool settled() {
    return !run_.isRestoreRunning() && !ending_.finish().isPaused() && !engines_.engine(1).isRunning() &&
           !engines_.engine(2).isRunning() && !engines_.engine(1).isEndPending() && !engines_.engine(2).isEndPending();
  }
  void privateKey() {
    ASSERT_TRUE(service_.createAccount(
        {{"login", "jkey"}, {"password", "tavpw"}, {"type", "KVSYNC"}, {"enctype", "PRIVATE"}, {"privateKey", "k3y"}}));
    auto& a = controller_.runAccount;
    a.accountName = a.user = "jkey";
    a.defaultKey = false;
    a.privateKey = "k3y";
  }
  void classic() {
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    auto& a = controller_.runAccount;
    a = {};
    a.accountName = a.user = "ann";
    a.server = "127.0.0.1";
    a.password = "annpw";
    a.executerPath = service_.classicTool();
    a.directPort = "873";
    a.tunnelPort = "10900";
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  session::Services services_ = vztest::servicesWithRecordingDatabase();
  Database* database_ = vztest::recordingDatabase(services_);
  Controller controller_;
  vztest::QuietSearchPanel search_;
  InteractiveRestoreRun run_{controller_, search_};
  run::EnginePair& engines_ = run_.engines();
  // The run's ending shows its figures through its neighbours, as the window gets them.
  struct FigureNeighbours : vztest::QuietRunNeighbours {
    explicit FigureNeighbours(Controller& c) : controller(c) {}
    void showProgress(const run::RunProgress::Display& display) override { controller.showProgress(display); }
    Controller& controller;
  } neighbours_{controller_};
  vztest::QuietRunSearch endingSearch_;
  RunEnding ending_{run_, services_, neighbours_, endingSearch_};
  QTemporaryDir chosen_;
  QStringList alerts_;
  QString revealButton_;
  std::optional<platform::AlertRequest::Style> successStyle_;
};

TEST_F(RestoreEndingTest, ARestoreEndsWithItsCompletionSheetAndLine) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.txt", "beta", kFixedTime));
  controller_.tree = {"/Docs/a.txt", "/Docs/b.txt"};
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return session().contains(QRegularExpression("Restore +(completed|could not be completed)")); },
      vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();

  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/a.txt"), "alpha");
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/b.txt"), "beta");
  EXPECT_TRUE(session().contains("Restore completed")) << session().toStdString();
  EXPECT_TRUE(session().contains("Number of files considered for restore: 2  file(s)")) << session().toStdString();
  // The sheet comes once the restore's end is written.
  EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.filter("has been successfully restored").isEmpty(); },
                                vztest::kRunBound));
  EXPECT_EQ(alerts_.filter("has been successfully restored").size(), 1) << alerts_.join("\n").toStdString();
  // The sheet names this computer and its file manager, not another desktop's.
  EXPECT_EQ(alerts_.filter("restored to this computer.").size(), 1) << alerts_.join("\n").toStdString();
  EXPECT_EQ(revealButton_, "Show in File Manager");
  // A success, not a warning.
  EXPECT_EQ(successStyle_, platform::AlertRequest::Style::Informational);
  EXPECT_FALSE(run_.isRestoreRunning());
  EXPECT_FALSE(engines_.engine(1).isRunning());
  EXPECT_FALSE(engines_.engine(2).isRunning());
}

// Names refused before any tool fetches them (a hostile name from the service, a link in the
// chosen folder leading out of it) are files not restored: the session log names each with its
// reason, the screen says how many, and no success is claimed; with nothing left to fetch, both
// say that nothing was restored.
TEST_F(RestoreEndingTest, RefusedEntriesAreToldInTheLogAndOnScreen) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/ok.txt", "fine", kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  const QString item = "<item mod_time=\"t\" size=\"4\" file_ver=\"1\" in_trash=\"0\" fname=\"%1\"/>";
  const QString hostile = "/Docs/../../etc/passwd";
  ASSERT_TRUE(
      service_.addFault({{"target", "tool"},
                         {"match", "/Docs"},
                         {"times", 1},
                         {"action", QString("stdout:" + item.arg(hostile) + "\n" + item.arg("/Docs/ok.txt"))}}));
  controller_.tree = {"/Docs"};
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded(); }, vztest::kRunBound)) << session().toStdString();
  run_.waitForListWriter();
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/ok.txt"), "fine");
  QString log = session();
  EXPECT_TRUE(log.contains(run::RestoreListWriter::refusalLine(hostile))) << log.toStdString();
  EXPECT_TRUE(log.contains("Restore could not be completed")) << log.toStdString();
  EXPECT_FALSE(log.contains("Restore completed")) << log.toStdString();
  QCoreApplication::processEvents();  // a message of the end would come now
  EXPECT_TRUE(alerts_.filter("has been successfully restored").isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.filter(RunEnding::restoreFailuresText(1)).isEmpty(); },
                                vztest::kRunBound));
  EXPECT_EQ(alerts_.filter(RunEnding::restoreFailuresText(1)).size(), 1) << alerts_.join("\n").toStdString();

  // A link where the only file would land: the file comes into the run's own staging folder but
  // is never put through the link; it counts as not restored and both the log and the screen say so.
  QTemporaryDir outside;
  ASSERT_TRUE(service_.seedFile("jdoe", "/Pics/p.txt", "pic", kFixedTime));
  ASSERT_TRUE(QFile::link(outside.path(), chosen_.path() + "/Pics"));
  controller_.tree = {"/Pics/p.txt"};
  alerts_.clear();
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        const QString text = session();
        return text.contains("Restore set: /Pics/p.txt") && text.contains("Restore could not be completed") &&
               !run_.isRestoreRunning();
      },
      vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();
  log = session();
  EXPECT_TRUE(log.contains("Could not place the restored file: " + chosen_.path() + "/Pics/p.txt"))
      << log.toStdString();
  EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.filter(RunEnding::restoreFailuresText(1)).isEmpty(); },
                                vztest::kRunBound));
  EXPECT_EQ(alerts_.filter(RunEnding::restoreFailuresText(1)).size(), 1) << alerts_.join("\n").toStdString();
  QCoreApplication::processEvents();  // a message of the end would come now
  EXPECT_TRUE(alerts_.filter("has been successfully restored").isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// A second restore into the same folder: the file edited there since is asked about before it is
// replaced (answered here with Skip, so the edit stays); the file with the same bytes is not.
TEST_F(RestoreEndingTest, ASecondRestoreAsksBeforeReplacingAFileEditedSince) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.txt", "beta", kFixedTime));
  controller_.tree = {"/Docs/a.txt", "/Docs/b.txt"};
  const auto restore = [&] {
    run_.onRestoreButton();
    ASSERT_TRUE(vztest::waitUntil([&] { return !run_.isRestoreRunning() && session().contains("Restore completed"); },
                                  vztest::kRunBound))
        << session().toStdString();
    run_.waitForListWriter();
  };
  ASSERT_NO_FATAL_FAILURE(restore());
  EXPECT_TRUE(alerts_.filter(runs::RestorePlacement::kQuestionTitle).isEmpty());
  const QString edited = chosen_.path() + "/Docs/a.txt";
  vztest::writeText(edited, "my own edit");
  alerts_.clear();
  ASSERT_NO_FATAL_FAILURE(restore());

  const QStringList asked = alerts_.filter(runs::RestorePlacement::kQuestionTitle);
  ASSERT_EQ(asked.size(), 1) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(asked.first().contains("\"a.txt\" in \"" + chosen_.path() + "/Docs\"")) << asked.first().toStdString();
  EXPECT_EQ(vztest::readText(edited), "my own edit");
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/b.txt"), "beta");
  EXPECT_TRUE(session().contains("Skipped (the local file was kept): " + edited)) << session().toStdString();
  EXPECT_TRUE(QDir(chosen_.path()).entryList({".restoring-*"}, QDir::Hidden | QDir::AllEntries).isEmpty());
}

// Cancel during a paced restore: the list writer and both tools stop, the run ends with the
// cancel alert and line and no longer runs.
TEST_F(RestoreEndingTest, CancelDuringAPacedRestoreEndsTheRun) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(service_.seedFile("jdoe", QString("/Big/%1.bin").arg(i), QByteArray(2 << 20, 'a'), kFixedTime));
  controller_.tree = {"/Big/0.bin", "/Big/1.bin", "/Big/2.bin"};
  ASSERT_TRUE(service_.setLinkKBps(64));
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return engines_.engine(1).isRunning() || engines_.engine(2).isRunning(); },
                                vztest::kRunBound));

  ending_.cancelBackupProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.filter("Restore canceled!").isEmpty(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();
  ASSERT_TRUE(vztest::waitUntil([&] { return !engines_.engine(1).isRunning() && !engines_.engine(2).isRunning(); },
                                vztest::kRunBound));
  EXPECT_FALSE(run_.isRestoreRunning());
  EXPECT_TRUE(session().contains("Restore operation canceled by user")) << session().toStdString();
  QCoreApplication::processEvents();  // a message of the end would come now
  EXPECT_TRUE(alerts_.filter("has been successfully restored").isEmpty());
  // The chosen folder stays as it was: nothing of the stopped restore is left in it.
  EXPECT_TRUE(QDir(chosen_.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
      << QDir(chosen_.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
}

// Cancel while the selected folder is still being listed from the server (the listing's answer
// held back), classic and TAV: no engine's tool has started, and the run still ends as a
// cancelled restore. When "Restore canceled!" is raised the session log already holds the cancel
// line and no line that blames the connection or an empty folder; the staging folder is gone and
// no tool runs. Nothing else is told.
TEST_F(RestoreEndingTest, CancelWhileAFolderIsListedEndsAsACancelledRestore) {
  const InteractiveRestoreRun::Account tav = controller_.runAccount;
  ASSERT_NO_FATAL_FAILURE(classic());
  const InteractiveRestoreRun::Account classicAccount = controller_.runAccount;
  for (const char* login : {"jdoe", "ann"}) ASSERT_TRUE(service_.seedFile(login, "/Big/a.txt", "alpha", kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Big");
  controller_.tree = {"/Big"};
  struct AtMessage {
    QString session;
    QStringList chosen;
    QList<QByteArray> children;
  };
  std::optional<AtMessage> atMessage;
  platform::setAlertResponder([&](const platform::AlertRequest& r) {
    if (vztest::isRestoreFolderPanel(r)) return vztest::chooseRestoreFolder(r, chosen_.path());
    alerts_ << r.title + "|" + r.text;
    if (r.title == "Restore canceled!")
      atMessage =
          AtMessage{session(), QDir(chosen_.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
                    vztest::livingChildCommands()};
    return platform::kAlertFirstButtonReturn;
  });
  const auto hungListings = [&] {
    int n = 0;
    for (const QJsonValue& r : service_.requests())
      n += r.toObject().value("path").toString() == "/xfer/find" && r.toObject().value("status").toInt() == 0;
    return n;
  };
  for (const bool isClassic : {true, false}) {
    SCOPED_TRACE(isClassic ? "classic" : "TAV");
    controller_.runAccount = isClassic ? classicAccount : tav;
    service_.setToolCancelFile(runs::interactiveRunPaths(controller_.runAccount.user).cancelFile);
    ASSERT_TRUE(service_.clearFaults());
    ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "find"}, {"action", "hang"}, {"times", 1}}));
    QFile::remove(run_.sessionFilePath());
    alerts_.clear();
    atMessage.reset();
    const int hungBefore = hungListings();
    run_.onRestoreButton();
    ASSERT_TRUE(vztest::waitUntil([&] { return hungListings() > hungBefore; }, vztest::kRunBound))
        << session().toStdString();
    ASSERT_TRUE(QFileInfo(run_.restoreStagingPath()).isDir());

    ending_.cancelBackupProcess();
    ASSERT_TRUE(vztest::waitUntil([&] { return atMessage.has_value(); }, vztest::kRunBound))
        << session().toStdString() << alerts_.join("\n").toStdString();
    EXPECT_TRUE(atMessage->session.contains("Restore operation canceled by user")) << atMessage->session.toStdString();
    EXPECT_FALSE(atMessage->session.contains("Unable to connect to server")) << atMessage->session.toStdString();
    EXPECT_FALSE(atMessage->session.contains("No items found")) << atMessage->session.toStdString();
    EXPECT_FALSE(atMessage->session.contains("Number of files restored")) << atMessage->session.toStdString();
    EXPECT_TRUE(atMessage->chosen.isEmpty()) << atMessage->chosen.join(' ').toStdString();
    EXPECT_TRUE(std::none_of(atMessage->children.begin(), atMessage->children.end(), [](const QByteArray& name) {
      return name == "vz-transfer" || name == "vz-vptav";
    })) << atMessage->children.join(", ").toStdString();
    ASSERT_TRUE(vztest::waitUntil([&] { return settled(); }, vztest::kRunBound));
    run_.waitForListWriter();
    QCoreApplication::processEvents();  // a later message of the run would come now
    EXPECT_EQ(alerts_.filter("Restore canceled!").size(), 1) << alerts_.join("\n").toStdString();
    EXPECT_EQ(alerts_.size(), 1) << alerts_.join("\n").toStdString();
    EXPECT_FALSE(engines_.engine(1).isRunning() || engines_.engine(2).isRunning());
  }
}

// A restore that ends early, cancelled or with a tool that stops on a full disk: what its session
// log names ("Restored file") and counts ("Number of files restored") is exactly what lies in the
// chosen folder afterwards. The files the tool had fetched whole are placed (as the tool would
// have left them writing there itself), each named once; a file it had not finished is not; a
// local file that differs is asked about (Skip here) and keeps its place, unnamed. Nothing is
// named before it is in place, so a program killed meanwhile leaves no such line behind.
TEST_F(RestoreEndingTest, AnEarlyEndNamesAndCountsExactlyWhatLiesInTheChosenFolder) {
  const InteractiveRestoreRun::Account tav = controller_.runAccount;
  ASSERT_NO_FATAL_FAILURE(classic());
  const InteractiveRestoreRun::Account classicAccount = controller_.runAccount;
  const QByteArray content(256 * 1024, 'r');
  for (const char* login : {"jdoe", "ann"})
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(service_.seedFile(login, QString("/Big/%1.bin").arg(i), content, kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Big");
  controller_.tree = {"/Big"};
  const struct {
    const char* name;
    bool classic;
    bool cancel;  // else the disk fills at one file and the run ends with its error
  } cases[] = {
      {"classic, cancelled", true, true},
      {"TAV, cancelled", false, true},
      {"classic, the disk fills", true, false},
      {"TAV, the disk fills", false, false},
  };
  static const QRegularExpression named("Restored file: (.*) File Size: ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.runAccount = c.classic ? classicAccount : tav;
    service_.setToolCancelFile(runs::interactiveRunPaths(controller_.runAccount.user).cancelFile);
    ASSERT_TRUE(service_.clearFaults());
    if (!c.cancel) {
      ASSERT_TRUE(service_.addFault(
          {{"target", "tool"}, {"match", "download"}, {"action", "file:no-space:/Big/3.bin"}, {"times", -1}}));
    }
    ASSERT_TRUE(service_.setLinkKBps(256));
    ASSERT_TRUE(QDir(chosen_.path()).removeRecursively() && QDir().mkpath(chosen_.path() + "/Big"));
    const QString local = chosen_.path() + "/Big/0.bin";
    vztest::writeText(local, "my own 0.bin");
    QFile::remove(run_.sessionFilePath());
    alerts_.clear();
    run_.onRestoreButton();

    if (c.cancel) {
      ASSERT_TRUE(vztest::waitUntil([&] { return run_.progress().mSuccessCount >= 2; }, vztest::kRunBound))
          << session().toStdString();
      // Fetched whole, and not in place yet: not named yet.
      EXPECT_EQ(session().count("Restored file: "), 0) << session().toStdString();
      // What a tool that was stopped hard leaves beside them: never placed.
      const QString staging = run_.restoreStagingPath();
      ASSERT_TRUE(QDir().mkpath(staging + "/Big"));
      vztest::writeText(staging + "/Big/.5.bin.part", "half");
      ending_.cancelBackupProcess();
      ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.filter("Restore canceled!").isEmpty(); }, vztest::kRunBound))
          << session().toStdString();
    }
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return (restoreEnded() || session().contains("Restore operation canceled by user")) && settled(); },
        vztest::kRunBound))
        << session().toStdString();
    run_.waitForListWriter();

    const QString log = session();
    QStringList told;
    for (const QString& line : log.split('\n')) {
      const QRegularExpressionMatch m = named.match(line);
      if (m.hasMatch()) told << m.captured(1);
    }
    QStringList present;
    for (QDirIterator it(chosen_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
      const QString path = it.next();
      if (path == local) continue;
      present << path.mid(chosen_.path().size());
      EXPECT_EQ(platform::readWholeFile(path), content) << path.toStdString();
    }
    // Nothing else is left in the chosen folder (no staging folder, no part of a file).
    EXPECT_EQ(QDir(chosen_.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"Big"}));
    told.sort();
    present.sort();
    EXPECT_EQ(told, present) << log.toStdString();
    // The run names no file by the staging folder, gone by now (the full disk's error line names
    // the file where it belongs).
    EXPECT_FALSE(log.contains(".restoring-")) << log.toStdString();
    if (!c.cancel) {
      EXPECT_TRUE(log.contains(chosen_.path() + "/Big/3.bin")) << log.toStdString();
    }
    EXPECT_GE(present.size(), 1) << log.toStdString();
    EXPECT_LT(present.size(), 5) << log.toStdString();
    EXPECT_FALSE(present.contains("/Big/3.bin") && !c.cancel);
    EXPECT_EQ(log.count(QString("Number of files restored: %1  file(s)").arg(present.size())), 1) << log.toStdString();
    EXPECT_EQ(log.count("Number of files restored:"), 1) << log.toStdString();
    // The local file stays, and is never named as restored.
    EXPECT_EQ(vztest::readText(local), "my own 0.bin");
    EXPECT_EQ(alerts_.filter(runs::RestorePlacement::kQuestionTitle).size(),
              log.count("Skipped (the local file was kept): " + local))
        << alerts_.join("\n").toStdString();
  }
}

// The progress window's elapsed time counts the restore's 1 s ticks while its tools run, and
// stands still once the run has ended.
TEST_F(RestoreEndingTest, TheElapsedTimeTicksWhileARestoreRuns) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Big/0.bin", QByteArray(512 * 1024, 'a'), kFixedTime));
  controller_.tree = {"/Big/0.bin"};
  ASSERT_TRUE(service_.setLinkKBps(64));
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return engines_.engine(1).isRunning() || engines_.engine(2).isRunning(); },
                                vztest::kRunBound));
  for (int second = 0; second < 3; ++second) {
    platform::Clock::advance(1000);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(controller_.shown.elapsedText, KVUtility::timeDisplayFormatHour(0, 0, 3));

  // The run's end waits on the clock too: it runs freely until then.
  platform::Clock::reset();
  ASSERT_TRUE(vztest::waitUntil([&] { return !run_.isRestoreRunning(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();
  const QString atTheEnd = controller_.shown.elapsedText;
  platform::Clock::setFixed(QDateTime::currentDateTime().addSecs(60));
  QCoreApplication::processEvents();
  EXPECT_EQ(controller_.shown.elapsedText, atTheEnd);
}

// The restore's list writer knows the bytes of the whole restore: the window measures the
// progress against them ("x out of y"), and its share only grows.
TEST_F(RestoreEndingTest, TheProgressIsMeasuredAgainstTheListedBytes) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.bin", QByteArray(300 * 1024, 'a'), kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.bin", QByteArray(200 * 1024, 'b'), kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  controller_.tree = {"/Docs"};
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();

  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/b.bin"), QByteArray(200 * 1024, 'b'));
  ASSERT_FALSE(controller_.shownAll.isEmpty());
  EXPECT_EQ(controller_.shown.percentText, "100.00%");
  const QString total = KVUtility::formattedFileSizeAsString(QVariant(500.0 * 1024));
  EXPECT_TRUE(controller_.shown.statusText.contains(" out of " + total + " ("))
      << controller_.shown.statusText.toStdString();
  float before = 0;
  for (const run::RunProgress::Display& d : controller_.shownAll) {
    EXPECT_GE(d.percent, before) << d.percentText.toStdString();
    before = d.percent;
  }
}

// A file chosen inside a snapshot folder is reported by the path it was chosen by.
TEST_F(RestoreEndingTest, AFileRestoredFromASnapshotIsLoggedByItsSnapshotPath) {
  ASSERT_NO_FATAL_FAILURE(classic());
  service_.setToolCancelFile(runs::interactiveRunPaths("ann").cancelFile);
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "then", kFixedTime));
  ASSERT_EQ(service_.snapshot("ann"), 1);
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "now!", kFixedTime + 60));
  const QString chosenPath = "/BackUp_nightly.1_ann/Docs/a.txt";
  controller_.tree = {chosenPath};
  remoterequests::RestorePaths rewritten;
  rewritten.paths = rewritten.numberedPaths = {"1/Docs/a.txt"};
  rewritten.snapshotPaths = {chosenPath};
  rewritten.hadSnapshotPath = true;
  controller_.snapshot = rewritten;
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();

  // A chosen file lands in the folder by its name; the snapshot's copy, not the newer one.
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/a.txt"), "then");
  const QStringList lines = session().split('\n').filter("Restored file:");
  ASSERT_EQ(lines.size(), 1) << session().toStdString();
  EXPECT_TRUE(lines[0].contains(" : Restored file: " + chosenPath +
                                " File Size: " + KVUtility::formattedFileSizeAsString(QVariant(4.0))))
      << lines[0].toStdString();
  EXPECT_FALSE(lines[0].contains("[Full Restore]")) << lines[0].toStdString();
}

// Four folders, one chunk each. Both engines end on the first two chunks while the list writer
// is held before the third folder; then it is held before the fourth, with the third chunk
// counted but its file gone, while the engines look for a chunk again. The run waits for the list
// instead of ending, and the fourth folder's file still reaches a tool.
TEST_F(RestoreEndingTest, AnEngineWithNoChunkToTakeWaitsWhileTheListIsStillWritten) {
  ASSERT_NO_FATAL_FAILURE(privateKey());
  for (const char* folder : {"/A", "/B", "/C", "/D"}) {
    ASSERT_TRUE(service_.seedFile("jkey", QString(folder) + "/f.txt", folder, kFixedTime));
    KVUtility::setRemoteDirectoryState("directory", folder);
  }
  controller_.tree = {"/A", "/B", "/C", "/D"};
  const run::RunPaths paths = runs::interactiveRunPaths("jkey");
  platform::Clock::setFixed(QDateTime::currentDateTime());
  controller_.onKeyFile = [&](int expansion) {
    if (expansion == 3) {
      // Before the third folder: both engines have ended on their chunks and wait for the list.
      ASSERT_TRUE(vztest::waitUntil([&] { return controller_.endsHandled >= 2; }, vztest::kRunBound));
    } else if (expansion == 4) {
      // Before the fourth: the third chunk is counted, its file is gone; the engines look again.
      ASSERT_TRUE(QFile::remove(paths.chunkPath(2)));
      platform::Clock::advance(run::RunFinish::kChunkRecheckDelay.count());
      vztest::waitUntil([&] { return !run_.isRestoreRunning(); }, std::chrono::seconds(3));
      EXPECT_TRUE(run_.isRestoreRunning()) << "the run ended before its list was written";
      platform::Clock::reset();
    }
  };
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();

  EXPECT_EQ(controller_.keyFiles, 4);
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/A/f.txt"), "/A");
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/B/f.txt"), "/B");
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/D/f.txt"), "/D") << session().toStdString();
  EXPECT_EQ(session().count("Restore completed"), 1);
}

// An engine's next list is gone when it is to start on it, while the other engine's tool has
// ended and its end is still on its way: the run is not ended then, but once that end has come,
// and then only once, with the errors' lines.
TEST_F(RestoreEndingTest, AMissingListWaitsForAnEndOnItsWayAndTheRunEndsOnce) {
  for (const char* folder : {"/A", "/B", "/C"}) {
    ASSERT_TRUE(service_.seedFile("jdoe", QString(folder) + "/f.txt", folder, kFixedTime));
    KVUtility::setRemoteDirectoryState("directory", folder);
  }
  controller_.tree = {"/A", "/B", "/C"};
  QTemporaryDir gate;
  const QString release = gate.path() + "/release";
  // The first tool of the run leaves its output open after it has exited, until released.
  ASSERT_TRUE(service_.addFault(
      {{"target", "tool"}, {"match", "download"}, {"action", QString("hold-streams:" + release)}, {"times", 1}}));
  const run::RunPaths paths = runs::interactiveRunPaths("jdoe");
  int held = 0;
  controller_.onTrace = [&](const QString& line) {
    if (line != "Start of processLoadSharingForEngine:" || held != 0) return;
    // The engine whose end has not come is the held one; its tool has exited.
    held = engines_.engine(1).isEndPending() ? 1 : 2;
    ASSERT_TRUE(engines_.engine(held).isEndPending());
    ASSERT_TRUE(vztest::waitUntil([&] { return !engines_.engine(held).isRunning(); }, vztest::kRunBound));
    QFile::remove(paths.engine(1).sourceList);
    QFile::remove(paths.engine(2).sourceList);
  };
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return held != 0 && !engines_.engine(3 - held).isRunning(); }, vztest::kRunBound))
      << session().toStdString();
  ASSERT_TRUE(engines_.engine(held).isEndPending());
  QCoreApplication::processEvents();
  EXPECT_FALSE(session().contains("Unable to continue restore operation")) << session().toStdString();
  EXPECT_TRUE(run_.isRestoreRunning());
  vztest::writeText(release, "go");
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();

  const QString text = session();
  EXPECT_EQ(text.count("Unable to continue restore operation. Verify the log information above for more details."), 1)
      << text.toStdString();
  EXPECT_FALSE(text.contains("Restore completed")) << text.toStdString();
  QCoreApplication::processEvents();  // a message of the end would come now
  EXPECT_TRUE(alerts_.filter("has been successfully restored").isEmpty()) << alerts_.join("\n").toStdString();
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/A/f.txt"), "/A");
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/B/f.txt"), "/B");
}

// Two files whose folder has a link or a file in its place in the chosen folder: neither can be
// put in place. The run places before it counts, so the counts, the log and the screen say that
// none was restored and why, and the restored bytes are kept in the chosen folder rather than
// going with the staging folder.
TEST_F(RestoreEndingTest, FilesThatCannotBePutInPlaceAreToldAsNotRestoredAndKept) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/x/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/y/b.txt", "beta", kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  controller_.tree = {"/Docs"};
  QTemporaryDir outside;
  const QString blocked = chosen_.path() + "/Docs";
  const struct {
    const char* name;
    std::function<bool()> block;
  } cases[] = {
      {"a link", [&] { return QFile::link(outside.path(), blocked); }},
      {"a file", [&] { return platform::writeFileAtomically(blocked, "mine"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(chosen_.path()).removeRecursively() && QDir().mkpath(chosen_.path()));
    ASSERT_TRUE(c.block());
    QFile::remove(run_.sessionFilePath());
    alerts_.clear();
    run_.onRestoreButton();
    ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
        << session().toStdString();
    run_.waitForListWriter();

    const QString kept = chosen_.path() + "/" + runs::RestorePlacement::kKeptAsideName;
    const QString log = session();
    EXPECT_FALSE(log.contains("Restored file: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("Number of files restored:")) << log.toStdString();
    EXPECT_TRUE(log.contains("Number of files not transferred: 2  file(s)")) << log.toStdString();
    EXPECT_TRUE(log.contains("Restore could not be completed")) << log.toStdString();
    EXPECT_FALSE(log.contains("Restore completed")) << log.toStdString();
    for (const QString& file : {QString("/Docs/x/a.txt"), QString("/Docs/y/b.txt")})
      EXPECT_TRUE(log.contains("Could not place the restored file: " + chosen_.path() + file +
                               " (a link or a file is where its folder belongs); it is kept as: " + kept + file))
          << log.toStdString();
    // The counts come after the placing that decided them.
    EXPECT_LT(log.lastIndexOf("Could not place the restored file"), log.indexOf("Number of files not transferred"));
    // The message comes once the restore's end is written.
    EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }, vztest::kRunBound));
    EXPECT_EQ(alerts_,
              QStringList({localizedString("ApplicationName") + "|" + RunEnding::restoreFailuresText(2, kept)}))
        << alerts_.join("\n").toStdString();
    EXPECT_EQ(platform::readWholeFile(kept + "/Docs/x/a.txt"), "alpha");
    EXPECT_EQ(platform::readWholeFile(kept + "/Docs/y/b.txt"), "beta");
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_EQ(QDir(chosen_.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"Docs", runs::RestorePlacement::kKeptAsideName}));
  }
}

// A staging folder that a killed program left in the chosen folder goes when the next restore
// into that folder starts, and the session log says so; the restore itself goes on as usual.
TEST_F(RestoreEndingTest, AStagingFolderAKilledProgramLeftGoesAtTheNextRestore) {
  const QString left = runs::RestorePlacement::makeStaging(chosen_.path());
  ASSERT_FALSE(left.isEmpty());
  vztest::writeText(left + "/Docs/a.txt", "half of it");
  // Its program has ended: the record names a process that ran and is gone.
  ASSERT_TRUE(vztest::markStagingOwnerEnded(left));

  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  controller_.tree = {"/Docs/a.txt"};
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
      << session().toStdString();
  run_.waitForListWriter();

  EXPECT_EQ(QDir(chosen_.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"Docs"}));
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/a.txt"), "alpha");
  const QString interactive = KVLogger::getUTT8StringFromFile(localizedPath("InteractiveSessionLog"));
  EXPECT_TRUE(interactive.contains("Removed the staging folder of a restore that was cut short (its program ended "
                                   "before placing the files): " +
                                   left))
      << interactive.toStdString();
  EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.filter("has been successfully restored").isEmpty(); },
                                vztest::kRunBound));
  EXPECT_EQ(alerts_.filter("has been successfully restored").size(), 1) << alerts_.join("\n").toStdString();
}

// A version restore knows its whole size from the version chosen: the window measures the
// progress against that version's bytes ("x out of y"), not the file's newest size, and the
// version lands in the chosen folder.
TEST_F(RestoreEndingTest, AVersionRestoreShowsItsProgressOutOfTheVersionsSize) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", QByteArray(300 * 1024, '1'), kFixedTime + 1));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", QByteArray(700 * 1024, '2'), kFixedTime + 2));
  struct Versions : runs::VersionHistoryController::Controller {
    QString selectedRemotePath() override { return "/Docs/a.txt"; }
    bool isDefaultKeySet() override { return true; }
    bool isMultiplePCEnabled() override { return false; }
  } versions;
  runs::VersionHistoryController history{versions, controller_, run_, search_};
  history.versionHistory("/Docs/a.txt", false);
  ASSERT_EQ(history.versionsArray().size(), 2) << alerts_.join("\n").toStdString();
  int oldest = -1;
  for (int row = 0; row < history.versionsArray().size(); ++row)
    if (history.versionsArray()[row].mSizeInBytes == 300 * 1024) oldest = row;
  ASSERT_GE(oldest, 0);
  history.versionTableView()->selectRow(oldest);
  history.versionRestore();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && settled(); }, vztest::kRunBound))
      << session().toStdString();

  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/a.txt"), QByteArray(300 * 1024, '1'));
  const QString total = KVUtility::formattedFileSizeAsString(QVariant(300.0 * 1024));
  EXPECT_EQ(controller_.shown.percentText, "100.00%");
  EXPECT_TRUE(controller_.shown.statusText.contains(" out of " + total + " ("))
      << controller_.shown.statusText.toStdString();
  // The sheet comes once the restore's end is written.
  EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.filter("has been successfully restored").isEmpty(); },
                                vztest::kRunBound));
  EXPECT_EQ(alerts_.filter("has been successfully restored").size(), 1) << alerts_.join("\n").toStdString();
}

}  // namespace
