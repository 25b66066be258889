#include "common/database/LDBRecordQueue.h"

#include "common/database/FMDatabase.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace ldb {
namespace {

const QString kNotApplicable = QStringLiteral("NA");

// The status of whatever is at `path`, links followed; false when nothing is.
bool statPath(const QString& path, struct stat* info) { return ::stat(QFile::encodeName(path).constData(), info) == 0; }

QString dateText(const QDateTime& moment) {
  return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// The row of one record: its key, the file's time and kind read now; empty when the record
// gives none (no path or size, or a missing file that is to be skipped).
QVariantList rowFor(const QString& key, const QString& path, const QVariant& size, const QString& stamp,
                    bool skipMissingFiles) {
  if (path.isEmpty() || !size.isValid() || size.isNull()) return {};
  struct stat info {};
  const bool exists = statPath(path, &info);
  if (!exists && skipMissingFiles) return {};
  const QDateTime modified =
      exists ? QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, QTimeZone::utc()) : platform::Clock::now();
  return {key,
          dateText(modified),
          size,
          kNotApplicable,
          kNotApplicable,
          exists && S_ISDIR(info.st_mode),
          stamp.isEmpty() ? kNotApplicable : stamp,
          kNotApplicable};
}

}  // namespace

LDBRecordQueue::LDBRecordQueue(LocationSource location, Trace trace)
    : location_(std::move(location)), trace_(std::move(trace)) {}

LDBRecordQueue::~LDBRecordQueue() = default;

void LDBRecordQueue::trace(const QString& line) const {
  if (trace_) trace_(line);
}

void LDBRecordQueue::writeFailed(const QString& reason) {
  blocked_ = true;
  if (!writeFailure_.isEmpty()) return;
  const bool full = reason.contains(QLatin1String("disk is full"), Qt::CaseInsensitive) ||
                    reason.contains(QLatin1String("No space left"), Qt::CaseInsensitive);
  writeFailure_ = full ? QStringLiteral("no space left on the disk") : reason;
}

bool LDBRecordQueue::makeClosedPerRunFile(Engine engine) {
  // Records a failed run could not write are kept for this one.
  if (blocked_) {
    engines_[index(engine)].database = std::make_unique<VPDatabaseWrapper>();
    engines_[index(engine)].filePath.clear();
    return false;
  }
  return createPerRunFile(engine);
}

bool LDBRecordQueue::createPerRunFile(Engine engine) {
  EngineState& e = engines_[index(engine)];
  clearJournal(e);
  e.journal.reset();
  e.journalIncomplete = false;
  e.spilled = false;
  e.used = !e.pending.isEmpty();
  e.database = std::make_unique<VPDatabaseWrapper>();
  e.filePath.clear();
  const Location where = location_();
  QString error, filePath;
  if (!e.database->initializeDatabaseAtPathFor1000(where.databaseFolder, where.account, false, &error, &filePath)) {
    trace(QStringLiteral("Could not create the run's database file in %1: %2").arg(where.databaseFolder, error));
    writeFailed(error);
    return false;
  }
  e.filePath = filePath;
  if (where.backupSet) {
    // Without it a run recovered after a crash is reported with no set; its records stand.
    if (!e.database->recordRunBackupSet(where.backupSet(), &error))
      trace(QStringLiteral("The run's backup set could not be kept in %1: %2").arg(filePath, error));
  }
  e.database->closeDatabase();
  // Records kept from a failed write are journaled with their new file.
  if (where.journalRecords)
    for (const QVariant& record : std::as_const(e.pending)) appendToJournal(e, record.toMap(), where);
  return true;
}

