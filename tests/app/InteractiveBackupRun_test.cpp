// The main application's backup run on the run core: the list writer's thread with its session
// lines, the plain key file of a private-key account, and the end of a run that lists nothing.
#include "app/runs/InteractiveBackupRun.h"
#include "IdleServices.h"
#include "app/runs/InteractiveRunFiles.h"

#include "QuietRunHosts.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "common/KVUtility.h"
#include "common/settings/PreferenceKeys.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using runs::InteractiveBackupRun;

class FakeController : public vztest::QuietBackupController, public VudizuvProcessLibController {
 public:
  bool isCancelled() override { return false; }
  bool isQuotaExceeded() override { return false; }
  void closeBackupProgressWindow() override { calls << "close"; }
  void logFileTransferCounts() override { calls << "counts"; }
  void logoutStr() override { calls << "logout"; }
  void listEndedWithoutEngine() override { calls << "no engine"; }
  void sessionLine(const QString& line) override { session << line; }
  void trace(const QString& line) override { traces << line; }

  void processFinishedOfEngine(VudizuvProcessLib* engine) override {
    if (run) run->engineEnded(engine);
    ++ends;
  }
  void getError(const QString& text, VudizuvProcessLib* engine) override {
    errors += text;
    if (run) run->getError(text, engine);
  }
  void updateProgress(const QString& text, VudizuvProcessLib* engine) override {
    if (run) run->updateProgress(text, engine);
  }
  void showProgress(const run::RunProgress::Display& display) override {
    shown = display;
    ++draws;
  }
  void operationMessage(const QString& line) override { online << line; }

  // When set, the engines' call-backs are handed on to the run, as the main window does.
  InteractiveBackupRun* run = nullptr;
  run::RunProgress::Display shown;
  int draws = 0;
  QStringList online;

  QStringList calls, session, traces;
  QString errors;
  int ends = 0;
};

class FakeDatabase : public vztest::IdleLocalDatabase {
 public:
  void notifyDaemonWithOpCode(const QString& code) override { codes << code; }
  void insertRecord(const QVariantMap& record, Engine engine, bool flush) override {
    records << QString("%1 %2 %3%4")
                   .arg(record.value("LDBFilePath").toString(), record.value("LDBFileSize").toString())
                   .arg(engine == Engine::One ? 1 : 2)
                   .arg(flush ? " flush" : "");
  }
  QStringList codes, records;
};

class InteractiveBackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                        {"password", "tavpw"},
                                        {"type", "KVSYNC"},
                                        {"enctype", "PRIVATE"},
                                        {"privateKey", "k3y-material"}}));
    paths_ = runs::interactiveRunPaths("jkey");
    account_.accountName = "jkey";
    account_.user = "jkey";
    account_.server = "127.0.0.1";
    account_.password = "tavpw";
    account_.executerPath = service_.vptavTool();
    account_.tav = true;
    account_.defaultKey = false;
    account_.privateKey = "k3y-material";
    account_.proxyArgument = "--proxy=";
    account_.bandwidthArguments = {"--bw-file=" + paths_.processFolder + "/bw_tav.txt",
                                   "--bw-file=" + paths_.processFolder + "/VPThrottleB.txt"};
  }

  void TearDown() override { platform::Clock::reset(); }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  FakeController controller_;
  FakeDatabase database_;
  run::RunPaths paths_;
  InteractiveBackupRun::Account account_;
};

TEST_F(InteractiveBackupRunTest, ThePathsComeFromTheApplicationFiles) {
  EXPECT_TRUE(paths_.chunkPath(3).endsWith("/Users/jkey/Interactive/Chunk_3.txt")) << paths_.chunkPath(3).toStdString();
  EXPECT_TRUE(paths_.privateKeyFile.endsWith("/Users/jkey/Interactive/kvkey.txt"));
  EXPECT_TRUE(paths_.engine(2).sourceList.endsWith("/Interactive/SourceB.txt"));
  EXPECT_TRUE(runs::interactiveRunPaths("../x").processFolder.isEmpty());
}

