/*
 * Reports or changes the backup schedule of the agent's account. The job itself is kept in the
 * schedule archive, while the cut-off time and the missed-schedule switch are kept in the
 * application preferences, so both the report and the update deal with two files. SET_SCHEDULEJOB
 * removes, replaces or adds the job and then writes the preferences; other commands get the
 * current settings. Reading and writing share the same text forms, so a change to one conversion
 * needs the same change in its counterpart.
 */
#include "agent/WMScheduleJob.h"

#include "agent/LogWriter.h"
#include "agent/ResourceFilePath.h"
#include "agent/WMUser.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/SharedPropertyList.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QLocale>

namespace pk = settings::prefkeys;

namespace {

const ArchiveTrace kTrace = [](const QString& line) { wmLog(line); };
// Used in both directions for the FREQUENCY field, which carries the job's date and time, such as
// "01-31-2030 22:15:00", and not how often it runs.
const QString kFrequencyFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

QString element(const QString& name, const QString& text) {
  return QStringLiteral("<%1>%2</%1>").arg(name, text.toHtmlEscaped());
}

}  // namespace

QString WMScheduleJob::postXmlData() {
  if (data_.command() == QLatin1String("SET_SCHEDULEJOB"))
    return wmReplyDocument(
        data_, QStringLiteral("<SET_SCHEDULEJOB>") + updateScheduleJobSet() + QStringLiteral("</SET_SCHEDULEJOB>"));
  return wmReplyDocument(data_, QStringLiteral("<SCHEDULE>") + scheduleJobList() + QStringLiteral("</SCHEDULE>"));
}

QString WMScheduleJob::archivePath() const {
  const ResourceFilePath& r = ResourceFilePath::sharedResourceFilePath();
  const QString root = r.appRootPath(), name = r.schedulerFile();
  // Null when either part is unknown; callers must test for that before they touch the archive.
  return root.isEmpty() || name.isEmpty() ? QString() : root + u'/' + name;
}

bool WMScheduleJob::isAccountJob(const VudizuvScheduleItem& job) const {
  const QString& account = userDetail_.userName();
  // Either name may match. An empty account matches nothing, or it would claim jobs whose names
  // are blank.
  return !account.isEmpty() && (job.vudizuvUserName() == account || job.username() == account);
}

std::optional<VudizuvScheduleItem> WMScheduleJob::scheduleItemToConsider() const {
  const QString path = archivePath();
  if (path.isEmpty()) return std::nullopt;
  // The first match counts. An archive that cannot be read is treated like one without a job for
  // the account.
  for (const VudizuvScheduleItem& job :
       initWithContentsOfArchivedFile(path, kSchedulesKey, kTrace).value_or(QList<VudizuvScheduleItem>()))
    if (isAccountJob(job)) return job;
  return std::nullopt;
}

// Gives the SCHSELDAY text. Days are stored from 0 to 6 and sent from 1 to 7, so chosen days 0, 2
// and 4 become "135".
QString WMScheduleJob::scheduleName(const VudizuvScheduleItem& job) {
  switch (job.frequency()) {
    case VudizuvScheduleItem::Once:
      return QStringLiteral("Immediate");
    case VudizuvScheduleItem::Hourly:
      return QStringLiteral("Hourly");
    case VudizuvScheduleItem::Daily:
      return QStringLiteral("1234567");
    case VudizuvScheduleItem::Weekdays:
      return QStringLiteral("23456");
    case VudizuvScheduleItem::Monthly:
      return QStringLiteral("Monthly");
    default:
      break;
  }
  QString digits;
  for (int day : job.selectedDaysForSchedule()) digits += QString::number(day + 1);
  return digits;
}

// Reads SCHSELDAY back. "135" gives days 0, 2 and 4; other characters and repeated digits are
// dropped, so "2x25" gives 1 and 4. "23456" comes back as ChosenDays with days 1 to 5, not as
// Weekdays. Text without a usable digit leaves the list empty, which the caller has to refuse.
int WMScheduleJob::scheduleType(const QString& text, QList<int>* days) {
  if (text == QLatin1String("Immediate")) return VudizuvScheduleItem::Once;
  if (text == QLatin1String("Hourly")) return VudizuvScheduleItem::Hourly;
  if (text == QLatin1String("1234567")) return VudizuvScheduleItem::Daily;
  if (text == QLatin1String("Monthly")) return VudizuvScheduleItem::Monthly;
  days->clear();
  for (const QChar c : text)
    if (c >= u'1' && c <= u'7' && !days->contains(c.digitValue() - 1)) days->append(c.digitValue() - 1);
  return VudizuvScheduleItem::ChosenDays;
}

