/*
 * Holds the behaviour of one scheduled job: its starting values, its display texts, its comparison
 * rules and its conversion to and from a keyed archive. encodeWithCoder and initWithCoder share
 * the key constants, and the second reads through FieldReader, which remembers the first bad value
 * so that a damaged item is refused as a whole. Display texts come from the job's own fields,
 * except that a chosen-days job without days looks up the account's stored jobs in the schedules
 * archive, so asking for its text can read a file.
 */
#include "common/schedules/VudizuvScheduleItem.h"

#include "common/schedules/ScheduleArchive.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Clock.h"
#include "platform/KeyedArchive.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Archive keys. The day list is archived under a key other than its field's name.
const QString kScheduleType = QStringLiteral("scheduleType");
// The key texts are part of the stored format. If one is changed here, FieldReader finds no such
// key in existing archives and returns 0, false or an empty value without an error.
const QString kScheduleTime = QStringLiteral("scheduleTime");
const QString kFrequency = QStringLiteral("frequency");
const QString kStatus = QStringLiteral("status");
const QString kDestination = QStringLiteral("destination");
const QString kUsername = QStringLiteral("username");
const QString kVudizuvUserName = QStringLiteral("vudizuvUserName");
const QString kUserAtServer = QStringLiteral("userAtServer");
const QString kServerName = QStringLiteral("serverName");
const QString kPassword = QStringLiteral("password");
const QString kProcessReferenceFile = QStringLiteral("processReferenceFile");
const QString kEmailids = QStringLiteral("emailids");
const QString kQuotaServerName = QStringLiteral("quotaServerName");
const QString kDisplayDesktopNotification = QStringLiteral("displayDesktopNotification");
const QString kShouldStartMissedScheduleBackup = QStringLiteral("shouldStartMissedScheduleBackup");
const QString kSendEmailNotification = QStringLiteral("sendEmailNotification");
const QString kIsUseSSL = QStringLiteral("isUseSSL");
const QString kScheduleTimeSettings = QStringLiteral("scheduleTimeSettings");
const QString kSelectedDays = QStringLiteral("selectedDaysForSchedule");
const QString kSendLogExtract = QStringLiteral("sendLogExtract");
const QString kNotifyOnFailure = QStringLiteral("notifyOnFailure");
const QString kIsAutoSyncEnabled = QStringLiteral("isAutoSyncEnabled");

// The position is the day number, 0 for Sunday, the same numbering as scheduletimes::weekDay, so
// the order must not change.
const std::array<QString, 7>& dayNames() {
  static const std::array<QString, 7> names = {
      QStringLiteral("Sunday"),   QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
      QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")};
  return names;
}

// The names of the days in 0 to 6, in list order, joined with ",".
QString joinedDayNames(const QList<int>& days) {
  // Numbers outside 0 to 6 are skipped, not reported: {1, 3, 9} gives "Monday,Wednesday", and a
  // list with no valid day gives an empty text.
  QStringList names;
  for (int day : days)
    if (day >= 0 && day <= 6) names.append(dayNames()[static_cast<size_t>(day)]);
  return names.join(QLatin1Char(','));
}

// A stored number as a 64-bit integer: integers, flags and (truncated) reals are numbers, as
// they are to the keyed coder; anything else is not.
bool numberValue(const QVariant& value, qint64* out) {
  // The stored type is tested, not whether QVariant could convert it, since QVariant would also
  // turn a text such as "5" into a number.
  switch (value.typeId()) {
    case QMetaType::Bool:
      *out = value.toBool() ? 1 : 0;
      return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      *out = value.toLongLong();
      return true;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // The bound lies just under the largest 64-bit integer, about 9.22e18, so the cast below is
      // defined; infinities and NaN are refused for the same reason.
      if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return false;
      *out = static_cast<qint64>(d);
      return true;
    }
    default:
      return false;
  }
}

// Reads the fields of one archived item, stopping at the first value of the wrong type.
class FieldReader {
 public:
  explicit FieldReader(const QVariantMap& fields) : fields_(fields) {}

