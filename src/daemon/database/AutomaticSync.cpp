/*
 * Finds files that the backup database lists but this computer no longer has, asks the server to
 * delete them and drops their rows. run() leads the pass: examine() fills deleteSet_ and
 * candidates_, the share of missing rows decides whether the files are deleted or merely listed in
 * the session log, and deleteFiles() gathers the server's answers in deletedFolders_. From those
 * answers deleteFilesFromLDB() removes the rows, so a row goes only after its path was named
 * there. The variants differ in the rows they read, in whether a missing file must first wait, and
 * in whether a missing folder stands for its contents.
 */
#include "daemon/database/AutomaticSync.h"

#include "common/KVUtility.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBDetails.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/run/RunCounts.h"
#include "common/text/StringExtensions.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace daemonldb {
namespace {

const QString kNotApplicable = QStringLiteral("NA");
const QString kSnapshotFolder = QStringLiteral("Backups.backupdb");
const QString kAccountListExtension = QStringLiteral(".vpxlist");
// SYNC_DATE holds the day a file was first found missing, in this form (UTC).
const QString kSyncDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr qint64 kWaitingDays = 29;
constexpr int kDeleteRequestLength = 8000;
constexpr int kDeleteListOption = 4;

const QString kNoteFivePercent = QStringLiteral(
    "Note : Automatic sync will skip deletion if files to be deleted are greater than 5% of the total content as a "
    "precautionary measure. You will have to sync below files manually.");
const QString kNoteSnapshots = QStringLiteral(
    "Note : Automatic sync will skip deletion if files to be deleted are greater than 50% of the total content (Time "
    "Machine data) as a precautionary measure. You will have to sync below files manually.");
const QString kNoteTavSnapshots = QStringLiteral(
    "Note : Automatic sync will skip deletion if files to be deleted are greater than 50% of the total content as a "
    "precautionary measure. You will have to sync below files manually.");

const QStringList kImageExtensions = {QStringLiteral("png"),  QStringLiteral("jfif"), QStringLiteral("jpe"),
                                      QStringLiteral("jpeg"), QStringLiteral("jpg"),  QStringLiteral("gif"),
                                      QStringLiteral("rle"),  QStringLiteral("dib"),  QStringLiteral("bmp"),
                                      QStringLiteral("tiff"), QStringLiteral("tif")};

// The dated variants make a missing file wait before it is deleted and use the 5% limit. The other
// two read only rows containing the snapshot folder's name, do not wait and use the 50% limit.
bool dated(AutomaticSync::Variant v) {
  return v == AutomaticSync::Variant::Classic || v == AutomaticSync::Variant::Tav;
}
// These variants work from the folders of the backup set and can send one missing folder in place
// of its files; the others send each file by itself.
bool perFolder(AutomaticSync::Variant v) {
  return v == AutomaticSync::Variant::Classic || v == AutomaticSync::Variant::TimeMachine;
}

// The suffix is fixed text, correct because the time is converted to UTC first. daysMissing() cuts
// it off again by reading only the first 19 characters.
QString syncDateText(const QDateTime& at) { return at.toUTC().toString(kSyncDateFormat) + QStringLiteral(" +0000"); }

// Whole days from the SYNC_DATE text to `now`; nullopt for a text that names no date.
std::optional<qint64> daysMissing(const QString& syncDate, const QDateTime& now) {
  QDateTime since = QDateTime::fromString(syncDate.left(kSyncDateFormat.size()), kSyncDateFormat);
  if (!since.isValid()) return std::nullopt;
  // The parsed value counts as local time until now. This keeps its clock reading and declares it
  // UTC, matching how syncDateText() wrote it.
  since.setTimeZone(QTimeZone::utc());
  // Integer division drops a part day: 47 hours are 169200 seconds and give 1.
  return since.secsTo(now.toUTC()) / 86400;
}

// The topmost item between `folder` (excluded) and `path` (included) that is missing.
QString topmostMissing(const QString& path, const QString& folder) {
  const QString top = standardizedPath(folder);
  QString missing;
  // Climbs from the file towards the folder and remembers the last missing item. With folder /d
  // and path /d/a/b/c.txt, where /d/a exists but /d/a/b does not, the result is /d/a/b. The length
  // test stops at the folder itself, which is right only if `path` lies under it. The result is
  // null when nothing is missing.
  for (QString item = standardizedPath(path); item.size() > top.size() && item != QLatin1String("/");
       item = parentPath(item)) {
    if (!KVUtility::isFileExistsForAutoSync(item)) missing = item;
  }
  return missing;
}

}  // namespace

