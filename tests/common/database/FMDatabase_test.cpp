/*
 * Exercises the SQLite wrapper on real files in a temporary folder: binding and reading values,
 * errors, transactions, closing, the statement cache and the retry rule for a locked file. A query
 * hands back a cursor that is stepped with next() and that ends when its connection closes. The
 * lock tests set two connections to one file against each other; where the clock is fixed, it
 * moves forward with the waits, so the tests can count them exactly.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <thread>

#include "TestSupport.h"
#include "common/database/FMDatabase.h"
#include "platform/Clock.h"

namespace {

// The primary key on FILEPATH lets a test provoke a UNIQUE failure. The declared type __int64
// contains INT, so SQLite gives FILE_SIZE integer affinity.
const QString kSixColumns =
    QStringLiteral("CREATE TABLE T(FILEPATH char(1024) primary key, FILE_LMD char(256), FILE_SIZE __int64, "
                   "ENC_METHOD char(3), ENC_PSWD char(300), FILE_OR_FOLDER bool)");

class FMDatabaseTest : public ::testing::Test {
 protected:
  QString path(const QString& name = QStringLiteral("db.sqlite")) const { return dir_.filePath(name); }
  // Each call makes a separate connection, and calls with the same name share one file. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value; after a failed open the
  // database is still handed back.
  std::unique_ptr<FMDatabase> openDatabase(const QString& name = QStringLiteral("db.sqlite")) {
    auto db = FMDatabase::databaseWithPath(path(name));
    EXPECT_TRUE(db->open());
    return db;
  }

  vztest::ScopedStateRoot root_;  // puts the clock back after each test
  QTemporaryDir dir_;
};

TEST_F(FMDatabaseTest, OpensOwnerOnlyAndReadsColumnsByNameIgnoringCase) {
  auto db = openDatabase();
  EXPECT_EQ(vztest::modeOf(path()), 0600);
  ASSERT_TRUE(db->executeUpdate(kSixColumns));
  ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO T VALUES(?,?,?,?,?,?)"), QStringLiteral("\\a"),
                                QStringLiteral("lmd"), 5, QStringLiteral("NA"), QStringLiteral("NA"), true));

  auto rs = db->executeQuery(QStringLiteral("select * from T"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->numberOfColumns(), 6);  // before the first step
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->stringForColumn(QStringLiteral("filepath")), QStringLiteral("\\a"));
  EXPECT_EQ(rs->stringForColumn(QStringLiteral("File_Lmd")), QStringLiteral("lmd"));
  EXPECT_TRUE(rs->boolForColumn(QStringLiteral("FILE_OR_FOLDER")));
  // An unknown name gives index -1, and the readers then answer null text or 0, so a misspelt
  // column looks like an empty one.
  EXPECT_EQ(rs->columnIndexForName(QStringLiteral("nope")), -1);
  EXPECT_TRUE(rs->stringForColumn(QStringLiteral("nope")).isNull());
  EXPECT_EQ(rs->intForColumn(QStringLiteral("nope")), 0);
  EXPECT_FALSE(rs->next());
  // An ended cursor reads as empty.
  EXPECT_EQ(rs->int64ForColumnIndex(2), 0);
  EXPECT_TRUE(rs->stringForColumnIndex(0).isNull());
}

TEST_F(FMDatabaseTest, BindsEveryKindOfValue) {
  auto db = openDatabase();
  // Both n and x receive the same value. n has integer affinity, while x has no declared type and
  // keeps the storage class that was bound, so typeof(x) shows the binding itself.
  ASSERT_TRUE(db->executeUpdate(QStringLiteral("CREATE TABLE V(k integer, n __int64, x)")));
  const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  struct Case {
    QVariant value;
    const char* type;  // typeof() in the untyped column x
    QString text;      // text of the stored value
  };
  // The position in this list becomes k, and later queries name row 6 (the 64-bit size), row 10
  // (the date) and row 11 (the bytes), so new cases belong at the end. The largest quint64, 2^64 -
  // 1, does not fit SQLite's signed 64-bit integer and is stored as text; a date is stored as
  // seconds since the epoch in a real.
  const Case cases[] = {
      {QVariant(), "null", QString()},
      {QVariant(QString()), "null", QString()},
      {QVariant(QStringLiteral("O'Brien; DROP TABLE V")), "text", QStringLiteral("O'Brien; DROP TABLE V")},
      {QVariant(true), "integer", QStringLiteral("1")},
      {QVariant(false), "integer", QStringLiteral("0")},
      {QVariant(42), "integer", QStringLiteral("42")},
      {QVariant(qint64(5'000'000'000'000)), "integer", QStringLiteral("5000000000000")},
      {QVariant(quint64(18446744073709551615ull)), "text", QStringLiteral("18446744073709551615")},
      {QVariant(2.5), "real", QStringLiteral("2.5")},
      {QVariant(1.5f), "real", QStringLiteral("1.5")},
      {QVariant(when), "real", QStringLiteral("1700000000.0")},
      {QVariant(QByteArray("\0\1\2", 3)), "blob", QString::fromLatin1("\0\1\2", 3)},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO V VALUES(?,?,?)"), k, c.value, c.value));
    EXPECT_EQ(db->stringForQuery(QStringLiteral("select typeof(x) from V where k = ?"), k),
              QString::fromLatin1(c.type));
    // For the two null rows this comparison alone would also accept empty text, since QString
    // treats the two as equal; the typeof check above tells them apart.
    EXPECT_EQ(db->stringForQuery(QStringLiteral("select x from V where k = ?"), k), c.text);
    ++k;
  }
  // A 64-bit size in the declared integer column is an integer, not text.
  EXPECT_EQ(db->stringForQuery(QStringLiteral("select typeof(n) from V where k = 6")), QStringLiteral("integer"));
  EXPECT_EQ(db->longForQuery(QStringLiteral("select n from V where k = 6")), 5'000'000'000'000L);

  // Text views bind their text as QString does (the database's column and operation names are
  // QLatin1String constants).
  EXPECT_EQ(db->stringForQuery(QStringLiteral("select ?"), QLatin1String("DELETE")), QStringLiteral("DELETE"));
  EXPECT_EQ(db->stringForQuery(QStringLiteral("select ?"), QStringView(u"view")), QStringLiteral("view"));
  EXPECT_EQ(db->stringForQuery(QStringLiteral("select ?"), QUtf8StringView("utf8")), QStringLiteral("utf8"));

  auto rs = db->executeQuery(QStringLiteral("select x from V where k = ?"), 10);
  ASSERT_TRUE(rs && rs->next());
  EXPECT_EQ(rs->dateForColumnIndex(0), when);
  EXPECT_EQ(db->dataForQuery(QStringLiteral("select x from V where k = 11")), QByteArray("\0\1\2", 3));
}

TEST_F(FMDatabaseTest, FailuresAnswerNoAndLeaveTheReason) {
  auto db = openDatabase();
  ASSERT_TRUE(db->executeUpdate(kSixColumns));
  const QString insert = QStringLiteral("INSERT INTO T (FILEPATH) VALUES(?)");
  ASSERT_TRUE(db->executeUpdate(insert, QStringLiteral("\\a")));
  EXPECT_FALSE(db->executeUpdate(insert, QStringLiteral("\\a")));
  // The key is already there, so the second insert breaks the primary key; 19 is
  // SQLITE_CONSTRAINT.
  EXPECT_EQ(db->lastErrorCode(), 19);
  EXPECT_TRUE(db->lastErrorMessage().contains(QStringLiteral("UNIQUE")));
  EXPECT_TRUE(db->hadError());

  // A query that cannot be prepared yields a null cursor, so it has to be tested before next().
  EXPECT_FALSE(db->executeQuery(QStringLiteral("select * from missing")));
  EXPECT_TRUE(db->lastErrorMessage().contains(QStringLiteral("no such table")));

  // Without a matching row the shortcut queries answer 0, null text or 0.0, so a caller cannot
  // tell a missing row from a stored zero or NULL.
  EXPECT_EQ(db->intForQuery(QStringLiteral("select 7 from T where FILEPATH = ?"), QStringLiteral("x")), 0);
  EXPECT_TRUE(db->stringForQuery(QStringLiteral("select FILEPATH from T where 0")).isNull());
  EXPECT_EQ(db->doubleForQuery(QStringLiteral("select 1.5 from T where 0")), 0.0);

  // A connection that never opened answers no and says why.
  FMDatabase missing(dir_.filePath(QStringLiteral("no/such/folder/db")));
  // SQLite creates a missing file but not missing folders, so this open fails.
  EXPECT_FALSE(missing.open());
  EXPECT_FALSE(missing.lastErrorMessage().isEmpty());
  EXPECT_FALSE(missing.executeUpdate(QStringLiteral("select 1")));
  EXPECT_FALSE(missing.goodConnection());
}

TEST_F(FMDatabaseTest, TransactionsCommitAndRollBack) {
  auto db = openDatabase();
  ASSERT_TRUE(db->executeUpdate(kSixColumns));
  ASSERT_TRUE(db->beginTransaction());
  EXPECT_TRUE(db->inTransaction());
  EXPECT_TRUE(db->inUse());
  ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO T (FILEPATH) VALUES('a')")));
  ASSERT_TRUE(db->rollback());
  EXPECT_FALSE(db->inTransaction());
  EXPECT_EQ(db->intForQuery(QStringLiteral("select count(*) from T")), 0);
  ASSERT_TRUE(db->beginDeferredTransaction());
  ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO T (FILEPATH) VALUES('b')")));
  // The rollback left the table empty, so SQLite hands out row id 1 again.
  EXPECT_EQ(db->lastInsertRowId(), 1);
  ASSERT_TRUE(db->commit());
  EXPECT_EQ(db->intForQuery(QStringLiteral("select count(*) from T")), 1);
  EXPECT_TRUE(db->goodConnection());
}

TEST_F(FMDatabaseTest, CloseFinalizesOpenCursorsFirst) {
  auto db = openDatabase();
  ASSERT_TRUE(db->executeUpdate(kSixColumns));
  ASSERT_TRUE(db->executeUpdate(QStringLiteral("INSERT INTO T (FILEPATH) VALUES('a'),('b')")));
  auto rs = db->executeQuery(QStringLiteral("select * from T"));
  ASSERT_TRUE(rs && rs->next());
  // SQLite refuses to close a connection that has unfinalized statements, so close() has to end rs
  // first. The cursor object outlives this and must answer as empty, with no parent, instead of
  // touching a freed handle.
  EXPECT_TRUE(db->close());
  EXPECT_EQ(db->sqliteHandle(), nullptr);
  EXPECT_FALSE(rs->next());
  EXPECT_TRUE(rs->stringForColumnIndex(0).isNull());
  EXPECT_EQ(rs->parentDB(), nullptr);
  // Reopened, the same object works again.
  ASSERT_TRUE(db->open());
  EXPECT_EQ(db->intForQuery(QStringLiteral("select count(*) from T")), 2);
}

TEST_F(FMDatabaseTest, CachedStatementsAreReusedButNeverSharedByTwoCursors) {
  auto db = openDatabase();
  db->setShouldCacheStatements(true);
  ASSERT_TRUE(db->executeUpdate(kSixColumns));
  const QString insert = QStringLiteral("INSERT INTO T (FILEPATH, FILE_SIZE) VALUES(?, ?)");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db->executeUpdate(insert, QString::number(i), i));
  ASSERT_TRUE(db->cachedStatementForQuery(insert));
  EXPECT_EQ(db->cachedStatementForQuery(insert)->useCount(), 3);
  EXPECT_TRUE(
      db->cachedStatementForQuery(insert)->description().endsWith(QStringLiteral(" 3 hit(s) for query ") + insert));

  const QString select = QStringLiteral("select FILE_SIZE from T order by 1");
  auto outer = db->executeQuery(select);
  // Both loops run the same text. With one shared statement the inner loop would step the outer
  // one to its end; separate ones give 3 outer rows times 3 inner rows, 9 pairs.
  int pairs = 0;
  while (outer->next()) {
    auto inner = db->executeQuery(select);
    while (inner->next()) ++pairs;
  }
  EXPECT_EQ(pairs, 9);

  // A cache filled by many different texts makes room without closing a running cursor.
  auto running = db->executeQuery(select);
  ASSERT_TRUE(running->next());
  // A hundred distinct texts press on the cache while the cursor stands on the first of its three
  // rows; the other two must still be found afterwards.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(db->executeUpdate(QStringLiteral("select %1").arg(i)));
  EXPECT_TRUE(running->next());
  EXPECT_TRUE(running->next());
  EXPECT_FALSE(running->next());
  // A reused statement keeps no value bound by an earlier run.
  ASSERT_TRUE(db->executeUpdate(insert, QStringLiteral("9")));
  // The insert above binds one value for two placeholders. SQLite's reset keeps old bindings, so
  // unless they are cleared FILE_SIZE would still hold the 2 of the third run.
  EXPECT_EQ(db->stringForQuery(QStringLiteral("select typeof(FILE_SIZE) from T where FILEPATH = '9'")),
            QStringLiteral("null"));
  // Turning the cache off also drops what it held.
  db->setShouldCacheStatements(false);
  EXPECT_FALSE(db->cachedStatementForQuery(insert));
}

// Holds an exclusive lock on the file through its own connection.
struct Locker {
  // The transaction takes the lock at its start, before any write, so the lock is held once the
  // constructor returns.
  explicit Locker(const QString& path) : db(path) {
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.beginTransaction());
  }
  FMDatabase db;
};

TEST_F(FMDatabaseTest, BusyRuleGivesUpAfterTheLimitWithItsWaits) {
  {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate(kSixColumns));
  }
  auto reader = openDatabase();  // schema already read: its statements prepare without a lock
  ASSERT_EQ(reader->intForQuery(QStringLiteral("select count(*) from T")), 0);
  Locker locker(path());
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'000'000);
  platform::Clock::setFixed(start);

  // Off the main thread the limit alone decides: L further attempts, then give up on the
  // (L + 2)nd BUSY, having waited after each of them.
  std::thread([&] {
    // With a limit of 998 the 1000th BUSY is the last: 1000 waits of 20 microseconds move the
    // clock by 20 ms.
    reader->setBusyRetryTimeout(998);
    EXPECT_FALSE(reader->executeUpdate(QStringLiteral("INSERT INTO T (FILEPATH) VALUES('x')")));
    EXPECT_EQ(reader->lastErrorCode(), SQLITE_BUSY);
    EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start.toMSecsSinceEpoch(), 1000 * 20 / 1000);

    // The prepare needs no lock here, so a cursor comes back and the lock is met at the first
    // next(). Its false looks the same as the end of the rows.
    auto rs = reader->executeQuery(QStringLiteral("select * from T"));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
    EXPECT_EQ(rs->statement(), nullptr);  // gave up and closed

    platform::Clock::setFixed(start);
    FMDatabase fresh(path());  // must read the schema, so the prepare itself meets the lock
    ASSERT_TRUE(fresh.open());
    // A limit of 3 gives up on the 5th BUSY. A wait during prepare takes 2 seconds, not 20
    // microseconds, so the clock moves by 10 seconds.
    fresh.setBusyRetryTimeout(3);
    EXPECT_FALSE(fresh.executeQuery(QStringLiteral("select * from T")));
    EXPECT_EQ(fresh.lastErrorCode(), SQLITE_BUSY);
    EXPECT_EQ(platform::Clock::now(), start.addSecs(5 * 2));
    EXPECT_FALSE(fresh.inUse());
  }).join();

  // On the main thread the waits stop after 5 seconds whatever the limit.
  platform::Clock::setFixed(start);
  FMDatabase fresh(path());
  ASSERT_TRUE(fresh.open());
  // The waits bring the clock to 2, 4 and 6 seconds; the third passes the 5-second mark and ends
  // the attempts.
  EXPECT_FALSE(fresh.executeUpdate(QStringLiteral("INSERT INTO T (FILEPATH) VALUES('x')")));
  EXPECT_EQ(fresh.lastErrorCode(), SQLITE_BUSY);
  EXPECT_EQ(platform::Clock::now(), start.addSecs(3 * 2));
}

TEST_F(FMDatabaseTest, BusyRuleWithoutLimitWaitsForTheLock) {
  {
    auto db = openDatabase();
    ASSERT_TRUE(db->executeUpdate(kSixColumns));
  }
  auto writer = openDatabase();
  // A limit of 0 means none. The count below loads the schema, so the insert later meets the lock
  // when it is stepped, not when it is prepared.
  writer->setBusyRetryTimeout(0);
  ASSERT_EQ(writer->intForQuery(QStringLiteral("select count(*) from T")), 0);

  // Raised once the other connection holds the lock, so the insert cannot slip in before it.
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    Locker locker(path());
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the other side keeps retrying
    EXPECT_TRUE(locker.db.commit());
  });
  while (!locked) std::this_thread::yield();
  EXPECT_TRUE(writer->executeUpdate(QStringLiteral("INSERT INTO T (FILEPATH) VALUES('x')")));
  holder.join();
  EXPECT_EQ(writer->intForQuery(QStringLiteral("select count(*) from T")), 1);
}

}  // namespace