// Reads the form that scheduleJobList writes: "09:30:00 PM" becomes 21:30:00. Twelve is the
// special case, as "12:05:00 AM" is 00:05:00 and "12:05:00 PM" stays 12:05:00. Values out of
// range, such as hour 25, give midnight.
QTime WMScheduleJob::cutOffTime(const QString& text) {
  const qsizetype firstColon = text.indexOf(u':');
  const qsizetype secondColon = firstColon < 0 ? -1 : text.indexOf(u':', firstColon + 1);
  const qsizetype blank = text.indexOf(u' ');
  int hours = text.left(firstColon < 0 ? text.size() : firstColon).trimmed().toInt();
  const int minutes =
      firstColon < 0 ? 0 : text.mid(firstColon + 1, secondColon < 0 ? -1 : secondColon - firstColon - 1).toInt();
  const int seconds = secondColon < 0 ? 0 : text.mid(secondColon + 1, blank < 0 ? -1 : blank - secondColon - 1).toInt();
  if (text.contains(QLatin1String("PM"))) {
    if (hours != 12) hours += 12;
  } else if (hours == 12) {
    hours = 0;
  }
  const QTime time(hours, minutes, seconds);
  return time.isValid() ? time : QTime(0, 0, 0);
}

QString WMScheduleJob::scheduleJobList() {
  const std::optional<VudizuvScheduleItem> job = scheduleItemToConsider();
  if (!job) {
    return QStringLiteral(
        "<STATUS>0</STATUS><DESKTOPNOTIFICATION/><CUTOFFTIME/><STARTMISSEDSCHJOB>0</STARTMISSEDSCHJOB>"
        "<MAILIDS></MAILIDS><MAILNOTIFYOPTIONS/><FREQUENCY/><SCHSELDAY/>");
  }
  const QString prefFile = ResourceFilePath::sharedResourceFilePath().appPrefFile();
  const QVariantMap prefs = prefFile.isEmpty() ? QVariantMap() : settings::readSharedDictionary(prefFile);
  // Cut-off settings are kept per account under its name, while the missed-schedule switch is read
  // from the top level and so is shared by the accounts in this file.
  const QVariantMap account = prefs.value(userDetail_.userName()).toMap();
  QString cutOff = QStringLiteral("0");
  // Without a cut-off the field stays "0", the same text that switches it off in an update. The C
  // locale keeps "AM" and "PM" in English whatever the system language, which cutOffTime relies on
  // when it looks for "PM".
  if (account.value(pk::kEnableCutoffTime).toInt() != 0)
    cutOff =
        QLocale::c().toString(account.value(pk::kCutoffTime).toDateTime().toLocalTime(), QStringLiteral("hh:mm:ss AP"));
  // 1 means no mail, 2 mail on failure only and 3 mail in the remaining case; updateScheduleData
  // reads the same numbers.
  const int mailOption = !job->sendEmailNotification() ? 1 : job->notifyOnFailure() ? 2 : 3;
  return element(QStringLiteral("STATUS"), QStringLiteral("1")) +
         element(QStringLiteral("DESKTOPNOTIFICATION"), QString::number(job->displayDesktopNotification() ? 1 : 0)) +
         element(QStringLiteral("CUTOFFTIME"), cutOff) +
         element(QStringLiteral("STARTMISSEDSCHJOB"),
                 QString::number(prefs.value(pk::kStartMissedScheduleBackup).toInt() != 0 ? 1 : 0)) +
         element(QStringLiteral("MAILIDS"),
                 job->emailids().isEmpty() ? QString() : wmtext::mailListForWeb(job->emailids())) +
         element(QStringLiteral("MAILNOTIFYOPTIONS"), QString::number(mailOption)) +
         element(QStringLiteral("FREQUENCY"), job->scheduleTime().toLocalTime().toString(kFrequencyFormat)) +
         element(QStringLiteral("SCHSELDAY"), scheduleName(*job));
}

// Fills the job from the request. It may return false with the job already partly changed, so the
// caller must work on a copy and discard it on failure.
bool WMScheduleJob::updateScheduleData(VudizuvScheduleItem& job, bool isNew) {
  const QMap<QString, QString>& s = data_.jobRecord();
  // Account, server and sign-in details are set for a new job only; an existing one keeps what it
  // has.
  if (isNew) {
    const QVariantMap& info = userDetail_.userInfo();
    const auto text = [&info](const char* key) { return info.value(QLatin1String(key)).toString(); };
    job.setScheduleType(VudizuvScheduleItem::Backup);
    job.setStatus(VudizuvScheduleItem::Scheduled);
    job.setUsername(text("Username"));
    job.setUserAtServer(text("UserAtServer"));
    job.setServerName(text("serverName"));
    // The fallback to "Username" depends on the key being absent; a key with an empty value is
    // used as it is.
    job.setVudizuvUserName(info.contains(QStringLiteral("VudizuvUsername")) ? text("VudizuvUsername")
                                                                            : text("Username"));
    job.setPassword(text("Password"));
    job.setSSL(text("SSL"));
    job.setProcessReferenceFile(ResourceFilePath::sharedResourceFilePath().backupSetFile(userDetail_.userName()));
  }
  // A field missing from the request reads as 0, so leaving out the notification fields turns
  // those options off.
  job.setDisplayDesktopNotification(s.value(QStringLiteral("DESKTOPNOTIFICATION")).toInt() != 0);
  job.setEmailids(wmtext::mailListFromWeb(s.value(QStringLiteral("MAILIDS"))));
  const int mail = s.value(QStringLiteral("MAILNOTIFYOPTIONS")).toInt();
  job.setSendEmailNotification(mail == 2 || mail == 3);
  job.setNotifyOnFailure(mail == 2);

  QList<int> days;
  const int frequency = scheduleType(s.value(QStringLiteral("SCHSELDAY")), &days);
  // Chosen days without a day could never come due, so the request is refused before the frequency
  // is changed.
  if (frequency == VudizuvScheduleItem::ChosenDays && days.isEmpty()) return false;
  job.setFrequency(frequency);
  if (frequency == VudizuvScheduleItem::ChosenDays) job.setSelectedDaysForSchedule(days);
  if (frequency == VudizuvScheduleItem::Once) {
    // An immediate job takes the present time, and any FREQUENCY value in the request is ignored.
    job.setScheduleTime(platform::Clock::now());
  } else {
    const QDateTime time = QDateTime::fromString(s.value(QStringLiteral("FREQUENCY")), kFrequencyFormat);
    if (time.isValid())
      job.setScheduleTime(time);
    else if (isNew)
      return false;  // an existing job keeps its time
  }
  return true;
}

