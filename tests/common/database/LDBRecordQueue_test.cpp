#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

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
    rows << QStringLiteral("%1 %2 %3 %4").arg(rs->stringForColumnIndex(0), rs->stringForColumnIndex(1),
                                              rs->stringForColumnIndex(2), rs->stringForColumnIndex(3));
  return rows;
}

int rowCount(const QString& file) {
  FMDatabase db(file);
  return db.open() ? db.intForQuery(QStringLiteral("select count(*) from FILE_TABLE_TEMP")) : -1;
}

class RecordQueueTest : public ::testing::Test {
 protected:
  RecordQueueTest()
      : queue_([this] {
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
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000$)").match(lmd).hasMatch()) << lmd.toStdString();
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

}  // namespace
