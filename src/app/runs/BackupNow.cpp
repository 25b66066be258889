/*
 * Starts a backup the person asked for. executeBackup() goes through a row of checks that can each
 * end the start, then prepares the files, the status and the progress window, and last hands the
 * paths to the host. The facts of the run gather in record_, which the steps fill and read in
 * turn, so their order counts: a scheduled job is settled before a pause is ended, the quota is
 * read before it is tested, and the interactive status is set only once the backup set is saved.
 */
#include "app/runs/BackupNow.h"

#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/ThrottleControlsView.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/ProgressWindowPosition.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/run/RunThrottle.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/ComputerName.h"
#include "widgets/RoundedBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace runs {

namespace {

const QString kScheduleKey = QStringLiteral("Schedule");
const QString kBackupInProgress = QStringLiteral("Backup is in progress...");

settings::Trace traceLine() {
  return [](const QString& line) { KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, true); };
}

}  // namespace

// Used without a window, which is why the methods below test each view before they use it.
BackupNow::BackupNow(Host& host, RunThrottle& throttle) : host_(host), throttle_(throttle) {}

BackupNow::BackupNow(Host& host, RunThrottle& throttle, Window window)
    : host_(host), throttle_(throttle), window_(std::move(window)) {}

void BackupNow::trace(const QString& line, bool flush) {
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, flush);
}

