// The report after a scheduled job: the session record's upload, the desktop notification, the
// e-mail report, the backups that follow, the sleep after a job the daemon woke the computer for,
// and the power-off the user chose after scheduled jobs.
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/report/ProblemReport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/reports/DesktopReports.h"
#include "daemon/reports/EmailSender.h"
#include "daemon/reports/PowerActions.h"
#include "daemon/reports/ReportTexts.h"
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

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

const QString kDesktopNotificationKey = QStringLiteral("DesktopNotificationKey ");
const QString kPowerAfterJobKey = QStringLiteral("PowerAfterScheduledJob ");
// The session log's tail that the e-mail's log extract holds.
constexpr qsizetype kLogExtractLength = 204800;
constexpr qsizetype kErrorLogLength = 20480;
// A computer the daemon woke for a job goes back to sleep this long after the report.
constexpr qint64 kSleepAfterSeconds = 40;
// The power-off after a job waits this long at most for the e-mail report to be sent.
constexpr int kReportCheckMs = 500;
constexpr int kReportChecks = 240;
// The page where an account is upgraded (the first brand's web host, for both brands).
const QString kUpgradePage = QStringLiteral("https://www.vudizuv.test/vudizuve/jsp/VPEUpgradeApp.jsp");

}  // namespace

void VudizuvDaemonController::sendNotificationReports(const QString& message) {
  trace(QStringLiteral("Start of sendNotificationReports:") + message);
  if (message != QLatin1String("  ") && !mJob.isCleanUpCalledOnce) uploadSessionLog(message);
  // The run grading passes these for the upload only.
  if (message == QLatin1String("Backup completed successfully*.") || message == QLatin1String("Backup failed.") ||
      mReport.mSentOnce)
    return;
  mReport.mSentOnce = true;

  trace(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
            .arg(job_.scheduledAt.toString(Qt::ISODate), job_.frequency));
  mReport.scheduleFinishTime = platform::Clock::now();
  trace(text("Start of sendNotificationReports VudizuvDaemonController"));
  VudizuvScheduleItem item = job_.item.value_or(VudizuvScheduleItem());

  const QVariant preferences =
      platform::plist::readFile(pathForApplicationFile(daemonfile::ApplicationPreferenceFile));
  const bool preferencesRead = preferences.typeId() == QMetaType::QVariantMap;
  if (preferencesRead) item.setDisplayDesktopNotification(preferences.toMap().value(kDesktopNotificationKey).toBool());
  if (item.displayDesktopNotification()) {
    reports::DesktopFacts facts;
    facts.message = message;
    facts.quotaExceeded = isQuotaExceededforUser(gVudizuvUserName);
    facts.cancelled = mJob.mIsBackupCancel;
    facts.underMaintenance = mJob.mAccountUnderMaintananceErrFlag;
    facts.cutOff = mReport.mIsCutoffBackup;
    facts.cutOffTime = mReport.cutOffTime;
    facts.stoppedAtQuota = mJob.bNoBackup2GBLimit;
    facts.emptyBackupSet = mReport.isBackupSetNil;
    facts.scheduleTime = item.scheduleTime();
    const QString shown = reports::desktopMessage(facts);
    if (!shown.isNull()) showDesktopNotification(notificationInfoForMessage(shown));
    if (message == reports::kNetworkError) showDesktopNotification(notificationInfoForMessage(reports::kConnectionText));
  }

  trace(QStringLiteral("FC: %1, isFMessage: %2").arg(mJob.mFailureCount).arg(int(mReport.isFailureMessage)));
  if (item.sendEmailNotification() &&
      (!item.notifyOnFailure() || mReport.isFailureMessage || mJob.mFailureCount != 0)) {
    sendEmailReport(message);
  }

  mReport.scheduleFinishTime = QDateTime();
  backupXattributes();
  if (job_.tav) {
    generateAndBackupThumbnails(QVariantMap{
        {text("username"), currentDerivudUserName()},
        {text("password"), job_.password},
        {text("server"), job_.serverName},
        {text("port"), text("--port=443")},
        {text("isTAVUser"), job_.tav},
        {text("isDefaultKey"), isDefaultKeySetForUser(item.vudizuvUserName())},
        // The account's own key file, not a fixed name.
        {text("privateKeyPath"), storedPrivateKeyFile(accountName())},
        {text("ExePath"), mDerivudExecutorPath},
        {text("destination"), job_.destination},
    });
  }

  if (mReport.mDidMachineWakeUp) {
    // The computer was woken for this job: it goes back to sleep shortly after.
    trace(text("FS1"));
    platform::ClockTimer::singleShot(kSleepAfterSeconds * 1000, this, [this] {
      QString error;
      if (!powerActions().suspend(&error)) trace(text("The computer could not be suspended: ") + error);
    });
    mReport.mDidMachineWakeUp = false;
  }
  trace(text("Exit of sendNotificationReports VudizuvDaemonController"));
}

