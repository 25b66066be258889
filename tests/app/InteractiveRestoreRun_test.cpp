// The restore run from the Restore button to its engines, against the stand-in service and tool:
// classic and storage-service restores compared byte for byte with the store, the engines' exact
// command lines, the destination panel's answers (a folder that cannot be written, Cancel from the
// search window), and the writer's stops (maintenance, nothing found).
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RestoreDestination.h"

#include "QuietRunHosts.h"
#include "RunHostDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using runs::InteractiveRestoreRun;

using vztest::kFixedTime;

class RestoreController : public vztest::QuietRestoreController, public VudizuvProcessLibController {
 public:
  bool isJobsInProgress() override { return jobs || (run && run->isRestoreRunning()); }
  InteractiveRestoreRun::Account account() override { return runAccount; }
  QStringList fetchItemsSelectedForRestore() override { return tree; }
  remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) override {
    if (!snapshot) return QuietRestoreController::reConstructFilesForSnapshot(paths);
    return *snapshot;
  }
  void closeBackupProgressWindow() override { calls << "close"; }
  void logFileTransferCounts() override { calls << "counts"; }
  void logoutStr() override { calls << "logout"; }
  void deleteProcessFileList() override { calls << "delete"; }
  void resetRetries() override { calls << "retries"; }
  void restoreListWritten() override { calls << "written"; }
  // Called by the writer on the main thread before it expands anything: a Cancel pressed then.
  void setSessionRecordPath(const QString&) override {
    if (cancelEarly) run->setBackupCancel(true);
  }
  void trace(const QString& line) override { traces << line; }
  QString pvtKeySessionFileForUser() override {
    const QString path = keys.path() + "/session_k.txt";
    vztest::writeText(path, "k3y");
    return path;
  }

  // The end of an engine: the next chunk when one is ready, as the run's end does.
  void processFinishedOfEngine(VudizuvProcessLib* runner) override {
    const int n = engines->engineNumber(runner);
    if (engines->continueBackupOrRestoreForEngine(n)) {
      engines->restart(n);
      return;
    }
    ++ended;
  }
  void getError(const QString& text, VudizuvProcessLib*) override { errors += text; }
  void updateProgress(const QString&, VudizuvProcessLib*) override {}

  InteractiveRestoreRun::Account runAccount;
  InteractiveRestoreRun* run = nullptr;
  run::EnginePair* engines = nullptr;
  bool jobs = false, cancelEarly = false;
  std::optional<remoterequests::RestorePaths> snapshot;
  QStringList tree, calls, traces;
  QString errors;
  int ended = 0;
  QTemporaryDir keys;
};

class FakeSearchPanel : public runs::SearchPanel {
 public:
  void orderFrontSearchPanelForWindow(QWidget*, const QString& text) override { calls << "front:" + text; }
  void orderOutPrefsPanel() override { calls << "out"; }
  QStringList calls;
};

class InteractiveRestoreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    service_.setToolCancelFile(runs::interactiveRunPaths("ann").cancelFile);
    classic();
    controller_.run = &run_;
    controller_.engines = &engines_;
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal && r.title == "WhereToRestore") {
        if (destination_.isEmpty()) return platform::kModalResponseCancel;
        runs::setChosenRestoreFolder(static_cast<QFileDialog*>(r.window), destination_);
        return platform::kModalResponseOK;
      }
      alerts_ << r.title + "|" + r.text;
      return platform::kAlertFirstButtonReturn;
    });
  }
  void TearDown() override { platform::setAlertResponder({}); }

  void classic() {
    auto& a = controller_.runAccount;
    a = {};
    a.accountName = "ann";
    a.user = "ann";
    a.server = "127.0.0.1";
    a.password = "annpw";
    a.executerPath = service_.classicTool();
    a.directPort = "873";
    a.tunnelPort = "10900";
  }
  void tav() {
    auto& a = controller_.runAccount;
    a = {};
    a.accountName = "jdoe";
    a.user = "jdoe";
    a.server = "127.0.0.1";
    a.password = "tavpw";
    a.executerPath = service_.vptavTool();
    a.tav = true;
    a.proxyArgument = "--proxy=";
  }
  // Waits until the writer is done and no engine runs any more.
  bool waitForEnd() {
    return vztest::waitUntil(
        [&] {
          return run_.filesEnumerationComplete() && !engines_.engine(1).isRunning() &&
                 !engines_.engine(2).isRunning() && !engines_.isContinueBackupOrRestoreForEngineRequire(1);
        },
        vztest::kRunBound);
  }
  // Where the tool writes: a staging folder inside the chosen one, from which the run's end
  // places the files (RestorePlacement).
  QString into() const {
    const QString staging = run_.restoreStagingPath();
    EXPECT_TRUE(staging.startsWith(destination_ + "/.restoring-")) << staging.toStdString();
    return staging;
  }
  QByteArray restored(const QString& relative) { return platform::readWholeFile(into() + "/" + relative); }
  QString sessionFile() { return vztest::readText(run_.sessionFilePath()); }
  QStringList argv(const QJsonObject& runRecord) {
    QStringList out;
    for (const QJsonValue& v : runRecord.value("argv").toArray()) out << v.toString();
    return out;
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  RestoreController controller_;
  FakeSearchPanel search_;
  // The controller sees the engines' ends first: it takes the next chunk as the run's end does.
  InteractiveRestoreRun run_{controller_, search_, &controller_};
  run::EnginePair& engines_ = run_.engines();
  QTemporaryDir chosen_;
  QString destination_ = chosen_.path();
  QStringList alerts_;
};