BackupNow::Start BackupNow::executeBackup(bool withSender) {
  // Another job runs: nothing happens and nothing is shown.
  if (host_.isJobsInProgress()) return Start::Done;
  // Unlike the fields in resetForRun(), this count is kept when the start has no sender.
  if (withSender) record_.encFailedCount = 0;
  // Asked before a pause is ended: the pause files are the account's, and a scheduled job that
  // is paused stays paused until it has stopped.
  const Answer answer = shouldExecuteBackup();
  if (answer == Answer::Keep) return Start::Done;
  // Leaves before the pause is ended and the record is reset, so both stay as they were while the
  // scheduled job stops. Nothing here waits for that end: starting the backup afterwards is up to
  // the caller.
  if (answer == Answer::GoOnceTheScheduledJobEnds) return Start::WaitsForScheduledJob;
  clearPauseForNewRun();
  resetForRun();

  const SessionAccount& account = host_.account();
  const QString user = account.currentVudizuvUserName();
  // Keeps the total of the run before, because loadBackupDefaults() sets totalSize to 0 further
  // down.
  record_.totalSizeNewTemp = record_.totalSize;
  host_.saveBackupSetForSizeCalculationDuringBackup();
  record_.scheduleStartTime = QDateTime::currentDateTime();

  // A storage-service account backs up into its machine folder from its first run on.
  if (account.isTAVUser() && !settings::MultipleMacState::multipleMacFolderNameFromFile(user))
    host_.createFolderForMultiplePCBackup(platform::computerName(), true);
  readMultipleMacSettings();
  // An empty destination stands for the root of the account.
  if (record_.destinationPath.isEmpty()) record_.destinationPath = QStringLiteral("/");
  placeProgressWindow();

  // The search and sync state of the session.
  record_.isBackupCancel = false;
  record_.isProgressClosed = false;
  record_.isApplicationDisconnected = false;
  record_.accountUnderMaintenance = false;

  // Fills the path, the used size and the rule flag that isQuotaExceeded() tests, so it has to
  // come first.
  readQuota();
  if (isQuotaExceeded()) {
    platform::AlertRequest sheet;
    sheet.title = localizedString(RunSheets::kQuotaExceeded);
    sheet.text = localizedString(QStringLiteral(
        "Your data could not be backed up as you have utilized the allocated quota. Upgrade and try again."));
    sheet.buttons = {localizedString(QStringLiteral("Upgrade")), localizedString(QStringLiteral("Cancel"))};
    sheet.window = host_.mainWindow();
    RunSheets::beginSheet(sheet, localizedString(RunSheets::kQuotaExceeded), host_.sheetActions());
    trace(QStringLiteral("Exit of ExecuteBackup"));
    return Start::Done;
  }

  // Another job may have begun while a sheet or question was up.
  record_.sessionFilePath.clear();
  // The session path was emptied just before, so leaving here does not keep the last run's log
  // path in the record.
  if (host_.isJobsInProgress()) return Start::Done;
  record_.sessionFilePath =
      appfile::pathForApplicationFile(appfile::SessionLogsFolderPath, account.userNameForApplicationFiles()) + u'/' +
      KVLogger::constructSessionFileNameForOperation(1);

  const QStringList selected = host_.selectedFilePaths();
  // Dragged rows take the place of a selection, so an empty selection ends the start only when
  // nothing was dragged.
  if (!record_.isRowDragged && selected.isEmpty()) {
    platform::AlertRequest sheet;
    sheet.style = platform::AlertRequest::Style::Informational;
    sheet.title = localizedString(QStringLiteral("ApplicationName"));
    sheet.text = localizedString(QStringLiteral("Select one or more files/folders for backup"));
    sheet.buttons = {localizedString(QStringLiteral("OK"))};
    sheet.sheet = true;
    sheet.window = host_.mainWindow();
    platform::runAlert(sheet);
    trace(QStringLiteral("Exit of ExecuteBackup: due to no files/folders in backupset"));
    settings::ApplicationStatus::clearInteractiveBackupStatus(traceLine());
    return Start::Done;
  }

  // The machine folder as the file names it.
  const QVariantMap entry = settings::MultipleMacState::accountEntry(user);
  if (entry.value(settings::MultipleMacState::kEnableKey).toString() == QLatin1String("1")) {
    host_.createFolderForMultiplePCBackup(entry.value(settings::MultipleMacState::kFolderNameKey).toString(), false);
    host_.updateToolbar();
  }

  host_.deleteProcessFileList();
  trace(QStringLiteral("Start of ExecuteBackup"));
  // Writes "3" into this program's cancel file only when it has a run of its own to stop; the
  // daemon's tools read a cancel file of their own and are never stopped through it here.
  host_.killPreviousDerivudIntRsyncExecutables();
  host_.cleanupLogFiles();

  // The tunnel preference is ignored on a system version that begins with "10.8": "10.8.5" turns
  // it off, while "10.9" leaves it as the person set it.
  record_.isSSL = settings::DaemonPreferences::useSSLTunnel() &&
                  !KVUtility::macOsVersionWithBugfix().startsWith(QLatin1String("10.8"));
  settings::CancelFile::startRSyncOperation();
  if (record_.isSSL) host_.launchStunnel();
  trace(QStringLiteral("BS4"), true);

  // A set that cannot be saved ends the start before the interactive status is set, so there is no
  // status to take back.
  if (!host_.saveBackupSet()) {
    trace(QStringLiteral("Exit of ExecuteBackup"));
    return Start::Done;
  }
  loadBackupDefaults();
  showBackupStart();
  // Has to follow loadBackupDefaults(), which sets this total to 0.
  record_.totalSize = host_.totalBackupSize();
  setInteractiveBackupStatus();

  // Replaces the folder name that readMultipleMacSettings() stored. A name in the file is not
  // enough: unless the setting is enabled too, the name is emptied and the flag is false.
  if (const std::optional<QString> folder = settings::MultipleMacState::multipleMacFolderNameFromFile(user);
      folder && settings::MultipleMacState::isMultipleMacEnabled(user)) {
    record_.folderNameForMultiplePCBackup = *folder;
    record_.isMultipleMacBackup = true;
  } else {
    record_.folderNameForMultiplePCBackup.clear();
    record_.isMultipleMacBackup = false;
  }

  if (account.isTAVUser()) {
    // The time in the name goes down to the second, so runs begun at different seconds get folders
    // of their own. The pattern starts with a space, which becomes part of the name.
    const QString folder =
        appfile::pathForApplicationFile(appfile::RootUserFolder, account.userNameForApplicationFiles()) +
        QStringLiteral("/Thumbs_") + QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
    host_.startThumbnails(folder, thumbnailDetails());
  }

  // The selection is the copy taken earlier in this method, so a change in the outline since then
  // does not alter what is backed up.
  host_.writeBackupsetObjectsToFile(record_.isRowDragged ? record_.draggedFilePaths : selected);
  trace(QStringLiteral("Exit of ExecuteBackup"));
  return Start::Done;
}

