#include "common/database/LDBRecordQueue.h"

#include "common/database/FMDatabase.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <sys/stat.h>

#include <utility>

namespace ldb {
namespace {

const QString kNotApplicable = QStringLiteral("NA");

// The status of whatever is at `path`, links followed; false when nothing is.
bool statPath(const QString& path, struct stat* info) {
  return ::stat(QFile::encodeName(path).constData(), info) == 0;
}

QString dateText(const QDateTime& moment) {
  return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

}  // namespace

LDBRecordQueue::LDBRecordQueue(LocationSource location, Trace trace)
    : location_(std::move(location)), trace_(std::move(trace)) {}

LDBRecordQueue::~LDBRecordQueue() = default;

void LDBRecordQueue::trace(const QString& line) const {
  if (trace_) trace_(line);
}

bool LDBRecordQueue::makeClosedPerRunFile(Engine engine) {
  EngineState& e = engines_[index(engine)];
  e.pending.clear();
  e.database = std::make_unique<VPDatabaseWrapper>();
  e.filePath.clear();
  const Location where = location_();
  QString error, filePath;
  if (!e.database->initializeDatabaseAtPathFor1000(where.databaseFolder, where.account, false,
                                                   &error, &filePath)) {
    trace(QStringLiteral("Could not create the run's database file in %1: %2").arg(where.databaseFolder, error));
    return false;
  }
  e.filePath = filePath;
  e.database->closeDatabase();
  return true;
}

void LDBRecordQueue::insertRecord(const QVariantMap& record, Engine engine, bool flush) {
  if (!record.isEmpty()) {
    for (Engine each : {Engine::One, Engine::Two})
      if (!hasDatabase(each)) makeClosedPerRunFile(each);
    engines_[index(engine)].pending.append(record);
    for (Engine each : {Engine::Two, Engine::One})
      if (pendingCount(each) >= kCommitCount) commitEngineFiles(each);
  }
  if (flush) {
    commitEngineFiles(Engine::One);
    commitEngineFiles(Engine::Two);
    unInitializeDatabaseForEngine(Engine::One);
    unInitializeDatabaseForEngine(Engine::Two);
  }
}

bool LDBRecordQueue::openForWriting(Engine engine) {
  EngineState& e = engines_[index(engine)];
  if (!e.database || e.filePath.isEmpty()) return false;
  QString error;
  if (!e.database->openDatabaseAtPath(QString(), QString(), &error)) {
    trace(QStringLiteral("Could not open the run's database file %1: %2").arg(e.filePath, error));
    return false;
  }
  return true;
}

void LDBRecordQueue::commitEngineFiles(Engine engine) {
  EngineState& e = engines_[index(engine)];
  if (e.pending.isEmpty()) return;
  const QVariantList records = std::exchange(e.pending, {});
  if (!openForWriting(engine)) {
    trace(QStringLiteral("%1 records of the run were not recorded").arg(records.size()));
    return;
  }
  const Location where = location_();
  const KeyRules& rules = where.keyRules;
  const QString stamp = where.backupSetStamp.isEmpty() ? kNotApplicable : where.backupSetStamp;
  e.database->beginTransaction();
  for (const QVariant& item : records) {
    const QVariantMap record = item.toMap();
    const QString path = record.value(kLDBRecordFilePath).toString();
    const QVariant size = record.value(kLDBRecordFileSize);
    if (path.isEmpty() || !size.isValid() || size.isNull()) continue;
    struct stat info {};
    const bool exists = statPath(path, &info);
    if (!exists && where.skipMissingFiles) continue;
    const QDateTime modified =
        exists ? QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, QTimeZone::utc()) : platform::Clock::now();
    const QVariantList row{ldbWindowsPathWithString(path, true, rules),
                           dateText(modified),
                           size,
                           kNotApplicable,
                           kNotApplicable,
                           exists && S_ISDIR(info.st_mode),
                           stamp,
                           kNotApplicable};
    QString error;
    if (!e.database->insertRecord(row, false, false, &error))
      trace(QStringLiteral("insertRecord Error : %1 (%2)").arg(error, path));
  }
  if (!e.database->commitTransaction())
    trace(QStringLiteral("The run's records could not be committed to %1: %2")
              .arg(e.filePath, e.database->runFailed() ? e.database->runFailure() : e.database->lastErrorMessage()));
  e.database->closeDatabase();
}

bool LDBRecordQueue::initializeDatabaseForEngine(Engine engine) {
  EngineState& e = engines_[index(engine)];
  if (e.database) e.database->unInitializeDatabase();
  e.pending.clear();
  e.database = std::make_unique<VPDatabaseWrapper>();
  e.filePath.clear();
  const Location where = location_();
  QString error;
  if (!e.database->initializeDatabaseAtPath(where.databaseFolder, where.account, false, &error)) {
    trace(QStringLiteral("Could not create the run's database file in %1: %2").arg(where.databaseFolder, error));
    return false;
  }
  e.filePath = e.database->tempFilePath();
  return true;
}

void LDBRecordQueue::unInitializeDatabaseForEngine(Engine engine) {
  EngineState& e = engines_[index(engine)];
  if (e.database && !e.filePath.isEmpty() && !e.database->unInitializeDatabase() && e.database->runFailed())
    trace(QStringLiteral("The run's database file %1 was kept out of the merge: %2")
              .arg(e.filePath, e.database->runFailure()));
  e.database.reset();
  e.filePath.clear();
  e.pending.clear();
}

QString LDBRecordQueue::remoteKey(const QString& remotePath) const {
  return ldbWindowsPathWithString(remotePath, false, location_().keyRules);
}

VPDatabaseWrapper* LDBRecordQueue::openEngineOne() {
  EngineState& e = engines_[0];
  if (!e.database) {
    if (!initializeDatabaseForEngine(Engine::One)) return nullptr;
    return e.database.get();
  }
  if (e.database->isGoodConnection()) return e.database.get();
  return openForWriting(Engine::One) ? e.database.get() : nullptr;
}

void LDBRecordQueue::finishEngineOne() {
  EngineState& e = engines_[0];
  if (!e.database) return;
  if (e.database->dataBaseHandle() && e.database->dataBaseHandle()->inTransaction() &&
      !e.database->commitTransaction())
    trace(QStringLiteral("The removals could not be committed to %1: %2").arg(e.filePath, e.database->lastErrorMessage()));
  // Records of engine one still queued are written first, so the file is handed over whole.
  commitEngineFiles(Engine::One);
  unInitializeDatabaseForEngine(Engine::One);
}

void LDBRecordQueue::deleteRecord(const QString& remotePath, bool flush) {
  if (!remotePath.isNull()) removals_.append(remotePath);
  if (!flush) return;
  const QStringList paths = std::exchange(removals_, {});
  VPDatabaseWrapper* db = openEngineOne();
  if (!db) {
    if (!paths.isEmpty()) trace(QStringLiteral("%1 removals were not recorded").arg(paths.size()));
    return;
  }
  db->beginTransaction();
  for (const QString& path : paths) {
    QString error;
    if (!db->deleteRecord(remoteKey(path), false, false, &error))
      trace(QStringLiteral("deleteRecord Error : %1 (%2)").arg(error, path));
  }
  finishEngineOne();
}

}  // namespace ldb
