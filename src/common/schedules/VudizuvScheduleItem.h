#pragma once
// One scheduled job: a backup or restore that runs at a set time, once or repeatedly. Every
// program keeps the jobs of every account in the one schedules archive (common/schedules/ScheduleArchive.h),
// each item a keyed-archive dictionary of its fields under the class name below.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class VudizuvScheduleItem {
 public:
  // The class name the archive stores every item under; shared by all four programs.
  static inline const QString kClassName = QStringLiteral("VudizuvScheduleItem");

  enum ScheduleType { Backup = 0, Restore = 1 };
  enum Frequency { Once = 0, Hourly = 1, Daily = 2, Weekdays = 3, Monthly = 4, ChosenDays = 5 };
  enum Status { Scheduled = 0, InProgress = 1, Canceled = 2, Completed = 3 };

  // A new daily backup job at the current time, into "My Vudizuv", for no account ("None").
  VudizuvScheduleItem();

  int scheduleType() const { return scheduleType_; }
  void setScheduleType(int type) { scheduleType_ = type; }
  QDateTime scheduleTime() const { return scheduleTime_; }
  void setScheduleTime(const QDateTime& time) { scheduleTime_ = time; }
  int frequency() const { return frequency_; }
  void setFrequency(int frequency) { frequency_ = frequency; }
  int status() const { return status_; }
  void setStatus(int status) { status_ = status; }
  QString destination() const { return destination_; }
  void setDestination(const QString& destination) { destination_ = destination; }
  // The account name the transfer tool uses for the job.
  QString username() const { return username_; }
  void setUsername(const QString& name) { username_ = name; }
  // The name the user signs in with.
  QString vudizuvUserName() const { return vudizuvUserName_; }
  void setVudizuvUserName(const QString& name) { vudizuvUserName_ = name; }
  QString userAtServer() const { return userAtServer_; }
  void setUserAtServer(const QString& text) { userAtServer_ = text; }
  QString serverName() const { return serverName_; }
  void setServerName(const QString& name) { serverName_ = name; }
  // The account password in scrambled form (encryptedString); the item keeps what it is given.
  QString password() const { return password_; }
  void setPassword(const QString& scrambled) { password_ = scrambled; }
  QString processReferenceFile() const { return processReferenceFile_; }
  void setProcessReferenceFile(const QString& path) { processReferenceFile_ = path; }
  QString emailids() const { return emailids_; }
  void setEmailids(const QString& addresses) { emailids_ = addresses; }
  QString quotaServername() const { return quotaServerName_; }
  void setQuotaServerName(const QString& name) { quotaServerName_ = name; }

  bool displayDesktopNotification() const { return displayDesktopNotification_; }
  void setDisplayDesktopNotification(bool on) { displayDesktopNotification_ = on; }
  bool shouldStartMissedScheduleBackup() const { return shouldStartMissedScheduleBackup_; }
  void setShouldStartMissedScheduleBackup(bool on) { shouldStartMissedScheduleBackup_ = on; }
  bool sendEmailNotification() const { return sendEmailNotification_; }
  void setSendEmailNotification(bool on) { sendEmailNotification_ = on; }
  bool sendLogExtract() const { return sendLogExtract_; }
  void setSendLogExtract(bool on) { sendLogExtract_ = on; }
  bool notifyOnFailure() const { return notifyOnFailure_; }
  void setNotifyOnFailure(bool on) { notifyOnFailure_ = on; }
  bool isAutoSyncEnabled() const { return isAutoSyncEnabled_; }
  void setIsAutoSyncEnabled(bool on) { isAutoSyncEnabled_ = on; }
  // Queued for an immediate run; never archived.
  bool isBackupNow() const { return isBackupNow_; }
  void setBackupNow(bool on) { isBackupNow_ = on; }
  int scheduleTimeSettings() const { return scheduleTimeSettings_; }
  void setScheduleTimeSettings(int choice) { scheduleTimeSettings_ = choice; }

  bool isUseSSL() const { return isUseSSL_; }
  // The flag is set exactly when `text` is "YES"; any other text, "yes" included, clears it.
  void setSSL(const QString& text);

  // The chosen week days, 0 Sunday to 6 Saturday, for frequency ChosenDays.
  QList<int> selectedDaysForSchedule() const { return selectedDaysArray_; }
  void setSelectedDaysForSchedule(const QList<int>& days) { selectedDaysArray_ = days; }

  // The run time as "Thu Mar 05 2026 02:07:09 PM".
  QString scheduleTimeString() const;
  // "Once", "Hourly " (trailing blank), "Daily", "Weekdays", "Monthly", scheduledDays() for
  // frequency 5, "None" for any other code.
  QString frequencyString() const;
  // "", "In progress", "Canceled", "Completed"; "InvalidStatus" for any other code.
  QString statusString() const;
  // "Backup", "Restore"; null for any other code.
  QString scheduleTypeString() const;
  // For frequency 5: the names of the chosen days ("Monday,Wednesday,Friday"), skipping numbers
  // outside 0 to 6. With no days chosen, the days of this account's stored job in the schedules
  // archive (a stored job without days counts as Monday to Friday), or "None" when the archive
  // holds no job of this account. For other frequencies: frequencyString().
  QString scheduledDays() const;

  // True when both describe the same job: same type, status, destination, account name and
  // e-mail addresses, the same five notification choices, and this item's time at most 60 s
  // after `other`'s (never before). Frequency, days, servers, password, SSL and automatic sync
  // are not compared.
  bool isEqualToScheduleItem(const VudizuvScheduleItem& other) const;
  // True when both have the same status.
  bool compareScheduleItems(const VudizuvScheduleItem& other) const;

  // Every field equal, the time to the millisecond.
  bool operator==(const VudizuvScheduleItem& other) const = default;

  // The keyed-archive dictionary of the item: every field but isBackupNow under its key.
  QVariantMap encodeWithCoder() const;
  // The item archived in `archived`; nullopt with `error` set when it is not an archived item or
  // a value has the wrong type. Missing keys read as zero, false or empty. The time is kept to
  // the second, in the local time zone.
  static std::optional<VudizuvScheduleItem> initWithCoder(const QVariant& archived, QString* error = nullptr);

  // The path of the schedules archive (the string table's "SchedulerSettingsFile").
  static QString pathForApplicationFile();
  static QString applicationName();
  static bool isVudizuvApplication();

 private:
  int scheduleType_ = Backup;
  QDateTime scheduleTime_;
  int frequency_ = Daily;
  int status_ = Scheduled;
  QString destination_;
  QString username_;
  QString vudizuvUserName_;
  QString userAtServer_;
  QString serverName_;
  QString password_;
  QString processReferenceFile_;
  QString emailids_;
  QString quotaServerName_;
  bool displayDesktopNotification_ = false;
  bool shouldStartMissedScheduleBackup_ = false;
  bool sendEmailNotification_ = false;
  bool isUseSSL_ = false;
  bool isBackupNow_ = false;
  int scheduleTimeSettings_ = 0;
  QList<int> selectedDaysArray_;
  bool sendLogExtract_ = false;
  bool notifyOnFailure_ = false;
  bool isAutoSyncEnabled_ = false;
};
