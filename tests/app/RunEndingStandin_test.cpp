// Whole backup runs through the stand-in service and tool, ended by RunEnding: a three-chunk run
// that completes with its report record on the service, a Cancel during a paced transfer and one
// while a refused run waits to retry, and runs whose support folder is on a nearly full disk.
#include "QuietRunHosts.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"

#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"
#include "common/network/OnlineLogController.h"
#include "common/run/ChunkListWriter.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using runs::InteractiveBackupRun;
using runs::RunEnding;

using Controller = vztest::BackupRunController;
using Database = vztest::RecordingDatabase;

// Processes this program started and that have not ended, the stand-in service aside.
qsizetype livingChildren() {
  QList<QByteArray> names = vztest::livingChildCommands();
  names.removeAll("vz-standin-serv");
  return names.size();
}

class RunEndingStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(
        service_.createAccount({{"login", "jkey"}, {"password", "tavpw"}, {"type", "KVSYNC"}, {"enctype", "DEFAULT"}}));
    service_.mapToolPort(443);
    platform::setComputerNameForTesting(QString("Lab & <Co>"));
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.title + ": " + r.text;
      return platform::kAlertFirstButtonReturn;
    });
    paths_ = runs::interactiveRunPaths("jkey");
    account_.accountName = account_.user = "jkey";
    account_.server = "127.0.0.1";
    account_.password = "tavpw";
    account_.executerPath = service_.vptavTool();
    account_.tav = true;
    account_.defaultKey = true;
    account_.proxyArgument = "--proxy=";
    account_.bandwidthArguments = {"--bw-file=" + paths_.processFolder + "/bw_tav.txt",
                                   "--bw-file=" + paths_.processFolder + "/VPThrottleB.txt"};

    RunReports& reports = ending_.reports();
    reports.account() = {};
    reports.account().userName = reports.account().loginName = "jkey";
    reports.account().password = "tavpw";
    reports.account().server = "127.0.0.1";
    reports.account().executorPath = service_.vptavTool();
    reports.account().tav = true;
    reports.account().defaultKey = true;
    reports.account().rootUserFolder = root_.path() + "/root";
    reports.account().remoteFolderName = [](const QString&) { return QString("Lab_MAC"); };
    OnlineLogController::sharedOnlineLogController().setSessionPath(root_.path() + "/messages");

    controller_.run = &run_;
    controller_.setEnding(&ending_);
    start_.userName = "jkey";
    start_.sessionFile = root_.path() + "/session.txt";
    start_.paths = paths_;
    start_.tav = true;
    settings::CancelFile::startRSyncOperation();
    settings::ApplicationStatus::setInteractiveBackupStatus("jkey");
  }
  void TearDown() override {
    OnlineLogController::sharedOnlineLogController().waitForUpload();
    OnlineLogController::sharedOnlineLogController().setSessionPath({});
    platform::setAlertResponder({});
    platform::setComputerNameForTesting(std::nullopt);
    platform::Clock::reset();
  }
  using RunReports = runs::RunReports;
  QString session() { return QString::fromUtf8(platform::readWholeFile(start_.sessionFile)); }
  // Backup Now of `folder` until it has ended (its records queued; with `resultShown`, its result
  // alert shown too) within `bound`, its list writer done.
  void backUpToTheEnd(const QString& folder, std::chrono::seconds bound, bool resultShown = false) {
    run_.prepare(paths_, account_);
    ending_.startRun(start_);
    run_.writeBackupsetObjectsToFile({folder});
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return database_->codes.contains("bckp") && (!resultShown || !alerts_.isEmpty()); }, bound))
        << session().toStdString();
    run_.waitForListWriter();
  }
  void backUpUntilTheResultIsShown(const QString& folder) { backUpToTheEnd(folder, vztest::kRunBound, true); }
  // The status of the run's one session record, once it has reached the service.
  QString sessionRecordStatus() {
    if (!vztest::waitUntil([&] { return service_.events("session-record").size() == 1; }, vztest::kRunBound))
      return QStringLiteral("(no session record)");
    return service_.events("session-record")[0].toObject().value("status").toString();
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  session::Services services_ = vztest::servicesWithRecordingDatabase();
  Database* database_ = vztest::recordingDatabase(services_);
  Controller controller_;
  InteractiveBackupRun run_{controller_, *services_.localDatabase, &controller_};
  vztest::QuietRunNeighbours neighbours_;
  vztest::QuietRunSearch search_;
  RunEnding ending_{run_, services_, neighbours_, search_};
  RunEnding::Start start_;
  run::RunPaths paths_;
  InteractiveBackupRun::Account account_;
  QStringList alerts_;
};

