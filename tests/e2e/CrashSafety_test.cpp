// The daemon killed outright, as a crash ends it: in the middle of a scheduled run (the tools it
// started end on their own, the restarted daemon recovers the run's records, re-arms the job and
// runs it again), and while it merges a run's records into the account's database (the next
// upkeep pass folds them in). Either way every file ends up in the database exactly once.
#include "EndToEnd.h"

#include "common/database/FMDatabase.h"
#include "common/database/LDBDetails.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/ApplicationFilePath.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

using e2etest::EndToEnd;
using e2etest::kAccount;

using Item = VudizuvScheduleItem;

constexpr int kRows = 100000;
// The upkeep polls every 30 s; a busy machine makes its pass take minutes.
constexpr std::chrono::seconds kUpkeepBound{300};
// A paced run of the job's files lasts about half a minute.
constexpr int kJobFiles = 5000;
constexpr int kJobFileBytes = 400;
constexpr double kJobLinkKBps = 64;
using vztest::kRunBound;
using vztest::kScheduleStart;

class CrashSafety : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    folder_ =
        settings::applicationFilePath(QStringLiteral("LDBFolder"), settings::path_form::kUserStandardized, kAccount);
    master_ = folder_ + u'/' + kAccount + QStringLiteral(".kv");
    // The account was listed today: its upkeep pass merges and lists nothing.
    const QString details = settings::applicationFilePath(QStringLiteral("LDBDetailsFilePath"),
                                                          settings::path_form::kUserStandardized, kAccount);
    ASSERT_TRUE(ldb::setLDBDetail(details, QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss"),
                                  ldb::kLDBDetailLoginDateKey));
  }

  // A master holding nothing yet and one finished per-run file of `rows` new files, written with
  // the programs' own database writers.
  void writeRun(int rows) {
    VPDatabaseWrapper masterWriter;
    QString error;
    ASSERT_TRUE(masterWriter.initializeDatabaseAtPath(folder_, kAccount, true, &error)) << error.toStdString();
    masterWriter.closeDatabase();
    VPDatabaseWrapper run;
    QString perRun;
    ASSERT_TRUE(run.initializeDatabaseAtPathFor1000(folder_, kAccount, false, &error, &perRun)) << error.toStdString();
    ASSERT_TRUE(run.beginTransaction());
    for (int i = 0; i < rows; ++i)
      ASSERT_TRUE(run.insertRecord({QStringLiteral("\\set\\folder%1\\file%2.txt").arg(i / 1000).arg(i),
                                    "2026-12-12 10:00:00 +0000", QString::number(i), "NA", "NA", "0", "NA", "NA"},
                                   false, false, &error))
          << error.toStdString();
    ASSERT_TRUE(run.commitTransaction());
    ASSERT_TRUE(run.unInitializeDatabase());
  }

  QStringList leftOver() const {
    return QDir(folder_).entryList({"*.kvt*", "*.corrupt", "*-journal", "*-wal"}, QDir::Files | QDir::Hidden);
  }

  // The job's files as the store holds them (the service writes each under its own name once it
  // has all of it).
  int storedJobFiles() const {
    int count = 0;
    QDirIterator it(
        world_.standin.service.storeFolder() + QStringLiteral("/accounts/") + kAccount + QStringLiteral("/files"),
        {"job*.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      ++count;
    }
    return count;
  }

  // Checks the master database: sound, and one row for each of `files` files whose paths match
  // the LIKE pattern.
  void expectOneRowPerFile(int files, const QString& pathPattern) {
    FMDatabase database(master_);
    ASSERT_TRUE(database.open());
    EXPECT_EQ(database.stringForQuery("PRAGMA quick_check"), "ok");
    const QString where = QStringLiteral(" FROM FILE_TABLE WHERE FILEPATH LIKE '%1'").arg(pathPattern);
    EXPECT_EQ(database.intForQuery("SELECT count(*)" + where), files);
    EXPECT_EQ(database.intForQuery("SELECT count(DISTINCT FILEPATH)" + where), files);
  }

  QString folder_, master_;
};