TEST_F(InteractiveBackupRunTest, APrivateKeyRunWritesItsKeyOwnerOnlyAndSendsTheSet) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/a.txt", "hello");
  InteractiveBackupRun run(controller_, database_, &controller_);
  run.prepare(paths_, account_);
  run.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil([&] { return controller_.ends == 1; }, vztest::kRunBound));
  run.waitForListWriter();

  EXPECT_EQ(vztest::modeOf(paths_.privateKeyFile), 0600);
  EXPECT_EQ(vztest::modeOf(paths_.processFolder), 0700);
  EXPECT_EQ(vztest::readText(paths_.privateKeyFile), "k3y-material");
  EXPECT_EQ(controller_.session, QStringList({"Successfully logged on to 'jkey' account",
                                              "Content of the current backup set: " + set.path() + "\n"}));
  EXPECT_TRUE(controller_.traces.contains("Start of writeBackupsetObjectsToFile"));
  EXPECT_TRUE(controller_.traces.contains("Exit of writeBackupsetObjectsToFile"));
  const auto runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].value("exit").toInt(), 0) << controller_.errors.toStdString();
  EXPECT_TRUE(runs[0].value("argv").toArray().contains(QJsonValue("--pvt-key=" + paths_.privateKeyFile)));
  EXPECT_TRUE(database_.codes.isEmpty());
}

TEST_F(InteractiveBackupRunTest, ARunThatListsNothingEndsAndTellsTheDaemon) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/a.skipme", "x");
  account_.exclusions = {{settings::prefkeys::kPartialExclusion, QVariantMap{{"skipme", true}}}};
  InteractiveBackupRun run(controller_, database_, &controller_);
  run.prepare(paths_, account_);
  run.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil([&] { return run.filesEnumerationComplete(); }));
  run.waitForListWriter();
  EXPECT_FALSE(run.isBackupRunning());
  EXPECT_EQ(controller_.calls, QStringList({"close", "counts", "logout"}));
  EXPECT_EQ(database_.codes, QStringList({"bckp"}));
  EXPECT_TRUE(service_.toolRuns().isEmpty());
}

// The first chunk file cannot be written (a folder stands at its path): no engine starts, the
// run ends like an empty one, and its file counts as not transferred with the reason logged.
// No engine end will come: the run's end is handed to the controller's ending (which closes the
// window, counts, alerts and reports; see the small-disk runs in RunEndingStandin_test).
TEST_F(InteractiveBackupRunTest, AFirstChunkThatCannotBeWrittenHandsTheRunToItsEndWithTheFileFailed) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/a.txt", "x");
  ASSERT_TRUE(QDir().mkpath(paths_.chunkPath(0)));
  InteractiveBackupRun run(controller_, database_, &controller_);
  run.prepare(paths_, account_);
  run.writeBackupsetObjectsToFile({set.path()});
  run.waitForListWriter();
  EXPECT_EQ(controller_.calls, QStringList({"no engine"}));
  EXPECT_EQ(run.errors().mFailureCount, 1);
  EXPECT_TRUE(controller_.session.last().startsWith("Error: " + paths_.chunkPath(0) +
                                                    " Reason: the file list could not be written"));
  EXPECT_TRUE(service_.toolRuns().isEmpty());
}

