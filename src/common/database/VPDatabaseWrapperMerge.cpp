// The merge of finished per-run files into an account's master file.
//
// Each file is applied inside one exclusive transaction on the master: INSERT rows, then
// DELETE, UPDATE and RENAME rows, then the run's identity into MERGED_RUN_TABLE. The per-run file
// is attached to the master's connection, and each kind of row but RENAME is applied by one
// statement over the attached table, so the rows never pass through this program. The file is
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
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

#include "common/database/FMDatabase.h"
#include "common/database/WrapperFiles.h"
#include "common/text/FilePath.h"

namespace {

using wrapperfiles::setError;

// When a finished per-run file was begun: its "<stamp>" or "<stamp> N" name, read back into an
// instant and a sequence number; a name of another form sorts by its modification time.
struct PerRunFile {
  qint64 beganMs = 0;
  int sequence = 0;
  QString path;
};

PerRunFile describePerRunFile(const QFileInfo& info) {
  static const QRegularExpression stampPattern(
      QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ([+-])(\d\d)(\d\d)(?: (\d+))?$)"));
  PerRunFile file;
  file.path = info.filePath();
  const QRegularExpressionMatch m = stampPattern.match(info.completeBaseName());
  QDateTime began;
  if (m.hasMatch()) {
    const int offset =
        (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60) * (m.captured(2) == QLatin1String("-") ? -1 : 1);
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

const QString kRenameKeySql = QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ? WHERE FILEPATH = ?");
// The folder's own key, and every key below it with the old prefix replaced by the new one.
const QString kRenameFolderSql =
    QStringLiteral("UPDATE FILE_TABLE SET FILEPATH = ?1 || substr(FILEPATH, length(?2) + 1) "
                   "WHERE FILEPATH = ?2 OR (FILEPATH >= ?3 AND FILEPATH < ?4)");

// The per-run file is attached to the master's connection under this name, so each kind of row
// is applied by one statement that reads the per-run table and writes the master.
constexpr QLatin1String kRunSchema{"perrun"};

// The eight master values of a per-run row as SQL expressions over the attached table, each
// converted the way the row's values were always read: texts as text (NULL stays NULL), the
// size as a 64-bit integer (NULL is 0), the folder flag as 0 or 1 from the value's low 32 bits,
// the two dates "NA" when NULL. A column the per-run table lacks reads as NULL. When the file's
// writer vouches that every value is stored in that form already (kPerRunPlainValues), the
// columns are read as they are: the conversions would change nothing and cost a step per value.
struct RunValues {
  RunValues(const QStringList& columns, bool plain) {
    const auto column = [&](QLatin1String name) {
      return columns.contains(QString(name), Qt::CaseInsensitive) ? QString(name) : QStringLiteral("NULL");
    };
    if (plain) {
      key = column(kColumnFilePath);
      lmd = column(kColumnFileLMD);
      size = column(kColumnFileSize);
      encMethod = column(kColumnEncMethod);
      encPassword = column(kColumnEncEnabled);
      folder = column(kColumnFileType);
      backupSetLmd = column(kColumnBackupsetLMD);
      syncDate = column(kColumnSyncDate);
      return;
    }
    key = QStringLiteral("CAST(%1 AS TEXT)").arg(column(kColumnFilePath));
    lmd = QStringLiteral("CAST(%1 AS TEXT)").arg(column(kColumnFileLMD));
    size = QStringLiteral("ifnull(CAST(%1 AS INTEGER), 0)").arg(column(kColumnFileSize));
    encMethod = QStringLiteral("CAST(%1 AS TEXT)").arg(column(kColumnEncMethod));
    encPassword = QStringLiteral("CAST(%1 AS TEXT)").arg(column(kColumnEncEnabled));
    folder = QStringLiteral("(ifnull(CAST(%1 AS INTEGER) & 4294967295, 0) != 0)").arg(column(kColumnFileType));
    backupSetLmd = QStringLiteral("ifnull(CAST(%1 AS TEXT), 'NA')").arg(column(kColumnBackupsetLMD));
    syncDate = QStringLiteral("ifnull(CAST(%1 AS TEXT), 'NA')").arg(column(kColumnSyncDate));
  }
  // INSERT of every row of `operation` (a constant of this file, never input), in the order
  // they were written; a key the master holds is updated by `onConflict` instead.
  QString upsert(QLatin1String operation, const QString& onConflict) const {
    return QStringLiteral("INSERT INTO main.%1 (FILEPATH, FILE_LMD, FILE_SIZE, ENC_METHOD, ENC_PSWD, FILE_OR_FOLDER, "
                          "BKSET_LMD, SYNC_DATE) SELECT %2, %3, %4, %5, %6, %7, %8, %9 FROM %10.%11 WHERE %12 = '%13' "
                          "ORDER BY rowid ON CONFLICT DO UPDATE SET %14")
        .arg(kMainTable, key, lmd, size, encMethod, encPassword, folder, backupSetLmd, syncDate)
        .arg(kRunSchema, kTempTable, kColumnOperationType, operation, onConflict);
  }
  QString key, lmd, size, encMethod, encPassword, folder, backupSetLmd, syncDate;
};

// INSERT rows: a key the master holds takes the new dates and size, keeping its encryption
// fields and folder flag.
QString insertRowsSql(const RunValues& v) {
  return v.upsert(kOperationTypeInsert,
                  QStringLiteral("FILE_LMD = excluded.FILE_LMD, FILE_SIZE = excluded.FILE_SIZE, "
                                 "BKSET_LMD = excluded.BKSET_LMD, SYNC_DATE = excluded.SYNC_DATE"));
}

// UPDATE rows: the key's date and size; a key the master lacks would be lost, so the row is
// inserted instead.
QString updateRowsSql(const RunValues& v) {
  return v.upsert(kOperationTypeUpdate, QStringLiteral("FILE_LMD = excluded.FILE_LMD, FILE_SIZE = excluded.FILE_SIZE"));
}

// DELETE rows: each key itself, and for a folder key (ending in "\") every key it is the exact
// prefix of. Each row is one range on the master's key index: a folder key up to the folder key
// with its "\" raised to "]", any other key up to the key followed by U+0001 (no name holds
// U+0000, so only the key itself lies in that range). The rows are the outer loop (CROSS JOIN
// keeps that order); the other order would walk the whole master.
QString deleteRowsSql(const RunValues& v) {
  return QStringLiteral(
             "DELETE FROM main.%1 WHERE rowid IN (SELECT m.rowid FROM (SELECT k, CASE WHEN substr(k, -1) = '\\' "
             "THEN substr(k, 1, length(k) - 1) || ']' ELSE k || char(1) END AS e FROM (SELECT %2 AS k FROM %3.%4 "
             "WHERE %5 = '%6')) AS d CROSS JOIN main.%1 AS m ON m.FILEPATH >= d.k AND m.FILEPATH < d.e)")
      .arg(kMainTable, v.key, kRunSchema, kTempTable, kColumnOperationType, kOperationTypeDelete);
}

// RENAME rows, one at a time in the order they were written: a rename may build on the one
// before it (a file renamed twice), and a rename onto a key the master holds is passed over alone.
QString renameRowsSql(const RunValues& v) {
  return QStringLiteral("SELECT %1, %2, %3 FROM %4.%5 WHERE %6 = '%7' ORDER BY rowid")
      .arg(v.key, v.lmd, v.folder, kRunSchema, kTempTable, kColumnOperationType, kOperationTypeRename);
}

bool keyConflict(const FMDatabase& master) { return master.lastErrorCode() == SQLITE_CONSTRAINT; }

// False when the master refused a rename for another reason than a key conflict (a full disk, an
// I/O error): the row did not reach the master, so the merge must not be committed as if it had.
bool applyRename(FMDatabase& master, const QString& oldKey, const QString& newKey, bool folder) {
  if (!folder) return master.executeUpdate(kRenameKeySql, QVariantList{newKey, oldKey}) || keyConflict(master);
  const QString below = oldKey.endsWith(QLatin1Char('\\')) ? oldKey : oldKey + QLatin1Char('\\');
  return master.executeUpdate(kRenameFolderSql, QVariantList{newKey, oldKey, below, prefixEnd(below)}) ||
         keyConflict(master);
}

// The columns of the per-run table, empty when they cannot be read.
QStringList runColumns(FMDatabase& perRun) {
  QStringList columns;
  std::unique_ptr<FMResultSet> rs = perRun.executeQuery(QStringLiteral("PRAGMA table_info(%1)").arg(kTempTable));
  if (!rs) return columns;
  const int name = rs->columnIndexForName(QStringLiteral("name"));
  while (rs->next()) columns << rs->stringForColumnIndex(name);
  return columns;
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

bool VPDatabaseWrapper::cleanupDatabaseAtPath(const QString& folder, const QString& mainDBName, QString* error,
                                              const QStringList& skipFolders) {
  QStringList skipped;
  for (const QString& skip : skipFolders) skipped.append(QDir::cleanPath(skip));
  std::vector<PerRunFile> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || info.suffix() != QLatin1String("kvt")) continue;
    const QString path = QDir::cleanPath(info.filePath());
    if (std::any_of(skipped.begin(), skipped.end(), [&](const QString& s) { return filepath::isBelow(path, s); }))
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

bool VPDatabaseWrapper::mergeDatabase(const QString& perRunFile, const QString& masterDBPath, const QString& mainDBName,
                                      QString* error) {
  const MergeResult result = mergeFile(perRunFile, masterDBPath, mainDBName, error);
  return result == MergeResult::Committed || result == MergeResult::AlreadyMerged;
}

VPDatabaseWrapper::MergeResult VPDatabaseWrapper::mergeFile(const QString& perRunFile, const QString& masterDBPath,
                                                            const QString& mainDBName, QString* error) {
  dropDatabase();
  database_ = FMDatabase::databaseWithPath(perRunFile);
  database_->setShouldCacheStatements(true);
  // A file that cannot be opened (no permission, too many open files, a path too long) would
  // hold back every newer file if it waited.
  MergeResult result = MergeResult::Unreadable;
  if (database_->open(SQLITE_OPEN_READWRITE))
    result = mergeIntoMaster(masterDBPath, mainDBName, error);
  else
    setError(error, database_->lastErrorMessage());
  dropDatabase();
  return result;
}

bool VPDatabaseWrapper::updateMasterDatabaseWorker(const QString& masterDBPath, const QString& mainDBName,
                                                   QString* error) {
  if (!database_ || !database_->sqliteHandle()) return false;
  const MergeResult result = mergeIntoMaster(masterDBPath, mainDBName, error);
  return result == MergeResult::Committed || result == MergeResult::AlreadyMerged;
}

bool VPDatabaseWrapper::updateMasterDatabase(const QString& masterDBPath, const QString& mainDBName, QString* error) {
  return updateMasterDatabaseWorker(masterDBPath, mainDBName, error);
}

VPDatabaseWrapper::MergeResult VPDatabaseWrapper::mergeIntoMaster(const QString& masterDBPath,
                                                                  const QString& mainDBName, QString* error) {
  FMDatabase& perRun = *database_;
  {
    std::unique_ptr<FMResultSet> rs =
        perRun.executeQuery(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(kTempTable));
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
  // What the file's writer vouches for; nothing for a file without its mark.
  const int marks = perRun.intForQuery(QStringLiteral("PRAGMA user_version"));
  const bool marked = (marks & kPerRunMarkMask) == kPerRunMark;
  const RunValues values(runColumns(perRun), marked && (marks & kPerRunPlainValues));
  const bool renames = !marked || !(marks & kPerRunNoRenames);
  // The master's connection reads the file from here on; this one lets go of it, so the
  // master's transaction can lock it, and takes it up again for the caller.
  const QString perRunPath = perRun.databasePath();
  perRun.close();
  const auto reopen = qScopeGuard([&] { perRun.open(SQLITE_OPEN_READWRITE); });

  const QString masterPath = filepath::child(masterDBPath, mainDBName + QStringLiteral(".kv"));
  ::chmod(QFile::encodeName(masterPath).constData(), 0600);
  FMDatabase master(masterPath);
  // This connection serves this thread alone: SQLite's own locking of it would buy nothing.
  if (!master.open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
    setError(error, master.lastErrorMessage());
    return MergeResult::NotCommitted;
  }
  if (!master.executeUpdate(QStringLiteral("ATTACH DATABASE ? AS %1").arg(kRunSchema), perRunPath) ||
      !master.beginTransaction()) {
    setError(error, master.lastErrorMessage());
    return MergeResult::NotCommitted;
  }
  const auto abandon = [&](const QString& message) {
    setError(error, message);
    master.rollback();
    return MergeResult::NotCommitted;
  };
  // A statement that read the per-run file may have failed on the file, not on the master: a
  // damaged file stays damaged, and waiting for it would hold back every newer file for good.
  const auto abandonStep = [&] {
    const QString message = master.lastErrorMessage();
    abandon(message);
    master.close();
    FMDatabase check(perRunPath);
    if (check.open(SQLITE_OPEN_READONLY) &&
        check.stringForQuery(QStringLiteral("PRAGMA quick_check")) == QLatin1String("ok"))
      return MergeResult::NotCommitted;
    return MergeResult::Unreadable;
  };

  // An older master has only the first six columns: it gains the two dates, "NA" in every row.
  if (master.intForQuery(QStringLiteral("select count(*) from main.sqlite_master where type='table' and name=?"),
                         QString(kMainTable)) >= 1) {
    std::unique_ptr<FMResultSet> rs = master.executeQuery(QStringLiteral("select * from main.%1").arg(kMainTable));
    if (!rs) return abandon(master.lastErrorMessage());
    const int columns = rs->numberOfColumns();
    rs->close();
    if (columns == 6 &&
        (!master.executeUpdate(
             QStringLiteral("ALTER TABLE main.%1 ADD COLUMN BKSET_LMD char(50) DEFAULT 'NA'").arg(kMainTable)) ||
         !master.executeUpdate(
             QStringLiteral("ALTER TABLE main.%1 ADD COLUMN SYNC_DATE char(50) DEFAULT 'NA'").arg(kMainTable))))
      return abandon(master.lastErrorMessage());
  } else if (!master.executeUpdate(QString(kCreateMainTable))) {  // made in the master, not the attached file
    return abandon(master.lastErrorMessage());
  }
  if (!master.executeUpdate(
          QStringLiteral("CREATE TABLE IF NOT EXISTS main.%1(RUN_ID char(64) primary key, MERGED_AT char(50))")
              .arg(kMergedRunTable)))
    return abandon(master.lastErrorMessage());
  if (!identity.isEmpty()) {
    std::unique_ptr<FMResultSet> seen =
        master.executeQuery(QStringLiteral("SELECT 1 FROM main.%1 WHERE RUN_ID = ?").arg(kMergedRunTable), identity);
    if (!seen) return abandon(master.lastErrorMessage());
    if (seen->next()) {
      seen.reset();
      master.rollback();
      return MergeResult::AlreadyMerged;
    }
    const int code = master.lastErrorCode();
    if (code != SQLITE_OK && code != SQLITE_DONE) return abandon(master.lastErrorMessage());
  }

  // INSERT rows, then DELETE, UPDATE and RENAME rows, whatever order they were written in. A
  // statement fails as a whole when the master refuses a write (a full disk, an I/O error):
  // nothing of the file is committed then.
  for (const QString& sql : {insertRowsSql(values), deleteRowsSql(values), updateRowsSql(values)})
    if (!master.executeUpdate(sql)) return abandonStep();
  // A file that holds no RENAME row is not read a fourth time to find none.
  if (renames) {
    std::unique_ptr<FMResultSet> rs = master.executeQuery(renameRowsSql(values));
    if (!rs) return abandonStep();
    while (rs->next())
      if (!applyRename(master, rs->stringForColumnIndex(0), rs->stringForColumnIndex(1), rs->boolForColumnIndex(2)))
        return abandon(master.lastErrorMessage());
    const int code = master.lastErrorCode();
    if (code != SQLITE_OK && code != SQLITE_DONE) {  // stopped before the end
      rs.reset();
      return abandonStep();
    }
  }

  if (!identity.isEmpty() &&
      !master.executeUpdate(QStringLiteral("INSERT INTO main.%1 VALUES(?, ?)").arg(kMergedRunTable), identity,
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
