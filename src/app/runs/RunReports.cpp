/*
 * Turns the outcome of a run or of another operation into a session record and hands it to the
 * shared OnlineLogController, with a local and a remote folder named after the machine. For a run,
 * sendNotificationReports builds the record, lets the first call after startRun through to upload,
 * and then saves or restores Time Machine attributes through VPXattrBackupManager. Both managers
 * are shared singletons, so configureUploaders copies the account into them before they are used
 * to send. The static functions at the end work apart from this state, on run files and key files
 * found through the application's file table.
 */
#include "app/runs/RunReports.h"

#include "app/runs/InteractiveRunFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "common/KVUtility.h"
#include "common/desktop/VPXattrBackupManager.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/KeySessionFile.h"
#include "common/network/OnlineLogController.h"
#include "common/run/RunCounts.h"
#include "common/run/RunPaths.h"
#include "common/settings/ApplicationFilePath.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace runs {

namespace {

const QString kTimeMachineFolder = QStringLiteral("Backups.backupdb");
const QString kStoredKeyName = QStringLiteral("P3N7J3S8M0N4W8P4");
const QString kOldKeyName = QStringLiteral("KVKey.txt");

// Empty parts are skipped, so "/a/b/" gives "b", while "/" and an empty path give an empty string.
QString lastComponent(const QString& path) {
  const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
  return parts.isEmpty() ? QString() : parts.last();
}

// Moves the text of `oldFile` into `newFile` (atomically) and removes the old file; nothing when
// the old file is missing or not UTF-8 text.
void moveKeyText(const QString& oldFile, const QString& newFile) {
  if (!QFileInfo(oldFile).isFile()) return;
  QString error;
  const QByteArray bytes = platform::readWholeFile(oldFile, &error);
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(bytes);  // decoded here: hasError is known only after
  // The decoded text serves only as a test; the original bytes are what gets written, so the key
  // is carried over unchanged.
  if (!error.isEmpty() || utf8.hasError() || text.isNull()) return;
  // The old file goes only after the new one has been written, so a failed write leaves the key
  // where it was.
  if (platform::writeFileAtomically(newFile, bytes, &error))
    QFile::remove(oldFile);
  else
    interactiveTrace(QStringLiteral("The key file could not be moved: %1").arg(error));
}

}  // namespace

QString RunReports::statusForMessage(const QString& message, int grade) {
  // The messages that make an interactive run's record a failure, whatever its grade.
  static const QStringList failureWords = {QStringLiteral("canceled"),
                                           QStringLiteral("Connection Failed"),
                                           QStringLiteral("under maintenance"),
                                           QStringLiteral("Quota Exceeded"),
                                           QStringLiteral("Unable to establish connection"),
                                           QStringLiteral("could not be completed")};
  return run::reportStatus(message, grade, failureWords);
}

QString RunReports::runRecord(const QString& rawMessage, const Run& run, const QString& userName,
                              const QString& computerName, const QString& lpath, const QDateTime& now) {
  const QString message = run::reportMessage(rawMessage);
  const QString status = statusForMessage(message, run::findOperationStatus(run.failure, run.success));
  // The operation's name comes from the wording of the message, not from run.restore; a message
  // without "backup" or "Backup" is recorded as a restore.
  const bool backup = message.contains(QLatin1String("backup")) || message.contains(QLatin1String("Backup"));
  const QString operation = backup ? QStringLiteral("Backup") : QStringLiteral("Restore");
  QString content, optype;
  // There are three cases: a run that stopped at the quota gets the fixed quota text, a run
  // without quota trouble gets heading and counts, and quotaExceeded without stoppedAtQuota leaves
  // content and optype empty.
  if (run.stoppedAtQuota && run.quotaExceeded) {
    content = run::reportQuotaContent();
    optype = QStringLiteral("Interactive Backup");
  } else if (!run.quotaExceeded) {
    // A run without a valid start time is reported as starting and ending at the same moment.
    const QString start = run::reportTime(run.start.isValid() ? run.start : now);
    content = run::reportHeading(userName, computerName, message, operation, start, run::reportTime(now)) +
              run::reportCountLines(!backup, run.total, run.success, run.failure, message);
    optype = QStringLiteral("Interactive ") + operation;
  }
  QString record =
      OnlineLogController::sessionRecord(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), userName, status, content,
                                         optype, lpath.isEmpty() ? QStringLiteral("No File") : lpath);
  // A run stopped by a quota it did not reach itself has neither content nor operation.
  if (content.isEmpty()) record.remove(QStringLiteral("<content></content><optype></optype>"));
  return record;
}

QString RunReports::machineFolder(const QString& computerName) const {
  // The first source that applies wins: a non-empty multiple-Mac folder, then the folder-name
  // rule, then the bare computer name when no rule is set.
  QString folder = account_.multipleMacFolder && !account_.multipleMacFolder->isEmpty()
                       ? *account_.multipleMacFolder
                       : (account_.remoteFolderName ? account_.remoteFolderName(computerName) : computerName);
  // One suffix of four characters is cut, so "Studio_MAC" becomes "Studio". A name that is just
  // "_MAC" becomes empty, and upload() then refuses it.
  if (folder.endsWith(QLatin1String("_MAC"))) folder.chop(4);
  return folder;
}