void LDBRecordQueue::insertRecord(const QVariantMap& record, Engine engine, bool flush) {
  // The run's end tries once more to write what waits.
  if (flush) blocked_ = false;
  if (!record.isEmpty()) {
    for (Engine each : {Engine::One, Engine::Two})
      if (!hasDatabase(each)) makeClosedPerRunFile(each);
    EngineState& e = engines_[index(engine)];
    const Location where = location_();
    e.used = true;
    if (e.spilled) {
      // The spilled file's journal takes it; one whose line could not be written waits here.
      if (!appendToJournal(e, record, where)) e.pending.append(record);
    } else {
      e.pending.append(record);
      if (where.journalRecords && !e.filePath.isEmpty()) appendToJournal(e, record, where);
    }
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
  // After a failed write the records wait for the run's flush.
  if (blocked_) return;
  if (e.spilled) releaseSpilledFile(e);
  if (e.pending.isEmpty()) return;
  // A per-run file that could not be made is tried again; the records wait for it.
  if (e.filePath.isEmpty() && !createPerRunFile(engine)) {
    trace(QStringLiteral("%1 records of the run wait for their database file").arg(e.pending.size()));
    return;
  }
  if (!openForWriting(engine)) {
    trace(QStringLiteral("%1 records of the run wait for their database file").arg(e.pending.size()));
    return;
  }
  const QVariantList records = std::exchange(e.pending, {});
  const Location where = location_();
  e.database->beginTransaction();
  for (const QVariant& item : records) {
    const QVariantMap record = item.toMap();
    const QString path = record.value(kLDBRecordFilePath).toString();
    const QVariantList row = rowFor(ldbWindowsPathWithString(path, true, where.keyRules), path,
                                    record.value(kLDBRecordFileSize), where.backupSetStamp, where.skipMissingFiles);
    if (row.isEmpty()) continue;
    QString error;
    if (!e.database->insertRecord(row, false, false, &error)) {
      trace(QStringLiteral("insertRecord Error : %1 (%2)").arg(error, path));
      // A failed write failed the whole transaction: the rest would only fail the same way.
      if (e.database->runFailed()) break;
    }
  }
  if (e.database->commitTransaction() && !e.database->runFailed()) {
    clearJournal(e);
    e.journalIncomplete = false;
    e.database->closeDatabase();
    return;
  }
  const QString reason = e.database->runFailed() ? e.database->runFailure() : e.database->lastErrorMessage();
  writeFailed(reason);
  if (where.journalRecords && e.journal) {
    // The records stay where they are on disk: the file holds the earlier commits (the failed
    // transaction was rolled back whole) and its journal every record since. The file stays
    // held and takes no more commits; the run's later records go to its journal.
    trace(QStringLiteral("The run's records could not be committed to %1: %2; they stay in its journal")
              .arg(e.filePath, reason));
    e.database->closeDatabase();
    e.spilled = true;
    // Records whose journal line could not be written are kept here as well.
    if (e.journalIncomplete)
      e.pending = records + e.pending;
    else
      e.pending.clear();
    return;
  }
  trace(QStringLiteral("The run's records could not be committed to %1: %2; they stay queued").arg(e.filePath, reason));
  // The records go back to the queue and into the next file's journal. The failed transaction
  // was rolled back whole, so the file holds exactly the earlier commits: once it checks sound
  // it is finished for the merge like a file whose writer ended, and the next commit makes a
  // new one.
  e.pending = records + e.pending;
  const QString file = std::exchange(e.filePath, QString());
  e.journal.reset();
  e.database.reset();
  QString error;
  if (VPDatabaseWrapper::finishAbandonedPerRunFile(file, {}, &error).isEmpty())
    trace(QStringLiteral("The run's database file %1 could not be finished: %2").arg(file, error));
  QFile::remove(journalPath(file));
  e.database = std::make_unique<VPDatabaseWrapper>();
}

bool LDBRecordQueue::openJournal(EngineState& e) {
  if (e.journal) return true;
  e.journal = std::make_unique<QFile>(journalPath(e.filePath));
  if (!e.journal->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    trace(QStringLiteral("The record journal %1 cannot be written").arg(e.journal->fileName()));
    e.journal.reset();
    return false;
  }
  e.journal->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  reserveJournalSpace(*e.journal);
  return true;
}

void LDBRecordQueue::prepareRun() {
  const Location where = location_();
  for (Engine engine : {Engine::One, Engine::Two}) {
    EngineState& e = engines_[index(engine)];
    // A file of an earlier run still held (its flush found no room) is let go first.
    if (e.spilled) releaseSpilledFile(e);
    if (!e.filePath.isEmpty()) continue;
    if (!createPerRunFile(engine)) continue;
    if (where.journalRecords) openJournal(e);
  }
}

bool LDBRecordQueue::appendToJournal(EngineState& e, const QVariantMap& record, const Location& where) {
  if (!openJournal(e)) {
    e.journalIncomplete = true;
    return false;
  }
  const QString path = record.value(kLDBRecordFilePath).toString();
  const QJsonObject line{{QStringLiteral("k"), ldbWindowsPathWithString(path, true, where.keyRules)},
                         {QStringLiteral("p"), path},
                         {QStringLiteral("s"), QJsonValue::fromVariant(record.value(kLDBRecordFileSize))},
                         {QStringLiteral("b"), where.backupSetStamp}};
  // One write per record, so a killed writer leaves whole lines (a torn last line is skipped).
  const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
  const qint64 before = e.journal->size();
  if (e.journal->write(bytes) == bytes.size()) return true;
  // A line cut short by a full disk is taken back, so the next line starts a line of its own.
  e.journal->unsetError();
  e.journal->resize(before);
  e.journalIncomplete = true;
  return false;
}

void LDBRecordQueue::reserveJournalSpace(QFile& journal) {
  const int fd = journal.handle();
  if (fd < 0) return;
  // As much of the reserve as the disk has, down to a sixteenth of it; the file's size stays.
  for (qint64 bytes = kJournalReserveBytes; bytes >= kJournalReserveBytes / 16; bytes /= 2)
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, journal.size(), bytes) == 0) return;
}

