// Small services of the scheduler around the due check and the end of a run: the uninstall
// check, the marker file of the accidental-backup guard, the W2-account test, the bandwidth-file
// options of the TAV tool, the reminder for signed-in accounts without scheduled jobs, the proxy
// credentials, the nearest scheduled item, the default-key test and the upload of the run record.
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/remote/MachineFolderNames.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/scheduling/DaemonFileTable.h"
#include "daemon/schedule/ScheduleRolls.h"
#include "daemon/schedule/SessionRecord.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

namespace {

// Each byte becomes one character, so the literals passed in must be Latin-1; UTF-8 beyond ASCII
// would come out garbled.
QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The reminder comes after this many days without scheduled jobs unless the user chose another.
constexpr qint64 kDefaultReminderDays = 7;

void trace(const QString& line) { KVLogger::logDaemonTrace(line); }

}  // namespace

namespace schedule {

void Scheduler::checkKillForUninstall() {
  const QString path = host_.pathForApplicationFile(daemonfile::UninstallPath);
  if (!QFileInfo::exists(path)) return;
  // A file that holds no dictionary, or lacks the key, reads as false: the daemon then goes on and
  // the file stays where it is.
  if (!platform::plist::readFile(path).toMap().value(text("KILLDAEMON")).toBool()) return;
  host_.killPreviousTransfers();
  trace(text("cleanupLogFiles2"));
  host_.cleanupLogFiles();
  // Removed before the process ends; left in place, it would end the next daemon that runs this
  // check as well.
  QFile::remove(path);
  host_.endProcess(0);
}

// Only the file's presence counts; its content is not read. uploadSessionLog() sends nothing while
// it exists.
bool Scheduler::isMagicFileExists() {
  const QString path = KVLocalizedPath(text("MagicFile"));
  return !path.isEmpty() && QFileInfo::exists(path);
}

bool Scheduler::isW2Account(const QString& loginName) {
  const QString path = host_.pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath);
  if (!QFileInfo::exists(path)) return false;
  // A login name missing from the dictionary gives an empty string and therefore false. The
  // comparison is case-sensitive.
  return settings::readSharedDictionary(path).value(loginName).toString().startsWith(QLatin1String("www."));
}

// The first option names the file made from the login name, the second a fixed file name in the
// same folder. Neither file is checked for existence here.
std::pair<QString, QString> Scheduler::bandwidthFileOptions(const QString& loginName) {
  const QString file = standardizedPath(daemonfile::fillTemplate(KVLocalizedPath(text("BandwidthThrottleFilePathForTav")), {loginName}));
  return {QStringLiteral("--bw-file=%1").arg(file), QStringLiteral("--bw-file=%1/VPThrottleB.txt").arg(parentPath(file))};
}

void Scheduler::checkForNoScheduledJobs(const QList<VudizuvScheduleItem>& items) {
  const QString listPath = host_.pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
  if (!QFileInfo::exists(listPath)) return;
  const QStringList names = QString::fromUtf8(platform::readWholeFile(listPath)).split(QLatin1Char('\n'));
  for (const QString& name : names) {
    // A newline at the end of the list leaves an empty last entry after the split.
    if (name.isEmpty()) continue;
    // An item of any status or frequency counts as a job, so a finished one still in the list
    // holds the reminder back.
    const bool hasJob = std::any_of(items.begin(), items.end(),
                                    [&](const VudizuvScheduleItem& item) { return item.vudizuvUserName() == name; });
    if (!hasJob) displayNoScheduledJobsAlertForUser(name);
  }
}