TEST_F(CrashSafety, ARunKilledHalfwayIsRecoveredAndRunAgainAfterTheRestart) {
  // The backup set holds the job's files only, and the link paces the run.
  const QString set = world_.standin.root.path() + QStringLiteral("/set");
  ASSERT_TRUE(QDir(set).removeRecursively());
  const QString content(kJobFileBytes, u'c');
  for (int i = 0; i < kJobFiles; ++i)
    vztest::writeText(set + QStringLiteral("/d%1/job%2.txt").arg(i / 250).arg(i), content);
  ASSERT_TRUE(setFullThrottle());
  ASSERT_TRUE(world_.standin.service.setLinkKBps(kJobLinkKBps));
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kScheduleStart)}));

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return storedJobFiles() >= kJobFiles / 2; }, kRunBound)) << storedJobFiles();
  const QList<qint64> tools = vztest::descendantsOf(daemon_.pid());
  ASSERT_FALSE(tools.isEmpty());
  daemon_.kill();
  ASSERT_LT(storedJobFiles(), kJobFiles) << "the run ended before the kill";
  // The tools the daemon started notice its end and end too (a zombie shows no command line).
  EXPECT_TRUE(vztest::waitUntil(
      [&] { return std::ranges::all_of(tools, [](qint64 pid) { return vztest::commandLineOf(pid).isEmpty(); }); },
      vztest::kRunBound));
  ASSERT_EQ(vztest::DaemonInstance::schedules().value(0).status(), Item::InProgress);

  // Started again three minutes on: the run's records are recovered, the job re-armed two minutes
  // after its time (due by then) and run to its end.
  ASSERT_TRUE(daemon_.start(kScheduleStart.addSecs(180)));
  ASSERT_TRUE(daemon_.waitForTrace(QStringLiteral("recovered with"))) << daemon_.trace().toStdString();
  ASSERT_TRUE(waitForLaunch(2)) << daemon_.trace().toStdString();
  ASSERT_TRUE(daemon_.waitForSchedulerState("1"));
  ASSERT_TRUE(daemon_.waitForSchedulerState("0", kRunBound)) << daemon_.trace().toStdString();
  EXPECT_EQ(storedJobFiles(), kJobFiles);
  const QList<Item> items = vztest::DaemonInstance::schedules();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].status(), Item::Scheduled);
  // Tomorrow, at the time it was re-armed for.
  EXPECT_GE(items[0].scheduleTime(), kScheduleStart.addDays(1));
  EXPECT_LE(items[0].scheduleTime(), kScheduleStart.addDays(1).addSecs(120));

  // The upkeep pass after the run merges every per-run file, the recovered one included.
  ASSERT_TRUE(vztest::waitUntil([&] { return leftOver().isEmpty(); }, kUpkeepBound))
      << leftOver().join(' ').toStdString();
  ASSERT_TRUE(daemon_.terminate());
  expectOneRowPerFile(kJobFiles, "%job%");
  // The run after the recovery completed: the next runs record only the files they send.
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("/.records-incomplete")));
}

