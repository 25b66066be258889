// Local backup database figures:
//  1. rows per second a per-run writer stores in one transaction through the wrapper, beside the
//     baseline: a loop in plain C over the same rows into the same table (one statement prepared
//     once, keys formatted with snprintf, values bound and stepped), which is what SQLite itself
//     allows here. Both write a fresh file per round, timed from the transaction's start to its
//     commit; the rounds alternate which goes first, and the medians are printed. The wrapper's
//     records are built before its timing starts, as its callers hand them in ready.
//  2. the time to merge a per-run file of 100,000 rows into a master of 1,000,000 rows.
//
//   ldb_bench [per-run rows, default 200000] [rounds, default 7]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sqlite3.h>
#include <vector>

#include "BenchRounds.h"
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

// The baseline's key for row i, the same text as key(i), formatted without Qt.
int plainKey(char* buffer, size_t size, int i) {
  return std::snprintf(buffer, size, "\\Users\\bench\\Documents\\folder%d\\file%07d.txt", i / 100, i);
}

double perRunThroughWrapper(const QString& folder, const std::vector<QVariantList>& records) {
  VPDatabaseWrapper w;
  if (!w.initializeDatabaseAtPath(folder, QStringLiteral("bench"), false)) return 0;
  QElapsedTimer timer;
  timer.start();
  bool ok = w.beginTransaction();
  for (const QVariantList& record : records) ok = w.insertRecord(record, false, false) && ok;
  ok = w.commitTransaction() && ok;
  const double seconds = timer.nsecsElapsed() / 1e9;
  w.closeDatabase();
  QFile::remove(w.tempFilePath());
  return ok ? records.size() / seconds : 0;
}

double perRunPlainLoop(const QString& folder, int rows) {
  const QByteArray path = QDir(folder).filePath(QStringLiteral("plain.sqlite")).toUtf8();
  QFile::remove(QString::fromUtf8(path));
  sqlite3* db = nullptr;
  sqlite3_open(path.constData(), &db);
  exec(db, QString(kCreateTempTable).toUtf8().constData());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO FILE_TABLE_TEMP (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
                     "FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE) VALUES(?,?,?,?,?,?,?,?,?)",
                     -1, &st, nullptr);
  QElapsedTimer timer;
  timer.start();
  bool ok = exec(db, "BEGIN EXCLUSIVE TRANSACTION;");
  char key[128];
  for (int i = 0; i < rows && ok; ++i) {
    const int length = plainKey(key, sizeof key, i);
    sqlite3_bind_text(st, 1, key, length, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, "Mon Dec 07 2026 10:20 AM", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, 1000 + i);
    sqlite3_bind_text(st, 4, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 6, 0);
    sqlite3_bind_text(st, 7, "INSERT", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 8, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 9, "NA", -1, SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  ok = exec(db, "COMMIT TRANSACTION;") && ok;
  const double seconds = timer.nsecsElapsed() / 1e9;
  sqlite3_finalize(st);
  sqlite3_close(db);
  QFile::remove(QString::fromUtf8(path));
  return ok ? rows / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("bench/"));
  QDir().mkpath(folder);

  std::printf("SQLite %s\n", qPrintable(FMDatabase::sqliteLibVersion()));
  {
    char check[128];
    plainKey(check, sizeof check, 1234567);
    if (key(1234567) != QString::fromUtf8(check)) {
      std::fprintf(stderr, "the two sides would write different keys\n");
      return 1;
    }
  }
  std::vector<QVariantList> records;
  records.reserve(rows);
  for (int i = 0; i < rows; ++i) records.push_back(recordFor(i));
  const bench::PairedRounds rates = bench::alternate(
      rounds, [&] { return perRunThroughWrapper(folder, records); }, [&] { return perRunPlainLoop(folder, rows); });
  std::printf("per-run insert, %d rows in one transaction, median of %d alternating rounds:\n", rows, rounds);
  std::printf("  VPDatabaseWrapper::insertRecord  %10.0f rows/s\n", bench::median(rates.a));
  std::printf("  plain C sqlite3_step loop        %10.0f rows/s\n", bench::median(rates.b));
  std::printf("  wrapper / plain C loop           %10.2f (median of the rounds' ratios)\n",
              bench::median(rates.ratios()));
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
