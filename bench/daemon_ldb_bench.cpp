// Daemon database upkeep figures:
//  1. one upkeep pass: the time from "bckp" in the flag plist to the account leaving "Users",
//     for a run of 100,000 records into a master of 1,000,000 rows (merge, run markers, used
//     quota), beside the merge of the same per-run file into a copy of the same master through
//     VPDatabaseWrapper alone;
//  2. the CPU time of one idle poll (the 30-second tick with nobody queued).
//
//   daemon_ldb_bench [master rows, default 1000000] [run records, default 100000]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <sqlite3.h>

#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/system/DaemonFileTable.h"

namespace {

QString key(int i) { return QStringLiteral("\\\\Users\\bench\\folder%1\\file%2.txt").arg(i / 100).arg(i); }

bool fill(const QString& file, const char* createSql, const char* insertSql, int first, int count, bool temp) {
  sqlite3* db = nullptr;
  if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, createSql, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, insertSql, -1, &st, nullptr);
  for (int i = first; i < first + count; ++i) {
    const QByteArray k = key(i).toUtf8();
    sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, 1000 + i);
    if (temp) sqlite3_bind_text(st, 3, "INSERT", -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return true;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int masterRows = argc > 1 ? atoi(argv[1]) : 1000000;
  const int runRows = argc > 2 ? atoi(argv[2]) : 100000;
  QTemporaryDir dir;
  const QString base = dir.path();
  const auto pathOf = [&](int id, const QString& account) -> QString {
    switch (id) {
      case daemonfile::BGFilePath:
        return base + "/DaemonFlag.plist";
      case daemonfile::LDBFolder:
        return base + "/LDB/" + account;
      case daemonfile::LDBTempFolderPath:
        return base + "/LDB/" + account + "/Temp";
      case daemonfile::LDBDetailsFilePath:
        return base + "/LDB/" + account + "/LDBDetails.plist";
      case daemonfile::UserDetailsPath:
        return base + "/Users/" + account + "/QuotaDetails.plist";
      default:
        return base + "/other/" + QString::number(id);
    }
  };
  const QString folder = pathOf(daemonfile::LDBFolder, "bench");
  VPDatabaseWrapper master;
  master.initializeDatabaseAtPath(folder, "bench", true);
  master.closeDatabase();
  fill(folder + "/bench.kv", "", "INSERT INTO FILE_TABLE VALUES(?,'d',?,'NA','NA',0,'NA','NA')", 0, masterRows, false);
  VPDatabaseWrapper run;
  run.initializeDatabaseAtPath(folder, "bench", false);
  const QString perRun = run.tempFilePath();
  run.closeDatabase();
  fill(perRun, "", "INSERT INTO FILE_TABLE_TEMP VALUES(?,'d',?,'NA','NA',0,?,'NA','NA')", masterRows - runRows / 2,
       runRows, true);
  run.unInitializeDatabase();
  const QString finished = perRun.chopped(QString(".progress").size());

  // The baseline: the same files merged through the wrapper alone, in a folder of their own.
  const QString plain = base + "/plain";
  QDir().mkpath(plain);
  QFile::copy(folder + "/bench.kv", plain + "/bench.kv");
  QFile::copy(finished, plain + "/" + QFileInfo(finished).fileName());
  QElapsedTimer timer;
  timer.start();
  VPDatabaseWrapper merger;
  merger.cleanupDatabaseAtPath(plain, "bench");
  const double mergeOnly = timer.nsecsElapsed() / 1e9;

  settings::updateSharedDictionary(pathOf(daemonfile::LDBDetailsFilePath, "bench"), [](QVariantMap& d) {
    d = {{"Password", encryptedString("pw")},
         {"Login Date", QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss")},
         {"Is listing done for recalculate", true}};
    return true;
  });
  QDir().mkpath(base + "/Users/bench");
  settings::updateSharedDictionary(pathOf(daemonfile::UserDetailsPath, "bench"), [](QVariantMap& q) {
    q = {{"TOTALQUOTASIZE", 1000.0}, {"USEDQUOTASIZE", 0.0}};
    return true;
  });
  daemonldb::DaemonLocalDatabase database(pathOf, [] {
    return daemonldb::DaemonLocalDatabase::Backup{"bench", {}, {}};
  });
  daemonldb::LDBUpkeep upkeep(database, {});
  timer.restart();
  database.notifyDaemonWithOpCode("bckp");
  upkeep.poll();  // without the upkeep thread the pass runs inside the poll
  const double pass = timer.nsecsElapsed() / 1e9;
  const bool left = database.firstQueuedUser().isEmpty();

  constexpr int kPolls = 1000;
  const double cpuStart = cpuSeconds();
  for (int i = 0; i < kPolls; ++i) upkeep.poll();
  const double idleCpu = (cpuSeconds() - cpuStart) / kPolls;

  std::printf("master rows %d, run records %d\n", masterRows, runRows);
  std::printf("upkeep pass (bckp to account out of Users): %.3f s%s\n", pass, left ? "" : " (account still queued!)");
  std::printf("merge through VPDatabaseWrapper alone:      %.3f s\n", mergeOnly);
  std::printf("idle poll CPU time:                         %.1f us\n", idleCpu * 1e6);
  return 0;
}