// The disk of the local backup databases fills up while a scheduled run sends its files: the run
// ends, telling the user its records are kept, the daemon is ended, and once it starts again
// with room the master holds a row for every file the service received.
TEST_F(CrashSafety, AFullDiskDuringARunThenARestartWithRoomLosesNoRecord) {
  // The databases' folder on a small disk of its own, with what the sign-in put there.
  const QString ldb = QFileInfo(folder_).path();
  const QString before = ldb + QStringLiteral(".before");
  ASSERT_TRUE(QDir().mkpath(ldb));
  ASSERT_TRUE(QDir().rename(ldb, before));
  vztest::ScopedSmallDisk disk(ldb, 16 << 20);
  if (!disk.available()) GTEST_SKIP() << disk.why().toStdString();
  QDirIterator kept(before, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (kept.hasNext()) {
    const QString file = kept.next();
    const QString to = ldb + file.mid(before.size());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
    ASSERT_TRUE(QFile::copy(file, to)) << to.toStdString();
  }
  // A master holding nothing yet: no listing fills it in for the run.
  VPDatabaseWrapper masterWriter;
  ASSERT_TRUE(masterWriter.initializeDatabaseAtPath(folder_, kAccount, true));
  masterWriter.closeDatabase();
  const QString set = world_.standin.root.path() + QStringLiteral("/set");
  ASSERT_TRUE(QDir(set).removeRecursively());
  const QString content(kJobFileBytes, u'c');
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i)
    vztest::writeText(set + QStringLiteral("/d%1/job%2.txt").arg(i / 250).arg(i), content);
  ASSERT_TRUE(setFullThrottle());
  ASSERT_TRUE(world_.standin.service.setLinkKBps(kJobLinkKBps));
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(kScheduleStart)}));

  ASSERT_TRUE(daemon_.start(kScheduleStart));
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return storedJobFiles() >= kFiles / 4; }, kRunBound)) << storedJobFiles();
  disk.fill();
  ASSERT_TRUE(daemon_.waitForSchedulerState("0", kRunBound)) << daemon_.trace().toStdString();
  ASSERT_TRUE(daemon_.terminate());
  // The scheduled-backup session log ("ScheduledBackupLog").
  const QString told = vztest::readText(world_.supportFolder() + QStringLiteral("/Logs/ScheduledBackupSession.log"));
  EXPECT_TRUE(told.contains("The local backup database could not record this backup: no space left on the disk. "
                            "The records are kept and written once there is room again."))
      << told.toStdString();
  // What the run left on the full disk: its files with their journals, not yet merged.
  EXPECT_FALSE(leftOver().isEmpty());
  const int received = storedJobFiles();
  EXPECT_GT(received, kFiles / 4);

  disk.free();
  ASSERT_TRUE(daemon_.start(kScheduleStart.addSecs(60)));
  ASSERT_TRUE(vztest::waitUntil([&] { return leftOver().isEmpty(); }, kUpkeepBound))
      << leftOver().join(' ').toStdString() << daemon_.trace().toStdString();
  ASSERT_TRUE(daemon_.terminate());
  expectOneRowPerFile(received, "%job%");
}

TEST_F(CrashSafety, AMergeKilledMidwayIsCompletedOnceAfterTheRestart) {
  writeRun(kRows);
  ASSERT_EQ(QDir(folder_).entryList({"*.kvt"}, QDir::Files).size(), 1);

  ASSERT_TRUE(daemon_.start());
  // The merge holds the master's rollback journal while its transaction is open: killed then.
  ASSERT_TRUE(vztest::waitUntil([&] { return QFileInfo::exists(master_ + "-journal"); }, kUpkeepBound))
      << daemon_.trace().toStdString();
  daemon_.kill();
  ASSERT_EQ(QDir(folder_).entryList({"*.kvt"}, QDir::Files).size(), 1) << "the merge ended before the kill";

  ASSERT_TRUE(daemon_.start());
  ASSERT_TRUE(vztest::waitUntil([&] { return leftOver().isEmpty(); }, kUpkeepBound))
      << leftOver().join(' ').toStdString();
  ASSERT_TRUE(daemon_.terminate());

  expectOneRowPerFile(kRows, "%file%");
  FMDatabase database(master_);
  ASSERT_TRUE(database.open());
  EXPECT_EQ(database.intForQuery("SELECT count(*) FROM FILE_TABLE"), kRows);
  // Every row as the run wrote it: the sizes 0 .. 99,999.
  EXPECT_EQ(database.stringForQuery("SELECT sum(FILE_SIZE) FROM FILE_TABLE"), "4999950000");
}

}  // namespace