void LDBRecordQueue::releaseSpilledFile(EngineState& e) {
  const QString file = std::exchange(e.filePath, QString());
  e.journal.reset();
  // The file's hold ends; it is still "<stamp>.kvt.progress".
  e.database = std::make_unique<VPDatabaseWrapper>();
  e.spilled = false;
  e.journalIncomplete = false;
  QString error;
  int replayed = 0;
  const QString done = recoverPerRunFile(file, location_().skipMissingFiles, &error, &replayed);
  if (done.isEmpty())
    trace(QStringLiteral("The run's database file %1 waits with its journal until there is room: %2").arg(file, error));
  else
    trace(QStringLiteral("The run's database file %1 was finished with %2 records of its journal")
              .arg(done)
              .arg(replayed));
}

QString LDBRecordQueue::recoverPerRunFile(const QString& perRunFile, bool skipMissingFiles, QString* error,
                                          int* replayed) {
  const QString journal = journalPath(perRunFile);
  int written = 0;
  const QString done = VPDatabaseWrapper::finishAbandonedPerRunFile(
      perRunFile,
      [&](VPDatabaseWrapper& db) {
        if (!QFile::exists(journal)) return true;
        if (!db.openDatabaseAtPath(QString(), QString())) return false;
        written = replayJournal(db, journal, skipMissingFiles);
        if (written < 0) return false;
        // Its records are committed into the file: the journal goes before the file is
        // finished, so no journal is ever found without its file once its records are in.
        QFile::remove(journal);
        return true;
      },
      error);
  if (replayed) *replayed = std::max(written, 0);
  if (!done.isEmpty()) return done;
  // A damaged file was kept aside: the sound records of its journal go into a file of their own.
  if (!QFile::exists(perRunFile) && QFile::exists(journal)) {
    const QString damaged = error ? *error : QString();
    const QString fresh = replayOrphanJournal(journal, skipMissingFiles, error, replayed);
    if (error && !fresh.isEmpty()) *error = damaged;
    return fresh;
  }
  return {};
}

