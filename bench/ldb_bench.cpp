// Local backup database figures:
//  1. rows per second a per-run writer stores in one transaction through the wrapper, beside the
//     baseline: a loop in plain C over the same rows into the same table (one statement prepared
//     once, keys formatted with snprintf, values bound and stepped), which is what SQLite itself
//     allows here. Both write a fresh file per round, timed from the transaction's start to its
//     commit; the rounds alternate which goes first, and the medians are printed. The wrapper's
//     records are built before its timing starts, as its callers hand them in ready.
//  2. the merge of a per-run file of 100,000 rows into a master of 1,000,000 rows through the
//     wrapper, beside the baseline: one hand-written SQL merge (the per-run file attached;
//     INSERT ... SELECT ... ON CONFLICT DO UPDATE for inserts and updates, DELETE ... WHERE ... IN
//     (SELECT ...) for deletions; one transaction) of the same files, which must leave the same
//     rows. Wall and CPU time, medians of alternating rounds on fresh copies.
//
//   ldb_bench [per-run rows, default 200000] [rounds, default 7]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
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
  return {key(i),
          QStringLiteral("Mon Dec 07 2026 10:20 AM"),
          QVariant::fromValue<qint64>(1000 + i),
          QStringLiteral("NA"),
          QStringLiteral("NA"),
          false,
          QStringLiteral("NA"),
          QStringLiteral("NA")};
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

struct Figures {
  double wall = 0, cpu = 0;
};

// Wall and CPU time (this thread's) from construction.
struct Clocks {
  Clocks() : wall(std::chrono::steady_clock::now()), cpu(threadCpu()) {}
  static double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  Figures elapsed() const {
    const std::chrono::duration<double> w = std::chrono::steady_clock::now() - wall;
    return {w.count(), threadCpu() - cpu};
  }
  std::chrono::steady_clock::time_point wall;
  double cpu;
};

// The baseline merge: the per-run file attached to the master's connection, each kind of row
// applied by one statement, all in one transaction, in plain C.
bool handWrittenMerge(const QString& master, const QString& perRun) {
  sqlite3* db = nullptr;
  if (sqlite3_open(master.toUtf8().constData(), &db) != SQLITE_OK) return false;
  const QByteArray attach = "ATTACH DATABASE '" + perRun.toUtf8().replace("'", "''") + "' AS run;";
  const char* merge =
      "BEGIN EXCLUSIVE TRANSACTION;"
      "INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE) "
      "SELECT FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE "
      "FROM run.FILE_TABLE_TEMP WHERE OPERATION_TYPE = 'INSERT' "
      "ON CONFLICT(FILEPATH) DO UPDATE SET FILE_LMD = excluded.FILE_LMD, FILE_SIZE = excluded.FILE_SIZE, "
      "BKSET_LMD = excluded.BKSET_LMD, SYNC_DATE = excluded.SYNC_DATE;"
      "DELETE FROM FILE_TABLE WHERE FILEPATH IN "
      "(SELECT FILEPATH FROM run.FILE_TABLE_TEMP WHERE OPERATION_TYPE = 'DELETE');"
      "INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE) "
      "SELECT FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, BKSET_LMD, SYNC_DATE "
      "FROM run.FILE_TABLE_TEMP WHERE OPERATION_TYPE = 'UPDATE' "
      "ON CONFLICT(FILEPATH) DO UPDATE SET FILE_LMD = excluded.FILE_LMD, FILE_SIZE = excluded.FILE_SIZE;"
      "COMMIT TRANSACTION;";
  const bool ok = exec(db, attach.constData()) && exec(db, merge);
  sqlite3_close(db);
  return ok;
}

