/*
 * Checks how finished per-run files are merged into an account's master database. writeRun
 * produces the run files, cleanupDatabaseAtPath merges the finished ones, oldest first, and the
 * tests then read the master through connections of their own. A merged run file is removed, one
 * that cannot be read is set aside, and one the master could not take stays for the next attempt.
 * The call answers true when it found a finished file, even if nothing was merged, so a failure
 * shows in the error text and not in the result.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "LocalDatabaseTestSupport.h"
#include "TestSupport.h"
#include "platform/Clock.h"

using ldbtest::filesIn;
using ldbtest::masterRows;
using ldbtest::record;
using ldbtest::row;

namespace {

const QString kAccount = QStringLiteral("alice");

class LocalDatabaseMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is needed because file names are appended to this by plain concatenation.
    folder_ = dir_.filePath(QStringLiteral("alice/"));
    QDir().mkpath(folder_);
  }
  QString master() const { return folder_ + kAccount + QStringLiteral(".kv"); }

  void makeMaster(const QList<QVariantList>& records) {
    VPDatabaseWrapper w;
    ASSERT_TRUE(w.initializeDatabaseAtPath(folder_, kAccount, true));
    for (const QVariantList& r : records) ASSERT_TRUE(w.insertRecord(r, false, true));
  }

  // Writes one per-run file with the given rows in the given order, begun at `at`, in `folder`
  // (the account folder by default); `finish` hands it to the merge.
  QString writeRun(const QList<QVariantList>& rows, const QDateTime& at, bool finish = true,
                   QString folder = QString()) {
    if (folder.isEmpty()) folder = folder_;
    // The run's file name depends on the clock and the merge goes by age, so `at` decides this
    // file's turn. The clock stays fixed after the call.
    platform::Clock::setFixed(at);
    VPDatabaseWrapper w;
    QString path;
    // This creates a run file whose name ends in .progress. The rows then go in through a second
    // opening, in one transaction and in list order, so a test can choose an order other than the
    // one the merge applies.
    EXPECT_TRUE(w.initializeDatabaseAtPathFor1000(folder, kAccount, false, nullptr, &path));
    w.closeDatabase();
    EXPECT_TRUE(w.openDatabaseAtPath(folder, QString()));
    EXPECT_TRUE(w.beginTransaction());
    for (const QVariantList& r : rows) EXPECT_TRUE(w.insertValues(r, QStringLiteral("FILE_TABLE_TEMP")));
    EXPECT_TRUE(w.commitTransaction());
    if (finish) {
      // Finishing takes .progress off the name on disk, so the returned path has to lose it too:
      // x.kvt.progress becomes x.kvt. Without this step the merge passes the file over.
      w.unInitializeDatabase();
      path.chop(QStringLiteral(".progress").size());
    }
    return path;
  }

  // The column goes into the SQL as text, so an expression such as typeof(FILE_SIZE) works as
  // well; the key is bound. A missing key and a stored NULL both come back as empty text.
  QString field(const QString& key, const QString& column) {
    FMDatabase db(master());
    EXPECT_TRUE(db.open());
    return db.stringForQuery(QStringLiteral("select %1 from FILE_TABLE where FILEPATH = ?").arg(column), key);
  }

  vztest::ScopedStateRoot root_;
  QTemporaryDir dir_;
  QString folder_;
  const QDateTime t0_ = QDateTime::fromSecsSinceEpoch(1'800'000'000);
};

TEST_F(LocalDatabaseMergeTest, SixColumnMasterGainsTheDatesAndExistingKeysKeepTheirOwnFields) {
  {
    // This master has neither BKSET_LMD nor SYNC_DATE, so the merge must add them; a row the run
    // does not touch gets NA in both, as \other shows.
    FMDatabase db(master());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate(
        QStringLiteral("CREATE TABLE FILE_TABLE(FILEPATH char(1024) primary key,FILE_LMD char(256),FILE_SIZE __int64, "
                       "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool)")));
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?)"), QStringLiteral("\\k"),
                                 QStringLiteral("old"), 1, QStringLiteral("AES"), QStringLiteral("secret"), false));
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?)"),
                                 QStringLiteral("\\other"), QStringLiteral("o"), 2, QStringLiteral("NA"),
                                 QStringLiteral("NA"), false));
  }
  // The run calls \k a folder with method NA and a size beyond 32 bits. The size and the dates are
  // taken over, but the flag 0, AES and the password already in the master must survive.
  QVariantList changed =
      row(QStringLiteral("\\k"), QStringLiteral("new"), 5'000'000'000LL, true, QStringLiteral("INSERT"));
  changed[3] = QStringLiteral("NA");
  changed[7] = QStringLiteral("bk");
  changed[8] = QStringLiteral("sync");
  const QString run =
      writeRun({changed, row(QStringLiteral("\\fresh"), QStringLiteral("f"), 3, false, QStringLiteral("INSERT"))}, t0_);

  VPDatabaseWrapper w;
  QString error;
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error)) << qPrintable(error);
  EXPECT_FALSE(QFile::exists(run));
  EXPECT_EQ(masterRows(master()),
            (QStringList{QStringLiteral("\\fresh=3"), QStringLiteral("\\k=5000000000"), QStringLiteral("\\other=2")}));
  EXPECT_EQ(field(QStringLiteral("\\other"), QStringLiteral("BKSET_LMD")), QStringLiteral("NA"));
  EXPECT_EQ(field(QStringLiteral("\\other"), QStringLiteral("SYNC_DATE")), QStringLiteral("NA"));
  // The existing key takes the new dates and size only.
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("FILE_LMD")), QStringLiteral("new"));
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("BKSET_LMD")), QStringLiteral("bk"));
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("SYNC_DATE")), QStringLiteral("sync"));
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("ENC_METHOD")), QStringLiteral("AES"));
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("ENC_PSWD")), QStringLiteral("secret"));
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("FILE_OR_FOLDER")), QStringLiteral("0"));
  EXPECT_EQ(field(QStringLiteral("\\k"), QStringLiteral("typeof(FILE_SIZE)")), QStringLiteral("integer"));
}

// The merge reads a run's values as they are when its writer vouches for their form, and converts
// them otherwise: a value of another form, among rows of the plain form, still reaches the master
// converted.
TEST_F(LocalDatabaseMergeTest, ValuesOfAnotherFormAreConvertedAmongPlainRows) {
  struct Case {
    const char* name;
    int column;  // in the per-run row
    QVariant value;
    QString masterColumn, expected;  // the master's value, with its type
  };
  // Each case gives one field an unusual form. Text counts up to its first non-digit, so 12abc
  // gives 12, and a fraction is cut, so 2.5 gives 2. The folder flag is read as 32 bits:
  // 4294967296 is 2^32, whose low 32 bits are 0, while 2 becomes 1. Missing dates become NA.
  const std::vector<Case> cases = {
      {"size as text", 2, QStringLiteral("12abc"), "FILE_SIZE", "12 integer"},
      {"no size", 2, QVariant(), "FILE_SIZE", "0 integer"},
      {"size with a fraction", 2, 2.5, "FILE_SIZE", "2 integer"},
      {"folder flag beyond 32 bits", 5, QVariant::fromValue<qint64>(4294967296LL), "FILE_OR_FOLDER", "0 integer"},
      {"folder flag 2", 5, 2, "FILE_OR_FOLDER", "1 integer"},
      {"null backup-set date", 7, QString(), "BKSET_LMD", "NA text"},
      {"no sync date", 8, QVariant(), "SYNC_DATE", "NA text"},
      {"date as bytes", 1, QByteArray("raw"), "FILE_LMD", "raw text"},
  };
  makeMaster({});
  int n = 0;
  for (const Case& c : cases) {
    const QString key = QStringLiteral("\\odd%1").arg(n);
    QVariantList odd = row(key, QStringLiteral("d"), 1, false, QStringLiteral("INSERT"));
    odd[c.column] = c.value;
    // The plain row comes first, so the odd one follows a row that needs no conversion. The extra
    // second per case gives each run a start time of its own.
    writeRun({row(QStringLiteral("\\plain%1").arg(n), QStringLiteral("d"), 7, false, QStringLiteral("INSERT")), odd},
             t0_.addSecs(n));
    ++n;
    VPDatabaseWrapper w;
    ASSERT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount)) << c.name;
    // The expression joins the value and its storage class, as in 12 integer; reading the value
    // alone as text would not show that a size had been stored as text.
    EXPECT_EQ(field(key, c.masterColumn + " || ' ' || typeof(" + c.masterColumn + ")"), c.expected) << c.name;
  }
  EXPECT_EQ(masterRows(master()).filter("plain").size(), n);
}

TEST_F(LocalDatabaseMergeTest, OperationsApplyInOrderAndFolderKeysMatchAsExactPrefixes) {
  makeMaster({record(QStringLiteral("\\A\\x"), 1), record(QStringLiteral("\\A\\y\\z"), 2),
              record(QStringLiteral("\\A_\\u"), 3), record(QStringLiteral("\\a\\v"), 4),
              record(QStringLiteral("\\AB\\w"), 5), record(QStringLiteral("\\BxA\\t"), 6),
              record(QStringLiteral("\\R"), 0, QStringLiteral("d"), true), record(QStringLiteral("\\R\\r1"), 7),
              record(QStringLiteral("\\R\\sub\\R\\r2"), 8), record(QStringLiteral("\\RR\\q"), 9),
              record(QStringLiteral("\\f.txt"), 10), record(QStringLiteral("\\u"), 11),
              record(QStringLiteral("\\O'B\\x"), 14), record(QStringLiteral("\\O'Bz"), 15)});
  // Written in reverse of the order they apply in.
  writeRun({row(QStringLiteral("\\R"), QStringLiteral("\\S"), 0, true, QStringLiteral("RENAME")),
            row(QStringLiteral("\\f.txt"), QStringLiteral("\\g.txt"), 0, false, QStringLiteral("RENAME")),
            row(QStringLiteral("\\u"), QStringLiteral("d2"), 111, false, QStringLiteral("UPDATE")),
            row(QStringLiteral("\\missing"), QStringLiteral("d3"), 12, false, QStringLiteral("UPDATE")),
            row(QStringLiteral("\\A\\"), QStringLiteral("NA"), 0, false, QStringLiteral("DELETE")),
            row(QStringLiteral("\\AB\\w"), QStringLiteral("NA"), 0, false, QStringLiteral("DELETE")),
            row(QStringLiteral("\\O'B\\"), QStringLiteral("NA"), 0, false, QStringLiteral("DELETE")),
            row(QStringLiteral("\\A\\new"), QStringLiteral("d4"), 13, false, QStringLiteral("INSERT"))},
           t0_);

  VPDatabaseWrapper w;
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount));
  EXPECT_EQ(masterRows(master()),
            (QStringList{QStringLiteral("\\A_\\u=3"), QStringLiteral("\\BxA\\t=6"), QStringLiteral("\\O'Bz=15"),
                         QStringLiteral("\\RR\\q=9"), QStringLiteral("\\S=0"), QStringLiteral("\\S\\r1=7"),
                         QStringLiteral("\\S\\sub\\R\\r2=8"), QStringLiteral("\\a\\v=4"), QStringLiteral("\\g.txt=10"),
                         QStringLiteral("\\missing=12"), QStringLiteral("\\u=111")}));
  EXPECT_EQ(field(QStringLiteral("\\u"), QStringLiteral("FILE_LMD")), QStringLiteral("d2"));
  EXPECT_TRUE(filesIn(folder_, QStringLiteral("*.kvt")).isEmpty());
}

TEST_F(LocalDatabaseMergeTest, FilesMergeOldestFirstAndUnfinishedOnesStay) {
  makeMaster({});
  // The key is the same in each run, so the size left in the master tells which run was merged
  // last.
  const auto insert = [](qint64 size) {
    return row(QStringLiteral("\\k"), QString::number(size), size, false, QStringLiteral("INSERT"));
  };
  // Begun in this order: one in a subfolder, one a day earlier (written last), then two in the
  // same second, whose names differ only by a sequence number; and one still being written.
  writeRun({insert(2)}, t0_);
  writeRun({insert(3)}, t0_);
  writeRun({insert(0)}, t0_.addSecs(-1), true, folder_ + QStringLiteral("sub"));
  writeRun({insert(1)}, t0_.addDays(-1));
  // This run is the newest, so its 99 would win if the merge took unfinished files.
  const QString unfinished = writeRun({insert(99)}, t0_.addSecs(5), false);
  // The name looks finished but the content is no database; it must neither stop the merge nor
  // stay behind as .kvt.
  vztest::writeText(folder_ + QStringLiteral("junk.kvt"), QStringLiteral("not a database"));

  VPDatabaseWrapper w;
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount));
  // By age the sizes arrive as 1, 0, 2, 3. Going by time of writing would end on 1, and taking the
  // subfolder last would end on 0.
  EXPECT_EQ(masterRows(master()), QStringList{QStringLiteral("\\k=3")});
  EXPECT_TRUE(QFile::exists(unfinished));
  EXPECT_TRUE(filesIn(folder_, QStringLiteral("*.kvt")).isEmpty());
  EXPECT_TRUE(filesIn(folder_ + QStringLiteral("sub"), QStringLiteral("*.kvt")).isEmpty());
  EXPECT_FALSE(w.cleanupDatabaseAtPath(folder_, kAccount));  // nothing finished is left
}

TEST_F(LocalDatabaseMergeTest, AFileDamagedPastItsFirstRowsDoesNotHoldBackTheNewerOnes) {
  makeMaster({});
  // The second row's long date lies in overflow pages, which counting the rows never reads.
  const QString damaged =
      writeRun({row(QStringLiteral("\\a"), QStringLiteral("d"), 1, false, QStringLiteral("INSERT")),
                row(QStringLiteral("\\b"), QString(20000, QLatin1Char('x')), 2, false, QStringLiteral("INSERT"))},
               t0_);
  const QString newer =
      writeRun({row(QStringLiteral("\\c"), QStringLiteral("d"), 3, false, QStringLiteral("INSERT"))}, t0_.addSecs(60));
  {
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The 20000 characters need about five pages of 4096 bytes, so the file must reach at least
    // six. The bytes from 12288 to the end become 0xff, while the start stays as written.
    ASSERT_GE(file.size(), 6 * 4096);
    file.seek(3 * 4096);
    file.write(QByteArray(int(file.size()) - 3 * 4096, '\xff'));
  }

  VPDatabaseWrapper w;
  QString error;
  // True and an error together: one file failed and the merge went on. Whether \a from the damaged
  // file arrives is left open, since the last check looks for the newer row alone.
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(damaged));
  EXPECT_TRUE(QFile::exists(damaged + QStringLiteral(".unmerged")));  // set aside, not deleted
  EXPECT_FALSE(QFile::exists(newer));
  EXPECT_TRUE(masterRows(master()).contains(QStringLiteral("\\c=3")));
}

TEST_F(LocalDatabaseMergeTest, ARunThatComesBackAfterItsMergeChangesNothing) {
  makeMaster({});
  const QString first =
      writeRun({row(QStringLiteral("\\k"), QStringLiteral("d"), 1, false, QStringLiteral("INSERT"))}, t0_);
  // The .copy suffix keeps this file out of the next two merges, so it can come back later under
  // its first name.
  const QString copy = first + QStringLiteral(".copy");
  ASSERT_TRUE(QFile::copy(first, copy));
  VPDatabaseWrapper w;
  QStringList traced;
  w.setTrace([&](const QString& line) { traced << line; });
  ASSERT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount));
  // The delete makes a replay visible: applying the first run again would bring \k back.
  writeRun({row(QStringLiteral("\\k"), QStringLiteral("NA"), 0, false, QStringLiteral("DELETE"))}, t0_.addSecs(60));
  ASSERT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount));
  EXPECT_TRUE(masterRows(master()).isEmpty());

  // The first run's file again, as a crash between the commit and its removal leaves it.
  ASSERT_TRUE(QFile::rename(copy, first));
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount));
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_TRUE(masterRows(master()).isEmpty());
  // Three merges trace one line between them, the one for the returning file.
  ASSERT_EQ(traced.size(), 1);
  EXPECT_TRUE(traced[0].contains(QStringLiteral("merged before"))) << qPrintable(traced[0]);
}

TEST_F(LocalDatabaseMergeTest, AFileThatCannotBeOpenedIsSetAsideAndTheNewerOnesMerge) {
  makeMaster({});
  // SQLite cannot open a file whose path is longer than it allows; unlike permissions, this
  // holds for every user.
  QString deep = folder_ + QStringLiteral("deep");
  // Together the three names of 200 characters exceed SQLite's path limit, while each stays below
  // the 255 bytes that Linux file systems usually allow for one name.
  for (int i = 0; i < 3; ++i) deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString written =
      writeRun({row(QStringLiteral("\\a"), QStringLiteral("d"), 1, false, QStringLiteral("INSERT"))}, t0_);
  // The folder changes but the file name does not, so the run still counts as the older of the
  // two.
  const QString unopenable = deep + QLatin1Char('/') + QFileInfo(written).fileName();
  ASSERT_TRUE(QFile::rename(written, unopenable));
  const QString newer =
      writeRun({row(QStringLiteral("\\b"), QStringLiteral("d"), 2, false, QStringLiteral("INSERT"))}, t0_.addSecs(60));

  VPDatabaseWrapper w;
  QStringList traced;
  w.setTrace([&](const QString& line) { traced << line; });
  QString error;
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
  EXPECT_FALSE(QFile::exists(newer));
  EXPECT_EQ(masterRows(master()), QStringList{QStringLiteral("\\b=2")});
  EXPECT_FALSE(QFile::exists(unopenable));
  EXPECT_TRUE(QFile::exists(unopenable + QStringLiteral(".unmerged")));  // its rows kept
  ASSERT_EQ(traced.size(), 1);
  EXPECT_TRUE(traced[0].contains(QStringLiteral("set aside"))) << qPrintable(traced[0]);
  EXPECT_FALSE(error.isEmpty());

  // The next merge passes over the file set aside.
  EXPECT_FALSE(w.cleanupDatabaseAtPath(folder_, kAccount));
}

TEST_F(LocalDatabaseMergeTest, LockedMasterKeepsTheFileForTheNextMerge) {
  makeMaster({record(QStringLiteral("\\old"), 1)});
  const QString run =
      writeRun({row(QStringLiteral("\\new"), QStringLiteral("d"), 2, false, QStringLiteral("INSERT"))}, t0_);
  VPDatabaseWrapper w;
  QString error;
  {
    // The block bounds the lock: this connection must be gone before the master is read below.
    FMDatabase other(master());
    ASSERT_TRUE(other.open());
    ASSERT_TRUE(other.beginTransaction());
    // A lock passes, so the run stays under its own name for a retry, unlike an unreadable file,
    // which is renamed.
    EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << qPrintable(error);
    EXPECT_TRUE(QFile::exists(run));
  }
  EXPECT_EQ(masterRows(master()), QStringList{QStringLiteral("\\old=1")});

  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
  EXPECT_FALSE(QFile::exists(run));
  EXPECT_EQ(masterRows(master()), (QStringList{QStringLiteral("\\new=2"), QStringLiteral("\\old=1")}));
}

TEST_F(LocalDatabaseMergeTest, AWriteTheMasterRefusesKeepsTheFileAndLosesNoRow) {
  makeMaster({record(QStringLiteral("\\old"), 1)});
  {
    // Stands in for a write that fails the way a full disk or an I/O error fails it: not a key
    // conflict, and only for the one row.
    FMDatabase db(master());
    ASSERT_TRUE(db.open());
    // In SQLite abs() of the smallest 64-bit integer raises an overflow error. It is written as
    // -9223372036854775807 - 1 because 9223372036854775808 by itself does not fit a 64-bit
    // integer.
    ASSERT_TRUE(
        db.executeUpdate(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON FILE_TABLE WHEN NEW.FILEPATH = '\\bad' "
                                        "BEGIN SELECT abs(-9223372036854775807 - 1); END")));
  }
  const QString run = writeRun({row(QStringLiteral("\\good"), QStringLiteral("d"), 2, false, QStringLiteral("INSERT")),
                                row(QStringLiteral("\\bad"), QStringLiteral("d"), 3, false, QStringLiteral("INSERT"))},
                               t0_);
  VPDatabaseWrapper w;
  QString error;
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QFile::exists(run));
  // Even \good is absent: the run was undone as a whole, so the file that was kept can be applied
  // again from its first row.
  EXPECT_EQ(masterRows(master()), QStringList{QStringLiteral("\\old=1")});

  {
    FMDatabase db(master());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TRIGGER refuse")));
  }
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
  EXPECT_FALSE(QFile::exists(run));
  EXPECT_EQ(masterRows(master()),
            (QStringList{QStringLiteral("\\bad=3"), QStringLiteral("\\good=2"), QStringLiteral("\\old=1")}));
}

TEST_F(LocalDatabaseMergeTest, MasterThatCannotBeOpenedKeepsTheFile) {
  // SQLite cannot open a folder as a database, whatever rights the user has.
  QDir().mkpath(master());  // a folder where the master should be
  const QString run =
      writeRun({row(QStringLiteral("\\new"), QStringLiteral("d"), 2, false, QStringLiteral("INSERT"))}, t0_);
  VPDatabaseWrapper w;
  QString error;
  EXPECT_TRUE(w.cleanupDatabaseAtPath(folder_, kAccount, &error));
  EXPECT_FALSE(error.isEmpty());
  // The fault lies with the master, so the run keeps its name for a later merge; a run file that
  // itself cannot be opened gets the .unmerged suffix instead.
  EXPECT_TRUE(QFile::exists(run));
}

}  // namespace
