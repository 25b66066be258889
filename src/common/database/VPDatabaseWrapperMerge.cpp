// The merge of finished per-run files into an account's master file.
//
// Each file is applied inside one exclusive transaction on the master: INSERT rows, then
// DELETE, UPDATE and RENAME rows, then the run's identity into MERGED_RUN_TABLE. The file is
// deleted only after that transaction committed, so a crash at any instant leaves either the
// file unmerged or its identity in the master, and a file merged before is recognised and
// removed without being applied twice. When the master cannot be opened, locked or written, the
// transaction is rolled back and the file waits for the next merge, and so do the newer files,
// which keeps runs in order. A file that cannot be opened or read is set aside, never deleted.
#include "common/database/VPDatabaseWrapper.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

#include "common/database/FMDatabase.h"

namespace {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

QString joinPath(const QString& folder, const QString& name) {
  return QDir::cleanPath(folder + QLatin1Char('/') + name);
}

// When a finished per-run file was begun: its "<stamp>" or "<stamp> N" name, read back into an
// instant and a sequence number; a name of another form sorts by its modification time.
struct PerRunFile {
  qint64 beganMs = 0;
  int sequence = 0;
  QString path;
};

PerRunFile describePerRunFile(const QFileInfo& info) {
  static const QRegularExpression stampPattern(QStringLiteral(
      R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ([+-])(\d\d)(\d\d)(?: (\d+))?$)"));
  PerRunFile file;
  file.path = info.filePath();
  const QRegularExpressionMatch m = stampPattern.match(info.completeBaseName());
  QDateTime began;
  if (m.hasMatch()) {
    const int offset = (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60) *
                       (m.captured(2) == QLatin1String("-") ? -1 : 1);
    began = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    began.setOffsetFromUtc(offset);
    file.sequence = m.captured(5).toInt();
  }
  file.beganMs = began.isValid() ? began.toMSecsSinceEpoch() : info.lastModified().toMSecsSinceEpoch();
  return file;
}

// The text that follows every key beginning with `prefix` in binary order; `prefix` ends in
// "\", so it is the prefix with its last character raised to "]".
QString prefixEnd(const QString& prefix) { return prefix.chopped(1) + QLatin1Char(']'); }

const QString kInsertSql = QStringLiteral(
    "INSERT INTO FILE_TABLE (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
    "BKSET_LMD, SYNC_DATE ) VALUES(?,?,?,?,?,?,?,?)");
const QString kRefreshSql = QStringLiteral(
    "UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ?, BKSET_LMD = ? , SYNC_DATE = ? WHERE FILEPATH = ?");
const QString kUpdateSql =
    QStringLiteral("UPDATE FILE_TABLE SET FILE_LMD = ?, FILE_SIZE = ? WHERE FILEPATH = ?");
const QString kDeleteKeySql = QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH = ?");
const QString kDeleteFolderSql =
    QStringLiteral("DELETE FROM FILE_TABLE WHERE FILEPATH >= ? AND FILEPATH < ?");
const QString kRenameKeySql = QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ? WHERE FILEPATH = ?");
// The folder's own key, and every key below it with the old prefix replaced by the new one.
const QString kRenameFolderSql = QStringLiteral(
    "UPDATE FILE_TABLE SET FILEPATH = ?1 || substr(FILEPATH, length(?2) + 1) "
    "WHERE FILEPATH = ?2 OR (FILEPATH >= ?3 AND FILEPATH < ?4)");

// Column positions of FILE_TABLE_TEMP, looked up once per cursor.
struct TempColumns {
  explicit TempColumns(FMResultSet& rs)
      : key(rs.columnIndexForName(kColumnFilePath)),
        lmd(rs.columnIndexForName(kColumnFileLMD)),
        size(rs.columnIndexForName(kColumnFileSize)),
        encMethod(rs.columnIndexForName(kColumnEncMethod)),
        encPassword(rs.columnIndexForName(kColumnEncEnabled)),
        folder(rs.columnIndexForName(kColumnFileType)),
        backupSetLmd(rs.columnIndexForName(kColumnBackupsetLMD)),
        syncDate(rs.columnIndexForName(kColumnSyncDate)) {}
  int key, lmd, size, encMethod, encPassword, folder, backupSetLmd, syncDate;
};

QString orNA(const QString& text) { return text.isNull() ? QStringLiteral("NA") : text; }

// The eight master values of a per-run row.
QVariantList masterValues(const FMResultSet& rs, const TempColumns& c) {
  return {rs.stringForColumnIndex(c.key),
          rs.stringForColumnIndex(c.lmd),
          QVariant::fromValue<qint64>(rs.int64ForColumnIndex(c.size)),
          rs.stringForColumnIndex(c.encMethod),
          rs.stringForColumnIndex(c.encPassword),
          rs.boolForColumnIndex(c.folder),
          orNA(rs.stringForColumnIndex(c.backupSetLmd)),
          orNA(rs.stringForColumnIndex(c.syncDate))};
}

// Each step answers false when the master refused a write for another reason than a key
// conflict (a full disk, an I/O error): the row did not reach the master, so the merge must not
// be committed as if it had. A key conflict is the row's own outcome and is passed over.
bool keyConflict(const FMDatabase& master) { return master.lastErrorCode() == SQLITE_CONSTRAINT; }

bool applyInsert(FMDatabase& master, const FMResultSet& rs, const TempColumns& c) {
  const QVariantList v = masterValues(rs, c);
  if (master.executeUpdate(kInsertSql, v)) return true;
  if (!keyConflict(master)) return false;
  // The key exists: it takes the new dates and size, keeping its encryption fields and flag.
  return master.executeUpdate(kRefreshSql, QVariantList{v[1], v[2], v[6], v[7], v[0]}) ||
         keyConflict(master);
}

bool applyDelete(FMDatabase& master, const FMResultSet& rs, const TempColumns& c) {
  const QString key = rs.stringForColumnIndex(c.key);
  const bool done = key.endsWith(QLatin1Char('\\'))
                        ? master.executeUpdate(kDeleteFolderSql, QVariantList{key, prefixEnd(key)})
                        : master.executeUpdate(kDeleteKeySql, QVariantList{key});
  return done || keyConflict(master);
}

bool applyUpdate(FMDatabase& master, const FMResultSet& rs, const TempColumns& c) {
  const QVariantList update{rs.stringForColumnIndex(c.lmd),
                            QVariant::fromValue<qint64>(rs.int64ForColumnIndex(c.size)),
                            rs.stringForColumnIndex(c.key)};
  if (master.executeUpdate(kUpdateSql, update)) {
    if (master.changes() > 0) return true;
  } else if (!keyConflict(master)) {
    return false;
  }
  // An update for a key the master lacks would be lost: the row is inserted instead.
  return master.executeUpdate(kInsertSql, masterValues(rs, c)) || keyConflict(master);
}

bool applyRename(FMDatabase& master, const FMResultSet& rs, const TempColumns& c) {
  const QString oldKey = rs.stringForColumnIndex(c.key);
  const QString newKey = rs.stringForColumnIndex(c.lmd);
  if (!rs.boolForColumnIndex(c.folder))
    return master.executeUpdate(kRenameKeySql, QVariantList{newKey, oldKey}) || keyConflict(master);
  const QString below = oldKey.endsWith(QLatin1Char('\\')) ? oldKey : oldKey + QLatin1Char('\\');
  return master.executeUpdate(kRenameFolderSql, QVariantList{newKey, oldKey, below, prefixEnd(below)}) ||
         keyConflict(master);
}

bool isUnreadable(int code) {
  // Not a database, damaged, or without the per-run table: no later attempt can do better.
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR;
}

// The run's identity from its RUN_IDENTITY table. A file written before runs had one is given
// one now, committed to the file before the master is touched, so a replay after a crash finds
// the same identity. Empty when the file can take none (opened read-only, say).
QString runIdentity(FMDatabase& perRun) {
  const QString select = QStringLiteral("SELECT RUN_ID FROM %1").arg(kRunIdentityTable);
  QString id = perRun.stringForQuery(select);
  if (!id.isEmpty()) return id;
  if (!perRun.beginTransaction()) return {};
  if (!perRun.executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(RUN_ID char(64))").arg(kRunIdentityTable)) ||
      !perRun.executeUpdate(QStringLiteral("INSERT INTO %1 VALUES(?)").arg(kRunIdentityTable),
                            QUuid::createUuid().toString(QUuid::WithoutBraces)) ||
      !perRun.commit()) {
    perRun.rollback();
    return {};
  }
  return perRun.stringForQuery(select);
}

}  // namespace

bool VPDatabaseWrapper::cleanupDatabaseAtPath(const QString& folder, const QString& mainDBName,
                                              QString* error, const QStringList& skipFolders) {
  QStringList skipped;
  for (const QString& skip : skipFolders) skipped.append(QDir::cleanPath(skip) + QLatin1Char('/'));
  std::vector<PerRunFile> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || info.suffix() != QLatin1String("kvt")) continue;
    const QString path = QDir::cleanPath(info.filePath());
    if (std::any_of(skipped.begin(), skipped.end(), [&](const QString& s) { return path.startsWith(s); }))
      continue;
    files.push_back(describePerRunFile(info));
  }
  std::sort(files.begin(), files.end(), [](const PerRunFile& a, const PerRunFile& b) {
    if (a.beganMs != b.beganMs) return a.beganMs < b.beganMs;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return a.path < b.path;
  });

  for (const PerRunFile& file : files) {
    QString reason;
    const MergeResult result = mergeFile(file.path, folder, mainDBName, &reason);
    if (!reason.isEmpty()) setError(error, reason);
    switch (result) {
      case MergeResult::NotCommitted:
        return true;  // this one and the newer ones wait
      case MergeResult::AlreadyMerged:
        trace(QStringLiteral("Merge: %1 was merged before; removed without applying it again").arg(file.path));
        [[fallthrough]];
      case MergeResult::Committed:
        QFile::remove(file.path);
        break;
      case MergeResult::Unreadable: {
        // Its rows never reached the master: the file is kept under a name the merge passes over.
        const QString aside = moveAside(file.path, file.path.chopped(4), QStringLiteral(".kvt.unmerged"));
        if (aside.isEmpty() && errno == ENOENT) break;  // gone meanwhile: nothing to keep
        const QString note =
            aside.isEmpty()
                ? QStringLiteral("Merge: cannot read %1 (%2), and cannot set it aside: %3")
                      .arg(file.path, reason, QString::fromLocal8Bit(strerror(errno)))
                : QStringLiteral("Merge: cannot read %1 (%2); set aside as %3").arg(file.path, reason, aside);
        trace(note);
        setError(error, note);
        if (aside.isEmpty()) return true;  // it would block every newer file in the same way
        break;
      }
    }
  }
  return !files.empty();
}