// Whether two masters hold the same FILE_TABLE rows, value for value and type for type.
QString compareMasters(const QString& a, const QString& b) {
  sqlite3* db = nullptr;
  if (sqlite3_open(a.toUtf8().constData(), &db) != SQLITE_OK) return QStringLiteral("cannot be compared");
  const QByteArray attach = "ATTACH DATABASE '" + b.toUtf8().replace("'", "''") + "' AS other;";
  exec(db, attach.constData());
  const char* columns = "FILEPATH, FILE_LMD, typeof(FILE_LMD), FILE_SIZE, typeof(FILE_SIZE), ENC_METHOD, ENC_PSWD, "
                        "FILE_OR_FOLDER, typeof(FILE_OR_FOLDER), BKSET_LMD, SYNC_DATE";
  const QByteArray sql = QByteArray("SELECT (SELECT count(*) FROM (SELECT ") + columns +
                         " FROM main.FILE_TABLE EXCEPT SELECT " + columns +
                         " FROM other.FILE_TABLE)) + (SELECT count(*) FROM (SELECT " + columns +
                         " FROM other.FILE_TABLE EXCEPT SELECT " + columns + " FROM main.FILE_TABLE));";
  sqlite3_stmt* st = nullptr;
  qint64 differing = -1;
  if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    differing = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (differing == 0) return QStringLiteral("the same rows");
  return differing < 0 ? QStringLiteral("cannot be compared") : QStringLiteral("%1 rows differ").arg(differing);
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

  // A master of 1,000,000 rows, and a finished per-run file of 100,000 rows as a run's writer
  // leaves it (with its run identity and what it vouches for): 90,000 new keys, 5,000 existing keys inserted again,
  // 4,000 updates and 1,000 deletions. Each round merges fresh copies of both, once through the wrapper and once
  // through the hand-written SQL merge, alternately.
  const int masterRows = 1'000'000, runRows = 100'000;
  const QString source = dir.filePath(QStringLiteral("source/"));
  const QString runName = QStringLiteral("2026-12-12 10:20:16 +0000.kvt");
  QDir().mkpath(source);
  {
    sqlite3* db = nullptr;
    sqlite3_open(QDir(source).filePath(QStringLiteral("bench.kv")).toUtf8().constData(), &db);
    exec(db, QString(kCreateMainTable).toUtf8().constData());
    plainInsert(db, kMainTable, 0, masterRows, nullptr);
    sqlite3_close(db);
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(QDir(source).filePath(runName).toUtf8().constData(), &db);
    exec(db, QString(kCreateTempTable).toUtf8().constData());
    exec(db, "CREATE TABLE RUN_IDENTITY(RUN_ID char(64)); INSERT INTO RUN_IDENTITY VALUES('bench-run');");
    // What the writer vouches for in such a file: plain values and no renames.
    exec(db, QStringLiteral("PRAGMA user_version = %1")
                 .arg(kPerRunMark | kPerRunPlainValues | kPerRunNoRenames)
                 .toUtf8()
                 .constData());
    plainInsert(db, kTempTable, masterRows, 90'000, "INSERT");
    plainInsert(db, kTempTable, 0, 5'000, "INSERT");
    plainInsert(db, kTempTable, 5'000, 4'000, "UPDATE");
    plainInsert(db, kTempTable, 9'000, 1'000, "DELETE");
    sqlite3_close(db);
  }
  const QString wrapperFolder = dir.filePath(QStringLiteral("wrapper/"));
  const QString handFolder = dir.filePath(QStringLiteral("hand/"));
  const auto fresh = [&](const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(source + QStringLiteral("bench.kv"), folder + QStringLiteral("bench.kv"));
    QFile::copy(source + runName, folder + runName);
  };
  std::vector<Figures> wrapperFigures, handFigures;
  bool allMerged = true;
  const auto throughWrapper = [&] {
    fresh(wrapperFolder);
    const Clocks start;
    VPDatabaseWrapper w;
    QString error;
    allMerged = w.cleanupDatabaseAtPath(wrapperFolder, QStringLiteral("bench"), &error) &&
                !QFile::exists(wrapperFolder + runName) && allMerged;
    wrapperFigures.push_back(start.elapsed());
    return wrapperFigures.back().wall;
  };
  const auto byHand = [&] {
    fresh(handFolder);
    const Clocks start;
    allMerged = handWrittenMerge(handFolder + QStringLiteral("bench.kv"), handFolder + runName) && allMerged;
    handFigures.push_back(start.elapsed());
    return handFigures.back().wall;
  };
  const int mergeRounds = std::max(3, rounds - 2);
  bench::alternate(mergeRounds, throughWrapper, byHand);
  std::vector<double> wallRatios, cpuRatios, wrapperWall, handWall, wrapperCpu, handCpu;
  for (size_t i = 0; i < wrapperFigures.size() && i < handFigures.size(); ++i) {
    wrapperWall.push_back(wrapperFigures[i].wall);
    handWall.push_back(handFigures[i].wall);
    wrapperCpu.push_back(wrapperFigures[i].cpu);
    handCpu.push_back(handFigures[i].cpu);
    wallRatios.push_back(wrapperFigures[i].wall / handFigures[i].wall);
    cpuRatios.push_back(wrapperFigures[i].cpu / handFigures[i].cpu);
  }
  std::printf("merge of %d per-run rows into a %d-row master, median of %d alternating rounds:%s\n", runRows,
              masterRows, mergeRounds, allMerged ? "" : " - some merge failed");
  std::printf("  VPDatabaseWrapper::cleanupDatabaseAtPath  %7.3f s wall  %7.3f s CPU\n", bench::median(wrapperWall),
              bench::median(wrapperCpu));
  std::printf("  hand-written SQL merge                    %7.3f s wall  %7.3f s CPU\n", bench::median(handWall),
              bench::median(handCpu));
  std::printf("  wrapper / hand-written                    %7.2f wall    %7.2f CPU (medians of the rounds' ratios)\n",
              bench::median(wallRatios), bench::median(cpuRatios));
  const QString difference =
      compareMasters(wrapperFolder + QStringLiteral("bench.kv"), handFolder + QStringLiteral("bench.kv"));
  FMDatabase merged(wrapperFolder + QStringLiteral("bench.kv"));
  merged.open();
  std::printf("  master rows after the merge: %ld (expected %d); the two masters: %s\n",
              merged.longForQuery(QStringLiteral("select count(*) from FILE_TABLE")), masterRows + 90'000 - 1'000,
              qPrintable(difference));
  return 0;
}