TEST_F(InteractiveRestoreRunTest, AClassicRestoreWritesEveryFileUnderTheChosenFolder) {
  const QString badName = platform::filenames::toText(QByteArray("/Docs/bad\xff name.txt"));
  const QList<QPair<QString, QByteArray>> store{{"/Docs/a b.txt", "blank"}, {"/Docs/Sub/it's \"quoted\".txt", "quotes"},
                                                {badName, "bytes"},         {"/X/one.txt", "one"},
                                                {"/X/two.txt", "two"},      {"/Y/three.txt", "three"}};
  for (const auto& [path, content] : store) ASSERT_TRUE(service_.seedFile("ann", path, content, kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  controller_.tree = {"/Docs", "/X/one.txt", "/Y/three.txt", "/X/two.txt"};

  run_.onRestoreButton();
  ASSERT_TRUE(waitForEnd()) << controller_.errors.toStdString();
  run_.waitForListWriter();

  // Folders keep their remote path below the folder; single files land by name.
  EXPECT_EQ(restored("Docs/a b.txt"), "blank");
  EXPECT_EQ(restored("Docs/Sub/it's \"quoted\".txt"), "quotes");
  EXPECT_TRUE(platform::filenames::entries(into() + "/Docs").value_or(QStringList()).contains(badName.mid(6)));
  QFile bad;
  const int fd = ::open(platform::filenames::nativePath(into() + badName).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(bad.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
  EXPECT_EQ(bad.readAll(), "bytes");
  ::unlink(platform::filenames::nativePath(into() + badName).constData());  // Qt cannot remove it
  EXPECT_EQ(restored("one.txt"), "one");
  EXPECT_EQ(restored("two.txt"), "two");
  EXPECT_EQ(restored("three.txt"), "three");
  EXPECT_TRUE(controller_.errors.isEmpty()) << controller_.errors.toStdString();

  // The expansion, then the first starts (T3) and the restarts on later chunks (T4).
  const auto runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 6);  // the expansion and five chunks
  const run::RunPaths paths = runs::interactiveRunPaths("ann");
  // Each engine's first start reads from the root; an engine may finish its first chunk and
  // restart before the other engine's first start is recorded, so the runs are told apart by
  // what they read from, not by their order.
  const QString root = "ann@127.0.0.1::derivud";
  QStringList firstStarts;
  for (const auto& r : runs.mid(1))
    if (argv(r).at(10) == root) firstStarts << argv(r).join(' ');
  EXPECT_EQ(firstStarts.size(), 2) << firstStarts.join('\n').toStdString();
  const auto t3 = [&](int engine, const QString& from) {
    return QStringList{"--compress",
                       "-v",
                       "-t",
                       "--timeout=900",
                       "--port=873",
                       QString("--errlog-from=" + paths.engine(engine).errorFile),
                       "--progress",
                       "--block-size=30720",
                       QString("--files-from=" + paths.engine(engine).sourceList),
                       QString("--chk-cancel=" + paths.cancelFile),
                       from,
                       into()};
  };
  EXPECT_TRUE(firstStarts.contains(t3(1, "ann@127.0.0.1::derivud").join(' '))) << firstStarts.join('\n').toStdString();
  EXPECT_TRUE(firstStarts.contains(t3(2, "ann@127.0.0.1::derivud").join(' '))) << firstStarts.join('\n').toStdString();
  QSet<QString> restarts;
  for (const auto& r : runs.mid(1))
    if (argv(r).at(10) != root) restarts.insert(argv(r).at(10));
  EXPECT_EQ(restarts, QSet<QString>({"ann@127.0.0.1::derivud/X", "ann@127.0.0.1::derivud/Y"}));
  for (const auto& r : runs) EXPECT_EQ(r.value("exit").toInt(), 0);

  const QString session = sessionFile();
  EXPECT_TRUE(session.contains("Successfully logged on to 'ann' account"));
  EXPECT_TRUE(session.contains("Contents of the Restore set: /Docs; /X/one.txt; /Y/three.txt; /X/two.txt"));
  EXPECT_TRUE(controller_.traces.contains("Exit of writeBackupsetObjectsToFile"));
  EXPECT_EQ(vztest::modeOf(paths.processFolder), 0700);
}

TEST_F(InteractiveRestoreRunTest, AClassicSnapshotRestoreReadsFromTheSnapshotAndLogsThePathAsChosen) {
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "then", kFixedTime));
  ASSERT_EQ(service_.snapshot("ann"), 1);
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "now", kFixedTime + 60));
  const QString chosenPath = "/BackUp_nightly.1_ann/Docs";
  controller_.tree = {chosenPath};
  remoterequests::RestorePaths rewritten;
  rewritten.paths = rewritten.numberedPaths = {"1/Docs"};
  rewritten.snapshotPaths = {chosenPath};
  rewritten.hadSnapshotPath = true;
  controller_.snapshot = rewritten;
  KVUtility::setRemoteDirectoryState("directory", "1/Docs");

  run_.onRestoreButton();
  ASSERT_TRUE(waitForEnd()) << controller_.errors.toStdString();
  run_.waitForListWriter();

  EXPECT_EQ(restored("Docs/a.txt"), "then");
  const auto runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(argv(runs[0]).last(), "ann@127.0.0.1::derivud1/Docs/");
  EXPECT_EQ(argv(runs[1]).at(10), "ann@127.0.0.1::derivud1");
  EXPECT_TRUE(sessionFile().contains("Contents of the Restore set: " + chosenPath + "\n"));
}

TEST_F(InteractiveRestoreRunTest, ATavRestoreReadsFullPathsFromTheRoot) {
  tav();
  service_.setToolCancelFile(runs::interactiveRunPaths("jdoe").cancelFile);
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "tav-a", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/Sub/b.txt", "tav-b", kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  controller_.tree = {"/Docs"};

  run_.onRestoreButton();
  ASSERT_TRUE(waitForEnd()) << controller_.errors.toStdString();
  run_.waitForListWriter();

  EXPECT_EQ(restored("Docs/a.txt"), "tav-a");
  EXPECT_EQ(restored("Docs/Sub/b.txt"), "tav-b");
  const run::RunPaths paths = runs::interactiveRunPaths("jdoe");
  QStringList engineOne;
  for (const auto& r : service_.toolRuns())
    if (argv(r).contains("--files-from=" + paths.engine(1).sourceList)) engineOne = argv(r);
  EXPECT_EQ(service_.toolRuns().size(), 3);
  EXPECT_EQ(engineOne,
            QStringList({"--relative", "--add-progress", "--xml-output",
                         QString("--errlog-from=" + paths.engine(1).errorFile), QString("--temp=" + paths.tempFolder),
                         "--port=443", "--timeout=900", "--proxy=", QString("--chk-cancel=" + paths.cancelFile),
                         QString("--files-from=" + paths.engine(1).sourceList), "jdoe@127.0.0.1::derivud/", into()}));
  EXPECT_TRUE(platform::readWholeFile(paths.engine(1).sourceList).startsWith("///Docs/"))
      << platform::readWholeFile(paths.engine(1).sourceList).toStdString();
}