AutomaticSync::AutomaticSync(DaemonLocalDatabase& database, Services services, Trace trace)
    : database_(database), services_(std::move(services)), trace_(std::move(trace)) {}

void AutomaticSync::trace(const QString& line) const {
  if (trace_) trace_(line);
}

// Takes the account from paths_, which run() fills, so this must not be called before a pass has
// begun. The same holds for path() and isTav().
QString AutomaticSync::detail(const QString& key) const {
  return database_.ldbDetailForKey(paths_->account(), key).toString();
}

QString AutomaticSync::path(int id) const { return database_.pathOf()(id, paths_->account()); }

bool AutomaticSync::isTav() const {
  return database_.ldbDetailForKey(paths_->account(), ldb::kLDBAccountTypeKey).toBool();
}

void AutomaticSync::performAutosync(const QString& account) {
  // Asked with the given account and not through isTav(), because paths_ is still unset or belongs
  // to the pass before.
  const bool tav = database_.ldbDetailForKey(account, ldb::kLDBAccountTypeKey).toBool();
  run(account, tav ? Variant::Tav : Variant::Classic);
}

void AutomaticSync::performAutosyncForTimeMachine(const QString& account) {
  if (!database_.shouldContinueAutoSyncForUser(account)) {
    trace(QStringLiteral("Not Backup Operation\n"));
    return;
  }
  const bool tav = database_.ldbDetailForKey(account, ldb::kLDBAccountTypeKey).toBool();
  run(account, tav ? Variant::TavTimeMachine : Variant::TimeMachine);
}

void AutomaticSync::run(const QString& account, Variant variant) {
  paths_.emplace(database_, account, services_.secondBrand);
  deleteSet_.clear();
  deletedFolders_.clear();
  candidates_ = 0;
  QStringList backupSet = services_.backupSet ? services_.backupSet(account) : QStringList();
  // Snapshot folders on removable disks stay in: their own variants look at them.
  if ((variant == Variant::Classic || variant == Variant::Tav) && services_.filterRemovable)
    services_.filterRemovable(backupSet);
  // Without a backup set nothing is examined, dated or deleted. This matters most for the variants
  // that read their rows without regard to its folders.
  if (backupSet.isEmpty()) return;
  examine(variant, backupSet);
  if (!deleteSet_.isEmpty()) {
    VPDatabaseWrapper db;
    const bool snapshots = !dated(variant);
    // A share that cannot be computed deletes nothing.
    double percentage = std::numeric_limits<double>::quiet_NaN();
    if (candidates_ > 0 && db.openDatabaseAtPath(path(daemonfile::LDBFolder), account + QStringLiteral(".kv"))) {
      const int total = snapshots ? db.intForQuery(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE WHERE "
                                                                  "instr(FILEPATH, ?) > 0"),
                                                   {kSnapshotFolder})
                                  : db.intForQuery(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE"));
      db.closeDatabase();
      // candidates_ counts rows, not deletions: a lost folder with 40 files counts 40 even if
      // deleteSet_ holds only the folder. With 200 rows, 10 candidates give exactly 5% and are
      // deleted, while 12 give 6% and are only listed. Snapshot variants measure against the
      // snapshot rows alone.
      percentage = candidates_ * 100.0 / total;
      if (snapshots)
        trace(QStringLiteral("Percentage details : %1: %2: %3:")
                  .arg(candidates_)
                  .arg(total)
                  .arg(std::isfinite(percentage) ? qint64(percentage) : 0));
    }
    startSessionLog(backupSet);
    const double limit = snapshots ? 50.0 : 5.0;
    // The finite test is needed because NaN > limit is false, which would let an unknown share
    // through to the deletion. It also catches the infinity that a total of 0 gives.
    if (!std::isfinite(percentage) || percentage > limit) {
      sessionLine(variant == Variant::TimeMachine      ? kNoteSnapshots
                  : variant == Variant::TavTimeMachine ? kNoteTavSnapshots
                                                       : kNoteFivePercent);
      for (const QString& candidate : std::as_const(deleteSet_)) sessionLine(candidate);
      sessionLine(QString(), true);
    } else {
      // Runs after the share was measured, so a change to deleteSet_ here has no effect on the
      // percentage.
      KVUtility::filterUndeletableFiles(deleteSet_);
      deleteFiles(deleteSet_);
      database_.mergePerRunFiles(account);
    }
  }
  deleteSet_.clear();
}

