/*
 * Turns the state of a finished scheduled job into its outgoing reports. jobFacts() copies the
 * job's state into one snapshot, and sendNotificationReports() takes that snapshot through the
 * session record, the desktop notification, the e-mail, the attribute lists, the thumbnails and
 * the sleep timer, in that order. Flags in the shared JobReport keep these steps to once per job,
 * so the order in which they are tested and cleared matters. The power-off is a separate call that
 * polls until the uploads and the e-mail are done. Desktop reports, e-mail sender, power actions
 * and thumbnails are created on first use.
 */
#include "daemon/reports/Reporter.h"

#include "common/KVUtility.h"
#include "common/desktop/ThumbnailController.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/report/ProblemReport.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/job/JobState.h"
#include "daemon/reports/DesktopReports.h"
#include "daemon/reports/EmailSender.h"
#include "daemon/reports/PowerActions.h"
#include "daemon/reports/ReportTexts.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/windows/BackupFailureWindow.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/ComputerName.h"
#include "platform/MainThread.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

// The trailing space belongs to both keys: the lookup is by exact text, so a trimmed key would
// find nothing and read as false.
const QString kDesktopNotificationKey = QStringLiteral("DesktopNotificationKey ");
const QString kPowerAfterJobKey = QStringLiteral("PowerAfterScheduledJob ");
// The session log's tail that the e-mail's log extract holds.
constexpr qsizetype kLogExtractLength = 204800;
// Counted in characters from the end of the log: of 30,000 characters the first 9,520 are dropped.
constexpr qsizetype kErrorLogLength = 20480;
// A computer the daemon woke for a job goes back to sleep this long after the report.
constexpr qint64 kSleepAfterSeconds = 40;
// The power-off after a job waits this long at most for the e-mail report to be sent.
constexpr int kReportCheckMs = 500;
// 240 looks, 500 ms apart, make a wait of at most about 120 seconds.
constexpr int kReportChecks = 240;
// The page where an account is upgraded (the first brand's web host, for both brands).
const QString kUpgradePage = QStringLiteral("https://www.vudizuv.test/vudizuve/jsp/VPEUpgradeApp.jsp");

// Releases the reporter's thumbnail controller on the main thread once its worker is done, and
// only while it is still the reporter's current one.
class ThumbnailsRelease : public ThumbnailControllerHandler {
 public:
  // The slot is the address of a member of the owner, so it may be followed only while the owner
  // lives.
  ThumbnailsRelease(QObject* owner, std::unique_ptr<ThumbnailController>* slot) : owner_(owner), slot_(slot) {}
  void didThumbnailOperationFinished(ThumbnailController* controller) override {
    QPointer<QObject> owner = owner_;
    std::unique_ptr<ThumbnailController>* slot = slot_;
    // The controller is still inside its own call here, and its destruction waits for its worker,
    // so the release is handed to the main thread instead of being done on the spot.
    platform::runOnMainThread([owner, slot, controller] {
      // The pointer is only compared, never followed. If another destination has replaced the
      // controller meanwhile, the late callback finds a different one in the slot and leaves it
      // alone.
      if (owner && slot->get() == controller) slot->reset();
    });
  }

 private:
  QObject* owner_;
  std::unique_ptr<ThumbnailController>* slot_;
};

}  // namespace