TEST_F(InteractiveBackupRunTest, EngineOutputReachesTheDatabaseTheWindowAndTheSessionLog) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/a.txt", "hello");
  vztest::writeText(set.path() + "/b.txt", "hello again");
  InteractiveBackupRun run(controller_, database_, &controller_);
  controller_.run = &run;
  run.prepare(paths_, account_);
  run.progress().mTotalSize = 16;
  run.writeBackupsetObjectsToFile({set.path()});
  // The writer deals the two files to the two engines.
  ASSERT_TRUE(
      vztest::waitUntil([&] { return database_.records.size() == 2 && controller_.ends == 2; }, vztest::kRunBound));
  run.waitForListWriter();

  QStringList records, engines;
  for (const QString& r : database_.records) {
    records << r.section(' ', 0, 1);
    engines << r.section(' ', 2);
  }
  records.sort();
  engines.sort();
  EXPECT_EQ(records, QStringList({set.path() + "/a.txt 5", set.path() + "/b.txt 11"}));
  EXPECT_EQ(engines, QStringList({"1", "2"}));  // each engine's records under its own number, not flushed
  EXPECT_EQ(run.progress().mSuccessCount, 2);
  // Every byte is done, but the tools' records alone never complete a run: the engines' end (the
  // run's ending, not part of this run double) shows 100 %.
  EXPECT_EQ(controller_.shown.percentText, "99.99%");
  EXPECT_EQ(controller_.online.filter("Backed up file: ").size(), 2);
  EXPECT_EQ(controller_.session.filter(QRegularExpression("^\\[Full Backup\\] Backed up file: ")).size(), 2)
      << controller_.session.join("\n").toStdString();
  EXPECT_FALSE(run.errors().retryFlag(1));
  EXPECT_TRUE(run.errors().errorText(1).isEmpty());
}

// The set's total as measured before the run is stale (its files grew since): the run counts
// against the bytes of the files it listed, so "out of" names the real total.
TEST_F(InteractiveBackupRunTest, TheRunCountsAgainstTheBytesItListed) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/a.txt", "hello");
  vztest::writeText(set.path() + "/b.txt", "hello again");
  InteractiveBackupRun run(controller_, database_, &controller_);
  controller_.run = &run;
  run.prepare(paths_, account_);
  run.progress().mTotalSize = 3;  // measured when the set held 3 bytes
  run.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil([&] { return controller_.ends == 2; }, vztest::kRunBound));
  run.waitForListWriter();
  EXPECT_EQ(run.progress().mTotalSize, 16u);
  EXPECT_TRUE(controller_.shown.statusText.contains("out of 16 bytes")) << controller_.shown.statusText.toStdString();
}

// The progress window's elapsed time counts the run's 1 s ticks while an engine runs and stops
// with the engines.
TEST_F(InteractiveBackupRunTest, TheElapsedTimeTicksWhileAnEngineRuns) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/slow.bin", QString(256 * 1024, 'x'));
  ASSERT_TRUE(service_.setLinkKBps(64));
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  InteractiveBackupRun run(controller_, database_, &controller_);
  controller_.run = &run;
  run.prepare(paths_, account_);
  run.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil([&] { return run.engines().engine(1).isRunning(); }, vztest::kRunBound));
  for (int second = 0; second < 3; ++second) {
    platform::Clock::advance(1000);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(controller_.shown.elapsedText, KVUtility::timeDisplayFormatHour(0, 0, 3));

  ASSERT_TRUE(vztest::waitUntil([&] { return controller_.ends == 1; }, vztest::kRunBound));
  run.waitForListWriter();
  const QString atTheEnd = controller_.shown.elapsedText;
  platform::Clock::advance(5000);
  QCoreApplication::processEvents();
  EXPECT_EQ(controller_.shown.elapsedText, atTheEnd);
}

// A burst of the tools' output is drawn once at its start, not once a read; the engine's end draws
// the latest figures before it goes further.
TEST_F(InteractiveBackupRunTest, ABurstOfOutputIsDrawnOnceAndTheEndDrawsTheLatestFigures) {
  InteractiveBackupRun run(controller_, database_, &controller_);
  run.prepare(paths_, account_);
  run.progress().mTotalSize = 1000;
  VudizuvProcessLib* engine = &run.engines().engine(1);
  // Without the event loop in between, as reads that follow each other closely.
  for (int done = 10; done <= 500; done += 10)
    run.updateProgress(QStringLiteral("<progress offset=\"%1\" size=\"500\" tottrf_sz=\"%1\" tot_sz=\"1000\" "
                                      "cum_size=\"0\" per=\"1.0\" rate_trf=\"2.50MB/s\" remain_time=\"00:00:00\" "
                                      "trf_type=\"Full Backup\" fname=\"/set/a.bin\"/>\n")
                           .arg(done),
                       engine);
  EXPECT_EQ(controller_.draws, 1);
  const QString latest = run.progress().display().statusText;
  EXPECT_NE(controller_.shown.statusText, latest);
  run.engineEnded(engine);
  EXPECT_EQ(controller_.draws, 2);
  EXPECT_EQ(controller_.shown.statusText, latest);
}