QList<AutomaticSync::Row> AutomaticSync::rows(VPDatabaseWrapper& db, Variant variant, const QString& folderKey) const {
  std::unique_ptr<FMResultSet> rs;
  const QString select = QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE WHERE ");
  if (!dated(variant)) {
    rs = db.performQuery(select + QStringLiteral("instr(FILEPATH, ?) > 0 ORDER BY 1"), {kSnapshotFolder});
  } else {
    // Rows whose BKSET_LMD equals this value are left out. So are rows where it is NULL, since in
    // SQL a comparison with NULL is not true.
    const QString timestamp = detail(QStringLiteral("BKPTimestamp"));
    if (folderKey.isNull()) {
      rs = db.performQuery(select + QStringLiteral("BKSET_LMD <> ? ORDER BY 1"), {timestamp});
    } else {
      // The folder's rows by exact key prefix: from "<key>\" up to, not including, "<key>]".
      const QString from = folderKey.endsWith(QLatin1Char('\\')) ? folderKey : folderKey + QLatin1Char('\\');
      const QString to = from.chopped(1) + QLatin1Char(']');
      rs = db.performQuery(select + QStringLiteral("FILEPATH >= ? AND FILEPATH < ? AND BKSET_LMD <> ? ORDER BY 1"),
                           {from, to, timestamp});
    }
  }
  // The rows are copied out so that the query is finished before examine() updates the same table.
  // A null result set gives an empty list, and then nothing counts as missing.
  QList<Row> out;
  while (rs && rs->next()) out.append({rs->stringForColumnIndex(0), rs->stringForColumnIndex(1)});
  return out;
}

void AutomaticSync::addCandidate(const QString& path) {
  // Many missing files can lead to the same topmost folder, which must be requested only once.
  if (!deleteSet_.contains(path)) deleteSet_.append(path);
}