  // A missing key is no error and gives 0. After a failure the returned number has no meaning, as
  // an oversized value is simply narrowed, so callers must check ok() before using it.
  int integer(const QString& key) {
    if (!fields_.contains(key)) return 0;
    qint64 v = 0;
    if (!numberValue(fields_.value(key), &v) || v < std::numeric_limits<qint32>::min() ||
        v > std::numeric_limits<qint32>::max())
      fail(key, QStringLiteral("a 32-bit integer"));
    return static_cast<int>(v);
  }
  bool flag(const QString& key) {
    if (!fields_.contains(key)) return false;
    qint64 v = 0;
    if (!numberValue(fields_.value(key), &v)) fail(key, QStringLiteral("a flag"));
    // Any nonzero number counts as set, but a real is truncated first, so 0.5 reads as false.
    return v != 0;
  }
  QString text(const QString& key) {
    // This null text compares equal to an empty one in Qt, so a missing key and a stored empty
    // text behave alike in the comparisons below.
    if (!fields_.contains(key)) return {};
    const QVariant v = fields_.value(key);
    if (v.typeId() != QMetaType::QString) fail(key, QStringLiteral("a text"));
    return v.toString();
  }
  // The stored date to the second (the precision the archive keeps), in local time.
  QDateTime date(const QString& key) {
    if (!fields_.contains(key)) return {};
    const QVariant v = fields_.value(key);
    // An absent date is allowed and reads as a null one, but a key that is present must hold a
    // valid date.
    if (v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid()) {
      fail(key, QStringLiteral("a date"));
      return {};
    }
    // A run time of 10:00:00.900 comes back as 10:00:00.000, so an item in memory can be up to a
    // second later than its stored copy.
    return QDateTime::fromSecsSinceEpoch(v.toDateTime().toSecsSinceEpoch());
  }
  QList<int> days(const QString& key) {
    QList<int> days;
    if (!fields_.contains(key)) return days;
    const QVariant v = fields_.value(key);
    if (v.typeId() != QMetaType::QVariantList) {
      fail(key, QStringLiteral("a list of numbers"));
      return days;
    }
    // One bad entry refuses the whole list rather than shortening it. Any 32-bit number is
    // accepted, even outside 0 to 6, and duplicates and order are kept.
    for (const QVariant& entry : v.toList()) {
      qint64 day = 0;
      if (!numberValue(entry, &day) || day < std::numeric_limits<qint32>::min() ||
          day > std::numeric_limits<qint32>::max()) {
        fail(key, QStringLiteral("a list of numbers"));
        return {};
      }
      days.append(static_cast<int>(day));
    }
    return days;
  }

  bool ok() const { return error_.isEmpty(); }
  QString error() const { return error_; }

 private:
  // Only the first failure is recorded. Later reads still run, and their results are dropped with
  // the item once ok() is false. A message reads like: "frequency" is not a 32-bit integer.
  void fail(const QString& key, const QString& expected) {
    if (error_.isEmpty()) error_ = QStringLiteral("\"%1\" is not %2").arg(key, expected);
  }
  // A reference, not a copy: the map must outlive the reader, so a temporary must not be passed
  // in.
  const QVariantMap& fields_;
  QString error_;
};

}  // namespace

// initWithCoder also starts from these values and then calls the setters for absent keys too, so a
// missing user name arrives there as an empty text, not as "None".
VudizuvScheduleItem::VudizuvScheduleItem()
    : scheduleTime_(platform::Clock::now()),
      destination_(QStringLiteral("My Vudizuv")),
      username_(QStringLiteral("None")),
      vudizuvUserName_(QStringLiteral("None")),
      userAtServer_(QStringLiteral("")),
      serverName_(QStringLiteral("")),
      password_(QStringLiteral("")),
      processReferenceFile_(QStringLiteral("")),
      emailids_(QStringLiteral("")),
      quotaServerName_(QStringLiteral("")) {}

// Only the exact text "YES" switches it on; "yes", "1" or an empty text switch it off.
void VudizuvScheduleItem::setSSL(const QString& text) { isUseSSL_ = text == QLatin1String("YES"); }

QString VudizuvScheduleItem::scheduleTimeString() const {
  // The same pattern as scheduletimes::nextTransferTimeString, with a 12-hour clock: 18:31 is
  // shown as 06:31:00 PM. The C locale keeps the names English.
  return QLocale::c().toString(scheduleTime_, QStringLiteral("ddd MMM dd yyyy hh:mm:ss AP"));
}

QString VudizuvScheduleItem::frequencyString() const {
  switch (frequency_) {
    case Once:
      return QStringLiteral("Once");
    case Hourly:
      return QStringLiteral("Hourly ");
    case Daily:
      return QStringLiteral("Daily");
    case Weekdays:
      return QStringLiteral("Weekdays");
    case Monthly:
      return QStringLiteral("Monthly");
    case ChosenDays:
      // The one frequency whose text is not fixed; this call may read the archive.
      return scheduledDays();
    default:
      return QStringLiteral("None");
  }
}