QString WMScheduleJob::updateScheduleJobSet() {
  const std::optional<VudizuvScheduleItem> current = scheduleItemToConsider();
  // A running job is neither changed nor removed, and the reason follows "FAILED:" in the reply.
  if (current && current->status() == VudizuvScheduleItem::InProgress) {
    wmLog(kInProgressText);
    return QStringLiteral("FAILED:") + kInProgressText;
  }
  const QString path = archivePath();
  if (path.isEmpty()) return QStringLiteral("FAILED");

  bool archived = false;
  // Only "0" removes the job; a different or missing STATUS adds or updates it. Removing a job
  // that does not exist is not an error here.
  if (data_.jobRecord().value(QStringLiteral("STATUS")) == QLatin1String("0")) {
    archived = updateArchivedFile(
        path, kSchedulesKey,
        [this](QList<VudizuvScheduleItem>& items) {
          const auto at = std::find_if(items.begin(), items.end(),
                                       [this](const VudizuvScheduleItem& j) { return isAccountJob(j); });
          if (at != items.end()) items.erase(at);
        },
        kTrace);
  } else {
    // Starts from a copy of the current job, so settings that the request does not carry are kept.
    VudizuvScheduleItem job = current.value_or(VudizuvScheduleItem());
    if (!updateScheduleData(job, !current)) {
      wmLog(QStringLiteral("Scheduled job not updated: the request's frequency or days cannot be read"));
      return QStringLiteral("FAILED");
    }
    archived = updateArchivedFile(
        path, kSchedulesKey,
        [this, &job](QList<VudizuvScheduleItem>& items) {
          // The list handed in is searched again, because it need not match the one read earlier.
          // The job is replaced by removal and appending, which moves it to the end.
          const auto at = std::find_if(items.begin(), items.end(),
                                       [this](const VudizuvScheduleItem& j) { return isAccountJob(j); });
          if (at != items.end()) items.erase(at);
          items.append(job);
        },
        kTrace);
  }
  // Runs even when the archive could not be written, and neither write is undone if the other
  // fails; SUCCESS needs both.
  const bool preferences = applicationPrefUpdate();
  return archived && preferences ? QStringLiteral("SUCCESS") : QStringLiteral("FAILED");
}

bool WMScheduleJob::applicationPrefUpdate() {
  const QString file = ResourceFilePath::sharedResourceFilePath().appPrefFile();
  if (file.isEmpty()) return false;
  const QMap<QString, QString>& s = data_.jobRecord();
  const QString account = userDetail_.userName();
  return settings::updateSharedDictionary(
      file,
      [&](QVariantMap& prefs) {
        // An account without an entry of its own gets none here: its cut-off time is passed over,
        // yet the shared switch below is still stored.
        if (prefs.contains(account)) {
          QVariantMap dictionary = prefs.value(account).toMap();
          const QString cutOff = s.value(QStringLiteral("CUTOFFTIME"));
          if (cutOff == QLatin1String("0")) {
            // Only the switch is cleared, so the time stored earlier stays in the entry.
            dictionary.insert(pk::kEnableCutoffTime, false);
          } else {
            dictionary.insert(pk::kEnableCutoffTime, true);
            // Today's date merely completes the value; the report shows the time of day alone.
            dictionary.insert(pk::kCutoffTime, QDateTime(platform::Clock::now().date(), cutOffTime(cutOff)));
          }
          // The entry was edited as a copy, so it has to be put back to take effect.
          prefs.insert(account, dictionary);
        }
        prefs.insert(pk::kStartMissedScheduleBackup, s.value(QStringLiteral("STARTMISSEDSCHJOB")).toInt() != 0);
        return true;
      },
      kTrace);
}