void AutomaticSync::examine(Variant variant, const QStringList& backupSet) {
  VPDatabaseWrapper db;
  // If the database cannot be opened, candidates_ stays 0 and deleteSet_ empty, so run() deletes
  // nothing.
  if (!db.openDatabaseAtPath(path(daemonfile::LDBFolder), paths_->account() + QStringLiteral(".kv"))) return;
  QStringList folders;
  if (perFolder(variant)) {
    // Only entries that are directories now are kept. Classic reads its rows folder by folder, so
    // an entry that is not a directory, such as a single file, brings in no rows of its own.
    for (const QString& entry : backupSet)
      if (KVUtility::isDirectory(entry)) folders << entry;
  }
  // One time for the whole pass: every file first found missing in it gets the same date, and all
  // waiting periods are measured to the same moment.
  const QDateTime now = platform::Clock::now();
  const QString today = syncDateText(now);
  // One transaction spans all SYNC_DATE updates, so the dates of a pass are written together.
  db.beginTransaction();
  QList<Row> all;
  if (variant == Variant::Classic) {
    // Each folder's rows in turn; a row lies under one backup-set folder at most, unless the
    // folders nest, and then it is looked at once.
    QSet<QString> seen;
    for (const QString& folder : std::as_const(folders))
      for (const Row& row : rows(db, variant, paths_->ldbAutosyncPathWithString(folder, true)))
        if (!seen.contains(row.key)) {
          seen.insert(row.key);
          all.append(row);
        }
  } else if (variant != Variant::TimeMachine || !folders.isEmpty()) {
    // Tav and both snapshot variants read their rows in one query. TimeMachine is skipped when it
    // has no folder, as there would be none to look for a missing item in.
    all = rows(db, variant, QString());
  }
  const auto setSyncDate = [&](const QString& key, const QString& value) {
    db.performUpdate(QStringLiteral("UPDATE FILE_TABLE SET SYNC_DATE = ? WHERE FILEPATH = ?"), {value, key});
  };
  for (const Row& row : std::as_const(all)) {
    const QString remote = paths_->remotePathForKey(row.key);
    const QString local = paths_->localPathForKey(row.key);
    // A row of another computer's folder, or one keyed without this computer's folder, stands
    // for no file here: it is never found missing.
    if (local.isNull()) continue;
    // For all variants but Tav, a file with this extension is passed over entirely: it gets no
    // date and is never a candidate.
    if (variant != Variant::Tav && local.endsWith(kAccountListExtension)) continue;
    if (KVUtility::isFileExistsForAutoSync(local)) {
      // A file that is back loses its date, so a later absence waits the full period again. Rows
      // already marked are not written a second time.
      if (row.syncDate != kNotApplicable) setSyncDate(row.key, kNotApplicable);
      continue;
    }
    if (dated(variant)) {
      // The first pass that misses a file only notes the day; the deletion is left to a later
      // pass.
      if (row.syncDate.isEmpty() || row.syncDate == kNotApplicable) {
        setSyncDate(row.key, today);
        continue;
      }
      const std::optional<qint64> days = daysMissing(row.syncDate, now);
      // A date that cannot be read starts the waiting period again rather than end it.
      if (!days) {
        setSyncDate(row.key, today);
        continue;
      }
      // A file dated 1 March 10:00 has been missing 29 whole days on 30 March at 10:00 and still
      // waits; from 31 March 10:00 it is 30 days and becomes a candidate.
      if (*days <= kWaitingDays) continue;
    }
    ++candidates_;
    if (!perFolder(variant)) {
      addCandidate(paths_->ldbPathByAddingMultiplePcName(local));
      continue;
    }
    // The topmost missing item inside the backup-set folder: a deleted folder is one deletion.
    QString chosen;
    // The first folder in backup-set order that contains the file decides, even where folders
    // nest. If no folder contains it, or the file has reappeared since the check above, `chosen`
    // stays empty and the row's own remote path is used.
    for (const QString& folder : std::as_const(folders)) {
      if (!isSuperStringOf(local, folder)) continue;
      const QString missing = topmostMissing(local, folder);
      if (!missing.isEmpty()) chosen = paths_->ldbPathByAddingMultiplePcName(missing);
      break;
    }
    addCandidate(chosen.isEmpty() ? remote : chosen);
  }
  db.commitTransaction();
  db.closeDatabase();
}

void AutomaticSync::startSessionLog(const QStringList& backupSet) {
  KVBackupProgressLogger::progressLogger().refreshSessionLogBuffer();
  const QString folder = path(daemonfile::SessionLogsFolderPath);
  platform::makeDirectories(folder);
  // Each sessionLine() of the pass writes to this path, so it has to be set before the first of
  // them.
  sessionLogPath_ = QStringLiteral("%1/%2").arg(folder, KVLogger::constructSessionFileNameForOperation(5));
  const QString header = QStringLiteral("Starting Automatic Sync for the Backup set :   \n%1\n")
                             .arg(backupSet.join(QStringLiteral("; "))) +
                         QStringLiteral("User name : %1  \n").arg(paths_->account());
  KVBackupProgressLogger::progressLogger().logDaemonSession(header, false);
  sessionLine(header);
}

