// Missed scheduled backups: a per-account count of the jobs that failed or did not take place,
// the alert once the count or the days since the first miss reach the user's threshold, the
// reminder for an account without jobs, and the error report sent from the alert.
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/report/ProblemReport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/reports/ErrorReport.h"
#include "daemon/reports/Reporter.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/windows/BackupFailureWindow.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QSysInfo>

namespace {

const QString kScheduleTimeKey = QStringLiteral("ScheduleTime");
const QString kUserKey = QStringLiteral("BackupFailUser");
const QString kCountKey = QStringLiteral("BackuoFailCount");  // spelled so in the file
const QString kMessageKey = QStringLiteral("BackupFailureMsg");
const QString kViewScheduleDetailsKey = QStringLiteral("ViewScheduleDetails");
// Used when the account's preference is missing, 0 or not a number.
constexpr int kDefaultThreshold = 7;
constexpr int kMostDaysShown = 99;

// The account a schedule item's misses are counted for.
QString failureAccount(const VudizuvScheduleItem& item) {
  // The count file's name, the user stored in it and the schedule lookup all rest on this choice,
  // so they must go on using the same function.
  return isVudizuvApplication() ? item.vudizuvUserName() : item.username();
}

// Whole days from `from` to `to` (hours and less dropped).
qint64 wholeDays(const QDateTime& from, const QDateTime& to) {
  // daysTo() counts changes of date, not spans of 24 hours. From Monday 22:00 to Tuesday 09:00 it
  // gives 1, but Monday 22:00 plus one day is later than Tuesday 09:00, so the result drops to 0.
  // The second correction does the same for a negative span, rounding towards zero.
  qint64 days = from.daysTo(to);
  if (days > 0 && from.addDays(days) > to) --days;
  if (days < 0 && from.addDays(days) < to) ++days;
  return days;
}

}  // namespace

namespace reports {

// The first miss only opens a period: it stores the start time with a count of 0. A later miss
// adds 1 once at least one whole day has passed since that start. With a start on Monday at 20:00,
// a miss on Tuesday at 08:00 changes nothing and one on Tuesday at 20:05 makes the count 1.
void Reporter::writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) {
  const QString account = failureAccount(item);
  if (!settings::isSafeAccountName(account)) return;
  const QString path =
      daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::BackupFailCountFilePath), {account});
  const QDateTime now = platform::Clock::now();
  // One read-modify-write under the file's lock: misses are counted from the main thread and
  // from the thread that writes the backup set's lists.
  settings::updateSharedDictionary(
      path,
      [&](QVariantMap& counts) {
        const QDateTime first = counts.value(kScheduleTimeKey).toDateTime();
        // No valid start time means a new file or a period ended by resetBackupFailureCount(),
        // which removes the key.
        if (!first.isValid()) {
          // An item without a valid schedule time starts its period now.
          const QDateTime start = item.scheduleTime().isValid() ? item.scheduleTime() : now;
          // The assignment replaces the whole dictionary, so no key of an earlier period outlives
          // it.
          counts = {{kCountKey, 0}, {kUserKey, account}, {kMessageKey, message}, {kScheduleTimeKey, start}};
          KVLogger::logDaemonTrace(
              QStringLiteral("SBFN schedule time written to file:%1\n").arg(start.toString(Qt::ISODate)));
          return true;
        }
        const qint64 days = wholeDays(first, now);
        // Returning here leaves count and message as they were, for a miss within the first day or
        // a record that names another user.
        if (days < 1 || counts.value(kUserKey).toString() != account) return false;
        counts.insert(kCountKey, counts.value(kCountKey).toInt() + 1);
        counts.insert(kUserKey, account);
        counts.insert(kMessageKey, message);
        KVLogger::logDaemonTrace(QStringLiteral("SBFN:%1  Writen to file.\n").arg(days));
        return true;
      },
      &KVLogger::logDaemonTrace);
}