TEST_F(RunEndingStandinTest, AThreeChunkRunCompletesAndLeavesOneRecordOnTheService) {
  QTemporaryDir set;
  for (int i = 0; i < 1901; ++i) vztest::writeText(set.path() + QString("/f%1.txt").arg(i), "x");
  // A scheduled run of the daemon's, under way beside this one, keeps its list in the run folder.
  const QString scheduledList =
      settings::applicationFilePath("SchedulerSourceBFilePath", settings::path_form::kUserStandardized, "jkey");
  ASSERT_EQ(QFileInfo(scheduledList).path(), paths_.processFolder);
  vztest::writeText(scheduledList, "/scheduled/list");
  ASSERT_NO_FATAL_FAILURE(backUpToTheEnd(set.path(), vztest::kRunBound));

  EXPECT_EQ(service_.toolRuns().size(), 3);
  const QString text = session();
  EXPECT_TRUE(text.contains("Successfully completed backup")) << text.toStdString();
  EXPECT_TRUE(text.contains("Number of files considered for backup: 1901  file(s)"));
  EXPECT_TRUE(text.contains("Number of files backed up: 1901  file(s)"));
  EXPECT_EQ(database_->codes, QStringList({"bckp"}));
  // The run's own files are gone; the scheduled run's list stays.
  EXPECT_EQ(QDir(paths_.processFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({QFileInfo(scheduledList).fileName()}));
  EXPECT_EQ(vztest::readText(scheduledList), "/scheduled/list");

  ASSERT_TRUE(vztest::waitUntil([&] { return service_.events("session-record").size() == 1; }, vztest::kRunBound));
  EXPECT_TRUE(QFile::exists(root_.path() + "/root/SessionUpload/Lab/BackupTime.txt"));
  const QJsonObject record = service_.events("session-record")[0].toObject();
  EXPECT_EQ(record.value("machineFolder").toString(), "Lab");
  EXPECT_EQ(record.value("status").toString(), "Success");
  EXPECT_EQ(record.value("optype").toString(), "Interactive Backup");
  EXPECT_TRUE(record.value("lpath").toString().endsWith(".txt")) << record.value("lpath").toString().toStdString();
  const QJsonArray content = record.value("content").toArray();
  EXPECT_TRUE(content.contains("Computer Name : Lab & <Co>")) << QJsonDocument(content).toJson().toStdString();
  EXPECT_TRUE(content.contains("Number of files considered for backup: 1901 file(s)"));
  EXPECT_TRUE(content.contains("Number of files backed up now: 1901 file(s)"));
}

// The lines of a session file that are not empty, without their level word and time.
QStringList sessionLines(const QString& text) {
  QStringList out;
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
    if (!line.trimmed().isEmpty()) out << line.section(" : ", 2).trimmed();
  return out;
}

// A file the tool cannot read: the tool names it while it runs and in its error file, and the
// run's end reads both; the session log names it once, and the run closes with its line after
// the counts.
TEST_F(RunEndingStandinTest, AnUnreadableFileHasOneErrorLineAndTheRunItsClosingLine) {
  ASSERT_TRUE(service_.addFault({{"target", "tool"}, {"action", "file:unreadable:locked"}}));
  QTemporaryDir set;
  for (const char* name : {"a.txt", "b.txt", "locked.txt"}) vztest::writeText(set.path() + "/" + name, "x");
  ASSERT_NO_FATAL_FAILURE(backUpToTheEnd(set.path(), vztest::kRunBound));

  const QStringList lines = sessionLines(session());
  EXPECT_EQ(lines.filter(QRegularExpression("^Error:")).size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter("locked.txt").size(), 1) << lines.join('\n').toStdString();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.last(), "Backup completed with errors") << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Number of files not transferred: 1  file(s). For details check the 'Error:' message in "
                             "the log messages."))
      << lines.join('\n').toStdString();
  EXPECT_FALSE(lines.contains("Successfully completed backup"));
}