void AutomaticSync::sessionLine(const QString& line, bool flush) {
  KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionLogPath_, flush);
}

// ---- deletion ----

QStringList AutomaticSync::tavDeleteList(const QStringList& paths) {
  // The image companions go after all original paths: a.jpg, b.txt becomes a.jpg, b.txt,
  // a.jpg_THINT, a.jpg_THSML. The loop runs over `paths` and not `list`, so added names are not
  // examined in turn.
  QStringList list = paths;
  for (const QString& p : paths)
    if (KVUtility::isSupportedImageFile(p, kImageExtensions))
      list << p + QStringLiteral("_THINT") << p + QStringLiteral("_THSML");
  return list;
}

QStringList AutomaticSync::tavDeleteArguments(const QString& listFile, const QString& keyFile,
                                              const QString& proxyArgument, const QString& account,
                                              const QString& server) {
  // The paths travel in the list file, so the command does not grow with their number.
  // deleteFiles() passes an empty keyFile for an account with the default key, and the key option
  // is then left out.
  QStringList arguments{QStringLiteral("--delete-items"), QStringLiteral("--no-relative"),
                        QStringLiteral("--port=443")};
  if (!keyFile.isEmpty()) arguments << transfertool::privateKeyOption(keyFile);
  arguments << QStringLiteral("--files-from=%1").arg(listFile) << proxyArgument
            << QStringLiteral("%1@%2::derivud/").arg(account, server);
  return arguments;
}

// Tav accounts go through the external tool, others through script requests. Both routes only
// collect answer lines in deletedFolders_; deleteFilesFromLDB() at the end runs in every case, so
// an attempt that never reached the server is still logged.
void AutomaticSync::deleteFiles(const QStringList& paths) {
  const QString account = paths_->account();
  const QString password = decryptedString(detail(ldb::kLDBDetailPasswordKey));
  // The pass's messages begin a file of their own; a classic account's pass uploads no record, so
  // its messages go to no file.
  operation_ = {isTav() ? QStringLiteral("%1/SessionUpload/Sch").arg(path(daemonfile::RootUserFolder)) : QString(),
                QString()};
  // A pass that cannot reach the tool still sends its record: it failed, now, not as a pass before.
  operationStartTime_ =
      QLocale(QLocale::English).toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
  // The status starts as a failure and changes only just before the tool runs, so a missing
  // server, list file or key is recorded as one.
  operationStatus_ = QStringLiteral("Failure");
  if (isTav()) {
    const QString server = services_.lastLoginServer ? services_.lastLoginServer(account) : QString();
    if (server.isEmpty()) {
      trace(QStringLiteral("Automatic sync of %1: no storage server is known; nothing deleted").arg(account));
    } else if (services_.runTool) {
      const QString listFile = QStringLiteral("%1/DeleteFiles.txt").arg(path(daemonfile::RootUserFolder));
      if (platform::writeFileAtomically(listFile, tavDeleteList(paths).join(QLatin1Char('\n')).toUtf8())) {
        const bool defaultKey = services_.isDefaultKey && services_.isDefaultKey(account);
        const QString keyFile = defaultKey || !services_.privateKeyCopy ? QString() : services_.privateKeyCopy(account);
        // An empty keyFile is normal with the default key, but for any other account it means that
        // no copy of the key could be obtained, and the tool is not started.
        if (!defaultKey && keyFile.isEmpty()) {
          trace(
              QStringLiteral("Automatic sync of %1: the private key could not be read; nothing deleted").arg(account));
        } else {
          operationStatus_ = QStringLiteral("Success");
          const ToolAnswer answer = services_.runTool(
              tavDeleteArguments(listFile, keyFile, services_.proxyArgument ? services_.proxyArgument() : QString(),
                                 account, server),
              password);
          // The copy of the key is needed only while the tool runs, so it is removed before the
          // answer is parsed.
          if (!keyFile.isEmpty()) KVUtility::removeFile(keyFile);
          // Both answers count: paths the server no longer had, and the records of what it deleted.
          if (!answer.error.isEmpty()) {
            parseDeleteErrorOperation(answer.error, &deletedFolders_);
            const QString line = QStringLiteral("Unable to delete the files Reason: %1").arg(answer.error);
            trace(line);
            OnlineLogController::sharedOnlineLogController().appendOperationMessage(operation_, line);
            // Any error text marks the pass as failed, even when it only names paths that the
            // server no longer had and whose rows are then removed.
            operationStatus_ = QStringLiteral("Failure");
          }
          if (!answer.output.isEmpty()) parseDeleteOperation(answer.output, &deletedFolders_);
        }
        QFile::remove(listFile);
      }
    }
  } else if (services_.script) {
    const deletionrequests::ScriptLogin login{detail(ldb::kLDBDetailWebDAVServerKey),
                                              detail(ldb::kLDBDetailUserNameKey), password,
                                              services_.isW2Account && services_.isW2Account(account)};
    // The paths may be spread over several requests. The lines of each answer are kept as they
    // come; deleteFilesFromLDB() later picks out those that begin with "unlink".
    for (const QString& url : urlForUser(login, paths, kDeleteRequestLength, trace_)) {
      const QByteArray answer = services_.script(url);
      if (!answer.isEmpty()) deletedFolders_ << QString::fromUtf8(answer).split(QLatin1Char('\n'));
    }
  }
  deleteFilesFromLDB();
}