// Copies the current account into both singletons, which keep their own values; a change made
// through account() reaches them only at the next call. The transfer name loginName is used here,
// while records carry userName.
void RunReports::configureUploaders() {
  OnlineLogController& uploader = OnlineLogController::sharedOnlineLogController();
  uploader.setUserName(account_.loginName);
  uploader.setPassword(account_.password);
  uploader.setServerIp(account_.server);
  uploader.setPort(QStringLiteral("--port=443"));
  uploader.setExecuterPath(account_.executorPath);
  uploader.setTavUser(account_.tav);
  uploader.setDefaultKeyFlag(account_.defaultKey);
  uploader.setPrivateKeyPath(account_.keyPath);
  VPXattrBackupManager& xattrs = VPXattrBackupManager::sharedVpXattrBackupManager();
  xattrs.setUserName(account_.loginName);
  xattrs.setPassword(account_.password);
  xattrs.setServerIp(account_.server);
  xattrs.setPortStr(QStringLiteral("--port=443"));
  xattrs.setExecutorPath(account_.executorPath);
  xattrs.setTavUser(account_.tav);
  xattrs.setDefaultKeyFlag(account_.defaultKey);
  xattrs.setPrivateKeyPath(account_.keyPath);
}

void RunReports::upload(const QString& record, const QString& computerName, bool writeTime, const QDateTime& now) {
  const QString folder = machineFolder(computerName);
  // The folder must be a single path component because it is placed in both the local and the
  // remote path; a slash or ".." would lead out of the log folders.
  if (account_.rootUserFolder.isEmpty() || folder.isEmpty() || folder.contains(u'/') || folder == QLatin1String("..")) {
    interactiveTrace(QStringLiteral("No report folder for this account"));
    return;
  }
  configureUploaders();
  // Both values go in through one arg() call, so a "%2" inside the root path is not mistaken for
  // the second placeholder.
  const QString local = QStringLiteral("%1/SessionUpload/%2/").arg(account_.rootUserFolder, folder);
  OnlineLogController::sharedOnlineLogController().appendMessageSessionUpload(
      record, local, QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(folder));
  // Only the end report of a run writes this time; records of other operations pass false and
  // leave the file as it was.
  if (writeTime) platform::writeFileAtomically(local + QStringLiteral("BackupTime.txt"), run::reportTime(now).toUtf8());
}

bool RunReports::sendNotificationReports(const QString& message, const Run& run) {
  interactiveTrace(QStringLiteral("sendNotificationReports"));
  const QString computerName = platform::computerName();
  // One reading of the clock serves the record and BackupTime.txt, so the two agree.
  const QDateTime now = platform::Clock::now();
  const QString lpath = lastComponent(OnlineLogController::sharedOnlineLogController().operationSessionFile());
  const QString record = runRecord(message, run, account_.userName, computerName, lpath, now);
  // A later report of the same run stops here, which also keeps the attribute work below from
  // running twice. The flag is cleared before that work starts.
  if (!xattrOnce_) return false;
  xattrOnce_ = false;
  upload(record, computerName, true, now);
  if (run.restore)
    searchXattributesIn(run.restoreItems, run.restoreFolder);
  else
    backupXattributes(run);
  return true;
}

void RunReports::sessionLogsUploadWithOperationsDetails(const QString& opType) {
  OnlineLogController& uploader = OnlineLogController::sharedOnlineLogController();
  const QString computerName = platform::computerName();
  const QDateTime now = platform::Clock::now();
  // Status, start time and session file are read from the shared uploader, so the operation must
  // have set them there before this call. xattrOnce_ is not consulted, so these records do not use
  // up a run's report.
  const QString status = uploader.operationStatus();
  const QString content = run::reportHeading(account_.userName, computerName, status, opType,
                                             uploader.operationStartTime(), run::reportTime(now));
  const QString lpath = lastComponent(uploader.operationSessionFile());
  const QString record =
      OnlineLogController::sessionRecord(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), account_.userName, status,
                                         content, opType, lpath.isEmpty() ? QStringLiteral("No File") : lpath);
  upload(record, computerName, false, now);
}