bool VPDatabaseWrapper::mergeDatabase(const QString& perRunFile, const QString& masterDBPath,
                                      const QString& mainDBName, QString* error) {
  const MergeResult result = mergeFile(perRunFile, masterDBPath, mainDBName, error);
  return result == MergeResult::Committed || result == MergeResult::AlreadyMerged;
}

VPDatabaseWrapper::MergeResult VPDatabaseWrapper::mergeFile(const QString& perRunFile,
                                                            const QString& masterDBPath,
                                                            const QString& mainDBName,
                                                            QString* error) {
  dropDatabase();
  mDatabase = FMDatabase::databaseWithPath(perRunFile);
  mDatabase->setShouldCacheStatements(true);
  // A file that cannot be opened (no permission, too many open files, a path too long) would
  // hold back every newer file if it waited.
  MergeResult result = MergeResult::Unreadable;
  if (mDatabase->open(SQLITE_OPEN_READWRITE))
    result = mergeIntoMaster(masterDBPath, mainDBName, error);
  else
    setError(error, mDatabase->lastErrorMessage());
  dropDatabase();
  return result;
}

bool VPDatabaseWrapper::updateMasterDatabaseWorker(const QString& masterDBPath,
                                                   const QString& mainDBName, QString* error) {
  if (!mDatabase || !mDatabase->sqliteHandle()) return false;
  const MergeResult result = mergeIntoMaster(masterDBPath, mainDBName, error);
  return result == MergeResult::Committed || result == MergeResult::AlreadyMerged;
}