namespace reports {

// report_ is a reference into the job state, so the state, the context and the quota file must all
// outlive the reporter.
Reporter::Reporter(DaemonContext& context, JobState& state, const QuotaFile& quota, System system)
    : context_(context), state_(state), quota_(quota), system_(std::move(system)), report_(state.report) {
  // Calling an empty std::function throws, so both questions get a default answer here and the
  // callers need no test. The power actions stay null until powerActions() needs them.
  if (!system_.quotaExceeded) system_.quotaExceeded = [](const QString&) { return false; };
  if (!system_.nextJob) system_.nextJob = [] { return std::optional<VudizuvScheduleItem>(); };
}

// Defined here because the header only forward-declares the classes its unique_ptrs own, and
// deleting them needs the complete types.
Reporter::~Reporter() = default;

// ---- the job in hand ----

JobFacts Reporter::jobFacts() const {
  const ScheduledJob& job = state_.job;
  const JobRecord& record = state_.record;
  JobFacts facts;
  facts.item = job.item;
  facts.scheduledAt = job.scheduledAt;
  facts.frequency = job.frequency;
  facts.account = context_.shownAccountName();
  facts.login = context_.transferLogin();
  facts.password = job.password;
  facts.serverName = job.serverName;
  facts.destination = job.destination;
  facts.tav = job.tav;
  // Only a TAV job uploads thumbnails, so the key details are looked up for it alone; other jobs
  // keep false and an empty path.
  if (job.tav) {
    facts.defaultKey = daemonaccounts::isDefaultKeySet(context_, job.item ? job.item->vudizuvUserName() : QString());
    facts.privateKeyFile = daemonaccounts::storedPrivateKeyFile(context_.accountName());
  }
  facts.executorPath = state_.executorPath;
  facts.sessionFile = context_.sessionFile();
  facts.validUser = record.isValidUser;
  facts.startTime = record.scheduleStartTime;
  facts.total = record.mTotalFileCount;
  facts.success = record.mSuccessCount;
  facts.failure = record.mFailureCount;
  facts.cancelled = record.mIsBackupCancel;
  facts.underMaintenance = record.mAccountUnderMaintenanceErrFlag;
  facts.stoppedAtQuota = record.bNoBackup2GBLimit;
  facts.cleanedUp = record.isCleanUpCalledOnce;
  return facts;
}

void Reporter::report(const QString& message) { sendNotificationReports(jobFacts(), message); }

// Goes straight to the desktop and leaves the once-per-job flag alone, so a notice given during a
// run does not use up the final report.
void Reporter::notify(const QString& message) {
  showDesktopNotification(
      notificationInfoForMessage(message, state_.job.item ? state_.job.item->vudizuvUserName() : QString()));
}

void Reporter::noteQuota(bool hardLimit) {
  if (state_.record.mIsBusinessUser || state_.run.quotaNoteGiven) return;
  // Marked before the note goes out, because reporting emits signals: a slot that came back here
  // would otherwise give the note a second time.
  state_.run.quotaNoteGiven = true;
  quotaNote(jobFacts(), hardLimit);
}

void Reporter::countMissedJob(const QString& message) {
  if (state_.job.item) writeBackupFailureCountToFile(*state_.job.item, message);
}

void Reporter::shutdownCheck() { checkForSystemShutdown(jobFacts()); }

// Outside a TAV run the destination is passed empty, which makes offerForThumbnail() ignore the
// file.
void Reporter::backedUpFile(const QString& path) {
  offerForThumbnail(path, state_.job.tav ? state_.run.thumbnailsDestination : QString());
}

void Reporter::sendNotificationReports(const JobFacts& job, const QString& message) {
  KVLogger::logDaemonTrace(QStringLiteral("Start of sendNotificationReports:") + message);
  // This comes before the once-per-job test, so a later message of the same job still announces
  // its record. The text of two spaces skips only the record; the other reports go on.
  if (message != QLatin1String("  ") && !job.cleanedUp) Q_EMIT sessionRecordDue(message);
  // The run grading passes these for the upload only.
  if (message == QLatin1String("Backup completed successfully*.") || message == QLatin1String("Backup failed.") ||
      report_.mSentOnce)
    return;
  // Set after the two upload-only texts have returned, so they do not use up the job's single
  // report.
  report_.mSentOnce = true;

  KVLogger::logDaemonTrace(
      QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
          .arg(job.scheduledAt.toString(Qt::ISODate), job.frequency));
  // The e-mail reads its finish time from here, so it is set before sendEmailReport() and cleared
  // again below.
  report_.scheduleFinishTime = platform::Clock::now();
  KVLogger::logDaemonTrace(QStringLiteral("Start of sendNotificationReports VudizuvDaemonController"));
  // A local copy: the preference applied below changes neither the job's item nor the one the
  // e-mail reads. A continuous pass has no item and gets a default one.
  VudizuvScheduleItem item = job.item.value_or(VudizuvScheduleItem());

  const QVariant preferences =
      platform::plist::readFile(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile));
  const bool preferencesRead = preferences.typeId() == QMetaType::QVariantMap;
  // The user's preference overrides the item's own setting. A file that was read but lacks the key
  // gives false, so nothing is shown; a file that could not be read leaves the item's setting in
  // force.
  if (preferencesRead) item.setDisplayDesktopNotification(preferences.toMap().value(kDesktopNotificationKey).toBool());
  if (item.displayDesktopNotification()) {
    DesktopFacts facts;
    facts.message = message;
    facts.quotaExceeded = system_.quotaExceeded(job.account);
    facts.cancelled = job.cancelled;
    facts.underMaintenance = job.underMaintenance;
    facts.cutOff = report_.mIsCutoffBackup;
    facts.cutOffTime = report_.cutOffTime;
    facts.stoppedAtQuota = job.stoppedAtQuota;
    facts.emptyBackupSet = report_.isBackupSetNil;
    facts.scheduleTime = item.scheduleTime();
    const QString shown = desktopMessage(facts);
    const QString account = item.vudizuvUserName();
    // The test is for null, not empty, because null is how desktopMessage() says there is nothing
    // to show.
    if (!shown.isNull()) showDesktopNotification(notificationInfoForMessage(shown, account));
    // A network error gets a second notification with the explanation, even when the first one was
    // left out.
    if (message == kNetworkError) showDesktopNotification(notificationInfoForMessage(kConnectionText, account));
  }