QString LDBRecordQueue::replayOrphanJournal(const QString& journal, bool skipMissingFiles, QString* error,
                                            int* replayed) {
  if (replayed) *replayed = 0;
  QString made;
  int written = -1;
  {
    VPDatabaseWrapper db;
    if (!db.initializeDatabaseAtPath(QFileInfo(journal).path(), QString(), false, error)) return {};
    made = db.tempFilePath();
    written = replayJournal(db, journal, skipMissingFiles);
    if (written >= 0) {
      QFile::remove(journal);
      if (!db.unInitializeDatabase()) {
        if (error) *error = QStringLiteral("%1 could not be finished").arg(made);
        return {};
      }
      if (replayed) *replayed = written;
      return made.chopped(QStringLiteral(".progress").size());
    }
  }
  // No room for its records yet: the new file goes, the journal waits for a later try.
  QFile::remove(made);
  if (error) *error = QStringLiteral("the records of %1 could not be written yet").arg(journal);
  return {};
}

void LDBRecordQueue::clearJournal(EngineState& e) {
  if (e.journal) {
    e.journal->resize(0);
    reserveJournalSpace(*e.journal);
  } else if (!e.filePath.isEmpty() && QFile::exists(journalPath(e.filePath))) {
    QFile::resize(journalPath(e.filePath), 0);
  }
}

int LDBRecordQueue::replayJournal(VPDatabaseWrapper& db, const QString& journal, bool skipMissingFiles) {
  QFile file(journal);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int written = 0;
  bool failed = false;
  db.beginTransaction();
  while (!file.atEnd()) {
    const QByteArray bytes = file.readLine();
    if (!bytes.endsWith('\n')) break;
    const QJsonObject line = QJsonDocument::fromJson(bytes).object();
    const QVariantList row = rowFor(
        line.value(QStringLiteral("k")).toString(), line.value(QStringLiteral("p")).toString(),
        line.value(QStringLiteral("s")).toVariant(), line.value(QStringLiteral("b")).toString(), skipMissingFiles);
    if (row.isEmpty()) continue;
    if (db.insertRecord(row, false, false))
      ++written;
    else if (db.runFailed())
      failed = true;  // a key the file holds already is no failure; a write that failed is
  }
  if (!db.commitTransaction() || failed || db.runFailed()) return -1;
  return written;
}

bool LDBRecordQueue::initializeDatabaseForEngine(Engine engine) {
  EngineState& e = engines_[index(engine)];
  if (e.spilled) releaseSpilledFile(e);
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
  e.used = true;
  return true;
}

void LDBRecordQueue::unInitializeDatabaseForEngine(Engine engine) {
  EngineState& e = engines_[index(engine)];
  // Records whose commit did not happen (a write of the other engine failed first) are in the
  // file's journal: the file is let go with it, as a spilled one, so they stay on disk.
  if (!e.spilled && !e.pending.isEmpty() && e.journal && !e.filePath.isEmpty()) {
    e.database->closeDatabase();
    e.spilled = true;
    if (!e.journalIncomplete) e.pending.clear();
  }
  if (e.spilled) releaseSpilledFile(e);
  if (!e.pending.isEmpty())
    trace(QStringLiteral("%1 records of the run could not be kept on disk; they wait in memory for the next run's file")
              .arg(e.pending.size()));
  if (!e.used && e.database && !e.filePath.isEmpty()) {
    // Made for a run that gave this engine nothing: it goes, held until it is gone.
    e.journal.reset();
    QFile::remove(journalPath(e.filePath));
    e.database->closeDatabase();
    QFile::remove(e.filePath);
    e.database.reset();
    e.filePath.clear();
    return;
  }
  if (!e.filePath.isEmpty()) {
    e.journal.reset();
    QFile::remove(journalPath(e.filePath));
  }
  e.journal.reset();
  if (e.database && !e.filePath.isEmpty() && !e.database->unInitializeDatabase() && e.database->runFailed())
    trace(QStringLiteral("The run's database file %1 was kept out of the merge: %2")
              .arg(e.filePath, e.database->runFailure()));
  e.database.reset();
  e.filePath.clear();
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
  if (e.database->dataBaseHandle() && e.database->dataBaseHandle()->inTransaction() && !e.database->commitTransaction())
    trace(QStringLiteral("The removals could not be committed to %1: %2")
              .arg(e.filePath, e.database->lastErrorMessage()));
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