// A job still waiting has an empty text. The archive reader accepts any 32-bit status, so the
// default case can be reached with stored data.
QString VudizuvScheduleItem::statusString() const {
  switch (status_) {
    case Scheduled:
      return QStringLiteral("");
    case InProgress:
      return QStringLiteral("In progress");
    case Canceled:
      return QStringLiteral("Canceled");
    case Completed:
      return QStringLiteral("Completed");
    default:
      return QStringLiteral("InvalidStatus");
  }
}

QString VudizuvScheduleItem::scheduleTypeString() const {
  switch (scheduleType_) {
    case Backup:
      return QStringLiteral("Backup");
    case Restore:
      return QStringLiteral("Restore");
    default:
      return {};
  }
}

QString VudizuvScheduleItem::scheduledDays() const {
  // Other frequencies go back to frequencyString, which calls this method only for ChosenDays. The
  // two call each other, so this test is what keeps them from recursing without end.
  if (frequency_ != ChosenDays) return frequencyString();
  // The item's own list wins as soon as it has an entry, and no file is read.
  if (!selectedDaysArray_.isEmpty()) return joinedDayNames(selectedDaysArray_);

  // No days of its own (an item built from a web command, for one): the account's stored job
  // supplies them. When the account has several, the first that runs on chosen days does,
  // else its first job of any frequency.
  const std::optional<QList<VudizuvScheduleItem>> stored =
      initWithContentsOfArchivedFile(pathForApplicationFile(), kSchedulesKey);
  if (!stored) return QStringLiteral("None");
  // Points into `stored`, so that list must stay alive and unchanged until the names are joined.
  const VudizuvScheduleItem* source = nullptr;
  for (const VudizuvScheduleItem& job : *stored) {
    if (job.username() != username_) continue;
    // Remembers the account's first job as the fallback while the loop goes on looking for one
    // that runs on chosen days.
    if (!source) source = &job;
    if (job.frequency() == ChosenDays) {
      source = &job;
      break;
    }
  }
  if (!source) return QStringLiteral("None");
  // A source job without days counts as Monday to Friday. This is also the result when the
  // fallback is, say, a daily job with an empty list.
  if (source->selectedDaysForSchedule().isEmpty()) return joinedDayNames({1, 2, 3, 4, 5});
  return joinedDayNames(source->selectedDaysForSchedule());
}

// The order of the two items matters: a job at 10:00:30 equals one at 10:00:00, but the reverse
// call finds -30000 ms and answers false. Frequency, chosen days, server fields and
// `vudizuvUserName` are not compared, so a caller that needs them to match must test them itself.
bool VudizuvScheduleItem::isEqualToScheduleItem(const VudizuvScheduleItem& other) const {
  if (scheduleType_ != other.scheduleType_) return false;
  // Two items without a run time can still be equal; one with and one without cannot.
  if (scheduleTime_.isValid() != other.scheduleTime_.isValid()) return false;
  if (scheduleTime_.isValid()) {
    // Milliseconds from the other's time to this one's: 0 to 60 s, this one never earlier.
    const qint64 ms = other.scheduleTime_.msecsTo(scheduleTime_);
    if (ms < 0 || ms > 60000) return false;
  }
  if (status_ != other.status_) return false;
  if (destination_ != other.destination_ || username_ != other.username_ || emailids_ != other.emailids_) return false;
  return displayDesktopNotification_ == other.displayDesktopNotification_ &&
         shouldStartMissedScheduleBackup_ == other.shouldStartMissedScheduleBackup_ &&
         sendEmailNotification_ == other.sendEmailNotification_ && sendLogExtract_ == other.sendLogExtract_ &&
         notifyOnFailure_ == other.notifyOnFailure_;
}

// Far weaker than isEqualToScheduleItem: jobs of different accounts, types and times match as long
// as their status is the same.
bool VudizuvScheduleItem::compareScheduleItems(const VudizuvScheduleItem& other) const {
  return status_ == other.status_;
}