void Scheduler::displayNoScheduledJobsAlertForUser(const QString& name) {
  // The name becomes a folder in the marker's path, so a name that isSafeAccountName() refuses
  // must stop here, before any file is touched.
  if (name.isEmpty() || !settings::isSafeAccountName(name)) return;
  const QString marker =
      host_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1Char('/') + name + text("/NoScheduledJobs.txt");
  const QVariantMap preferences = platform::plist::readFile(host_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  qint64 days = preferences.value(name).toMap().value(text("BackupFailTextFieldValue")).toLongLong();
  // A missing or non-numeric preference reads as 0, so 0 cannot be chosen as a period of its own.
  if (days == 0) days = kDefaultReminderDays;

  const QDate today = platform::Clock::now().date();
  // The first call without a marker only writes today's date and shows nothing; the waiting period
  // counts from that day.
  if (!QFileInfo::exists(marker)) {
    platform::makeDirectories(parentPath(marker));
    platform::writeFileAtomically(marker, today.toString(Qt::ISODate).toUtf8());
    return;
  }
  const QDate written = QDate::fromString(QString::fromUtf8(platform::readWholeFile(marker)).trimmed(), Qt::ISODate);
  // With 7 days and a marker written on the 1st, the 7th is 6 days on and stays quiet, and the 8th
  // shows the reminder. A marker whose date cannot be read does not hold it back.
  if (written.isValid() && written.daysTo(today) < days) return;
  host_.displayNoScheduledJobsAlert(name);
  // Without the removal, the old date would bring the reminder up again at every later call. The
  // next call that finds no job writes a new marker and the count starts over.
  QFile::remove(marker);
}

// True only for a proxy that is on, uses authentication and has a stored password; a proxy without
// authentication gives false. On false the output strings are left untouched, and either pointer
// may be null.
bool Scheduler::isProxyEnabled(QString* userName, QString* password) {
  const QVariantMap settings = platform::plist::readFile(host_.pathForApplicationFile(daemonfile::ProxySetting)).toMap();
  if (settings.isEmpty()) return false;
  if (settings.value(QLatin1String(ProxyController::kEnableKey)).toLongLong() != 1) return false;
  if (settings.value(QLatin1String(ProxyController::kAuthEnableKey)).toLongLong() != 1) return false;
  if (!settings.contains(QLatin1String(ProxyController::kPasswordKey))) return false;
  if (userName) *userName = settings.value(QLatin1String(ProxyController::kUserNameKey)).toString();
  if (password) *password = decryptedString(settings.value(QLatin1String(ProxyController::kPasswordKey)).toString());
  return true;
}

std::optional<VudizuvScheduleItem> Scheduler::nextScheduledItem() {
  // The archive is read afresh on each call. One that cannot be read counts as an empty list, so
  // the answer is then nullopt.
  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(schedulesArchivePath(), kSchedulesKey, &trace).value_or(QList<VudizuvScheduleItem>{});
  return schedulerolls::nextScheduledItem(items, platform::Clock::now());
}

bool Scheduler::isDefaultKeySetForUser(const QString& account) {
  const QString path = host_.pathForApplicationFile(daemonfile::DefaultKeyPath);
  if (!QFileInfo::exists(path)) return false;
  // A missing account reads as an empty string and gives false; the value must match exactly, case
  // included.
  return settings::readSharedDictionary(path).value(account).toString() == QLatin1String("DEFAULT");
}

// ---- the run record ----

void Scheduler::uploadSessionLog(const QString& message, const ScheduledJob& job) {
  if (job_.mUploadSessionLogCalledOnce) return;
  // Set before the clean-up test, so a call refused there still uses up the run's single record.
  job_.mUploadSessionLogCalledOnce = true;
  if (job_.isCleanUpCalledOnce) return;
  trace(text("uploadSessionLog VudizuvDaemonController"));

  OnlineLogController& uploader = OnlineLogController::SharedOnlineLogController();
  const QString timeFormat = text("MM/dd/yyyy hh:mm:ss AP");
  // A fixed English locale keeps AM and PM the same whatever the system language: 14:07:09 is
  // written as 02:07:09 PM.
  const QLocale english(QLocale::English);
  sessionrecord::RunFacts run;
  run.message = message;
  // Asked once and reused below, so the choice of account and the one-file-per-day setting cannot
  // disagree within a record.
  const bool continuous = host_.isContinuousPassRunning();
  run.continuous = continuous;
  run.now = platform::Clock::now();
  run.computerName = platform::computerName();
  // Only a scheduled run with a known start and an item describes itself from the job; otherwise
  // the account shown by the host and the uploader's own start time are used.
  if (!continuous && job_.scheduleStartTime.isValid() && job.item) {
    run.user = job.item->vudizuvUserName();
    run.startTime = english.toString(job_.scheduleStartTime, timeFormat);
  } else {
    run.user = host_.shownAccountName();
    run.startTime = uploader.operationStartTime();
  }
  run.totalFiles = job_.mTotalFileCount;
  run.backedUp = job_.mSuccessCount;
  run.failed = job_.mFailureCount;
  run.stoppedAtQuota = job_.bNoBackup2GBLimit;
  // Needs run.user, so it must stay after the branch above.
  run.quotaExceeded = host_.isQuotaExceeded(run.user);
  run.grade = host_.operationStatus();
  run.lpath = uploader.OperationSessionFile().isEmpty() ? QString() : lastPathComponent(uploader.OperationSessionFile());
  const QString record = sessionrecord::recordText(run);

  const QString folder = sessionrecord::remoteFolder(host_.multiplePCFolderName(), getRemoteFolderName(run.computerName));
  // Leaves before the shared uploader is touched or any file is written here, though the run's one
  // record is already spent.
  if (isMagicFileExists()) return;

  const QString login = host_.transferLogin();
  // The uploader is one shared object, so what it holds from earlier use must be replaced before
  // the append below. The default-key flag is looked up by the transfer login, the key file by the
  // account name.
  uploader.SetUserName(login);
  uploader.SetPassword(job.password);
  uploader.SetServerIP(job.serverName);
  uploader.SetPort(text("--port=443"));
  uploader.SetExecuterPath(host_.executorPath());
  uploader.SetTAVUser(job.tav);
  uploader.SetDefaultKeyFlag(isDefaultKeySetForUser(login));
  // The account's own key file, not a fixed name.
  uploader.SetPrivateKeyPath(host_.storedPrivateKeyFile(host_.accountName()));
  uploader.setSingleSessionFilePerDay(continuous);

  const QString localFolder =
      QStringLiteral("%1/SessionUpload/%2/").arg(host_.pathForApplicationFile(daemonfile::RootUserFolder), folder);
  uploader.AppendMessageSessionUpload(record, localFolder,
                                      QStringLiteral("/backup_restore_logs_do_not_delete/%1/").arg(folder));
  // Holds the same moment as the record, since both use run.now, and sits in the same local
  // folder; each upload replaces it.
  platform::writeFileAtomically(QStringLiteral("%1/SessionUpload/%2/BackupTime.txt")
                                    .arg(host_.pathForApplicationFile(daemonfile::RootUserFolder), folder),
                                english.toString(run.now, timeFormat).toUtf8());
}

QString Scheduler::getRemoteFolderName(const QString& computerName) {
  // The daemon keeps a trailing "(n)" word and always gives the upper-case "_MAC" folder.
  multiplemac::FolderNameContext context;
  // The leading :: takes the function from the global namespace, not one of the same name in
  // `schedule`.
  context.firstBrand = ::isVudizuvApplication();
  context.dropNumberWord = false;
  return multiplemac::getRemoteFolderName(computerName, context);
}

}  // namespace schedule
