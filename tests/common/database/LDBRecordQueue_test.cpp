#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include "LocalDatabaseTestSupport.h"
#include "TestSupport.h"
#include "common/database/LDBRecordQueue.h"

namespace {

using ldb::LDBRecordQueue;
using Engine = LDBRecordQueue::Engine;

QVariantMap fileRecord(const QString& path, const QVariant& size) {
  QVariantMap r{{ldb::kLDBRecordFilePath, path}};
  if (size.isValid()) r.insert(ldb::kLDBRecordFileSize, size);
  return r;
}

// "OPERATION key size folder" per row of a per-run file, in key order.
QStringList runRows(const QString& file) {
  FMDatabase db(file);
  QStringList rows;
  if (!db.open()) return rows;
  auto rs = db.executeQuery(
      QStringLiteral("select OPERATION_TYPE, FILEPATH, FILE_SIZE, FILE_OR_FOLDER from FILE_TABLE_TEMP order by 2"));
  while (rs && rs->next())
    rows << QStringLiteral("%1 %2 %3 %4")
                .arg(rs->stringForColumnIndex(0), rs->stringForColumnIndex(1), rs->stringForColumnIndex(2),
                     rs->stringForColumnIndex(3));
  return rows;
}

int rowCount(const QString& file) {
  FMDatabase db(file);
  return db.open() ? db.intForQuery(QStringLiteral("select count(*) from FILE_TABLE_TEMP")) : -1;
}

class RecordQueueTest : public ::testing::Test {
 protected:
  RecordQueueTest()
      : queue_(
            [this] {
              LDBRecordQueue::Location location;
              location.databaseFolder = folder();
              location.account = QStringLiteral("ann");
              location.keyRules = rules_;
              return location;
            },
            [this](const QString& line) { traced_ << line; }) {}
  QString folder() const { return dir_.filePath(QStringLiteral("LDB")); }
  QStringList finished() const { return ldbtest::filesIn(folder(), QStringLiteral("*.kvt")); }

  vztest::ScopedStateRoot root_;
  QTemporaryDir dir_;
  ldb::KeyRules rules_;
  QStringList traced_;
  LDBRecordQueue queue_;
};

TEST_F(RecordQueueTest, TheThousandthRecordOfAnEngineCommitsThemAll) {
  for (int i = 0; i < 999; ++i) queue_.insertRecord(fileRecord(QStringLiteral("/f%1").arg(i), i), Engine::One, false);
  const QString file = queue_.perRunFilePath(Engine::One);
  ASSERT_TRUE(file.endsWith(".kvt.progress"));
  ASSERT_TRUE(queue_.perRunFilePath(Engine::Two).endsWith(".kvt.progress"));
  EXPECT_EQ(queue_.pendingCount(Engine::One), 999);
  EXPECT_EQ(rowCount(file), 0);

  queue_.insertRecord(fileRecord(QStringLiteral("/f999"), 999), Engine::One, false);
  EXPECT_EQ(queue_.pendingCount(Engine::One), 0);
  EXPECT_EQ(rowCount(file), 1000);
  FMDatabase db(file);
  ASSERT_TRUE(db.open());
  EXPECT_EQ(db.intForQuery(QStringLiteral("select count(*) from FILE_TABLE_TEMP where OPERATION_TYPE='INSERT'")), 1000);
  // Between commits the file is closed and still being written.
  EXPECT_TRUE(finished().isEmpty());
  EXPECT_TRUE(traced_.isEmpty()) << traced_.join('\n').toStdString();
}

TEST_F(RecordQueueTest, AFlushWritesBothEnginesAndHandsTheirFilesToTheMerge) {
  QTemporaryDir local;
  const QString file = local.filePath("it's.txt");
  vztest::writeText(file, "12345");
  rules_.multipleMacFolder = QStringLiteral("Mac1");
  queue_.insertRecord(fileRecord(file, 5), Engine::One, false);
  queue_.insertRecord(fileRecord(local.path(), 4096), Engine::Two, false);
  queue_.insertRecord(fileRecord(QStringLiteral("/no size"), QVariant()), Engine::Two, false);
  queue_.insertRecord(fileRecord(QStringLiteral("/gone/file"), 7), Engine::One, false);
  const QString one = queue_.perRunFilePath(Engine::One), two = queue_.perRunFilePath(Engine::Two);
  queue_.insertRecord({}, Engine::One, true);

  EXPECT_FALSE(queue_.hasDatabase(Engine::One));
  EXPECT_FALSE(queue_.hasDatabase(Engine::Two));
  ASSERT_EQ(finished().size(), 2);
  const QString keyOfFile = QString("\\\\Mac1" + file).replace('/', '\\').replace("'", "''");
  const QString keyOfFolder = QString("\\\\Mac1" + local.path()).replace('/', '\\');
  QStringList expected{"INSERT \\\\Mac1\\gone\\file 7 0", "INSERT " + keyOfFile + " 5 0"};
  expected.sort();
  EXPECT_EQ(runRows(one.chopped(9)), expected);
  // The record without a size is skipped; a folder is flagged.
  EXPECT_EQ(runRows(two.chopped(9)), QStringList{"INSERT " + keyOfFolder + " 4096 1"});

  FMDatabase db(one.chopped(9));
  ASSERT_TRUE(db.open());
  const QString lmd = db.stringForQuery(QStringLiteral("select FILE_LMD from FILE_TABLE_TEMP where FILE_SIZE=5"));
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000$)").match(lmd).hasMatch())
      << lmd.toStdString();
}