// With a progress window the pause is ended through it, and its pause button is shown again;
// without one the throttle is called directly. Either way the flag tells whether a daemon job is
// under way for this account.
void BackupNow::clearPauseForNewRun() {
  // A pause the person made on the daemon's job under way holds: its tools read the same files.
  const bool daemonJob = settings::ApplicationStatus::isDaemonJobFor(host_.account().currentVudizuvUserName());
  if (!window_.progress) {
    throttle_.endPauseForNewRun(daemonJob);
    return;
  }
  window_.progress->endPauseForNewRun(daemonJob);
  window_.progress->pauseButton()->show();
}

// Puts the counters and the once-only marks back for a new run. Note that xattrOnce and
// shouldExpandRow start as true, the other marks as false.
void BackupNow::resetForRun() {
  BackupRunRecord& r = record_;
  r.cleanupCalledOnce = false;
  r.logOnce = false;
  r.xattrOnce = true;
  r.transferSpeedAddCounter = 0;
  r.isRetry1written = false;
  r.isRetry2written = false;
  r.tavQuotaExceeded = false;
  // Stopped before the seconds go back to 0, so a clock left from the last run does not count on
  // into this one.
  host_.stopRunClock();
  r.timeElapsedSeconds = 0;
  r.shouldExpandRow = true;
  r.verificationFailedCount = 0;
}

// Goes ahead unasked unless the status file names this account's scheduled job. Only then is the
// person asked, and a Yes leads either straight on or to a wait, depending on whether the job is
// still running.
BackupNow::Answer BackupNow::shouldExecuteBackup() {
  const QString user = host_.account().currentVudizuvUserName();
  // While this holds for the account, the schedule entry is not looked at and no question is put.
  if (isCDPRunning(user)) return Answer::Go;
  const QVariantMap status = settings::readSharedDictionary(settings::ApplicationStatus::path());
  // An entry that names another account does not concern this one.
  if (!status.contains(kScheduleKey) || status.value(kScheduleKey).toString() != user) return Answer::Go;
  platform::AlertRequest question;
  question.title = localizedString(QStringLiteral("ApplicationName"));
  question.text = localizedString(QStringLiteral(
      "The schedule backup job is in progress for the default Backup set. Would you like to terminate the schedule "
      "job and take an immediate backup for the same?"));
  question.buttons = {localizedString(QStringLiteral("No")), localizedString(QStringLiteral("Yes"))};
  // No is the first button and Yes the second, so every answer but Yes keeps the scheduled job.
  if (platform::runAlert(question) != platform::kAlertSecondButtonReturn) {
    // Left set, the flag would make the next start back up the dragged paths in place of the
    // selection.
    record_.isRowDragged = false;
    return Answer::Keep;
  }
  // The job may have ended while the question was open; then there is nothing to stop and the
  // backup goes on at once.
  if (!isScheduleJobRunning()) return Answer::Go;
  SchedulerState::requestStop();
  trace(QStringLiteral("Backup Now asked the scheduled job to stop and waits for its end"), true);
  return Answer::GoOnceTheScheduledJobEnds;
}

// Looks at two signs, and both must clear before this turns false: the status entry for the
// account, and a stop request still standing in the scheduler's state.
bool BackupNow::isScheduledJobUnderWay() const {
  const QString user = host_.account().currentVudizuvUserName();
  const QVariantMap status = settings::readSharedDictionary(settings::ApplicationStatus::path());
  return status.value(kScheduleKey).toString() == user || SchedulerState::read() == SchedulerState::kStop;
}

// Anything but the idle state counts as running. A state that cannot be read becomes an empty
// string and is compared in the same way.
bool BackupNow::isScheduleJobRunning() { return SchedulerState::read().value_or(QString()) != SchedulerState::kIdle; }