void VudizuvDaemonController::sendEmailReport(const QString& message) {
  const VudizuvScheduleItem item = job_.item.value_or(VudizuvScheduleItem());
  const bool firstBrand = isVudizuvApplication();
  reports::EmailFacts facts;
  facts.firstBrand = firstBrand;
  facts.account = item.vudizuvUserName();
  facts.computerName = platform::computerName();
  facts.scheduleTime = item.scheduleTime();
  facts.message = message;
  facts.stoppedAtQuota = mJob.bNoBackup2GBLimit;
  facts.quotaExceeded = isQuotaExceededforUser(gVudizuvUserName);
  facts.validUser = mJob.isValidUser;
  facts.startTime = mJob.scheduleStartTime;
  facts.finishTime = mReport.scheduleFinishTime;
  facts.total = mJob.mTotalFileCount;
  facts.success = mJob.mSuccessCount;
  facts.failure = mJob.mFailureCount;
  facts.inSync = mReport.mFileInSyncCount;
  if (mReport.mIsShuttingDown &&
      platform::plist::readDictionary(pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
          .value(kPowerAfterJobKey)
          .toBool()) {
    facts.shutdownLine = true;
    mReport.mIsShuttingDown = false;
  }
  if (!facts.stoppedAtQuota && message == reports::kSomeFilesNotBackedUp)
    facts.errorLog = KVLogger::getErrorLogContentForScheduledBackup().right(kErrorLogLength);
  facts.logExtract = !mSessionFilePath.isEmpty() &&
                     (item.sendLogExtract() ||
                      (item.notifyOnFailure() && (message == QLatin1String("  ") || mJob.mFailureCount != 0)));
  if (facts.logExtract) facts.sessionLogTail = KVLogger::getUTT8StringFromFile(mSessionFilePath).right(kLogExtractLength);

  const QString subject =
      reports::emailSubject(facts.account, facts.total, facts.inSync, facts.success);
  const QString emails = item.emailids();
  if (!mReport.memailNotify) return;
  mReport.memailNotify = false;

  URLRequest request{QUrl(KVLocalizedString(text("NotificationHost")) +
                          (firstBrand ? text("/cgi-bin/Notify_email_vudizuv") : text("/cgi-bin/Notify_email")))};
  request.method = "POST";
  request.setValue("User-Agent", "Diviviz Era Zid");
  request.setValue("Content-Type", "application/x-www-form-urlencoded");
  // The service decodes exactly "%26" and "%3D" in the content; the addresses and the subject go
  // as they are.
  request.body = (text("EMAIL=") + emails + text("&SUBJECT=") + subject + text("&CONTENT=") +
                  ProblemReport::replaceSpecialCharacters(reports::emailContent(facts)))
                     .toUtf8();
  QString proxyUser, proxyPassword;
  if (!isProxyEnabled(&proxyUser, &proxyPassword)) proxyUser = proxyPassword = QString();
  if (!emailSender_) emailSender_ = std::make_unique<EmailSender>();
  const QString sessionFile = mSessionFilePath;
  emailSender_->send(request, proxyUser, proxyPassword, [emails, sessionFile](const platform::Error& error) {
    if (error.isError()) return;  // not retried, not logged
    const QString line = text("Email notification has been sent to : ") + emails;
    trace(line);
    KVLogger::logDaemonSession(line);
    if (!sessionFile.isEmpty()) KVLogger::writeSessionLog(line, sessionFile);
  });
}

QVariantMap VudizuvDaemonController::notificationInfoForMessage(const QString& message) {
  const QVariantMap quota = getQuotaDetails();
  const double total = quota.value(text("TOTALQUOTASIZE")).toDouble();
  const double used = quota.value(text("USEDQUOTASIZE")).toDouble();
  const QString account = job_.item ? job_.item->vudizuvUserName() : QString();
  QVariantMap info;
  info.insert(text("Message"), message);
  info.insert(text("Subtitle1"), QString(text("Account Name       : ") + account));
  info.insert(text("Subtitle2"),
              QStringLiteral("Quota Information : %1 Out Of %2")
                  .arg(KVUtility::formatedFileSizeAsString(used * 1024 * 1024),
                       KVUtility::formatedFileSizeAsStringWithDecimalTruncated(total * 1024 * 1024)));
  info.insert(text("Subtitle3"), QString());

  QString title = text("No scheduled backup job(s)");
  const std::optional<VudizuvScheduleItem> next = nextScheduledItem();
  if (next && next->frequency() != 0) {
    const QDateTime now = platform::Clock::now();
    qint64 days = now.daysTo(next->scheduleTime());
    if (now.addDays(days) > next->scheduleTime()) --days;
    const qint64 minutes = now.addDays(days).secsTo(next->scheduleTime()) / 60;
    const QString sentence = reports::nextJobSentence(days, minutes, now.date().year());
    title = reports::notificationTitle(sentence, next->vudizuvUserName() == account, next->vudizuvUserName());
    info.insert(text("Subtitle3"), QString(text("Scheduled Time     : ") + reports::longTime(next->scheduleTime())));
  }
  info.insert(text("Title"), title);
  info.insert(text("UsedQuota"), QStringLiteral(" %1").arg(reports::usedPercentage(used, total)));
  return info;
}

void VudizuvDaemonController::showDesktopNotification(const QVariantMap& info) {
  if (isConsoleUserNameNIL() || mISCDPBackupRunning) return;
  desktopReports().show(info, KVLocalizedString(text("ApplicationName")));
}

reports::DesktopReports& VudizuvDaemonController::desktopReports() {
  if (!desktopReports_) {
    desktopReports_ = std::make_unique<reports::DesktopReports>();
    desktopReports_->onViewLogs = [this] { didClickViewLogs(); };
    desktopReports_->onUpgrade = [this] { upgradeAccount(); };
    desktopReports_->trace = &trace;
  }
  return *desktopReports_;
}

DisplayController& VudizuvDaemonController::notificationDisplayController() { return desktopReports().panel(); }

void VudizuvDaemonController::didClickViewLogs() {
  notificationDisplayController().didClickViewLogs(pathForApplicationFile(daemonfile::SessionLogsFolderPath));
}

void VudizuvDaemonController::checkForSystemShutdown() {
  const bool powerOff =
      platform::plist::readDictionary(pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
          .value(kPowerAfterJobKey)
          .toBool();
  if (!powerOff || mISCDPBackupRunning) {
    mReport.mIsShuttingDown = false;
    return;
  }
  trace(reports::kShutdownText);
  KVLogger::logDaemonSession(reports::kShutdownText);
  if (!mSessionFilePath.isEmpty()) KVLogger::writeSessionLog(reports::kShutdownText, mSessionFilePath);
  powerOffAfterTheReport(kReportChecks);
}

void VudizuvDaemonController::powerOffAfterTheReport(int checksLeft) {
  // The session record's upload and the e-mail report run on threads of their own: a computer
  // powered off under them would lose the report. The upload is a short local run of the tool;
  // the e-mail is waited for by looks, so the daemon answers meanwhile.
  OnlineLogController::SharedOnlineLogController().waitForUpload();
  if (emailSender_ && emailSender_->busy() && checksLeft > 0) {
    QTimer::singleShot(kReportCheckMs, this, [this, checksLeft] { powerOffAfterTheReport(checksLeft - 1); });
    return;
  }
  QString error;
  if (!powerActions().powerOff(&error)) trace(text("The computer could not be powered off: ") + error);
}

void VudizuvDaemonController::upgradeAccount() {
  const double usedBytes = getQuotaDetails().value(text("USEDQUOTASIZE")).toDouble() * 1048576.0;
  if (gVudizuvUserName.isEmpty()) return;
  const QUrl page(kUpgradePage + text("?username=") + QString::fromLatin1(QUrl::toPercentEncoding(gVudizuvUserName)) +
                 text("&quota=") + QString::asprintf("%lf", usedBytes));
  platform::openUrl(page);
}

reports::PowerActions& VudizuvDaemonController::powerActions() {
  if (!system_.power) system_.power = reports::logindPowerActions();
  return *system_.power;
}

namespace {

// Releases the daemon's thumbnail controller on the main thread once its worker is done, and only
// while it is still the daemon's current one.
class ThumbnailsRelease : public ThumbnailControllerHandler {
 public:
  ThumbnailsRelease(QObject* owner, std::unique_ptr<ThumbnailController>* slot) : owner_(owner), slot_(slot) {}
  void didThumbnailOperationFinished(ThumbnailController* controller) override {
    QPointer<QObject> owner = owner_;
    std::unique_ptr<ThumbnailController>* slot = slot_;
    platform::runOnMainThread([owner, slot, controller] {
      if (owner && slot->get() == controller) slot->reset();
    });
  }

 private:
  QObject* owner_;
  std::unique_ptr<ThumbnailController>* slot_;
};

}  // namespace

void VudizuvDaemonController::backedUpFile(const QString& path) {
  if (!job_.tav || mRun.thumbnailsDestination.isEmpty()) return;
  if (!thumbnails_ || thumbnails_->destinationFolder() != mRun.thumbnailsDestination) {
    if (!thumbnailsRelease_) thumbnailsRelease_ = std::make_unique<ThumbnailsRelease>(this, &thumbnails_);
    thumbnails_ = std::make_unique<ThumbnailController>(mRun.thumbnailsDestination, QVariantMap());
    thumbnails_->setDelegate(thumbnailsRelease_.get());
  }
  thumbnails_->checkAndConstructSourceFiles(path);
}

void VudizuvDaemonController::generateAndBackupThumbnails(const QVariantMap& userDetails) {
  trace(text("Start of generateAndBackupThumbnails  "));
  if (!thumbnails_) return;  // no image was backed up by this run
  thumbnails_->setUserDetais(userDetails);
  thumbnails_->generateAndBackupThumbnails();
}
