// The daemon killed outright while it merges a run's records into the account's database: the
// restarted daemon's next upkeep pass folds the records in, each exactly once.
#include "EndToEnd.h"

#include "common/database/FMDatabase.h"
#include "common/database/LDBDetails.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/ApplicationFilePath.h"

#include <QDir>
#include <QFileInfo>

namespace {

using e2etest::EndToEnd;
using e2etest::kAccount;

constexpr int kRows = 100000;
// The upkeep polls every 30 s.
constexpr std::chrono::seconds kUpkeepBound{150};

class CrashSafety : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    folder = settings::applicationFilePath(QStringLiteral("LDBFolder"), settings::PathForm::UserStandardized, kAccount);
    master = folder + u'/' + kAccount + QStringLiteral(".kv");
    // The account was listed today: its upkeep pass merges and lists nothing.
    const QString details =
        settings::applicationFilePath(QStringLiteral("LDBDetailsFilePath"), settings::PathForm::UserStandardized, kAccount);
    ASSERT_TRUE(ldb::setLDBDetail(details, QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss"),
                                  ldb::kLDBDetailLoginDateKey));
  }

  // A master holding nothing yet and one finished per-run file of `rows` new files, written with
  // the programs' own database writers.
  void writeRun(int rows) {
    VPDatabaseWrapper masterWriter;
    QString error;
    ASSERT_TRUE(masterWriter.initializeDatabaseAtPath(folder, kAccount, true, &error)) << error.toStdString();
    masterWriter.closeDatabase();
    VPDatabaseWrapper run;
    QString perRun;
    ASSERT_TRUE(run.initializeDatabaseAtPathFor1000(folder, kAccount, false, &error, &perRun)) << error.toStdString();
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
    return QDir(folder).entryList({"*.kvt*", "*-journal", "*-wal"}, QDir::Files | QDir::Hidden);
  }

  QString folder, master;
};

TEST_F(CrashSafety, AMergeKilledMidwayIsCompletedOnceAfterTheRestart) {
  writeRun(kRows);
  ASSERT_EQ(QDir(folder).entryList({"*.kvt"}, QDir::Files).size(), 1);

  ASSERT_TRUE(daemon.start());
  // The merge holds the master's rollback journal while its transaction is open: killed then.
  ASSERT_TRUE(vztest::waitUntil([&] { return QFileInfo::exists(master + "-journal"); }, kUpkeepBound))
      << daemon.trace().toStdString();
  daemon.kill();
  ASSERT_EQ(QDir(folder).entryList({"*.kvt"}, QDir::Files).size(), 1) << "the merge ended before the kill";

  ASSERT_TRUE(daemon.start());
  ASSERT_TRUE(vztest::waitUntil([&] { return leftOver().isEmpty(); }, kUpkeepBound)) << leftOver().join(' ').toStdString();
  ASSERT_TRUE(daemon.terminate());

  FMDatabase database(master);
  ASSERT_TRUE(database.open());
  EXPECT_EQ(database.stringForQuery("PRAGMA quick_check"), "ok");
  EXPECT_EQ(database.intForQuery("SELECT count(*) FROM FILE_TABLE"), kRows);
  EXPECT_EQ(database.intForQuery("SELECT count(DISTINCT FILEPATH) FROM FILE_TABLE"), kRows);
  // Every row as the run wrote it: the sizes 0 .. 99,999.
  EXPECT_EQ(database.stringForQuery("SELECT sum(FILE_SIZE) FROM FILE_TABLE"), "4999950000");
}

}  // namespace
