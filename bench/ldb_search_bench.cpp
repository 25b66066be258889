// Local backup database readers of the main application:
//  1. the name search (searchDatabase, what the search thread runs) over a 1,000,000-row master
//     for a selective pattern (about 1,000 matches) and a broad one (about 100,000): time to the
//     first row, time to the end and rows per second, beside a plain prepared SQLite query of
//     the same pattern in the same run. The search pauses 100 us after each row it hands on;
//     that pause is measured apart (selective pattern) and counted apart (broad pattern), the
//     main figures are without it.
//  2. the same with a 10,000-row per-run file waiting for the merge: the private merge's time,
//     then the search over the merged copy.
//  3. a folder size over 100,000 rows (folderSizeBytes, its own merge check included) beside a
//     plain SUM query.
//
//   ldb_search_bench
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <sqlite3.h>

#include "app/database/LDBReaders.h"
#include "common/database/FMDatabase.h"
#include "common/database/VPDatabaseWrapper.h"

namespace {

constexpr int kRows = 1000000;

// Ten folders of 100,000 files; every 1,000th file is a "report", every other 10th a "photo".
QString key(int i) {
  const char* kind = i % 1000 == 0 ? "report" : i % 10 == 0 ? "photo" : "file";
  return QStringLiteral("\\\\Users\\bench\\dir%1\\%2%3.txt")
      .arg(i / 100000)
      .arg(QLatin1String(kind))
      .arg(i, 7, 10, QLatin1Char('0'));
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool seedMaster(const QString& folder) {
  VPDatabaseWrapper w;
  if (!w.initializeDatabaseAtPath(folder, QStringLiteral("bench"), true)) return false;
  w.closeDatabase();
  sqlite3* db = nullptr;
  if (sqlite3_open(QFile::encodeName(folder + "/bench.kv").constData(), &db) != SQLITE_OK) return false;
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO FILE_TABLE VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (int i = 0; i < kRows; ++i) {
    const QByteArray k = key(i).toUtf8();
    sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, "2026-12-12 10:20:16 +0000", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, 1000 + i % 5000);
    sqlite3_bind_text(st, 4, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 6, 0);
    sqlite3_bind_text(st, 7, "NA", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 8, "NA", -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  const bool ok = exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

bool seedRun(const QString& folder, int rows) {
  VPDatabaseWrapper w;
  if (!w.initializeDatabaseAtPath(folder, QStringLiteral("bench"), false)) return false;
  w.beginTransaction();
  for (int i = 0; i < rows; ++i)
    w.insertRecord({QStringLiteral("\\\\Users\\bench\\new\\report-new%1.txt").arg(i), QStringLiteral("lmd"),
                    QVariant::fromValue<qint64>(10), QStringLiteral("NA"), QStringLiteral("NA"), false,
                    QStringLiteral("NA"), QStringLiteral("NA")},
                   false, false);
  w.commitTransaction();
  return w.unInitializeDatabase();
}

struct Timing {
  double firstMs = 0, endMs = 0;
  qint64 rows = 0;
};

Timing timeSearch(const ldb::ReaderLocation& location, const QString& pattern, int pauseMicroseconds) {
  Timing t;
  QElapsedTimer clock;
  std::atomic_bool stop{false};
  ldb::SearchSink sink;
  sink.pathForKey = [](const QString& k) { return k; };
  sink.addSearchedObject = [&](const QVariantMap&) {
    if (t.rows++ == 0) t.firstMs = clock.nsecsElapsed() / 1e6;
  };
  clock.start();
  ldb::searchDatabase(location, pattern, sink, stop, pauseMicroseconds);
  t.endMs = clock.nsecsElapsed() / 1e6;
  return t;
}

Timing timePlain(const QString& masterPath, const QString& likePattern) {
  Timing t;
  QElapsedTimer clock;
  clock.start();
  FMDatabase db(masterPath);
  db.open();
  auto rs = db.executeQuery(QStringLiteral("SELECT * FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '!' ORDER BY 1"),
                            likePattern);
  while (rs && rs->next()) {
    if (t.rows++ == 0) t.firstMs = clock.nsecsElapsed() / 1e6;
    (void)rs->stringForColumnIndex(0);
  }
  t.endMs = clock.nsecsElapsed() / 1e6;
  return t;
}

void print(const char* label, const Timing& t) {
  std::printf("  %-34s %8lld rows  first %9.2f ms  end %10.2f ms  %12.0f rows/s\n", label, (long long)t.rows, t.firstMs,
              t.endMs, t.endMs > 0 ? t.rows / (t.endMs / 1000.0) : 0.0);
}

// False when a side found no rows or the two sides found different rows counts.
bool sameRows(const char* what, qint64 reader, qint64 plain) {
  if (reader == plain && reader > 0) return true;
  std::fprintf(stderr, "%s: the reader found %lld rows, the plain query %lld\n", what, (long long)reader,
               (long long)plain);
  return false;
}

bool searches(const ldb::ReaderLocation& location, const QString& masterPath) {
  bool same = true;
  const struct {
    const char* name;
    QString pattern, like;
  } patterns[] = {{"selective (*report*)", "\\*report*", "\\%report%"}, {"broad (*photo*)", "\\*photo*", "\\%photo%"}};
  for (const auto& p : patterns) {
    std::printf(" %s\n", p.name);
    const Timing search = timeSearch(location, p.pattern, 0);
    print("doSearch without the pause", search);
    const Timing plain = timePlain(masterPath, p.like);
    print("plain prepared query", plain);
    same = sameRows(p.name, search.rows, plain.rows) && same;
    if (search.rows <= 2000) {
      const Timing paused = timeSearch(location, p.pattern, 100);
      print("doSearch with the 100 us pause", paused);
      std::printf("  %-34s %.2f ms\n", "the pause alone", paused.endMs - search.endMs);
      same = sameRows(p.name, paused.rows, plain.rows) && same;
    } else {
      std::printf("  %-34s %.2f s (rows x 100 us, not run)\n", "the pause would add", search.rows * 100e-6);
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const ldb::ReaderLocation location{dir.path() + "/LDB", dir.path() + "/LDB/Temp", QStringLiteral("bench")};
  const QString masterPath = dir.path() + "/LDB/bench.kv";
  QElapsedTimer seed;
  seed.start();
  if (!seedMaster(location.databaseFolder)) {
    std::fprintf(stderr, "could not seed the master\n");
    return 1;
  }
  std::printf("master of %d rows seeded in %.1f s\n\n", kRows, seed.elapsed() / 1000.0);

  std::printf("1. search, master read in place\n");
  bool same = searches(location, masterPath);

  std::printf("\n2. search with a 10,000-row per-run file pending\n");
  if (!seedRun(location.databaseFolder, 10000)) return 1;
  QElapsedTimer merge;
  merge.start();
  { const ldb::LocalMerge m(location); }
  std::printf("  %-34s %.2f ms (copy of the master, merge, removal)\n", "private merge", merge.nsecsElapsed() / 1e6);
  const Timing pending = timeSearch(location, "\\*report*", 0);
  print("doSearch (*report*), merge included", pending);
  {
    // The plain side: the master and the pending rows merged into a copy, as the reader does.
    const QString copy = dir.path() + "/merged";
    QDir().mkpath(copy);
    QFile::copy(masterPath, copy + "/bench.kv");
    for (const QFileInfo& run : QDir(location.databaseFolder).entryInfoList({"*.kvt"}, QDir::Files))
      QFile::copy(run.filePath(), copy + "/" + run.fileName());
    VPDatabaseWrapper w;
    w.cleanupDatabaseAtPath(copy, QStringLiteral("bench"));
    same = sameRows("with the pending file", pending.rows, timePlain(copy + "/bench.kv", "\\%report%").rows) && same;
  }

  std::printf("\n3. folder size over 100,000 rows (pending file moved away)\n");
  QDir(location.databaseFolder).removeRecursively();
  seedMaster(location.databaseFolder);
  const QString folderKey = QStringLiteral("\\\\Users\\bench\\dir3");
  QElapsedTimer t;
  t.start();
  qint64 count = 0;
  const double bytes = ldb::folderSizeBytes(location, folderKey, &count);
  const double readerMs = t.nsecsElapsed() / 1e6;
  t.restart();
  FMDatabase db(masterPath);
  db.open();
  const double plain =
      db.doubleForQuery(QStringLiteral("SELECT SUM(FILE_SIZE) FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '!'"),
                        QStringLiteral("\\\\Users\\bench\\dir3\\%"));
  const double plainMs = t.nsecsElapsed() / 1e6;
  const qint64 plainCount =
      db.longForQuery(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE WHERE FILEPATH LIKE ? ESCAPE '!'"),
                      QStringLiteral("\\\\Users\\bench\\dir3\\%"));
  std::printf("  %-34s %lld files, %.0f bytes, %.2f ms\n", "folderSizeBytes", (long long)count, bytes, readerMs);
  std::printf("  %-34s %lld files, %.0f bytes, %.2f ms\n", "plain SUM ... LIKE", (long long)plainCount, plain, plainMs);
  same = sameRows("folder size", count, plainCount) && same;
  if (bytes != plain) {
    std::fprintf(stderr, "folder size: the reader found %.0f bytes, the plain query %.0f\n", bytes, plain);
    same = false;
  }
  return same ? 0 : 1;
}
