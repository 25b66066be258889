// Local backup database figures:
//  1. rows per second a per-run writer stores in one transaction through the wrapper, beside a
//     plain loop of sqlite3_step inserts into the same table (what SQLite itself allows here);
//  2. the time to merge a per-run file of 100,000 rows into a master of 1,000,000 rows.
//
//   ldb_bench [per-run rows, default 200000]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <sqlite3.h>

#include "common/database/FMDatabase.h"
#include "common/database/VPDatabaseWrapper.h"

namespace {

QString key(int i) {
  return QStringLiteral("\\Users\\bench\\Documents\\folder%1\\file%2.txt").arg(i / 100).arg(i, 7, 10, QLatin1Char('0'));
}

QVariantList recordFor(int i) {
  return {key(i), QStringLiteral("Mon Dec 07 2026 10:20 AM"), QVariant::fromValue<qint64>(1000 + i),
          QStringLiteral("NA"), QStringLiteral("NA"), false, QStringLiteral("NA"), QStringLiteral("NA")};
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Inserts rows [first, first + count) into `table` of an open file with one prepared statement.
bool plainInsert(sqlite3* db, const QString& table, int first, int count, const char* operation) {
  const bool temp = operation != nullptr;
  const QByteArray sql =
      (temp ? QStringLiteral("INSERT INTO %1 (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
                             "FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE) VALUES(?,?,?,?,?,?,?,?,?)")
            : QStringLiteral("INSERT INTO %1 (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
                             "FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE) VALUES(?,?,?,?,?,?,?,?)"))
          .arg(table)
          .toUtf8();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) return false;
  exec(db, "BEGIN EXCLUSIVE TRANSACTION;");
  bool ok = true;
  for (int i = first; i < first + count && ok; ++i) {
    const QByteArray k = key(i).toUtf8();
    int n = 1;
    sqlite3_bind_text(st, n++, k.constData(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, n++, "Mon Dec 07 2026 10:20 AM", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, n++, 1000 + i);
    sqlite3_bind_text(st, n++, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, n++, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, n++, 0);
    if (temp) sqlite3_bind_text(st, n++, operation, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, n++, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, n++, "NA", -1, SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return exec(db, "COMMIT TRANSACTION;") && ok;
}

double perRunThroughWrapper(const QString& folder, int rows) {
  VPDatabaseWrapper w;
  if (!w.initializeDatabaseAtPath(folder, QStringLiteral("bench"), false)) return 0;
  w.closeDatabase();
  QElapsedTimer timer;
  timer.start();
  w.openDatabaseAtPath(folder, QString());
  w.beginTransaction();
  for (int i = 0; i < rows; ++i) w.insertRecord(recordFor(i), false, false);
  w.commitTransaction();
  w.closeDatabase();
  const double seconds = timer.nsecsElapsed() / 1e9;
  w.unInitializeDatabase();
  return rows / seconds;
}

double perRunPlainLoop(const QString& folder, int rows) {
  const QByteArray path = QDir(folder).filePath(QStringLiteral("plain.sqlite")).toUtf8();
  sqlite3* db = nullptr;
  sqlite3_open(path.constData(), &db);
  exec(db, QString(kCreateTempTable).toUtf8().constData());
  QElapsedTimer timer;
  timer.start();
  const bool ok = plainInsert(db, kTempTable, 0, rows, "INSERT");
  const double seconds = timer.nsecsElapsed() / 1e9;
  sqlite3_close(db);
  return ok ? rows / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("bench/"));
  QDir().mkpath(folder);

  std::printf("SQLite %s\n", qPrintable(FMDatabase::sqliteLibVersion()));
  const double plain = perRunPlainLoop(folder, rows);
  const double wrapper = perRunThroughWrapper(folder, rows);
  std::printf("per-run insert, %d rows in one transaction:\n", rows);
  std::printf("  VPDatabaseWrapper::insertRecord  %10.0f rows/s\n", wrapper);
  std::printf("  plain sqlite3_step loop          %10.0f rows/s  (wrapper at %.0f%%)\n", plain,
              plain > 0 ? 100.0 * wrapper / plain : 0.0);
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);

  // A master of 1,000,000 rows, and a finished per-run file of 100,000 rows: 90,000 new keys,
  // 5,000 existing keys inserted again, 4,000 updates and 1,000 deletions.
  const int masterRows = 1'000'000, runRows = 100'000;
  {
    sqlite3* db = nullptr;
    sqlite3_open(QDir(folder).filePath(QStringLiteral("bench.kv")).toUtf8().constData(), &db);
    exec(db, QString(kCreateMainTable).toUtf8().constData());
    plainInsert(db, kMainTable, 0, masterRows, nullptr);
    sqlite3_close(db);
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(QDir(folder).filePath(QStringLiteral("2026-12-12 10:20:16 +0000.kvt")).toUtf8().constData(), &db);
    exec(db, QString(kCreateTempTable).toUtf8().constData());
    plainInsert(db, kTempTable, masterRows, 90'000, "INSERT");
    plainInsert(db, kTempTable, 0, 5'000, "INSERT");
    plainInsert(db, kTempTable, 5'000, 4'000, "UPDATE");
    plainInsert(db, kTempTable, 9'000, 1'000, "DELETE");
    sqlite3_close(db);
  }
  QElapsedTimer timer;
  timer.start();
  VPDatabaseWrapper w;
  QString error;
  const bool found = w.cleanupDatabaseAtPath(folder, QStringLiteral("bench"), &error);
  const double seconds = timer.nsecsElapsed() / 1e9;
  FMDatabase check(QDir(folder).filePath(QStringLiteral("bench.kv")));
  check.open();
  std::printf("merge of %d per-run rows into a %d-row master: %.2f s (%.0f rows/s)%s\n", runRows,
              masterRows, seconds, runRows / seconds, found ? "" : " - nothing merged");
  std::printf("  master rows after the merge: %ld (expected %d)\n",
              check.longForQuery(QStringLiteral("select count(*) from FILE_TABLE")),
              masterRows + 90'000 - 1'000);
  return 0;
}