// The line "IOERROR [/d/a.txt] Reason: No such file or directory" yields /d/a.txt. Lines with
// another reason are passed over, because the file may still be on the server and must keep its
// row. The result is false only for a null text, not when no path was found.
bool AutomaticSync::parseDeleteErrorOperation(const QString& text, QStringList* deletedFiles) {
  if (text.isNull()) return false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("IOERROR"))) continue;
    const qsizetype reason = line.indexOf(QLatin1String("Reason:"));
    if (reason < 0) continue;
    if (!line.mid(reason + 7).trimmed().startsWith(QLatin1String("No such file or directory"))) continue;
    const QString head = line.left(reason);
    const qsizetype open = head.indexOf(QLatin1Char('['));
    // The first '[' is paired with the last ']' before the reason, so a name with brackets of its
    // own, such as /d/a[1].txt, stays whole.
    const qsizetype close = head.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close <= open) continue;
    deletedFiles->append(head.mid(open + 1, close - open - 1));
  }
  return true;
}

bool AutomaticSync::parseDeleteOperation(const QString& text, QStringList* deletedFiles) {
  if (text.isNull()) return false;
  OnlineLogController& online = OnlineLogController::sharedOnlineLogController();
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  DeleteHandlerData record;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (KVSYNCParser::parseLineStr(line, record, kDeleteListOption) != 0) continue;
    // The first parsed line that reports no deletion ends the reading; its status, if there is
    // one, is logged as the closing message. "tot_items_deleted" needs its own test because it
    // contains "deleted". Paths appended before that point remain in the list, so a false result
    // does not cancel them.
    if (!line.contains(QLatin1String("deleted")) || line.contains(QLatin1String("tot_items_deleted")) ||
        record.operationStatus() != QLatin1String("deleted")) {
      const QString last = record.operationStatus();
      if (!last.isEmpty()) {
        logger.logDerivudSession(last, true);
        logger.writeSessionLog(last, sessionLogPath_, true);
        online.appendOperationMessage(operation_, last);
      }
      return false;
    }
    const QString message = QStringLiteral("Deleted: %1").arg(record.fileName());
    logger.logDerivudSession(message, true);
    logger.writeSessionLog(message, sessionLogPath_, true);
    online.appendOperationMessage(operation_, message);
    deletedFiles->append(record.fileName());
  }
  return true;
}