TEST_F(RecordQueueTest, RemovalsBecomeDeleteRowsOfOneFileHandedToTheMerge) {
  rules_.subaccountPath = QStringLiteral("/team1/");
  queue_.deleteRecord(QStringLiteral("/Docs/"), false);
  queue_.deleteRecord(QStringLiteral("/a.txt"), false);
  EXPECT_EQ(queue_.pendingRemovals(), 2);
  EXPECT_TRUE(finished().isEmpty());
  queue_.deleteRecord(QString(), true);
  ASSERT_EQ(finished().size(), 1);
  EXPECT_EQ(runRows(folder() + '/' + finished().first()),
            (QStringList{"DELETE \\\\team1\\Docs\\ 0 0", "DELETE \\\\team1\\a.txt 0 0"}));
}

// Runs the full-disk tool in a mount namespace of its own; its JSON lines, or none when it was
// skipped (`skip` says why).
QList<QJsonObject> runFullDiskTool(const QStringList& arguments, QString* skip) {
  QTemporaryDir mountPoint;
  QProcess tool;
  tool.start(QStringLiteral("unshare"), QStringList{"--mount", "--propagation", "private",
                                                    QStringLiteral(VZ_BIN_DIR "/FullDiskTool"), mountPoint.path()} +
                                            arguments);
  EXPECT_TRUE(tool.waitForFinished(vztest::kRunBoundMs));
  if (tool.exitCode() == 3) {
    *skip = "no mount namespace here: " + QString::fromLocal8Bit(tool.readAllStandardError());
    return {};
  }
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  QList<QJsonObject> lines;
  for (const QByteArray& line : tool.readAllStandardOutput().trimmed().split('\n'))
    lines << QJsonDocument::fromJson(line).object();
  return lines;
}

// A disk that is full from the start, and one that fills up during the run: the queue makes no
// file after a write failed, leaves neither empty nor failed files, says "no space left", and
// every record reaches a finished per-run file once there is room again (a file left unfinished
// with its journal is finished as the daemon's upkeep finishes it).
TEST(LDBRecordQueueFullDisk, NoFilesPileUpAndEveryRecordIsWrittenOnceThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  constexpr int kRecords = 3000;
  for (const qint64 freeBytes : {qint64(0), qint64(300000)}) {
    SCOPED_TRACE(freeBytes);
    QString skip;
    const QList<QJsonObject> lines = runFullDiskTool({QString::number(freeBytes), QString::number(kRecords)}, &skip);
    if (!skip.isEmpty()) GTEST_SKIP() << skip.toStdString();
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject& run = lines[0];
    const QJsonObject& after = lines[1];

    // During the run: at most the run's own two files and their journals.
    EXPECT_LE(run.value("whileFull").toArray().size(), 4) << QJsonDocument(run).toJson().left(400).toStdString();
    for (const QJsonValue& name : run.value("afterRun").toArray())
      EXPECT_TRUE(name.toString().endsWith(".kvt") || name.toString().endsWith(".kvt.progress") ||
                  name.toString().endsWith(".kvt.progress.journal"))
          << name.toString().toStdString();
    EXPECT_EQ(run.value("failure").toString(), "no space left on the disk");
    // With room again every record is in a finished per-run file, and nothing else is left.
    EXPECT_EQ(after.value("rows").toInt(), kRecords + 1);
    EXPECT_TRUE(after.value("others").toArray().isEmpty()) << QJsonDocument(after).toJson().toStdString();
    EXPECT_EQ(after.value("failure").toString(), "");
  }
}

// A run killed while the disk is full, after a commit failed: its records are not only in its
// memory. The per-run file keeps its journal, which holds every record, and once there is room
// the file is finished with all of them.
TEST(LDBRecordQueueFullDisk, ARunKilledWhileTheDiskIsFullLosesNoRecord) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  constexpr int kRecords = 1500;  // past the first commit, which the full disk refuses
  QString skip;
  const QList<QJsonObject> lines = runFullDiskTool({"300000", QString::number(kRecords), "killed"}, &skip);
  if (!skip.isEmpty()) GTEST_SKIP() << skip.toStdString();
  ASSERT_EQ(lines.size(), 1);
  const QJsonObject& result = lines[0];
  EXPECT_TRUE(result.value("killed").toBool());
  EXPECT_EQ(result.value("rows").toInt(), kRecords) << QJsonDocument(result).toJson().toStdString();
  EXPECT_TRUE(result.value("others").toArray().isEmpty()) << QJsonDocument(result).toJson().toStdString();
}

}  // namespace