TEST_F(RunEndingStandinTest, CancelDuringAPacedTransferStopsBothToolsAndEndsTheRun) {
  QTemporaryDir set;
  for (int i = 0; i < 4; ++i) vztest::writeText(set.path() + QString("/big%1.bin").arg(i), QString(2 << 20, u'a'));
  ASSERT_TRUE(service_.setLinkKBps(64));
  run_.prepare(paths_, account_);
  ending_.startRun(start_);
  run_.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        return run_.engines().engine(1).isRunning() && run_.engines().engine(2).isRunning() &&
               run_.progress().display().progressShown;
      },
      vztest::kRunBound));

  QElapsedTimer clock;
  clock.start();
  ending_.cancelBackupProcess();
  EXPECT_EQ(settings::CancelFile::contents(), "3");
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }, vztest::kRunBound));
  std::printf("cancel to the run's end: %lld ms\n", static_cast<long long>(clock.elapsed()));
  run_.waitForListWriter();

  EXPECT_FALSE(run_.engines().engine(1).isRunning());
  EXPECT_FALSE(run_.engines().engine(2).isRunning());
  // No tool of the run is left (the report's upload, a child too, may come and go meanwhile).
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        OnlineLogController::sharedOnlineLogController().waitForUpload();
        return livingChildren() == 0;
      },
      vztest::kRunBound));
  EXPECT_EQ(alerts_, QStringList({"Backup canceled!: Some files selected for backup may not have been backed up as the "
                                  "operation was manually canceled, while it was underway."}));
  EXPECT_TRUE(session().contains("Backup operation canceled by user"));
  EXPECT_EQ(database_->codes, QStringList({"bckp"}));
  EXPECT_FALSE(QFileInfo::exists(paths_.processFolder));
  EXPECT_FALSE(QFileInfo::exists(paths_.privateKeyFile));
  EXPECT_FALSE(settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Interactive"));
  // Nothing partial reached the store.
  for (const QJsonValue& file : service_.dump("jkey").value("files").toArray())
    EXPECT_EQ(file.toObject().value("size").toInteger(), 2 << 20)
        << file.toObject().value("path").toString().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return service_.events("session-record").size() == 1; }, vztest::kRunBound));
  EXPECT_EQ(service_.events("session-record")[0].toObject().value("status").toString(), "Failure");
}

// The service refuses connections: a one-file run retries its engine sixteen times, waiting 10 s
// for the first six, 120 s for the next eight and 10 s for the last two (the clock is pinned, so
// only the test's advances let a retry start), goes direct from the second retry on, and gives up.
TEST_F(RunEndingStandinTest, ARefusedRunRetriesSixteenTimesThenGivesUp) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/one.txt", "x");
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"action", "refuse"}}));
  settings::DaemonPreferences::setUseSSLTunnel(true);
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  run_.prepare(paths_, account_);
  ending_.startRun(start_);
  run::RunFinish& finish = ending_.finish();
  run_.writeBackupsetObjectsToFile({set.path()});

  const auto advance = [](qint64 ms) {
    platform::Clock::advance(ms);
    QCoreApplication::processEvents();
  };
  QList<qint64> waits;
  for (int retry = 1; retry <= 16; ++retry) {
    ASSERT_TRUE(vztest::waitUntil([&] { return finish.isRetryPending(1); }, vztest::kRunBound)) << "retry " << retry;
    EXPECT_EQ(finish.retryCount(1), retry);
    const qint64 wait = run::RunFinish::retryDelay(retry).count();
    advance(wait - 1);
    EXPECT_TRUE(finish.isRetryPending(1)) << "retry " << retry;
    advance(1);
    ASSERT_TRUE(vztest::waitUntil([&] { return !finish.isRetryPending(1); })) << "retry " << retry;
    waits << wait;
    if (retry == 2) {
      EXPECT_EQ(settings::DaemonPreferences::read().value("SKeyL"), QVariant(false));
    }
  }
  EXPECT_EQ(waits, QList<qint64>({10000, 10000, 10000, 10000, 10000, 10000, 120000, 120000, 120000, 120000, 120000,
                                  120000, 120000, 120000, 10000, 10000}));
  // The seventeenth end: no retry is left, and after its pause the run gives up.
  ASSERT_TRUE(vztest::waitUntil([&] { return finish.isPaused(); }, vztest::kRunBound));
  advance(2000);
  ASSERT_TRUE(vztest::waitUntil([&] { return database_->codes.contains("bckp"); }));
  run_.waitForListWriter();
  EXPECT_FALSE(finish.isRetryPending(1));
  EXPECT_EQ(session().count("Retrying..."), 1);
  EXPECT_TRUE(
      session().contains("Unable to continue  backup operation. Reason: Connection Failed. Unable to connect to "
                         "the server. Try later."));
  EXPECT_EQ(database_->codes, QStringList({"bckp"}));
}