bool BackupNow::isCDPRunning(const QString& user) { return settings::ApplicationStatus::isCDPRunning(user); }

void BackupNow::setInteractiveBackupStatus() {
  settings::ApplicationStatus::setInteractiveBackupStatus(host_.account().currentVudizuvUserName(), traceLine());
}

void BackupNow::readMultipleMacSettings() {
  const QString user = host_.account().currentVudizuvUserName();
  settings::MultipleMacState::createIfMissing();
  QVariantMap entry = settings::MultipleMacState::accountEntry(user);
  if (!entry.contains(settings::MultipleMacState::kEnableKey)) {
    host_.setMultipleMacBackupFlag();
    // The first entry is a copy from before the host's call, so it is read again to pick up what
    // the call stored.
    entry = settings::MultipleMacState::accountEntry(user);
  }
  // Only the text "1" enables the setting. With anything else, or no entry, the folder name is
  // empty, and the host is given 0 and that empty name.
  record_.isMultiplePCEnabled = entry.value(settings::MultipleMacState::kEnableKey).toString() == QLatin1String("1");
  record_.folderNameForMultiplePCBackup =
      record_.isMultiplePCEnabled ? entry.value(settings::MultipleMacState::kFolderNameKey).toString() : QString();
  host_.setLDBDetail(int(record_.isMultiplePCEnabled), QStringLiteral("ISMultiplePCEnabled"));
  host_.setLDBDetail(record_.folderNameForMultiplePCBackup, QStringLiteral("MultiplePCName"));
}

void BackupNow::placeProgressWindow() {
  QWidget* window = window_.window;
  if (!window) return;
  progresswindow::setProgressWindowPosition(window, host_.account().currentVudizuvUserName(), ::isVudizuvApplication());
  ThrottleControlsView* controls = window_.throttleControls;
  if (!controls) return;
  controls->setAutopauseNoteShown(controls->checkBox()->isChecked());
  // The throttle controls need room the restore's window does not give them.
  if (controls->slider()->isHidden() || window->height() == kProgressWindowTallHeight) {
    window->resize(window->width(), window->height() + kProgressWindowGrowth);
    window->update();
  }
  // Comes last because the test above takes a hidden slider as a sign that the window still has to
  // grow.
  controls->setControlsShown(true);
}

void BackupNow::readQuota() {
  const SessionAccount& account = host_.account();
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(
      appfile::pathForApplicationFile(appfile::UserDetailsPath, account.userNameForApplicationFiles()));
  const double total = quota.value(settings::QuotaDetails::kTotalKey).toDouble();
  const double used = quota.value(settings::QuotaDetails::kUsedKey).toDouble();
  // Kept as read, even when negative; only the available quota below counts a negative figure as
  // 0.
  record_.usedQuotaSize = used;
  if (window_.throttleControls) window_.throttleControls->slider()->setEnabled(true);
  record_.firstTimeCancel = true;
  record_.isFileExcluded = false;
  // Rounded to whole units and never below 0: a total of 5000 with 1200.4 used leaves 3800, and
  // with 5200 used it leaves 0.
  record_.totalAvailableQuota = std::max(0.0, std::round(total - std::max(0.0, used)));
  quotaPath_ = appfile::pathForApplicationFile(appfile::UserDetailsPath, account.userNameForApplicationFiles());
  quotaRuleApplies_ = ::isVudizuvApplication() && !account.isBusinessUser();
}

