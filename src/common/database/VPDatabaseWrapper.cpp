#include "common/database/VPDatabaseWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/WrapperFiles.h"
#include "common/text/FilePath.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// True when each of the nine values of a per-run row is stored in the form the merge turns it
// into (as SQLite stores a bound value in the per-run table's columns): a QByteArray would be a
// blob in a text column; the size must be bound as an integer, the folder flag as 0 or 1, the
// dates as texts that are not null. Other forms may convert alike, but are not vouched for.
bool perRunRowIsPlain(const QVariantList& v) {
  const auto isInteger = [](const QVariant& value) {
    switch (value.typeId()) {
      case QMetaType::Bool:
      case QMetaType::Char:
      case QMetaType::SChar:
      case QMetaType::UChar:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
        return true;
      case QMetaType::ULong:
      case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
      default:
        return false;
    }
  };
  const auto isText = [](const QVariant& value) { return value.typeId() != QMetaType::QByteArray; };
  const auto isDate = [](const QVariant& value) {
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::QByteArray) return false;
    // A null text is bound as NULL.
    return value.typeId() != QMetaType::QString || !static_cast<const QString*>(value.constData())->isNull();
  };
  const QVariant& size = v.at(2);
  const QVariant& folder = v.at(5);
  return isText(v.at(0)) && !v.at(0).isNull() && isText(v.at(1)) && isInteger(size) && !size.isNull() &&
         isText(v.at(3)) && isText(v.at(4)) && isInteger(folder) && !folder.isNull() &&
         (folder.toLongLong() == 0 || folder.toLongLong() == 1) && isDate(v.at(7)) && isDate(v.at(8));
}

}  // namespace

namespace {

using wrapperfiles::setError;

void setMode(const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); }

