// A run's database records on a disk that fills up, for the record queue's tests. Run it in a
// mount namespace of its own (`unshare --mount --propagation private`), as root:
//   FullDiskTool <folder> <free bytes> <records>
// mounts an 8 MiB file system on <folder>, fills it up to <free bytes>, queues <records> records
// on engine one as a daemon's run does (journal on), ends the run, and prints as JSON lines what
// was in the database folder then; then frees the disk, runs one more record with a flush, and
// prints the rows the finished per-run files hold and what else is left in the folder.
#include "common/database/FMDatabase.h"
#include "common/database/LDBRecordQueue.h"
#include "common/database/VPDatabaseWrapper.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sys/mount.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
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
  const QString longName(120, u'n');
  const auto record = [&](int i) {
    return QVariantMap{{ldb::kLDBRecordFilePath, QStringLiteral("/Users/alice/%1/%2.txt").arg(longName).arg(i)},
                       {ldb::kLDBRecordFileSize, 10}};
  };
  for (int i = 0; i < records; ++i) queue.insertRecord(record(i), ldb::LDBRecordQueue::Engine::One, false);
  const QJsonArray whileFull = filesIn(folder);
  queue.insertRecord({}, ldb::LDBRecordQueue::Engine::One, true);
  print({{"whileFull", whileFull}, {"afterRun", filesIn(folder)}, {"failure", queue.takeWriteFailure()}});

  if (!QFile::remove(root + QStringLiteral("/filler"))) return 5;
  queue.insertRecord(record(records), ldb::LDBRecordQueue::Engine::One, true);
  int rows = 0;
  QJsonArray others;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    if (!name.endsWith(QLatin1String(".kvt"))) {
      others.append(name);
      continue;
    }
    FMDatabase db(folder + u'/' + name);
    if (db.open()) rows += db.intForQuery(QStringLiteral("SELECT COUNT(DISTINCT FILEPATH) FROM FILE_TABLE_TEMP"));
  }
  print({{"rows", rows}, {"others", others}, {"failure", queue.takeWriteFailure()}});
  ::umount(argv[1]);
  return 0;
}