TEST_F(InteractiveRestoreRunTest, TheDestinationPanelsAnswers) {
  controller_.tree = {"/X/one.txt"};
  // A folder that cannot be written (gone since it was chosen: the check holds for any user):
  // its session lines and the sheet, and nothing starts.
  destination_ = chosen_.path() + "/gone";
  run_.onRestoreButton();
  EXPECT_EQ(alerts_, QStringList{"Permission denied!|The destination folder selected does not have write permission"});
  EXPECT_EQ(sessionFile().count("The destination folder selected does not have write permission"), 1);
  EXPECT_TRUE(sessionFile().contains("Successfully logged on to 'ann' account"));
  EXPECT_TRUE(KVLogger::getUTT8StringFromFile(localizedPath("InteractiveSessionLog"))
                  .contains("The destination folder selected does not have write permission"));
  EXPECT_FALSE(run_.isRestoreRunning());

  // Cancel from the search window shows the search panel again; the selection kept before
  // comes back.
  destination_.clear();
  run_.setRestoreSelectedFiles({"/kept"});
  run_.executeRestorezForSearchedItems({"/Docs/found.txt"});
  EXPECT_EQ(search_.calls, QStringList({"out", "front:"}));
  EXPECT_EQ(run_.restoreSelectedFiles(), QStringList{"/kept"});
  EXPECT_TRUE(service_.toolRuns().isEmpty());

  // While another job runs, the button does nothing.
  controller_.jobs = true;
  alerts_.clear();
  run_.onRestoreButton();
  EXPECT_TRUE(alerts_.isEmpty());
}

TEST_F(InteractiveRestoreRunTest, MaintenanceStopsTheRunWithItsAlert) {
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "a", kFixedTime));
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"state", "M"}}));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  controller_.tree = {"/Docs"};
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return !run_.isRestoreRunning(); }));
  run_.waitForListWriter();

  EXPECT_EQ(alerts_,
            QStringList{localizedString("ApplicationName") + "|Your account is under maintenance. Try later."});
  EXPECT_TRUE(sessionFile().contains("Account under maintenance"));
  EXPECT_TRUE(controller_.traces.contains("Unable to continue  restore operation"));
  EXPECT_FALSE(run_.filesEnumerationComplete());
  EXPECT_EQ(service_.toolRuns().size(), 1);  // the expansion only
}

TEST_F(InteractiveRestoreRunTest, CancelWhileListingStopsTheWriterBeforeAnyEngine) {
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "a", kFixedTime));
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  controller_.tree = {"/Docs"};
  controller_.cancelEarly = true;
  run_.onRestoreButton();
  run_.waitForListWriter();

  EXPECT_EQ(run_.listResult().ending, run::RestoreListWriter::Ending::Cancelled);
  EXPECT_TRUE(controller_.calls.contains("close"));
  EXPECT_TRUE(controller_.calls.contains("retries"));
  EXPECT_TRUE(
      controller_.traces.contains("Set to retry counts zero called from write restore set objects to file function"));
  // The list is done (stopped), not complete; the run's end may go on.
  EXPECT_TRUE(run_.filesEnumerationDone());
  EXPECT_FALSE(run_.filesEnumerationComplete());
  // No folder is listed after a cancel, and no engine is started.
  EXPECT_TRUE(service_.toolRuns().isEmpty());
}