  KVLogger::logDaemonTrace(
      QStringLiteral("FC: %1, isFMessage: %2").arg(job.failure).arg(int(report_.isFailureMessage)));
  // With notifyOnFailure set, a job with no failed files and no failure message sends nothing,
  // while one with 3 failed files does. Without it, each outcome is mailed.
  if (item.sendEmailNotification() && (!item.notifyOnFailure() || report_.isFailureMessage || job.failure != 0)) {
    sendEmailReport(job, message);
  }

  report_.scheduleFinishTime = QDateTime();
  Q_EMIT attributeListsDue();
  if (job.tav) {
    generateAndBackupThumbnails(QVariantMap{
        {QStringLiteral("username"), job.login},
        {QStringLiteral("password"), job.password},
        {QStringLiteral("server"), job.serverName},
        {QStringLiteral("port"), QStringLiteral("--port=443")},
        {QStringLiteral("isTAVUser"), job.tav},
        {QStringLiteral("isDefaultKey"), job.defaultKey},
        // The account's own key file, not a fixed name.
        {QStringLiteral("privateKeyPath"), job.privateKeyFile},
        {QStringLiteral("ExePath"), job.executorPath},
        {QStringLiteral("destination"), job.destination},
    });
  }

  if (report_.mDidMachineWakeUp) {
    // The computer was woken for this job: it goes back to sleep shortly after.
    KVLogger::logDaemonTrace(QStringLiteral("FS1"));
    platform::ClockTimer::singleShot(kSleepAfterSeconds * 1000, this, [this] {
      QString error;
      if (!powerActions().suspend(&error))
        KVLogger::logDaemonTrace(QStringLiteral("The computer could not be suspended: ") + error);
    });
    // Cleared as soon as the timer is started, so a later report does not start a second one.
    report_.mDidMachineWakeUp = false;
  }
  KVLogger::logDaemonTrace(QStringLiteral("Exit of sendNotificationReports VudizuvDaemonController"));
}