// Relies on the fields readQuota() filled. An account the rule does not cover, or one without a
// quota file, never counts as exceeded. The total is read from the file again, while the used size
// comes from the record.
bool BackupNow::isQuotaExceeded() {
  const QString path = quotaPath_;
  if (!quotaRuleApplies_ || path.isEmpty() || !QFileInfo::exists(path)) return false;
  const QVariantMap stored = settings::readSharedDictionary(path);
  const double total =
      settings::QuotaDetails::getQuotaDetails(path).value(settings::QuotaDetails::kTotalKey).toDouble();
  const double used = record_.usedQuotaSize;
  if (total <= 10) {
    // A total of 10 MB or less never counts as exceeded.
    const QVariant text = stored.value(settings::QuotaDetails::kTotalKey);
    // A total stored as text is decrypted for the trace; any other type is written as it stands.
    trace(QStringLiteral("Quota check skipped: total quota %1 (%2 MB), used %3 MB")
              .arg(text.typeId() == QMetaType::QString ? decryptedString(text.toString()) : text.toString())
              .arg(total)
              .arg(used),
          true);
    return false;
  }
  // The last 10 MB count as used up, after rounding: of 5000, a use of 4989.4 leaves 11 and
  // passes, while 4989.6 leaves 10 and is exceeded.
  return std::round(total - used) - 10 <= 0;
}

// Clears the figures of the last run from the record and the window, then brings the throttle
// controls in line with the stored preferences. It sets the total to 0, so the real total must be
// stored after this call.
void BackupNow::loadBackupDefaults() {
  throttle_.setBackupRunning(false);
  record_.totalSize = 0;
  if (window_.progress) {
    run::RunProgress::Display start;
    start.percentText = QStringLiteral("0%");
    start.statusText = localizedString(QStringLiteral(" Calculating ..."));
    start.estimateText = QStringLiteral(" ");
    start.elapsedText = KVUtility::timeDisplayFormatHour(0, 0, 0);
    start.fileLine = QStringLiteral(" ");
    start.transferMode = QStringLiteral(" ");
    window_.progress->showProgress(start);
    window_.progress->displayLogMostRecentBackup(QString());
  }
  ThrottleControlsView* controls = window_.throttleControls;
  if (controls) controls->setControlsEnabled(true);
  const QVariantMap preferences = settings::DaemonPreferences::read();
  const bool enabled = preferences.value(settings::DaemonPreferences::kEnableThrottleKey).toBool();
  if (controls) {
    RunThrottle::Controls shown;
    shown.enabled = enabled;
    // The enable switch decides which of two stored values is shown; a missing one reads as 0.
    shown.value = preferences
                      .value(enabled ? settings::DaemonPreferences::kThrottleForIdleKey
                                     : settings::DaemonPreferences::kThrottleKey)
                      .toInt();
    // show() takes the whole set of controls, so the note's present state is passed along to keep
    // it.
    shown.autopauseNoteShown = !controls->autopauseNote()->isHidden();
    controls->show(shown);
  }
  // Skipped while the throttle has no account; the timer below is started either way.
  if (!throttle_.account().isEmpty()) throttle_.bandwidthThrottlingValueWriteToFile();
  host_.startBandwidthThrottleTimer();
}

// Runs after loadBackupDefaults(), so the preparing state follows the cleared figures. The global
// title is set even when there is no window.
void BackupNow::showBackupStart() {
  RoundedBox::setGlobalTitle(localizedString(kBackupInProgress));
  if (window_.progress) window_.progress->showPreparing();
  if (QWidget* window = window_.window) {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

// The flags go in as 0 or 1. The private key path is empty with the default key, otherwise it is
// the file kept for this login. The destination is at least "/" by now, since executeBackup()
// fills an empty one.
QVariantMap BackupNow::thumbnailDetails() const {
  const SessionAccount& account = host_.account();
  return {{QStringLiteral("username"), account.currentTransferLogin()},
          {QStringLiteral("password"), account.currentDerivudUserPassword()},
          {QStringLiteral("server"), account.currentDerivudServer()},
          {QStringLiteral("port"), QStringLiteral("--port=443")},
          {QStringLiteral("isTAVUser"), int(account.isTAVUser())},
          {QStringLiteral("isDefaultKey"), int(host_.isDefaultKeySet())},
          {QStringLiteral("privateKeyPath"),
           host_.isDefaultKeySet() ? QString() : interactiveRunPaths(account.currentTransferLogin()).privateKeyFile},
          {QStringLiteral("ExePath"), account.executerPath()},
          {QStringLiteral("destination"), record_.destinationPath}};
}

}  // namespace runs