TEST_F(InteractiveRestoreRunTest, ARestoreThatFindsNothingSaysWhetherItCompleted) {
  ASSERT_TRUE(service_.control("POST", "/control/seed", {{"login", "ann"}, {"path", "/Empty"}, {"folder", true}})
                  .value("ok")
                  .toBool(true));
  KVUtility::setRemoteDirectoryState("directory", "/Empty");
  controller_.tree = {"/Empty"};
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return run_.filesEnumerationComplete(); }));
  run_.waitForListWriter();
  EXPECT_FALSE(run_.isRestoreRunning());
  EXPECT_EQ(controller_.calls.mid(0, 6), QStringList({"delete", "close", "counts", "logout", "delete", "retries"}));
  // The log and the screen say that nothing was restored, and no connection is blamed.
  const QString none = InteractiveRestoreRun::nothingRestoredText(0, false);
  EXPECT_TRUE(sessionFile().contains(none)) << sessionFile().toStdString();
  EXPECT_TRUE(sessionFile().contains("No items found in '/Empty'")) << sessionFile().toStdString();
  EXPECT_FALSE(sessionFile().contains("Unable to connect")) << sessionFile().toStdString();
  EXPECT_TRUE(sessionFile().contains("Restore completed"));
  ASSERT_EQ(alerts_.size(), 1);
  EXPECT_TRUE(alerts_[0].endsWith("|" + none)) << alerts_[0].toStdString();

  // An expansion that failed: the short and the long "could not be completed".
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "/Empty"}, {"action", "error:auth"}, {"times", 1}}));
  run_.onRestoreButton();
  ASSERT_TRUE(vztest::waitUntil([&] { return run_.filesEnumerationComplete() && !run_.isRestoreRunning(); }));
  run_.waitForListWriter();
  EXPECT_TRUE(sessionFile().contains("Restore  could not be completed"));
  const QString unlisted = InteractiveRestoreRun::nothingRestoredText(0, true);
  EXPECT_TRUE(sessionFile().contains(unlisted)) << sessionFile().toStdString();
  EXPECT_EQ(alerts_.filter(unlisted).size(), 1) << alerts_.join("\n").toStdString();
  EXPECT_TRUE(KVLogger::getUTT8StringFromFile(localizedPath("InteractiveSessionLog"))
                  .contains("Restore could not be completed"));
}

// ---- A restore's tools end with the program ----

// The environment variable that makes this test program the killed program of the test below.
constexpr char kHostIdFile[] = "VZ_RESTORE_HOST_ID_FILE";

// The killed program: a restore run's engine starts a tool that would run for two minutes, the
// tool's id goes to the file named, and the program waits to be killed.
[[noreturn]] void hostARestoreTool(const QString& idFile) {
  struct ToolHostController : vztest::QuietRestoreController {
    bool isJobsInProgress() override { return false; }
    InteractiveRestoreRun::Account account() override { return {}; }
  } controller;
  vztest::QuietSearchPanel search;
  InteractiveRestoreRun run(controller, search);
  VudizuvProcessLib& engine = run.engines().engine(1);
  engine.setArguments({vztest::scriptedChildPath(), "sleep:120000"});
  engine.startProcess();
  vztest::writeText(idFile, QString::number(engine.processId()));
  for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The process runs and is not a zombie.
bool processRuns(qint64 pid) {
  const QByteArray stat = platform::readWholeFile(QString("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// The main application killed while a restore's tools fill the staging folder: its tools stop
// too, instead of writing on into a folder nobody will place or clear.
TEST(RestoreTools, EndWithTheProgramThatStartedThem) {
  if (qEnvironmentVariableIsSet(kHostIdFile)) hostARestoreTool(qEnvironmentVariable(kHostIdFile));
  QTemporaryDir dir;
  const QString idFile = dir.path() + "/tool-id";
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kHostIdFile, idFile);
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RestoreTools.EndWithTheProgramThatStartedThem"});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return QFileInfo(idFile).size() > 0; }, vztest::kRunBound));
  const qint64 tool = vztest::readText(idFile).toLongLong();
  ASSERT_GT(tool, 0);
  EXPECT_TRUE(processRuns(tool));

  program.kill();
  ASSERT_TRUE(program.waitForFinished(vztest::kRunBoundMs));
  EXPECT_TRUE(vztest::waitUntil([&] { return !processRuns(tool); }, vztest::kRunBound))
      << "the restore's tool " << tool << " outlived the program that started it";
  if (processRuns(tool)) ::kill(pid_t(tool), SIGKILL);
}

}  // namespace
