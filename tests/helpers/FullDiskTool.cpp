// A run's database records on a disk that fills up, for the record queue's tests. Run it in a
// mount namespace of its own (`unshare --mount --propagation private`), as root:
//   FullDiskTool <folder> <free bytes> <records> [killed]
// mounts an 8 MiB file system on <folder>, fills it up to <free bytes>, queues <records> records
// on engine one as a daemon's run does (journal on), ends the run, and prints as JSON lines what
// was in the database folder then; then frees the disk, recovers the per-run files left
// unfinished as the daemon's upkeep does, runs one more record with a flush, and prints the
// distinct rows the finished per-run files hold and what else is left in the folder.
// With "killed", the run's process is killed before its end, with the disk still full; the
// records are short names, so their journal lines fit in the room the journal set aside.
#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBRecordQueue.h"
#include "common/database/VPDatabaseWrapper.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>

#include <csignal>
#include <cstdio>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void print(const QJsonObject& object) {
  std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
}

QJsonArray filesIn(const QString& folder) {
  QJsonArray files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) files.append(name);
  return files;
}

// Finishes the per-run files a run left unfinished, as the daemon's upkeep does.
void recoverLeftovers(const QString& folder) {
  for (const QString& name : QDir(folder).entryList({QStringLiteral("*.kvt.progress")}, QDir::Files | QDir::Hidden)) {
    QString error;
    if (ldb::LDBRecordQueue::recoverPerRunFile(folder + u'/' + name, false, &error).isEmpty())
      std::fprintf(stderr, "not recovered: %s\n", qPrintable(error));
  }
}

// The distinct rows of every finished per-run file, and the names of the other files.
QJsonObject finishedRows(const QString& folder) {
  QSet<QString> keys;
  QJsonArray others;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    if (!name.endsWith(QLatin1String(".kvt"))) {
      others.append(name);
      continue;
    }
    FMDatabase db(folder + u'/' + name);
    if (!db.open()) continue;
    std::unique_ptr<FMResultSet> rows = db.executeQuery(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP"));
    while (rows && rows->next()) keys.insert(rows->stringForColumnIndex(0));
  }
  return {{"rows", int(keys.size())}, {"others", others}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const bool killed = argc == 5 && QByteArray(argv[4]) == "killed";
  const QString root = QString::fromLocal8Bit(argv[1]);
  const qint64 freeBytes = QByteArray(argv[2]).toLongLong();
  const int records = QByteArray(argv[3]).toInt();
  if (::mount("vz-full-disk", argv[1], "tmpfs", 0, "size=8m,mode=0700") != 0) {
    std::perror("mount");
    return 3;
  }
  const QString folder = root + QStringLiteral("/LDB/alice");
  QDir().mkpath(folder);
  // Fill the disk up to the bytes left free.
  QFile filler(root + QStringLiteral("/filler"));
  if (!filler.open(QIODevice::WriteOnly)) return 4;
  const QByteArray block(4096, 'f');
  while (filler.write(block) == block.size() && filler.flush()) {
  }
  filler.close();
  filler.resize(std::max<qint64>(0, filler.size() - freeBytes));

  ldb::LDBRecordQueue queue(
      [&] {
        ldb::LDBRecordQueue::Location where;
        where.databaseFolder = folder;
        where.account = QStringLiteral("alice");
        where.journalRecords = true;
        where.backupSetStamp = QStringLiteral("stamp");
        return where;
      },
      [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
  const QString longName = killed ? QStringLiteral("d") : QString(120, u'n');
  const auto record = [&](int i) {
    return QVariantMap{{ldb::kLDBRecordFilePath, QStringLiteral("/Users/alice/%1/%2.txt").arg(longName).arg(i)},
                       {ldb::kLDBRecordFileSize, 10}};
  };
  if (killed) {
    // The run's process dies with the disk still full and its records queued.
    const pid_t run = ::fork();
    if (run == 0) {
      for (int i = 0; i < records; ++i) queue.insertRecord(record(i), ldb::LDBRecordQueue::Engine::One, false);
      ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(run, &status, 0);
    const QJsonArray whileFull = filesIn(folder);
    if (!QFile::remove(root + QStringLiteral("/filler"))) return 5;
    recoverLeftovers(folder);
    QJsonObject after = finishedRows(folder);
    after.insert("whileFull", whileFull);
    after.insert("killed", WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    print(after);
    ::umount(argv[1]);
    return 0;
  }
  for (int i = 0; i < records; ++i) queue.insertRecord(record(i), ldb::LDBRecordQueue::Engine::One, false);
  const QJsonArray whileFull = filesIn(folder);
  queue.insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
  print({{"whileFull", whileFull}, {"afterRun", filesIn(folder)}, {"failure", queue.takeWriteFailure()}});

  if (!QFile::remove(root + QStringLiteral("/filler"))) return 5;
  recoverLeftovers(folder);
  queue.insertRecord(record(records), ldb::LDBRecordQueue::Engine::One, true);
  QJsonObject after = finishedRows(folder);
  after.insert("failure", queue.takeWriteFailure());
  print(after);
  ::umount(argv[1]);
  return 0;
}