void Reporter::sendEmailReport(const JobFacts& job, const QString& message) {
  const VudizuvScheduleItem item = job.item.value_or(VudizuvScheduleItem());
  const bool firstBrand = isVudizuvApplication();
  EmailFacts facts;
  facts.firstBrand = firstBrand;
  facts.account = item.vudizuvUserName();
  facts.computerName = platform::computerName();
  facts.scheduleTime = item.scheduleTime();
  facts.message = message;
  facts.stoppedAtQuota = job.stoppedAtQuota;
  facts.quotaExceeded = system_.quotaExceeded(job.account);
  facts.validUser = job.validUser;
  facts.startTime = job.startTime;
  facts.finishTime = report_.scheduleFinishTime;
  facts.total = job.total;
  facts.success = job.success;
  facts.failure = job.failure;
  facts.inSync = report_.mFileInSyncCount;
  // The flag is used up here, before the test of memailNotify below, so it is cleared even when no
  // e-mail goes out.
  if (report_.mIsShuttingDown &&
      platform::plist::readDictionary(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
          .value(kPowerAfterJobKey)
          .toBool()) {
    facts.shutdownLine = true;
    report_.mIsShuttingDown = false;
  }
  if (!facts.stoppedAtQuota && message == kSomeFilesNotBackedUp)
    facts.errorLog = KVLogger::getErrorLogContentForScheduledBackup().right(kErrorLogLength);
  // The extract needs a session log. It is added when the item asks for it, or when the item wants
  // failures only and the job had failed files or ended with the blank text.
  facts.logExtract =
      !job.sessionFile.isEmpty() &&
      (item.sendLogExtract() || (item.notifyOnFailure() && (message == QLatin1String("  ") || job.failure != 0)));
  if (facts.logExtract)
    facts.sessionLogTail = KVLogger::getUTT8StringFromFile(job.sessionFile).right(kLogExtractLength);

  const QString subject = emailSubject(facts.account, facts.total, facts.inSync, facts.success);
  const QString emails = item.emailids();
  // One e-mail for each time the flag is raised; it is lowered before sending, so a failed send
  // does not raise it again.
  if (!report_.memailNotify) return;
  report_.memailNotify = false;

  URLRequest request{
      QUrl(localizedString(QStringLiteral("NotificationHost")) +
           (firstBrand ? QStringLiteral("/cgi-bin/Notify_email_vudizuv") : QStringLiteral("/cgi-bin/Notify_email")))};
  request.method = "POST";
  request.setValue("User-Agent", "Diviviz Era Zid");
  request.setValue("Content-Type", "application/x-www-form-urlencoded");
  // The service decodes exactly "%26" and "%3D" in the content; the addresses and the subject go
  // as they are.
  request.body = (QStringLiteral("EMAIL=") + emails + QStringLiteral("&SUBJECT=") + subject +
                  QStringLiteral("&CONTENT=") + ProblemReport::replaceSpecialCharacters(emailContent(facts)))
                     .toUtf8();
  QString proxyUser, proxyPassword;
  // On failure both are emptied, so that no half-filled pair reaches the sender.
  if (!daemonaccounts::proxyCredentials(context_, &proxyUser, &proxyPassword)) proxyUser = proxyPassword = QString();
  // Kept as a member because sending goes on after this method returns, and the power-off asks it
  // whether it is still busy.
  if (!emailSender_) emailSender_ = std::make_unique<EmailSender>();
  const QString sessionFile = job.sessionFile;
  // The callback runs after `job` may be gone, so it holds its own copies of the addresses and the
  // log path.
  emailSender_->send(request, proxyUser, proxyPassword, [emails, sessionFile](const platform::Error& error) {
    if (error.isError()) return;  // not retried, not logged
    const QString line = QStringLiteral("Email notification has been sent to : ") + emails;
    KVLogger::logDaemonTrace(line);
    KVLogger::logDaemonSession(line);
    if (!sessionFile.isEmpty()) KVLogger::writeSessionLog(line, sessionFile);
  });
}

QVariantMap Reporter::notificationInfoForMessage(const QString& message, const QString& account) {
  const QVariantMap quota = quota_.details();
  const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
  const double used = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
  QVariantMap info;
  info.insert(QStringLiteral("Message"), message);
  info.insert(QStringLiteral("Subtitle1"), QString(QStringLiteral("Account Name       : ") + account));
  // The quota file's figures are in megabytes and the formatters take bytes: 512 becomes
  // 536,870,912.
  info.insert(QStringLiteral("Subtitle2"),
              QStringLiteral("Quota Information : %1 Out Of %2")
                  .arg(KVUtility::formattedFileSizeAsString(used * 1024 * 1024),
                       KVUtility::formattedFileSizeAsStringWithDecimalTruncated(total * 1024 * 1024)));
  info.insert(QStringLiteral("Subtitle3"), QString());

  QString title = QStringLiteral("No scheduled backup job(s)");
  const std::optional<VudizuvScheduleItem> next = system_.nextJob();
  // An item with frequency 0 is treated like no next job, so the default title stays.
  if (next && next->frequency() != 0) {
    const QDateTime now = platform::Clock::now();
    qint64 days = now.daysTo(next->scheduleTime());
    // daysTo() counts date changes, not full days. From Monday 23:00 to Tuesday 01:00 it gives 1,
    // but a day added to now passes the job's time, so days drops to 0 and the minutes come to
    // 120.
    if (now.addDays(days) > next->scheduleTime()) --days;
    const qint64 minutes = now.addDays(days).secsTo(next->scheduleTime()) / 60;
    const QString sentence = nextJobSentence(days, minutes, now.date().year());
    // The next job may belong to another account than the finished one; the title then needs that
    // account's name.
    title = notificationTitle(sentence, next->vudizuvUserName() == account, next->vudizuvUserName());
    info.insert(QStringLiteral("Subtitle3"),
                QString(QStringLiteral("Scheduled Time     : ") + longTime(next->scheduleTime())));
  }
  info.insert(QStringLiteral("Title"), title);
  info.insert(QStringLiteral("UsedQuota"), QStringLiteral(" %1").arg(usedPercentage(used, total)));
  return info;
}

void Reporter::showDesktopNotification(const QVariantMap& info) {
  if (context_.isConsoleUserAbsent() || state_.isContinuousPass()) return;
  desktopReports().show(info, localizedString(QStringLiteral("ApplicationName")));
}

DesktopReports& Reporter::desktopReports() {
  // Built on first use. The callbacks hold `this`, which is valid because the reporter owns the
  // object that calls them.
  if (!desktopReports_) {
    desktopReports_ = std::make_unique<DesktopReports>();
    desktopReports_->onViewLogs = [this] { didClickViewLogs(); };
    desktopReports_->onUpgrade = [this] { upgradeAccount(); };
    desktopReports_->trace = &KVLogger::logDaemonTrace;
  }
  return *desktopReports_;
}

DisplayController& Reporter::notificationDisplayController() { return desktopReports().panel(); }

void Reporter::didClickViewLogs() {
  notificationDisplayController().didClickViewLogs(context_.pathForApplicationFile(daemonfile::SessionLogsFolderPath));
}

void Reporter::checkForSystemShutdown(const JobFacts& job) {
  const bool powerOff =
      platform::plist::readDictionary(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
          .value(kPowerAfterJobKey)
          .toBool();
  if (!powerOff || state_.isContinuousPass()) {
    // No power-off follows, so the flag is cleared to keep a later e-mail from announcing one.
    report_.mIsShuttingDown = false;
    return;
  }
  // Logged before the wait starts, while the computer is certain to be still running.
  KVLogger::logDaemonTrace(kShutdownText);
  KVLogger::logDaemonSession(kShutdownText);
  if (!job.sessionFile.isEmpty()) KVLogger::writeSessionLog(kShutdownText, job.sessionFile);
  powerOffAfterTheReport(kReportChecks);
}

void Reporter::powerOffAfterTheReport(int checksLeft) {
  // The session record's upload and the e-mail report run on threads of their own: a computer
  // powered off under them would lose the report. Both are waited for by looks, so the daemon
  // answers meanwhile; an upload still queued at the last look is staged for the next start.
  const bool uploading = OnlineLogController::sharedOnlineLogController().isUploading();
  // The first look is made at once, so with nothing under way the power-off is immediate. When
  // checksLeft reaches 0 it goes ahead even if something is still being sent.
  if ((uploading || (emailSender_ && emailSender_->busy())) && checksLeft > 0) {
    // The timer is tied to the reporter, so destroying the reporter also ends the polling.
    QTimer::singleShot(kReportCheckMs, this, [this, checksLeft] { powerOffAfterTheReport(checksLeft - 1); });
    return;
  }
  QString error;
  if (!powerActions().powerOff(&error))
    KVLogger::logDaemonTrace(QStringLiteral("The computer could not be powered off: ") + error);
}

void Reporter::quotaNote(const JobFacts& job, bool hardLimit) {
  const QString line = hardLimit
                           ? QStringLiteral("One or more files could not be transferred. Reason: ") + kQuotaExceededText
                           : kQuotaExceededText;
  KVLogger::logDaemonSession(line);
  if (!job.sessionFile.isEmpty()) KVLogger::writeSessionLog(line, job.sessionFile);
  // The report carries the plain quota text even for a hard limit; only the logs get the longer
  // line. It also uses up the job's single report, so a final text that follows gets no further
  // than its session record.
  sendNotificationReports(job, kQuotaExceededText);
}

void Reporter::upgradeAccount() {
  // Megabytes to bytes; "%lf" then writes six decimals, so 1.5 MB goes into the address as
  // 1572864.000000.
  const double usedBytes = quota_.details().value(QStringLiteral("USEDQUOTASIZE")).toDouble() * 1048576.0;
  const QString account = context_.shownAccountName();
  if (account.isEmpty()) return;
  // The account name is percent-encoded because a character such as "&" in it would otherwise end
  // the parameter early.
  const QUrl page(kUpgradePage + QStringLiteral("?username=") + QString::fromLatin1(QUrl::toPercentEncoding(account)) +
                  QStringLiteral("&quota=") + QString::asprintf("%lf", usedBytes));
  platform::openUrl(page);
}

PowerActions& Reporter::powerActions() {
  if (!system_.power) system_.power = logindPowerActions();
  return *system_.power;
}

void Reporter::offerForThumbnail(const QString& path, const QString& destination) {
  if (destination.isEmpty()) return;
  // One controller collects the images of one destination. A changed destination replaces it, and
  // destroying the old one waits for its worker.
  if (!thumbnails_ || thumbnails_->destinationFolder() != destination) {
    if (!thumbnailsRelease_) thumbnailsRelease_ = std::make_unique<ThumbnailsRelease>(this, &thumbnails_);
    // Created without account details, which are not needed while files are only being collected;
    // generateAndBackupThumbnails() supplies them at the end.
    thumbnails_ = std::make_unique<ThumbnailController>(destination, QVariantMap());
    thumbnails_->setDelegate(thumbnailsRelease_.get());
  }
  thumbnails_->checkAndConstructSourceFiles(path);
}

void Reporter::generateAndBackupThumbnails(const QVariantMap& userDetails) {
  KVLogger::logDaemonTrace(QStringLiteral("Start of generateAndBackupThumbnails  "));
  if (!thumbnails_) return;  // no image was backed up by this run
  // The details must be set before the start, since the controller was made with an empty map. It
  // then stays in thumbnails_ until its finished callback releases it.
  thumbnails_->setUserDetails(userDetails);
  thumbnails_->generateAndBackupThumbnails();
}

}  // namespace reports