// ---- A backup's tools end with the program ----

// The environment variable that makes this test program the killed program of the test below.
constexpr char kBackupHostIdFile[] = "VZ_BACKUP_HOST_ID_FILE";
// The tool it runs: the test's own stand-in tool.
constexpr char kBackupHostTool[] = "VZ_BACKUP_HOST_TOOL";

// The process runs and is not a zombie.
bool backupToolRuns(qint64 pid) {
  const QByteArray stat = platform::readWholeFile(QString("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// The main application killed during a Backup Now while its two tools send: both tools end
// too, instead of sending on for a program that is gone. The killed program is this test program
// run again, which starts the backup against the test's service, writes its tools' ids to the
// file named and waits to be killed.
TEST_F(InteractiveBackupRunTest, TheToolsOfABackupEndWithTheProgramThatStartedThem) {
  if (qEnvironmentVariableIsSet(kBackupHostIdFile)) {
    QTemporaryDir set;
    vztest::writeText(set.path() + "/one.txt", "one");
    vztest::writeText(set.path() + "/two.txt", "two");
    // The tools talk to the test's service, which outlives this program.
    account_.executerPath = qEnvironmentVariable(kBackupHostTool);
    InteractiveBackupRun run(controller_, database_, &controller_);
    controller_.run = &run;
    run.prepare(paths_, account_);
    run.writeBackupsetObjectsToFile({set.path()});
    const auto running = [&] { return run.engines().engine(1).isRunning() && run.engines().engine(2).isRunning(); };
    if (!vztest::waitUntil(running, vztest::kRunBound)) std::_Exit(4);
    vztest::writeText(
        qEnvironmentVariable(kBackupHostIdFile),
        QString("%1 %2").arg(run.engines().engine(1).processId()).arg(run.engines().engine(2).processId()));
    for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // The service never answers the tools: they wait on it without a word, so neither an answer
  // nor the killed program's closed pipes end them; only their program's end can.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"action", "hang"}, {"times", -1}}));
  QTemporaryDir dir;
  const QString idFile = dir.path() + "/tool-ids";
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kBackupHostIdFile, idFile);
  environment.insert(kBackupHostTool, service_.vptavTool());
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=InteractiveBackupRunTest.TheToolsOfABackupEndWithTheProgramThatStartedThem"});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return QFileInfo(idFile).size() > 0 || program.state() == QProcess::NotRunning; },
                                vztest::kRunBound));
  ASSERT_EQ(program.state(), QProcess::Running) << "exit " << program.exitCode();
  QList<qint64> tools;
  for (const QString& id : vztest::readText(idFile).split(' ')) tools << id.toLongLong();
  ASSERT_EQ(tools.size(), 2);
  for (const qint64 tool : tools) EXPECT_TRUE(backupToolRuns(tool)) << tool;

  program.kill();
  ASSERT_TRUE(program.waitForFinished(vztest::kRunBoundMs));
  for (const qint64 tool : tools) {
    EXPECT_TRUE(vztest::waitUntil([&] { return !backupToolRuns(tool); }, vztest::kRunBound))
        << "the backup's tool " << tool << " outlived the program that started it";
    if (backupToolRuns(tool)) ::kill(pid_t(tool), SIGKILL);
  }
}

}  // namespace