// A link to a folder inside the backup set is not followed: the run backs up what is beside it,
// and its session log names the link as not backed up instead of passing over it without a word.
TEST_F(RunEndingStandinTest, ALinkToAFolderInTheSetIsNamedInTheLogAsNotBackedUp) {
  QTemporaryDir set, elsewhere;
  vztest::writeText(set.path() + "/a.txt", "a");
  vztest::writeText(elsewhere.path() + "/b.txt", "b");
  ASSERT_TRUE(QFile::link(elsewhere.path(), set.path() + "/Linked"));
  ASSERT_NO_FATAL_FAILURE(backUpToTheEnd(set.path(), vztest::kRunBound));

  const QString text = session();
  EXPECT_TRUE(text.contains(run::ChunkListWriter::linkedFolderLine(set.path() + "/Linked"))) << text.toStdString();
  EXPECT_TRUE(text.contains("Number of files backed up: 1  file(s)")) << text.toStdString();
  QStringList stored;
  for (const QJsonValue& entry : service_.dump("jkey").value("entries").toArray())
    stored << entry.toObject().value("path").toString();
  EXPECT_EQ(stored.filter("a.txt").size(), 1) << stored.join(' ').toStdString();
  EXPECT_TRUE(stored.filter("b.txt").isEmpty()) << stored.join(' ').toStdString();
}

// Cancel while a refused run waits to retry ends the run there, as a cancel of a running
// transfer does: no retry starts, the cancel alert, the session line, the hand-off and one record.
TEST_F(RunEndingStandinTest, CancelWhileARetryWaitsEndsTheRun) {
  QTemporaryDir set;
  vztest::writeText(set.path() + "/one.txt", "x");
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"action", "refuse"}}));
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
  run_.prepare(paths_, account_);
  ending_.startRun(start_);
  run::RunFinish& finish = ending_.finish();
  run_.writeBackupsetObjectsToFile({set.path()});
  ASSERT_TRUE(vztest::waitUntil([&] { return finish.isRetryPending(1); }, vztest::kRunBound));
  const qsizetype toolRuns = service_.toolRuns().size();
  // The service takes connections again: only the run's report goes out from now on.
  service_.clearFaults();

  ending_.cancelBackupProcess();
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }, vztest::kRunBound));
  run_.waitForListWriter();
  EXPECT_EQ(alerts_, QStringList({"Backup canceled!: Some files selected for backup may not have been backed up as the "
                                  "operation was manually canceled, while it was underway."}));
  EXPECT_TRUE(session().contains("Backup operation canceled by user")) << session().toStdString();
  EXPECT_EQ(database_->codes, QStringList({"bckp"}));
  EXPECT_FALSE(run_.isBackupRunning());
  // The retry's time comes and goes: nothing starts again.
  platform::Clock::advance(run::RunFinish::retryDelay(1).count());
  QCoreApplication::processEvents();
  EXPECT_FALSE(run_.engines().engine(1).isRunning());
  ASSERT_TRUE(vztest::waitUntil([&] { return service_.events("session-record").size() == 1; }, vztest::kRunBound));
  EXPECT_EQ(service_.events("session-record")[0].toObject().value("status").toString(), "Failure");
  // No engine's tool ran after the cancel (the report's upload may have).
  for (qsizetype i = toolRuns; i < service_.toolRuns().size(); ++i)
    EXPECT_FALSE(
        service_.toolRuns()[i].value("argv").toVariant().toStringList().join(' ').contains(paths_.processFolder))
        << QJsonDocument(service_.toolRuns()[i]).toJson().toStdString();
}

// Backup Now with the application-support folder on a nearly full disk: however far the run
// gets before the disk is full (no chunk written, a chunk written but not handed to the tool,
// everything sent), it ends and tells so: every file is counted as backed up or as not
// transferred, the result alert is shown, the session log gets its end lines and the report goes
// out.
struct SmallDisk {
  const char* name;
  qint64 freeBytes;
  const char* failureLine;  // the session's line of the failure the free bytes lead to, if any
};
// The case's name, so that the test's name and its listing stay the same from one build to the next.
void PrintTo(const SmallDisk& disk, std::ostream* out) { *out << disk.name; }

class RunEndingSmallDiskTest : public RunEndingStandinTest, public ::testing::WithParamInterface<SmallDisk> {};