// Alerts when the count reaches the threshold or, failing that, when the days since the first miss
// do and at least one miss was counted. With a threshold of 7, a daily job gets there by its
// count; a weekly job has a count of only 1 at its second miss, but 7 days have passed, so the
// second test catches it.
void Reporter::checkBackupFailureNotification(const VudizuvScheduleItem& item) {
  const QString account = failureAccount(item);
  if (!settings::isSafeAccountName(account)) return;
  const QString path =
      daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::BackupFailCountFilePath), {account});
  settings::ReadState state = settings::ReadState::Missing;
  const QVariantMap counts = settings::readSharedDictionary(path, &state);
  // Without a record that could be read there is nothing to judge, and nothing is reset either.
  if (state != settings::ReadState::Read) return;
  const QVariantMap preferences =
      platform::plist::readDictionary(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile));
  const QDateTime first = counts.value(kScheduleTimeKey).toDateTime();
  // After a reset there is no start time: the days are 0 and so is the count, so neither test
  // below can pass.
  const qint64 days = first.isValid() ? wholeDays(first, platform::Clock::now()) : 0;
  int threshold = preferences.value(account).toMap().value(QStringLiteral("BackupFailTextFieldValue")).toInt();
  // A negative preference is not replaced, and the `threshold > 0` tests below then keep the alert
  // from ever showing.
  if (threshold == 0) threshold = kDefaultThreshold;
  const int count = counts.value(kCountKey).toInt();
  const bool ours = counts.value(kUserKey).toString() == account;

  // The reset stands outside the condition, so the period ends even when no window was shown, for
  // instance because the console user is absent. The next miss then opens a new period.
  const auto alertAndReset = [&](qint64 number) {
    if (number >= 1 && number <= kMostDaysShown && !context_.isConsoleUserAbsent()) {
      const QString reason = counts.value(kMessageKey).toString();
      // The account is filled in last, so a percent sign in it is not taken for a place marker.
      const QString sentence =
          QStringLiteral("The scheduled backup has not taken place for the past %1 day(s) for the account '%2'.")
              .arg(number)
              .arg(account);
      QString shown;
      // A login failure shows the sentence alone, a missing reason brings the most common cause,
      // and any other reason is appended as it was recorded.
      if (reason == QLatin1String("Login Failure"))
        shown = QStringLiteral("\n\n\n") + sentence;
      else if (reason.isEmpty())
        shown = sentence +
                QString::fromLatin1("\n\nThe most common reason for a scheduled backup not to take place is that the "
                                    "computer is shut down at the time of schedule.");
      else
        shown = sentence + QStringLiteral("\n\n") + reason;
      initializeBackupFailureWindowDetails(account, shown);
      KVLogger::logDaemonTrace(QStringLiteral("SBFN display:%1\n").arg(number));
    }
    resetBackupFailureCount(item);
    KVLogger::logDaemonTrace(QStringLiteral("SBFN reset:%1\n").arg(number));
  };
  if (ours && threshold > 0 && threshold <= count) {
    alertAndReset(count);
  } else if (ours && threshold > 0 && threshold <= days && count >= 1) {
    // Reached only when the count is below the threshold, so a single check never alerts twice.
    alertAndReset(days);
  }
}

void Reporter::resetBackupFailureCount(const VudizuvScheduleItem& item) {
  const QString account = failureAccount(item);
  if (!settings::isSafeAccountName(account)) return;
  const QString path =
      daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::BackupFailCountFilePath), {account});
  // No file means no miss was ever recorded for this account, so there is nothing to reset.
  if (!QFileInfo::exists(path)) return;
  settings::updateSharedDictionary(
      path,
      [&](QVariantMap& counts) {
        if (counts.value(kUserKey).toString() != account) return false;
        counts.insert(kCountKey, 0);
        // The missing start time is what makes writeBackupFailureCountToFile() treat the next miss
        // as a first one; setting the count to 0 alone would let the old period run on.
        counts.remove(kScheduleTimeKey);
        return true;
      },
      &KVLogger::logDaemonTrace);
}

// Uses the same window as the missed-backup alert, and so replaces the account its buttons work
// on.
void Reporter::displayNoScheduledJobsAlert(const QString& name) {
  initializeBackupFailureWindowDetails(
      name,
      QStringLiteral("\nUser: '%1'\n\nYou have not scheduled any backup jobs. To protect your data automatically, "
                     "we recommend you to schedule your important files/folder for backup.")
          .arg(name));
}

// Created at first use and then kept, so each button is connected once. The handlers read
// `backupFailedUserName_` when clicked and thus follow the account presented last.
BackupFailureWindow& Reporter::backupFailureWindow() {
  if (!backupFailMsgWindow_) {
    backupFailMsgWindow_ = std::make_unique<BackupFailureWindow>();
    connect(backupFailMsgWindow_->viewLogButton(), &QPushButton::clicked, this, [this] { didClickViewLogs(); });
    connect(backupFailMsgWindow_->clickHereButton(), &QPushButton::clicked, this,
            [this] { viewScheduleDetails(backupFailedUserName_); });
    connect(backupFailMsgWindow_->sendErrorReportButton(), &QPushButton::clicked, this,
            [this] { sendErrorReportFromFailureMessage(); });
  }
  return *backupFailMsgWindow_;
}

void Reporter::initializeBackupFailureWindowDetails(const QString& account, const QString& mainText) {
  // Kept for the buttons: the schedule details and the error report form both start from this
  // name.
  backupFailedUserName_ = account;
  backupFailureWindow().present(account, mainText, isVudizuvApplication());
}

// An archive that could not be read counts as one without schedules. Names are compared through
// failureAccount(), the same form of the name the count file is kept under.
bool Reporter::isScheduleExistForBackupFailedUser(const QString& accountName) {
  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(context_.pathForApplicationFile(daemonfile::SchedulerSettingsFile), kSchedulesKey,
                                     &KVLogger::logDaemonTrace)
          .value_or(QList<VudizuvScheduleItem>{});
  return std::any_of(items.begin(), items.end(),
                     [&](const VudizuvScheduleItem& item) { return failureAccount(item) == accountName; });
}