// The platform's default description of a date: "2026-12-12 10:20:16 +0100".
QString defaultDateDescription(const QDateTime& local) {
  const int offset = local.offsetFromUtc();
  const int minutes = qAbs(offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Claims a per-run file name of its own in `folder`: creates "<stamp>.kvt.progress" (or
// "<stamp> N.kvt.progress") exclusively, owner-only, and refuses a stem whose finished ".kvt"
// already exists. A run that finishes later renames without replacing, so two runs never share
// a file even when they begin in the same second, in one process or two.
QString claimPerRunFile(const QString& folder, QString* error) {
  const QString stamp = defaultDateDescription(platform::Clock::now());
  for (int n = 0; n < 100000; ++n) {
    const QString stem = n == 0 ? stamp : stamp + QLatin1Char(' ') + QString::number(n);
    const QString progress = filepath::child(folder, stem + QStringLiteral(".kvt.progress"));
    const QByteArray native = QFile::encodeName(progress);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      setError(error, QStringLiteral("cannot create %1: %2").arg(progress, QString::fromLocal8Bit(strerror(errno))));
      return {};
    }
    ::close(fd);
    if (QFileInfo::exists(filepath::child(folder, stem + QStringLiteral(".kvt")))) {
      ::unlink(native.constData());
      continue;
    }
    return progress;
  }
  setError(error, QStringLiteral("no free per-run file name in %1").arg(folder));
  return {};
}

// Whether a failed write leaves the run's file short of rows it should hold. A key conflict, a
// statement the file does not know or a value out of range is the one row's own outcome; any
// other failure (a full disk, an I/O error, a lock, no memory) may have undone more.
bool isWriteFailure(int code) {
  switch (code) {
    case SQLITE_OK:
    case SQLITE_CONSTRAINT:
    case SQLITE_ERROR:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      return false;
    default:
      return true;
  }
}

// Renames `from` to `to` unless `to` exists. False with errno EEXIST when it does.
bool renameWithoutReplacing(const QString& from, const QString& to) {
  const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without no-replace renames: a hard link fails on an existing name.
  if (::link(a.constData(), b.constData()) == 0) {
    ::unlink(a.constData());
    return true;
  }
  if (errno == EEXIST) return false;
  if (QFileInfo::exists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(a.constData(), b.constData()) == 0;
}

}  // namespace

VPDatabaseWrapper::VPDatabaseWrapper() = default;

VPDatabaseWrapper::~VPDatabaseWrapper() {
  dropDatabase();
  releasePerRunLock(runLock_);
}

int VPDatabaseWrapper::takePerRunLock(const QString& perRunFile) {
  const int fd = ::open(QFile::encodeName(perRunFile).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void VPDatabaseWrapper::releasePerRunLock(int lock) {
  if (lock >= 0) ::close(lock);
}

QString VPDatabaseWrapper::finishAbandonedPerRunFile(const QString& perRunFile,
                                                     const std::function<bool(VPDatabaseWrapper&)>& replay,
                                                     QString* error) {
  const int lock = takePerRunLock(perRunFile);
  if (lock < 0) {
    setError(error, QStringLiteral("%1 is held by a writer").arg(perRunFile));
    return {};
  }
  const QString stem = perRunFile.chopped(QStringLiteral(".kvt.progress").size());
  QString finished;
  {
    VPDatabaseWrapper db;
    bool sound = db.openConnection(perRunFile, error);
    if (sound) {
      std::unique_ptr<FMResultSet> check = db.database_->executeQuery(QStringLiteral("PRAGMA quick_check"));
      sound = check && check->next() && check->stringForColumnIndex(0) == QLatin1String("ok");
      check.reset();
      sound = sound &&
              db.intForQuery(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                             {QString(kTempTable)}) == 1;
    }
    bool replayed = true;
    if (sound && replay) {
      db.tempFilePath_ = perRunFile;
      replayed = replay(db);
    }
    db.dropDatabase();
    if (!sound) setError(error, QStringLiteral("%1 is damaged").arg(perRunFile));
    if (!replayed) {
      // The rows it lacks are still in its journal: the file waits, unfinished, for a later try.
      setError(error, QStringLiteral("the kept records of %1 could not be written yet").arg(perRunFile));
    } else {
      finished = moveAside(perRunFile, stem, sound ? QStringLiteral(".kvt") : QStringLiteral(".corrupt"));
      if (!sound) finished.clear();
    }
  }
  releasePerRunLock(lock);
  return finished;
}

void VPDatabaseWrapper::dropDatabase() {
  searchResultSet_.reset();
  if (database_) database_->close();
  database_.reset();
}

bool VPDatabaseWrapper::openConnection(const QString& path, QString* error) {
  dropDatabase();
  database_ = FMDatabase::databaseWithPath(path);
  // Writers reuse a handful of statements for thousands of rows.
  database_->setShouldCacheStatements(true);
  if (!database_->open()) {
    setError(error, database_->lastErrorMessage());
    return false;
  }
  return true;
}

bool VPDatabaseWrapper::initializeDatabaseAtPath(const QString& folder, const QString& mainDBName, bool listingCGI,
                                                 QString* error) {
  platform::makeDirectories(folder);
  setMode(folder, 0700);

  QString path;
  if (listingCGI) {
    path = filepath::child(folder, mainDBName + QStringLiteral(".kv"));
  } else {
    path = claimPerRunFile(folder, error);
    if (path.isEmpty()) {
      dropDatabase();
      return false;
    }
    tempFilePath_ = path;
    runFailure_ = QString();
    releasePerRunLock(runLock_);
    runLock_ = takePerRunLock(path);
  }
  // A per-run file that could not be set up (a full disk, say) is removed again: left behind,
  // every later try would add one more empty file, each found damaged at the next start.
  const auto abandon = [&] {
    if (listingCGI) return false;
    dropDatabase();
    ::unlink(QFile::encodeName(path).constData());
    releasePerRunLock(std::exchange(runLock_, -1));
    tempFilePath_.clear();
    return false;
  };
  if (!openConnection(path, error)) return abandon();
  setMode(path, 0600);
  if (!database_->executeUpdate(listingCGI ? QString(kCreateMainTable) : QString(kCreateTempTable))) {
    setError(error, database_->lastErrorMessage());
    return abandon();
  }
  // The run's identity, which the master keeps once the file is merged, and what its rows
  // vouch for until one breaks it.
  if (!listingCGI &&
      (!database_->executeUpdate(QStringLiteral("CREATE TABLE %1(RUN_ID char(64))").arg(kRunIdentityTable)) ||
       !database_->executeUpdate(QStringLiteral("INSERT INTO %1 VALUES(?)").arg(kRunIdentityTable),
                                 QUuid::createUuid().toString(QUuid::WithoutBraces)) ||
       !database_->executeUpdate(
           QStringLiteral("PRAGMA user_version = %1").arg(kPerRunMark | kPerRunPlainValues | kPerRunNoRenames)))) {
    setError(error, database_->lastErrorMessage());
    return abandon();
  }
  return true;
}

bool VPDatabaseWrapper::recordRunBackupSet(const QStringList& paths, QString* error) {
  if (!writingPerRunFile()) {
    setError(error, QStringLiteral("no per-run file is open"));
    return false;
  }
  bool written =
      database_->beginTransaction() &&
      database_->executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(PATH TEXT)").arg(kRunBackupSetTable));
  for (const QString& path : paths) {
    if (!written) break;
    written = database_->executeUpdate(QStringLiteral("INSERT INTO %1 VALUES(?)").arg(kRunBackupSetTable), path);
  }
  written = written && database_->commit();
  if (!written) {
    setError(error, database_->lastErrorMessage());
    if (!sqlite3_get_autocommit(database_->sqliteHandle())) database_->rollback();
  }
  return written;
}

QStringList VPDatabaseWrapper::runBackupSet(const QString& perRunFile) {
  FMDatabase db(perRunFile);
  if (!db.open(SQLITE_OPEN_READONLY)) return {};
  QStringList paths;
  if (db.intForQuery(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                     QVariantList{QString(kRunBackupSetTable)}) != 1)
    return paths;
  std::unique_ptr<FMResultSet> rows =
      db.executeQuery(QStringLiteral("SELECT PATH FROM %1 ORDER BY rowid").arg(kRunBackupSetTable));
  while (rows && rows->next()) paths << rows->stringForColumnIndex(0);
  return paths;
}

bool VPDatabaseWrapper::initializeDatabaseAtPathFor1000(const QString& folder, const QString& mainDBName,
                                                        bool listingCGI, QString* error, QString* atFilePath) {
  if (!initializeDatabaseAtPath(folder, mainDBName, listingCGI, error)) return false;
  if (atFilePath) *atFilePath = tempFilePath_;
  return true;
}

bool VPDatabaseWrapper::openDatabaseAtPath(const QString& folder, const QString& fileName, QString* error) {
  const QString path = fileName.isEmpty() ? tempFilePath_ : filepath::child(folder, fileName);
  if (path.isEmpty()) {
    dropDatabase();
    setError(error, QStringLiteral("no database file to open"));
    return false;
  }
  return openConnection(path, error);
}

void VPDatabaseWrapper::closeDatabase() {
  searchResultSet_.reset();
  if (database_) database_->close();
}

bool VPDatabaseWrapper::unInitializeDatabase() {
  dropDatabase();
  const QString from = tempFilePath_;
  tempFilePath_.clear();
  if (from.isEmpty()) return false;
  // "<stamp>.kvt.progress" becomes "<stamp>.kvt", or "<stamp>.kvt.failed" for a failed run.
  const QString extension = runFailed() ? QStringLiteral(".kvt.failed") : QStringLiteral(".kvt");
  const bool handed =
      !moveAside(from, from.chopped(QStringLiteral(".kvt.progress").size()), extension).isEmpty() && !runFailed();
  releasePerRunLock(std::exchange(runLock_, -1));
  return handed;
}

QString VPDatabaseWrapper::moveAside(const QString& from, const QString& stem, const QString& extension) {
  QString to = stem + extension;
  for (int n = 1; n < 100000; ++n) {
    if (renameWithoutReplacing(from, to)) return to;
    if (errno != EEXIST) break;
    to = stem + QLatin1Char(' ') + QString::number(n) + extension;
  }
  return {};
}

bool VPDatabaseWrapper::writingPerRunFile() const {
  return database_ && !tempFilePath_.isEmpty() && database_->databasePath() == tempFilePath_;
}

void VPDatabaseWrapper::failRun() {
  runFailure_ = database_->lastErrorMessage();
  if (runFailure_.isEmpty()) runFailure_ = QStringLiteral("a write to the run's database file failed");
  // Whatever the transaction still holds goes too: a run's rows are kept whole or not at all.
  if (!sqlite3_get_autocommit(database_->sqliteHandle())) database_->rollback();
}

bool VPDatabaseWrapper::refuseFailedRun(QString* error) const {
  if (!runFailed() || !writingPerRunFile()) return false;
  setError(error, QStringLiteral("the run's database file failed earlier: %1").arg(runFailure_));
  return true;
}

void VPDatabaseWrapper::trace(const QString& message) const {
  if (trace_) trace_(message);
}

bool VPDatabaseWrapper::insertRecord(const QVariantList& record, bool shouldEncrypt, bool listingCGI, QString* error) {
  if (listingCGI) {
    if (!shouldEncrypt || record.isEmpty()) return insertValues(record, kMainTable, error);
    QVariantList values = record;
    values[0] = encryptPath(values.at(0).toString());
    return insertValues(values, kMainTable, error);
  }
  if (record.size() != 8) return false;
  // A per-run writer stores thousands of rows: one row of values is reused for all of them.
  static const QVariant insertOperation = QString(kOperationTypeInsert);
  row_.resize(9);
  for (int i = 0, column = 0; column < 9; ++column) row_[column] = column == 6 ? insertOperation : record.at(i++);
  if (shouldEncrypt) row_[0] = encryptPath(row_.at(0).toString());
  const bool stored = insertValues(row_, kTempTable, error);
  row_.fill(QVariant());  // holds none of the caller's values between calls
  return stored;
}

bool VPDatabaseWrapper::deleteRecord(const QString& key, bool shouldEncrypt, bool listingCGI, QString* error) {
  if (listingCGI) return false;
  const QString empty = QStringLiteral("");
  const QVariantList values{shouldEncrypt ? encryptPath(key) : key,
                            QStringLiteral("NA"),
                            0,
                            empty,
                            empty,
                            false,
                            QString(kOperationTypeDelete),
                            empty,
                            empty};
  return insertValues(values, kTempTable, error);
}

bool VPDatabaseWrapper::renameRecord(const QVariantList& values, bool, bool listingCGI, QString* error) {
  return insertValues(values, listingCGI ? QString(kMainTable) : QString(kTempTable), error);
}

bool VPDatabaseWrapper::updateRecord(const QVariantList& values, bool, bool listingCGI, QString* error) {
  return insertValues(values, listingCGI ? QString(kMainTable) : QString(kTempTable), error);
}

bool VPDatabaseWrapper::insertValues(const QVariantList& values, const QString& table, QString* error) {
  const bool master = table == kMainTable;
  if (values.size() != (master ? 8 : 9)) return false;
  if (!database_ || !database_->sqliteHandle()) {
    setError(error, QStringLiteral("database is not open"));
    return false;
  }
  if (refuseFailedRun(error)) return false;
  static const QString insertMain =
      QStringLiteral("INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
                     "BKSET_LMD, SYNC_DATE) VALUES(?,?,?,?,?,?,?,?)");
  static const QString insertTemp =
      QStringLiteral("INSERT INTO FILE_TABLE_TEMP  ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
                     "FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE ) VALUES(?,?,?,?,?,?,?,?,?)");
  QString sql;
  if (master) {
    sql = insertMain;
  } else if (table == kTempTable) {
    sql = insertTemp;
  } else {
    // Another table's name is an identifier and cannot be bound: it is quoted instead.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    sql = QStringLiteral("INSERT INTO \"%1\"  ( FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, "
                         "FILE_OR_FOLDER, OPERATION_TYPE, BKSET_LMD, SYNC_DATE ) "
                         "VALUES(?,?,?,?,?,?,?,?,?)")
              .arg(quoted);
  }
  if (!database_->executeUpdate(sql, values)) {
    setError(error, database_->lastErrorMessage());
    if (writingPerRunFile() && isWriteFailure(database_->lastErrorCode())) failRun();
    return false;
  }
  if (table != kTempTable) return true;
  // A row that breaks what the file vouches for clears it, in the row's own transaction: a
  // rolled-back row takes its change of the mark with it.
  int broken = 0;
  if (!perRunRowIsPlain(values)) broken |= kPerRunPlainValues;
  if (values.at(6).toString() == kOperationTypeRename) broken |= kPerRunNoRenames;
  if (broken == 0) return true;
  const int marks = database_->intForQuery(QStringLiteral("PRAGMA user_version"));
  if ((marks & kPerRunMarkMask) != kPerRunMark || (marks & broken) == 0) return true;
  if (!database_->executeUpdate(QStringLiteral("PRAGMA user_version = %1").arg(marks & ~broken))) {
    setError(error, database_->lastErrorMessage());
    if (writingPerRunFile() && isWriteFailure(database_->lastErrorCode())) failRun();
    return false;
  }
  return true;
}

namespace {

// A search pattern as a LIKE pattern: "*" is the only wildcard.
QString likePattern(const QString& searchPattern) {
  QString out;
  out.reserve(searchPattern.size() + 8);
  for (const QChar c : searchPattern) {
    if (c == QLatin1Char('*'))
      out += QLatin1Char('%');
    else if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('!'))
      out += QLatin1Char('!') + QString(c);
    else
      out += c;
  }
  return out;
}

// Whether the last step of a cursor on `db` ended on an error rather than after the last row.
bool stepFailed(const FMDatabase* db) {
  if (!db) return false;
  const int code = db->lastErrorCode();
  return code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE;
}

void readSearchRow(FMResultSet& rs, QString* itemPath, QString* lstModifiedDate, QString* size, bool* fileTypeFlag) {
  if (itemPath) *itemPath = rs.stringForColumnIndex(0);
  if (lstModifiedDate) *lstModifiedDate = rs.stringForColumnIndex(1);
  if (size) *size = rs.stringForColumnIndex(2);
  if (fileTypeFlag) *fileTypeFlag = rs.boolForColumnIndex(5);
}

}  // namespace

bool VPDatabaseWrapper::findFirst(const QString& searchPattern, QString* itemPath, QString* lstModifiedDate,
                                  QString* size, bool* fileTypeFlag, bool, QString* error) {
  searchResultSet_.reset();
  if (!database_ || !database_->sqliteHandle()) return false;
  searchResultSet_ = database_->executeQuery(
      QStringLiteral("SELECT * FROM %1 WHERE %2 LIKE ? ESCAPE '!' ORDER BY 1").arg(kMainTable, kColumnFilePath),
      likePattern(searchPattern));
  if (!searchResultSet_) {
    setError(error, database_->lastErrorMessage());
    return false;
  }
  return findNext(searchPattern, itemPath, lstModifiedDate, size, fileTypeFlag, false, error);
}

bool VPDatabaseWrapper::findNext(const QString&, QString* itemPath, QString* lstModifiedDate, QString* size,
                                 bool* fileTypeFlag, bool, QString* error) {
  if (!searchResultSet_ || !searchResultSet_->next()) {
    searchResultSet_.reset();
    // A cursor that stopped on an error (the master locked past the busy rule, say) did not
    // find the rows missing: the caller gets the database's reason, not "No Records".
    setError(error, stepFailed(database_.get()) ? database_->lastErrorMessage() : QStringLiteral("No Records"));
    return false;
  }
  readSearchRow(*searchResultSet_, itemPath, lstModifiedDate, size, fileTypeFlag);
  return true;
}

double VPDatabaseWrapper::getFolderSize(const QString& folder, const QString& folderPath, qint64* filesCount,
                                        const QString& mainDBName, bool, QString* error) {
  if (filesCount) *filesCount = 0;
  FMDatabase db(filepath::child(folder, mainDBName + QStringLiteral(".kv")));
  if (!db.open(SQLITE_OPEN_READWRITE)) {
    setError(error, db.lastErrorMessage());
    return 0;
  }
  // Keys below the folder: the prefix folderPath + "\" (a key given with its trailing "\" is
  // already that prefix) up to, not including, the prefix with its last "\" raised to "]";
  // this reads the key index, no wildcards involved.
  const QString from = folderPath.endsWith(QLatin1Char('\\')) ? folderPath : folderPath + QLatin1Char('\\');
  const QString to = from.chopped(1) + QLatin1Char(']');
  double total = 0;
  std::unique_ptr<FMResultSet> rs =
      db.executeQuery(QStringLiteral("SELECT SUM(%1), COUNT(%1) FROM %2 WHERE %3 >= ? AND %3 < ?")
                          .arg(kColumnFileSize, kMainTable, kColumnFilePath),
                      from, to);
  if (rs && rs->next()) {
    total = rs->doubleForColumnIndex(0);
    if (filesCount) *filesCount = rs->int64ForColumnIndex(1);
  } else {
    setError(error, db.lastErrorMessage());  // an aggregate always has a row: this failed
  }
  return total;
}

double VPDatabaseWrapper::usedQuotaForUser(const QString&, const QString& masterDBPath, const QString& mainDBName,
                                           const QString&, bool, QString* error) {
  FMDatabase db(filepath::child(masterDBPath, mainDBName + QStringLiteral(".kv")));
  if (!db.open(SQLITE_OPEN_READWRITE)) {
    setError(error, db.lastErrorMessage());
    return 0;
  }
  std::unique_ptr<FMResultSet> rs =
      db.executeQuery(QStringLiteral("SELECT SUM(%1) FROM %2").arg(kColumnFileSize, kMainTable));
  if (!rs) {
    setError(error, db.lastErrorMessage());
    return 0;
  }
  if (!rs->next()) {
    setError(error, db.lastErrorMessage());  // an aggregate always has a row: this failed
    return 0;
  }
  return rs->doubleForColumnIndex(0);
}

bool VPDatabaseWrapper::beginTransaction() {
  return database_ && !refuseFailedRun(nullptr) && database_->beginTransaction();
}

bool VPDatabaseWrapper::commitTransaction() {
  if (!database_ || refuseFailedRun(nullptr)) return false;
  if (database_->commit()) return true;
  if (writingPerRunFile() && isWriteFailure(database_->lastErrorCode())) failRun();
  return false;
}

std::unique_ptr<FMResultSet> VPDatabaseWrapper::performQuery(const QString& sql, const QVariantList& arguments) {
  return database_ ? database_->executeQuery(sql, arguments) : nullptr;
}

bool VPDatabaseWrapper::performUpdate(const QString& sql, const QVariantList& arguments) {
  if (!database_ || refuseFailedRun(nullptr)) return false;
  if (database_->executeUpdate(sql, arguments)) return true;
  if (writingPerRunFile() && isWriteFailure(database_->lastErrorCode())) failRun();
  return false;
}

int VPDatabaseWrapper::intForQuery(const QString& sql, const QVariantList& arguments) {
  return database_ ? database_->intForQuery(sql, arguments) : 0;
}

double VPDatabaseWrapper::doubleForQuery(const QString& sql, const QVariantList& arguments) {
  return database_ ? database_->doubleForQuery(sql, arguments) : 0.0;
}

QString VPDatabaseWrapper::lastErrorMessage() const { return database_ ? database_->lastErrorMessage() : QString(); }

bool VPDatabaseWrapper::isGoodConnection() { return database_ && database_->goodConnection(); }

QString VPDatabaseWrapper::encryptPath(const QString& path) {
  QString out = path;
  for (QChar& c : out) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('\'')) continue;
    c = QChar(static_cast<char16_t>(c.unicode() + 63));
  }
  return out;
}

QString VPDatabaseWrapper::decryptPath(const QString& path) {
  QString out = path;
  for (QChar& c : out) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char('\'')) continue;
    c = QChar(static_cast<char16_t>(c.unicode() - 63));
  }
  return out;
}