bool VPDatabaseWrapper::updateMasterDatabase(const QString& masterDBPath, const QString& mainDBName,
                                             QString* error) {
  return updateMasterDatabaseWorker(masterDBPath, mainDBName, error);
}

VPDatabaseWrapper::MergeResult VPDatabaseWrapper::mergeIntoMaster(const QString& masterDBPath,
                                                                  const QString& mainDBName,
                                                                  QString* error) {
  FMDatabase& perRun = *mDatabase;
  {
    std::unique_ptr<FMResultSet> rs =
        perRun.executeQuery(QStringLiteral("SELECT count(*) FROM %1").arg(kTempTable));
    if (!rs || !rs->next()) {
      setError(error, perRun.lastErrorMessage());
      return isUnreadable(perRun.lastErrorCode()) ? MergeResult::Unreadable : MergeResult::NotCommitted;
    }
    if (rs->int64ForColumnIndex(0) == 0) return MergeResult::Committed;  // nothing to fold in
  }
  const QString identity = runIdentity(perRun);
  if (identity.isEmpty())
    trace(QStringLiteral("Merge: %1 has no run identity; a replay of it would apply it again")
              .arg(perRun.databasePath()));

  const QString masterPath = joinPath(masterDBPath, mainDBName + QStringLiteral(".kv"));
  ::chmod(QFile::encodeName(masterPath).constData(), 0600);
  FMDatabase master(masterPath);
  master.setShouldCacheStatements(true);
  if (!master.open()) {
    setError(error, master.lastErrorMessage());
    return MergeResult::NotCommitted;
  }
  if (!master.beginTransaction()) {
    setError(error, master.lastErrorMessage());
    return MergeResult::NotCommitted;
  }
  const auto abandon = [&](const QString& message) {
    setError(error, message);
    master.rollback();
    return MergeResult::NotCommitted;
  };

  // An older master has only the first six columns: it gains the two dates, "NA" in every row.
  if (master.intForQuery(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"),
                         QString(kMainTable)) >= 1) {
    std::unique_ptr<FMResultSet> rs = master.executeQuery(QStringLiteral("select * from %1").arg(kMainTable));
    if (!rs) return abandon(master.lastErrorMessage());
    const int columns = rs->numberOfColumns();
    rs->close();
    if (columns == 6 &&
        (!master.executeUpdate(QStringLiteral("ALTER TABLE %1 ADD COLUMN BKSET_LMD char(50) DEFAULT 'NA'").arg(kMainTable)) ||
         !master.executeUpdate(QStringLiteral("ALTER TABLE %1 ADD COLUMN SYNC_DATE char(50) DEFAULT 'NA'").arg(kMainTable))))
      return abandon(master.lastErrorMessage());
  } else if (!master.executeUpdate(QString(kCreateMainTable))) {
    return abandon(master.lastErrorMessage());
  }
  if (!master.executeUpdate(
          QStringLiteral("CREATE TABLE IF NOT EXISTS %1(RUN_ID char(64) primary key, MERGED_AT char(50))")
              .arg(kMergedRunTable)))
    return abandon(master.lastErrorMessage());
  if (!identity.isEmpty()) {
    std::unique_ptr<FMResultSet> seen =
        master.executeQuery(QStringLiteral("SELECT 1 FROM %1 WHERE RUN_ID = ?").arg(kMergedRunTable), identity);
    if (!seen) return abandon(master.lastErrorMessage());
    if (seen->next()) {
      seen.reset();
      master.rollback();
      return MergeResult::AlreadyMerged;
    }
    const int code = master.lastErrorCode();
    if (code != SQLITE_OK && code != SQLITE_DONE) return abandon(master.lastErrorMessage());
  }

  using Apply = bool (*)(FMDatabase&, const FMResultSet&, const TempColumns&);
  const std::pair<QLatin1String, Apply> steps[] = {{kOperationTypeInsert, applyInsert},
                                                   {kOperationTypeDelete, applyDelete},
                                                   {kOperationTypeUpdate, applyUpdate},
                                                   {kOperationTypeRename, applyRename}};
  const QString select =
      QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(kTempTable, kColumnOperationType);
  for (const auto& [operation, apply] : steps) {
    std::unique_ptr<FMResultSet> rs = perRun.executeQuery(select, QString(operation));
    if (!rs) return abandon(perRun.lastErrorMessage());
    const TempColumns columns(*rs);
    while (rs->next())
      if (!apply(master, *rs, columns)) return abandon(master.lastErrorMessage());
    if (perRun.hadError()) {  // stopped before the end
      // A damaged file stays damaged: waiting for it would hold back every newer file for good.
      const MergeResult result =
          isUnreadable(perRun.lastErrorCode()) ? MergeResult::Unreadable : MergeResult::NotCommitted;
      abandon(perRun.lastErrorMessage());
      return result;
    }
  }

  if (!identity.isEmpty() &&
      !master.executeUpdate(QStringLiteral("INSERT INTO %1 VALUES(?, ?)").arg(kMergedRunTable), identity,
                            QDateTime::currentDateTimeUtc().toString(Qt::ISODate)))
    return abandon(master.lastErrorMessage());
  // A failed write that ended the transaction on its own (disk full, I/O error) must not be
  // taken for a merge.
  if (sqlite3_get_autocommit(master.sqliteHandle()))
    return abandon(QStringLiteral("the merge transaction was rolled back: %1").arg(master.lastErrorMessage()));
  if (!master.commit()) return abandon(master.lastErrorMessage());
  master.close();
  return MergeResult::Committed;
}