void Reporter::viewScheduleDetails(const QString& accountName) {
  // An account without schedules has no details to show, so neither the flag is set nor the
  // monitor started.
  if (!settings::isSafeAccountName(accountName) || !isScheduleExistForBackupFailedUser(accountName)) return;
  const QString path =
      daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::BackupFailCountFilePath), {accountName});
  // The monitor's poll opens its schedules window and sets the flag back.
  settings::updateSharedDictionary(
      path,
      [](QVariantMap& counts) {
        // A request still waiting for the monitor is left as it is.
        if (counts.value(kViewScheduleDetailsKey).toBool()) return false;
        counts.insert(kViewScheduleDetailsKey, true);
        return true;
      },
      &KVLogger::logDaemonTrace);
  // The flag is set before this start, so a monitor that was not running finds it there. When the
  // full path fails, the bare program name is tried.
  if (!system_.startProgram(context_.pathForApplicationFile(daemonfile::MonitorExecPath)))
    system_.startProgram(context_.pathForApplicationFile(daemonfile::MonitorExecName));
}

ErrorReportFormWindow& Reporter::errorReportWindow() {
  if (!sendErrReportWindow_) {
    sendErrReportWindow_ = std::make_unique<ErrorReportFormWindow>();
    connect(sendErrReportWindow_->sendButton, &QPushButton::clicked, this, [this] { sendErrorReport(); });
  }
  return *sendErrReportWindow_;
}

void Reporter::sendErrorReportFromFailureMessage() {
  // The form opens for the account of the last alert.
  errorReportWindow().present(backupFailedUserName_, isVudizuvApplication());
}

namespace {

void reportAlert(const QString& message) {
  platform::AlertRequest alert;
  alert.title = localizedString(QStringLiteral("ApplicationName"));
  alert.text = message;
  alert.buttons = {QStringLiteral("OK")};
  platform::runAlert(alert);
}

}  // namespace

void Reporter::sendErrorReport() {
  ErrorReportFormWindow& form = errorReportWindow();
  const QString problem = errorReportFormProblem(form.emailField->text(), form.messageArea->toPlainText());
  // Tests for null because errorReportFormProblem() returns a null string when it finds nothing
  // wrong.
  if (!problem.isNull()) {
    reportAlert(problem);
    return;
  }
  // Disabled while sendError() runs and enabled again whatever its result, so a failed report can
  // be tried again from the same form.
  form.sendButton->setEnabled(false);
  sendError();
  form.sendButton->setEnabled(true);
}

// Collects the form and its sources, posts the report and closes the form only when the reply is
// judged good. Returns false after telling the user why not; the form then keeps its text.
bool Reporter::sendError() {
  KVLogger::logMonitorTrace(QStringLiteral("Start of sendErrorReport: In SchedulerController"));
  ErrorReportFormWindow& window = errorReportWindow();
  ErrorReportForm form{window.userNameField->text(), window.emailField->text(),   window.phoneField->text(),
                       window.ticketField->text(),   window.subjectField->text(), window.messageArea->toPlainText()};
  if (!KVUtility::isEmailID(form.email)) {
    // Never a null text here: the address is checked before the message, and it has just failed
    // that check.
    reportAlert(errorReportFormProblem(form.email, form.message));
    return false;
  }
  ErrorReportSources sources;
  sources.firstBrand = isVudizuvApplication();
  const QVariantMap info = platform::plist::readDictionary(platform::bundle::pathForResource("Info", "plist"));
  sources.version = info.value(QStringLiteral("CFBundleVersion")).toString();
  sources.releaseDate = info.value(QStringLiteral("ReleaseDate")).toString();
  sources.osName = QSysInfo::productType();
  sources.osVersion = QSysInfo::productVersion();
  // The user name comes from an editable field and becomes part of a path. A name that fails the
  // check leaves the path empty, and errorReportText() then omits the quota.
  if (settings::isSafeAccountName(form.userName))
    sources.quotaDetailsPath =
        daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::UserDetailsPath), {form.userName});
  // Same order as `logPaths` and the headers in errorReportText(); a change here must be made in
  // all three.
  const char* const logKeys[5] = {"ScheduledBackupLog", "InteractiveSessionLog", "InteractiveTraceFilePath",
                                  "DaemonTraceFilePath", "MonitorTraceFilePath"};
  for (int i = 0; i < 5; ++i) sources.logPaths[i] = localizedPath(QLatin1String(logKeys[i]));

  const URLRequest request =
      errorReportRequest(ProblemReport::scriptUrl(), localizedString(QStringLiteral("SupportEmailAddress")), form,
                         errorReportText(form, sources));
  platform::Error error;
  int status = 0;
  context_.request(request, &error, &status);
  // A refused report (an HTTP error status) is no more sent than one that never left: the form
  // stays open with the user's text.
  QString reason;
  // Both values are needed: `error` tells of a request that failed, `status` of a reply that
  // refuses the report.
  if (ProblemReport::judgeReply(error, status, &reason) == ProblemReport::Result::Failed) {
    KVLogger::logMonitorTrace(QStringLiteral("The error report was not sent: %1").arg(reason));
    reportAlert(QStringLiteral("Report couldn't be sent successfully.Try again"));
    return false;
  }
  window.close();
  return true;
}

}  // namespace reports