TEST_P(RunEndingSmallDiskTest, ARunOnANearlyFullDiskEndsAndTellsWhatWasNotSent) {
  vztest::ScopedSmallDisk disk(root_.supportFolder(), 4 << 20);
  if (!disk.available()) GTEST_SKIP() << disk.why().toStdString();
  // What the fixture put in the support folder is under the disk now; the run's marks are
  // written before the disk is filled.
  settings::CancelFile::startRSyncOperation();
  settings::ApplicationStatus::setInteractiveBackupStatus("jkey");
  // Names long enough that a chunk of 950 and its copy for the tool take about 65 KB each. The last
  // file fills engine 1's first chunk: every file is dealt before a full disk can stop the walk.
  QTemporaryDir set;
  const int files = 2 * run::ChunkListWriter::kChunkEntries - 1;
  const QString name = set.path() + "/entry-of-a-backup-list-%1.txt";
  for (int i = 0; i < files; ++i) vztest::writeText(name.arg(i, 4, 10, QChar('0')), "x");
  disk.fill();
  QFile filler(root_.supportFolder() + "/.filler");
  ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - GetParam().freeBytes)));

  ASSERT_NO_FATAL_FAILURE(backUpUntilTheResultIsShown(set.path()));
  EXPECT_FALSE(run_.isBackupRunning());

  const QString text = session();
  EXPECT_FALSE(text.contains("(null)")) << text.toStdString();
  if (*GetParam().failureLine) {
    EXPECT_TRUE(text.contains(GetParam().failureLine)) << text.toStdString();
  }
  const QRegularExpression sent("Number of files backed up: (\\d+)  file\\(s\\)");
  const QRegularExpression notSent("Number of files not transferred: (\\d+)  file\\(s\\)");
  const int backedUp = sent.match(text).captured(1).toInt();
  const int failed = notSent.match(text).captured(1).toInt();
  EXPECT_EQ(backedUp + failed, files) << text.toStdString();
  ASSERT_EQ(alerts_.size(), 1) << alerts_.join('\n').toStdString();
  if (failed > 0) {
    EXPECT_FALSE(text.contains("Successfully completed backup")) << text.toStdString();
    EXPECT_TRUE(alerts_[0].contains(QString("Files not transferred: %1.").arg(failed))) << alerts_[0].toStdString();
  }
  EXPECT_EQ(sessionRecordStatus(), failed > 0 ? "Failure" : "Success");
}

// No chunk can be written; a chunk is written but cannot be copied for the tool; all fits.
INSTANTIATE_TEST_SUITE_P(FreeBytes, RunEndingSmallDiskTest,
                         ::testing::Values(SmallDisk{"NoRoomForTheList", 0,
                                                     "Reason: the file list could not be written"},
                                           SmallDisk{"NoRoomForTheToolsCopy", 100 << 10,
                                                     "Reason: the file list could not be handed to the transfer tool"},
                                           SmallDisk{"RoomForAll", 400 << 10, ""}),
                         [](const ::testing::TestParamInfo<SmallDisk>& info) { return std::string(info.param.name); });

// Backup Now with no room left at all, the report's own folder on a full disk too: the run ends
// as a failure, and its record still reaches the service.
TEST_F(RunEndingStandinTest, ARunWithNoRoomLeftStillSendsItsFailedRecord) {
  vztest::ScopedSmallDisk disk(root_.supportFolder(), 4 << 20);
  if (!disk.available()) GTEST_SKIP() << disk.why().toStdString();
  vztest::ScopedSmallDisk reportDisk(root_.path() + "/root", 1 << 20);
  ASSERT_TRUE(reportDisk.available()) << reportDisk.why().toStdString();
  // What the fixture put in the support folder is under the disk now; the run's marks are
  // written before the disk is filled.
  settings::CancelFile::startRSyncOperation();
  settings::ApplicationStatus::setInteractiveBackupStatus("jkey");
  QTemporaryDir set;
  for (int i = 0; i < 5; ++i) vztest::writeText(set.path() + QString("/f%1.txt").arg(i), "x");
  disk.fill();
  reportDisk.fill();

  ASSERT_NO_FATAL_FAILURE(backUpUntilTheResultIsShown(set.path()));
  EXPECT_TRUE(session().contains("Number of files not transferred: 5  file(s)")) << session().toStdString();
  EXPECT_EQ(sessionRecordStatus(), "Failure");
}

}  // namespace