void RunReports::backupXattributes(const Run& run) {
  if (account_.userFolder.isEmpty()) return;
  const QString work = account_.userFolder + QStringLiteral("/TimeMachine/");
  // The work folder is emptied first, so output of an earlier run cannot mix with the numbered
  // folders made below.
  KVUtility::removeFolder(work);
  platform::makeDirectories(work);
  configureUploaders();
  VPXattrBackupManager& manager = VPXattrBackupManager::sharedVpXattrBackupManager();
  int counter = 0;
  QString previous;
  for (QString item : run.backupItems) {
    // A mounted volume that holds a Time Machine database stands for that database.
    const QString database = QDir::cleanPath(item + u'/' + kTimeMachineFolder);
    if (platform::filenames::isFolder(database)) item = database;
    if (!item.contains(kTimeMachineFolder)) continue;
    // The test above also accepts names that merely contain the folder's name. Trimming from the
    // end needs an exact component: "/Volumes/T/Backups.backupdb/Mac" becomes
    // "/Volumes/T/Backups.backupdb", while "/T/Backups.backupdb.old" runs empty and is skipped.
    QStringList parts = item.split(u'/');
    while (!parts.isEmpty() && parts.last() != kTimeMachineFolder) parts.removeLast();
    if (parts.isEmpty()) continue;
    const QString databasePath = parts.join(u'/');
    ++counter;
    // The number is appended to the previous name, so the folders are called "1", "12", "123" and
    // so on. Each name is longer than the one before, so no two databases share a folder, even
    // after a failed one.
    previous += QString::number(counter);
    const QString output = work + previous;
    platform::makeDirectories(output);
    if (!manager.storeXattributesForTimeMachine(databasePath, output)) {
      interactiveTrace(QStringLiteral("The attributes of %1 could not be saved").arg(databasePath));
      continue;
    }
    // cleanPath folds doubled slashes: destination "/Mac/" with "/Volumes/T/Backups.backupdb"
    // gives "/Mac/Volumes/T/Backups.backupdb".
    manager.backupFile(output, QDir::cleanPath(QStringLiteral("/%1%2").arg(run.destinationPath, databasePath)));
  }
}

void RunReports::searchXattributesIn(const QStringList& remotePaths, const QString& restoreFolder) {
  for (const QString& path : remotePaths) {
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Only the top folder of each remote path is searched, so "/Mac/Users/a" starts at "Mac"
    // inside the restore folder. A leading ".." would start the walk above that folder.
    if (parts.isEmpty() || parts.first() == QLatin1String("..")) continue;
    restoreXattributes(restoreFolder + u'/' + parts.first(), restoreFolder);
  }
}

void RunReports::restoreXattributes(const QString& folder, const QString& restoreFolder) {
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    if (entry.fileName().startsWith(u'.')) continue;
    if (entry.fileName() == kTimeMachineFolder) {
      // The database is handed over whole and not descended into; the manager deals with what lies
      // inside.
      VPXattrBackupManager::sharedVpXattrBackupManager().resetXattributesForTimeMachine(entry.filePath());
      continue;
    }
    // Symbolic links are not followed, as they could lead out of the restored tree or round in a
    // loop.
    if (!entry.isDir() || entry.isSymLink()) continue;
    const QString below = entry.filePath().mid(restoreFolder.size());
    // Depth is counted from the restore folder: "/Mac/Volumes/T" has 3 components. A folder with 5
    // is still listed, so a database can be found as the sixth component, but a folder with 6 is
    // not entered.
    if (below.split(u'/', Qt::SkipEmptyParts).size() <= 5) restoreXattributes(entry.filePath(), restoreFolder);
  }
}

void RunReports::deleteProcessFileList(const QString& account) { run::removeRunFiles(interactiveRunPaths(account)); }

void RunReports::deleteProcessFilesForAllAccounts(const QString& account) {
  const QString users = appfile::pathForApplicationFile(appfile::ApplicationUserFolderPath, QString());
  if (!users.isEmpty()) {
    for (const QString& name : QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
      deleteProcessFileList(name);
  }
  // This runs even when the users folder is unknown, and it covers the given account alone, unlike
  // the loop above.
  deleteAllTempFiles(appfile::pathForApplicationFile(appfile::UserFolder, account));
}

void RunReports::deleteAllTempFiles(const QString& folder) {
  // QDir takes an empty path as the current directory, so without this return key copies would be
  // deleted from wherever the program happens to run.
  if (folder.isEmpty()) return;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    // A copy this program still holds belongs to a command that may not have read it yet (a
    // listing of the session before a log-out and log-in): it goes at that command's end.
    if (entry.filePath().endsWith(QLatin1String("_k.txt")) && !keyfiles::isLiveCopy(entry.filePath()))
      QFile::remove(entry.filePath());
}

void RunReports::moveEncDetailsForUser(const QString& account) {
  // The account name becomes part of a path below, so a name that fails this check must not get
  // that far.
  if (!settings::isSafeAccountName(account)) return;
  const QString root = appfile::pathForApplicationFile(appfile::ApplicationRootFolderPath, QString());
  if (!root.isEmpty()) {
    const QString folder = root + u'/' + account;
    moveKeyText(folder + u'/' + kOldKeyName, folder + u'/' + kStoredKeyName);
  }
  const QString keyPath = appfile::pathForApplicationFile(appfile::EncKeyPath, account);
  // The two moves are independent, and either place may lack an old file. Once moved, a repeated
  // call finds nothing to do.
  if (!keyPath.isEmpty()) moveKeyText(QFileInfo(keyPath).path() + u'/' + kOldKeyName, keyPath);
}

}  // namespace runs