QVariantMap VudizuvScheduleItem::encodeWithCoder() const {
  // FieldReader::days accepts only a QVariantList, so the numbers are wrapped one by one instead
  // of storing the QList<int> itself.
  QVariantList days;
  days.reserve(selectedDaysArray_.size());
  for (int day : selectedDaysArray_) days.append(qint64(day));
  QVariantMap fields{
      {kScheduleType, qint64(scheduleType_)},
      {kFrequency, qint64(frequency_)},
      {kStatus, qint64(status_)},
      {kDestination, destination_},
      {kUsername, username_},
      {kVudizuvUserName, vudizuvUserName_},
      {kUserAtServer, userAtServer_},
      {kServerName, serverName_},
      {kPassword, password_},
      {kProcessReferenceFile, processReferenceFile_},
      {kEmailids, emailids_},
      {kQuotaServerName, quotaServerName_},
      {kDisplayDesktopNotification, displayDesktopNotification_},
      {kShouldStartMissedScheduleBackup, shouldStartMissedScheduleBackup_},
      {kSendEmailNotification, sendEmailNotification_},
      {kIsUseSSL, isUseSSL_},
      {kScheduleTimeSettings, qint64(scheduleTimeSettings_)},
      {kSelectedDays, days},
      {kSendLogExtract, sendLogExtract_},
      {kNotifyOnFailure, notifyOnFailure_},
      {kIsAutoSyncEnabled, isAutoSyncEnabled_},
  };
  // A property list has no "no date": an item without a time is archived without the key.
  if (scheduleTime_.isValid()) fields.insert(kScheduleTime, scheduleTime_);
  // The class name stored here is the one initWithCoder asks decode for; the two must stay the
  // same or archived items are refused.
  return platform::archive::encode(kClassName, std::move(fields));
}

// All or nothing: the caller gets a complete item or nullopt, never a partly filled one. `error`
// may be null and is written only on failure.
std::optional<VudizuvScheduleItem> VudizuvScheduleItem::initWithCoder(const QVariant& archived, QString* error) {
  QVariantMap fields;
  if (!platform::archive::decode(archived, kClassName, &fields)) {
    if (error) *error = QStringLiteral("not an archived %1").arg(kClassName);
    return std::nullopt;
  }
  // `in` refers to `fields`, which is declared first and therefore outlives it.
  FieldReader in(fields);
  VudizuvScheduleItem item;
  item.setScheduleType(in.integer(kScheduleType));
  item.setScheduleTime(in.date(kScheduleTime));
  item.setFrequency(in.integer(kFrequency));
  item.setStatus(in.integer(kStatus));
  item.setDestination(in.text(kDestination));
  item.setUsername(in.text(kUsername));
  item.setVudizuvUserName(in.text(kVudizuvUserName));
  item.setUserAtServer(in.text(kUserAtServer));
  item.setServerName(in.text(kServerName));
  item.setPassword(in.text(kPassword));
  item.setProcessReferenceFile(in.text(kProcessReferenceFile));
  item.setEmailids(in.text(kEmailids));
  item.setQuotaServerName(in.text(kQuotaServerName));
  item.setDisplayDesktopNotification(in.flag(kDisplayDesktopNotification));
  item.setShouldStartMissedScheduleBackup(in.flag(kShouldStartMissedScheduleBackup));
  item.setSendEmailNotification(in.flag(kSendEmailNotification));
  // setSSL takes a text while the archive holds a flag, so the flag is turned into the exact word
  // it compares with.
  item.setSSL(in.flag(kIsUseSSL) ? QStringLiteral("YES") : QStringLiteral("NO"));
  item.setScheduleTimeSettings(in.integer(kScheduleTimeSettings));
  item.setSelectedDaysForSchedule(in.days(kSelectedDays));
  item.setSendLogExtract(in.flag(kSendLogExtract));
  item.setNotifyOnFailure(in.flag(kNotifyOnFailure));
  item.setIsAutoSyncEnabled(in.flag(kIsAutoSyncEnabled));
  // One check after all the reads is enough, because the reader keeps its first error. A frequency
  // stored as the text "2" refuses the item even when every other field is good.
  if (!in.ok()) {
    if (error) *error = in.error();
    return std::nullopt;
  }
  return item;
}

// scheduledDays reads this same file, and ScheduleJobList uses it as its default archive, so
// changing the key moves both.
QString VudizuvScheduleItem::pathForApplicationFile() { return localizedPath(QStringLiteral("SchedulerSettingsFile")); }

// The leading `::` picks the free function. Without it the name would mean this member, which
// would call itself without end; the same holds for isVudizuvApplication below.
QString VudizuvScheduleItem::applicationName() { return ::applicationName(); }

bool VudizuvScheduleItem::isVudizuvApplication() { return ::isVudizuvApplication(); }