QString AutomaticSync::operationRecordText(const QString& login, const QString& machineName, const QString& status,
                                           const QString& opType, const QString& startTime, const QDateTime& now,
                                           const QString& sessionFile) {
  // The heading and the record's own time both come from `now`, so they agree. Of the session file
  // only the last path component is recorded.
  const QString content = run::reportHeading(login, machineName, status, opType, startTime, run::reportTime(now));
  return OnlineLogController::sessionRecord(
      now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), login, status, content, opType,
      sessionFile.isEmpty() ? QStringLiteral("No File") : lastPathComponent(sessionFile));
}

void AutomaticSync::deleteFilesFromLDB() {
  const bool tav = isTav();
  OnlineLogController& online = OnlineLogController::sharedOnlineLogController();
  QStringList removedPaths;
  for (const QString& line : std::as_const(deletedFolders_)) {
    QString removed;
    if (tav) {
      // A Tav line is a bare path and is kept untrimmed, because spaces at either end may belong
      // to the file name. Blank lines are dropped.
      removed = line.trimmed().isEmpty() ? QString() : line;
    } else if (line.startsWith(QLatin1String("unlink"))) {
      // "unlink <path>": the path may come with "//" in front of its first folder.
      removed = line.mid(7);
      // What stands before the first "//" is cut off, then doubled slashes are reduced: "unlink
      // /srv//docs//a.txt" becomes "//docs//a.txt" and then "/docs/a.txt".
      const qsizetype doubled = removed.indexOf(QLatin1String("//"));
      if (doubled >= 0) removed = removed.mid(doubled);
      while (removed.contains(QLatin1String("//"))) removed.replace(QLatin1String("//"), QLatin1String("/"));
      removed = removed.trimmed();
    }
    if (removed.isEmpty()) continue;
    removedPaths << removed;
  }
  deletedFolders_.clear();

  int succeeded = 0;
  if (!removedPaths.isEmpty()) {
    VPDatabaseWrapper db;
    db.setTrace(trace_);
    if (db.initializeDatabaseAtPath(path(daemonfile::LDBFolder), paths_->account(), false)) {
      db.beginTransaction();
      for (const QString& removed : std::as_const(removedPaths)) {
        sessionLine(QStringLiteral("Deleted the file : %1").arg(removed));
        KVBackupProgressLogger::progressLogger().logDaemonSession(QStringLiteral("Deleted the file : %1").arg(removed),
                                                                  false);
        if (tav) online.appendOperationMessage(operation_, QStringLiteral("Deleted: %1").arg(removed));
        // examine() put its candidates through ldbPathByAddingMultiplePcName(), so the counterpart
        // is applied here before the row key is built.
        const QString key = paths_->ldbAutosyncPathWithString(paths_->ldbPathByRemovingMultiplePcName(removed), true);
        if (db.deleteRecord(key, false, false)) ++succeeded;
        // A deleted folder takes the rows below it along.
        db.deleteRecord(key + QLatin1Char('\\'), false, false);
      }
      db.commitTransaction();
      db.unInitializeDatabase();
    }
  }
  // Without a single confirmed removal the chosen paths stay: they are candidates again next time.
  if (succeeded == 0)
    for (const QString& chosen : std::as_const(deleteSet_)) {
      const QString line = QStringLiteral("Deletion not confirmed by the server : %1").arg(chosen);
      sessionLine(line);
      online.appendOperationMessage(operation_, line);
    }
  sessionLine(QString(), true);
  KVBackupProgressLogger::progressLogger().logDaemonSession(QString(), true);
  // Sent last, after every message of the pass has been appended under operation_.
  if (tav && services_.uploadOperationRecord)
    services_.uploadOperationRecord(paths_->account(), QStringLiteral("Automatic Sync"), operationStatus_,
                                    operationStartTime_, operation_);
}

}  // namespace daemonldb
