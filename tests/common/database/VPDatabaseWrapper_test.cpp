/*
 * Exercises the local backup database through real SQLite files in a temporary folder. Two kinds
 * of file take part: the master, with eight-value rows in FILE_TABLE, and per-run files, with
 * nine-value rows in FILE_TABLE_TEMP that carry an operation. The tests follow a per-run file from
 * its ".progress" name through a batch to its finished or failed name, and run searches, folder
 * sums and key scrambling on a master. Master rows are often read back through a separate
 * connection, so that the check covers what reached the file.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include "LocalDatabaseTestSupport.h"
#include "TestSupport.h"
#include "platform/Clock.h"

using ldbtest::filesIn;
using ldbtest::masterRows;
using ldbtest::record;

namespace {

// Google Test builds a fresh fixture for each test, so no test sees a master left by another.
class VPDatabaseWrapperTest : public ::testing::Test {
 protected:
  // The trailing slash matters: master() appends the file name directly, giving
  // ".../db/alice/alice.kv".
  void SetUp() override { folder_ = dir_.filePath(QStringLiteral("db/alice/")); }
  QString master() const { return folder_ + QStringLiteral("alice.kv"); }

  // A master holding the given records.
  void makeMaster(const QList<QVariantList>& records) {
    // This wrapper lives only inside the helper, so tests reach the master through a wrapper or
    // connection of their own. A failed ASSERT here leaves just the helper; the calling test runs
    // on.
    VPDatabaseWrapper w;
    ASSERT_TRUE(w.initializeDatabaseAtPath(folder_, QStringLiteral("alice"), true));
    // The false stores the key as given instead of scrambled, and the final true picks the master
    // table over the per-run one.
    for (const QVariantList& r : records) ASSERT_TRUE(w.insertRecord(r, false, true));
  }

  vztest::ScopedStateRoot root_;
  QTemporaryDir dir_;
  QString folder_;
};

// Creating a master that already exists must fail with a reason and leave its rows alone; the
// comparison at the end would expose a file that had been emptied or recreated.
TEST_F(VPDatabaseWrapperTest, MasterIsCreatedOnceOwnerOnly) {
  makeMaster({record(QStringLiteral("\\a"), 1)});
  EXPECT_EQ(vztest::modeOf(folder_), 0700);
  EXPECT_EQ(vztest::modeOf(master()), 0600);

  VPDatabaseWrapper again;
  QString error;
  EXPECT_FALSE(again.initializeDatabaseAtPath(folder_, QStringLiteral("alice"), true, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("already exists"))) << qPrintable(error);
  EXPECT_EQ(masterRows(master()), QStringList{QStringLiteral("\\a=1")});
}

TEST_F(VPDatabaseWrapperTest, PerRunFilesAreUniqueAndFinishUnderTheirOwnName) {
  const QDateTime at(QDate(2026, 12, 12), QTime(10, 20, 16), QTimeZone(3600));
  // With the clock held still both wrappers see the same time, which forces the name collision
  // this test needs.
  platform::Clock::setFixed(at);
  // File names carry local time, so the instant given at UTC+1 is converted first and the expected
  // text holds in whatever zone the test runs.
  const QString stamp = at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));

  VPDatabaseWrapper a, b;
  QString pathA, pathB;
  ASSERT_TRUE(a.initializeDatabaseAtPathFor1000(folder_, QStringLiteral("alice"), false, nullptr, &pathA));
  ASSERT_TRUE(b.initializeDatabaseAtPathFor1000(folder_, QStringLiteral("alice"), false, nullptr, &pathB));
  EXPECT_NE(pathA, pathB);
  // The optional " 1" admits the second of two files with the same stamp.
  const QRegularExpression name(
      QStringLiteral("^%1[+-]\\d{4}( 1)?\\.kvt\\.progress$").arg(QRegularExpression::escape(stamp)));
  EXPECT_TRUE(name.match(QFileInfo(pathA).fileName()).hasMatch()) << qPrintable(pathA);
  EXPECT_TRUE(name.match(QFileInfo(pathB).fileName()).hasMatch()) << qPrintable(pathB);
  EXPECT_EQ(vztest::modeOf(pathA), 0600);

  // A writer's batch: open, one transaction, close.
  a.closeDatabase();
  // With an empty name the wrapper goes back to its own per-run file, which the queries on
  // FILE_TABLE_TEMP below rely on.
  ASSERT_TRUE(a.openDatabaseAtPath(folder_, QString()));
  ASSERT_TRUE(a.beginTransaction());
  QString error;
  // Five billion does not fit in 32 bits, so a size narrowed to int on the way would come back
  // changed.
  ASSERT_TRUE(a.insertRecord(record(QStringLiteral("\\big"), 5'000'000'000LL), false, false, &error));
  ASSERT_TRUE(a.deleteRecord(QStringLiteral("\\Old\\"), false, false, &error));
  // The UNIQUE constraint refuses the duplicate key, yet the transaction survives: the commit
  // below succeeds and keeps the two earlier rows.
  EXPECT_FALSE(a.insertRecord(record(QStringLiteral("\\big"), 1), false, false, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("UNIQUE"))) << qPrintable(error);
  ASSERT_TRUE(a.commitTransaction());
  EXPECT_EQ(a.performQuery(QStringLiteral("select 1"))->numberOfColumns(), 1);
  EXPECT_EQ(a.intForQuery(QStringLiteral("select count(*) from FILE_TABLE_TEMP where OPERATION_TYPE = ?"),
                          {QStringLiteral("INSERT")}),
            1);
  auto rs = a.performQuery(QStringLiteral("select typeof(FILE_SIZE), FILE_SIZE, OPERATION_TYPE from "
                                          "FILE_TABLE_TEMP order by FILEPATH"));
  ASSERT_TRUE(rs && rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(2), QStringLiteral("DELETE"));
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumnIndex(0), QStringLiteral("integer"));
  EXPECT_EQ(rs->int64ForColumnIndex(1), 5'000'000'000LL);
  // SQLite's plain close refuses while a statement is outstanding, so the result set is released
  // before the run is finished.
  rs.reset();
  EXPECT_EQ(a.intForQuery(QStringLiteral("select count(*) from FILE_TABLE_TEMP where FILEPATH = ?"),
                          {QStringLiteral("\\Old\\")}),
            1);

  // A finished file of b's name appears meanwhile (another program); b must not replace it.
  const QString bFinished = pathB.chopped(QStringLiteral(".progress").size());
  vztest::writeText(bFinished, QStringLiteral("someone else's"));

  // Finishing takes ".progress" off the name. b finds that name taken and has to settle on
  // another, hence three .kvt files: a's, b's and the foreign one.
  a.unInitializeDatabase();
  b.unInitializeDatabase();
  EXPECT_TRUE(a.tempFilePath().isEmpty());
  EXPECT_TRUE(filesIn(folder_, QStringLiteral("*.progress")).isEmpty());
  EXPECT_EQ(filesIn(folder_, QStringLiteral("*.kvt")).size(), 3);
  EXPECT_TRUE(QFile::exists(pathA.chopped(QStringLiteral(".progress").size())));
  EXPECT_EQ(vztest::readText(bFinished), QStringLiteral("someone else's"));
}

// One write that fails for lack of space condemns the whole run: its batch is lost, further writes
// are refused, and the file ends as ".failed", so a partial run cannot pass for a complete one.
TEST_F(VPDatabaseWrapperTest, AFailedWriteFailsTheRunAndItsFileIsNeverMerged) {
  makeMaster({});
  VPDatabaseWrapper w;
  QString path, error;
  ASSERT_TRUE(w.initializeDatabaseAtPathFor1000(folder_, QStringLiteral("alice"), false, nullptr, &path));
  // A file that may not grow past a few pages fails its writes the way a full disk does.
  const int pages = w.intForQuery(QStringLiteral("PRAGMA page_count"));
  ASSERT_GT(w.intForQuery(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 4)), 0);
  ASSERT_TRUE(w.beginTransaction());
  int stored = 0;
  // At 2000 characters a row, a few rows use up the spare pages. The bound of 1000 only ends the
  // loop should the limit have no effect.
  const QString longDate(2000, QLatin1Char('d'));
  while (stored < 1000 &&
         w.insertRecord(record(QStringLiteral("\\f%1").arg(stored), 1, longDate), false, false, &error))
    ++stored;
  ASSERT_LT(stored, 1000);
  EXPECT_TRUE(error.contains(QStringLiteral("full"))) << qPrintable(error);
  EXPECT_TRUE(w.runFailed());

  // Nothing later is stored on its own, and the caller hears of it at every step.
  ASSERT_TRUE(w.dataBaseHandle()->executeUpdate(QStringLiteral("PRAGMA max_page_count = 100000")));
  // The page limit is lifted by now, so this refusal comes from the wrapper remembering the
  // failure and not from SQLite.
  EXPECT_FALSE(w.insertRecord(record(QStringLiteral("\\later"), 1), false, false, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("failed earlier"))) << qPrintable(error);
  EXPECT_FALSE(w.commitTransaction());
  EXPECT_FALSE(w.beginTransaction());
  // The rows the loop did store are gone too, since they belonged to the same transaction.
  EXPECT_EQ(w.intForQuery(QStringLiteral("select count(*) from FILE_TABLE_TEMP")), 0);

  EXPECT_FALSE(w.unInitializeDatabase());
  EXPECT_TRUE(filesIn(folder_, QStringLiteral("*.kvt")).isEmpty());
  EXPECT_TRUE(filesIn(folder_, QStringLiteral("*.progress")).isEmpty());
  // "x.kvt.progress" has become "x.kvt.failed", a name the "*.kvt" pattern does not match.
  EXPECT_TRUE(QFile::exists(path.chopped(QStringLiteral(".progress").size()) + QStringLiteral(".failed")));
  EXPECT_FALSE(w.cleanupDatabaseAtPath(folder_, QStringLiteral("alice")));
  EXPECT_TRUE(masterRows(master()).isEmpty());

  // The next run of the same wrapper starts sound.
  ASSERT_TRUE(w.initializeDatabaseAtPath(folder_, QStringLiteral("alice"), false));
  // The failure belongs to the run and not to the wrapper object: initializing again clears it.
  EXPECT_FALSE(w.runFailed());
  EXPECT_TRUE(w.insertRecord(record(QStringLiteral("\\next"), 2), false, false));
  EXPECT_TRUE(w.unInitializeDatabase());
}

TEST_F(VPDatabaseWrapperTest, RecordsOfTheWrongShapeAreRefused) {
  makeMaster({});
  VPDatabaseWrapper w;
  ASSERT_TRUE(w.openDatabaseAtPath(folder_, QStringLiteral("alice.kv")));
  // This marker shows that a wrong number of values yields false without a message, so a caller
  // cannot count on error text in that case.
  QString error = QStringLiteral("untouched");
  QVariantList nine = record(QStringLiteral("\\a"), 1);
  nine << QStringLiteral("extra");
  EXPECT_FALSE(w.insertValues(nine, QStringLiteral("FILE_TABLE"), &error));
  // Eight values suit the master but not the per-run table, which also wants the operation.
  EXPECT_FALSE(w.insertValues(record(QStringLiteral("\\a"), 1), QStringLiteral("FILE_TABLE_TEMP"), &error));
  EXPECT_EQ(error, QStringLiteral("untouched"));
  EXPECT_FALSE(w.deleteRecord(QStringLiteral("\\a"), false, true, &error));  // master takes no DELETE rows
  EXPECT_EQ(w.intForQuery(QStringLiteral("select count(*) from FILE_TABLE")), 0);

  // Without an open file the calls answer false, and the search does so even with null output
  // pointers.
  VPDatabaseWrapper closed;
  EXPECT_FALSE(closed.insertRecord(record(QStringLiteral("\\a"), 1), false, true));
  EXPECT_FALSE(closed.isGoodConnection());
  EXPECT_FALSE(closed.findFirst(QStringLiteral("*"), nullptr, nullptr, nullptr, nullptr, false));
}

TEST_F(VPDatabaseWrapperTest, SearchTakesOnlyStarAsWildcard) {
  makeMaster({record(QStringLiteral("\\Docs\\O'Brien.txt"), 12, QStringLiteral("d1")),
              record(QStringLiteral("\\Docs\\a_b"), 1), record(QStringLiteral("\\Docs\\axb"), 2),
              record(QStringLiteral("\\Docs\\A_B2"), 3, QStringLiteral("d2"), true)});
  VPDatabaseWrapper w;
  ASSERT_TRUE(w.openDatabaseAtPath(folder_, QStringLiteral("alice.kv")));

  QString path, lmd, size, error;
  // Starts as true so that the false expected below proves the search wrote it.
  bool folder = true;
  ASSERT_TRUE(w.findFirst(QStringLiteral("*O'Brien*"), &path, &lmd, &size, &folder, false, &error));
  EXPECT_EQ(path, QStringLiteral("\\Docs\\O'Brien.txt"));
  EXPECT_EQ(lmd, QStringLiteral("d1"));
  EXPECT_EQ(size, QStringLiteral("12"));
  EXPECT_FALSE(folder);
  // Running out of matches is reported the same way as finding none: false with "No Records".
  EXPECT_FALSE(w.findNext(QStringLiteral("*O'Brien*"), &path, &lmd, &size, &folder, false, &error));
  EXPECT_EQ(error, QStringLiteral("No Records"));

  QStringList found;
  // findNext continues the search that findFirst began, here without being given the pattern
  // again. "_" stands for itself, so \Docs\axb is not found, while letter case is ignored, so
  // \Docs\A_B2 is.
  for (bool more = w.findFirst(QStringLiteral("*a_b*"), &path, nullptr, nullptr, &folder, false); more;
       more = w.findNext(QString(), &path, nullptr, nullptr, &folder, false))
    found << path;
  EXPECT_EQ(found, (QStringList{QStringLiteral("\\Docs\\A_B2"), QStringLiteral("\\Docs\\a_b")}));

  // Cleared because the text left by the earlier findNext would satisfy the check by itself.
  error.clear();
  EXPECT_FALSE(w.findFirst(QStringLiteral("*zzz*"), &path, nullptr, nullptr, nullptr, false, &error));
  EXPECT_EQ(error, QStringLiteral("No Records"));
}

TEST_F(VPDatabaseWrapperTest, FolderSizeCountsExactlyTheRowsBelowTheFolder) {
  // The sizes are chosen so that a wrong sum names its culprit: 30 is 10 + 20, while 1000 more
  // means the folder's own row, 40 a bare prefix match, 80 ignored case and 160 a "_" taken as
  // wildcard.
  makeMaster({record(QStringLiteral("\\A"), 1000, QStringLiteral("d"), true), record(QStringLiteral("\\A\\x"), 10),
              record(QStringLiteral("\\A\\y\\z"), 20), record(QStringLiteral("\\AB\\w"), 40),
              record(QStringLiteral("\\a\\v"), 80), record(QStringLiteral("\\A_\\u"), 160),
              record(QStringLiteral("\\B\\t"), 5'000'000'000LL)});
  VPDatabaseWrapper w;
  qint64 count = -1;
  QString error;
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\A"), &count, QStringLiteral("alice"), false, &error), 30.0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\A\\"), &count, QStringLiteral("alice"), false), 30.0);
  // An empty folder path sums the whole table, folder row included: 1310 from the six small rows
  // plus 5,000,000,000, over 7 rows.
  EXPECT_EQ(w.getFolderSize(folder_, QString(), &count, QStringLiteral("alice"), false), 5'000'001'310.0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\Q"), &count, QStringLiteral("alice"), false), 0.0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(w.usedQuotaForUser(QStringLiteral("alice"), folder_, QStringLiteral("alice"), QStringLiteral("/"), false),
            5'000'001'310.0);

  // No master: 0 and the reason, and no file is made by asking.
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\A"), &count, QStringLiteral("bob"), false, &error), 0.0);
  // The message is what tells a missing master from a folder that is merely empty, since both give
  // 0.
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_EQ(w.usedQuotaForUser(QString(), folder_, QStringLiteral("bob"), QString(), false, &error), 0.0);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(folder_ + QStringLiteral("bob.kv")));
}

TEST_F(VPDatabaseWrapperTest, ReadsOfALockedMasterReportTheLockInsteadOfAnEmptyResult) {
  makeMaster({record(QStringLiteral("\\A\\x"), 10)});
  VPDatabaseWrapper searcher;
  ASSERT_TRUE(searcher.openDatabaseAtPath(folder_, QStringLiteral("alice.kv")));
  ASSERT_TRUE(searcher.isGoodConnection());  // the schema is read: the search itself meets the lock

  // Another program merges into the master and holds it for longer than the busy rule waits.
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
  FMDatabase merging(master());
  ASSERT_TRUE(merging.open());
  // This transaction shuts out readers as well as writers until the commit, which is what the
  // three reads below run into.
  ASSERT_TRUE(merging.beginTransaction());

  VPDatabaseWrapper w;
  qint64 count = -1;
  QString error;
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\A"), &count, QStringLiteral("alice"), false, &error), 0.0);
  EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << qPrintable(error);
  error.clear();
  EXPECT_EQ(w.usedQuotaForUser(QString(), folder_, QStringLiteral("alice"), QString(), false, &error), 0.0);
  EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << qPrintable(error);
  error.clear();
  // A locked search also returns false, so the message has to differ from "No Records" or a caller
  // would take the master for empty.
  EXPECT_FALSE(searcher.findFirst(QStringLiteral("*"), nullptr, nullptr, nullptr, nullptr, false, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << qPrintable(error);

  ASSERT_TRUE(merging.commit());
  QString path;
  // The searcher that was refused works again without being reopened.
  EXPECT_TRUE(searcher.findFirst(QStringLiteral("*"), &path, nullptr, nullptr, nullptr, false, &error));
  EXPECT_EQ(path, QStringLiteral("\\A\\x"));
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\A"), &count, QStringLiteral("alice"), false, &error), 10.0);
  EXPECT_EQ(count, 1);
}

TEST_F(VPDatabaseWrapperTest, SumsOverADamagedMasterReportTheDamageInsteadOfZero) {
  QList<QVariantList> records;
  // The number is padded to four digits, so 7 gives "file 0007"; 400 long keys spread the table
  // over many pages.
  for (int i = 0; i < 400; ++i)
    records << record(
        QStringLiteral("\\A\\file %1 with a name long enough to fill pages").arg(i, 4, 10, QLatin1Char('0')), 1);
  makeMaster(records);
  // The schema page stays readable; the table's pages are overwritten.
  QFile file(master());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // Guards the setup: a smaller file might leave too little beyond the second page to damage.
  ASSERT_GT(file.size(), 8 * 4096);
  file.seek(2 * 4096);
  // Fills from offset 8192 to the old end, so the file keeps its length and only its content is
  // broken.
  file.write(QByteArray(int(file.size()) - 2 * 4096, '\xff'));
  file.close();

  VPDatabaseWrapper w;
  qint64 count = -1;
  QString error;
  EXPECT_EQ(w.getFolderSize(folder_, QStringLiteral("\\A"), &count, QStringLiteral("alice"), false, &error), 0.0);
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_EQ(w.usedQuotaForUser(QString(), folder_, QStringLiteral("alice"), QString(), false, &error), 0.0);
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(VPDatabaseWrapperTest, KeyScramblingKeepsSeparatorsAndApostrophes) {
  const QString clear = QStringLiteral("\\a/b'c");
  const QString scrambled = VPDatabaseWrapper::encryptPath(clear);
  ASSERT_EQ(scrambled.size(), clear.size());
  // Each other character moves up by 63, so 'a' (97) becomes 160, while the backslash, slash and
  // apostrophe stay in place.
  EXPECT_EQ(scrambled, QString(QChar(u'\\')) + QChar(u'a' + 63) + QChar(u'/') + QChar(u'b' + 63) + QChar(u'\'') +
                           QChar(u'c' + 63));
  // The shift wraps at 16 bits: 0xFFE0 + 0x3F is 0x1001F, which leaves 0x001F.
  EXPECT_EQ(VPDatabaseWrapper::encryptPath(QString(QChar(0xFFE0))), QString(QChar(0x001F)));
  EXPECT_EQ(VPDatabaseWrapper::decryptPath(scrambled), clear);

  makeMaster({});
  VPDatabaseWrapper w;
  ASSERT_TRUE(w.openDatabaseAtPath(folder_, QStringLiteral("alice.kv")));
  // The first true asks for scrambling; masterRows then reads the key as stored, without decoding
  // it.
  ASSERT_TRUE(w.insertRecord(record(clear, 1), true, true));
  EXPECT_EQ(masterRows(master()), QStringList{scrambled + QStringLiteral("=1")});
}

TEST_F(VPDatabaseWrapperTest, TheSqliteProgramReadsTheMaster) {
  const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
  if (sqlite3.isEmpty()) GTEST_SKIP() << "the sqlite3 program is not installed";
  makeMaster({record(QStringLiteral("\\Docs\\O'Brien.txt"), 5'000'000'000LL),
              record(QStringLiteral("\\Docs\\b"), 7, QStringLiteral("d"), false, QStringLiteral("bk"))});

  QProcess process;
  process.start(sqlite3, {QStringLiteral("-readonly"), master(),
                          QStringLiteral("SELECT FILEPATH, FILE_SIZE, typeof(FILE_SIZE), BKSET_LMD "
                                         "FROM FILE_TABLE ORDER BY 1")});
  // The time bound keeps a hanging program from blocking the test run.
  ASSERT_TRUE(process.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
  // The program's default output puts "|" between columns and one row on a line. "integer"
  // confirms that the size is stored as a number and not as text.
  EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
            QStringLiteral("\\Docs\\O'Brien.txt|5000000000|integer|NA\n\\Docs\\b|7|integer|bk\n"));
}

}  // namespace
