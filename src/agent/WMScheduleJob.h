#pragma once
// "GET_SCHEDULEJOB" and "SET_SCHEDULEJOB": the account's scheduled backup (its first job in the
// schedules archive, by account or transfer user name) and the two settings of the main
// application's preferences the web site shows with it: the cut-off time and whether missed jobs
// start. The archive is changed by one locked update (common/schedules/ScheduleArchive.h), the
// preferences file by the locked update of the shared property lists.
#include "agent/WMCommand.h"
#include "common/schedules/VudizuvScheduleItem.h"

#include <QTime>

#include <optional>

class WMScheduleJob : public WMCommand {
 public:
  static inline const QString kInProgressText =
      QStringLiteral("Scheduled job could not be updated from the web as a job is already in progress");

  using WMCommand::WMCommand;
  QString postXmlData() override;

  // The frequency as the web site writes it: "Immediate", "Hourly", "1234567", "Monthly", or the
  // chosen days' digits ("1" Sunday .. "7" Saturday; weekdays are "23456").
  static QString scheduleName(const VudizuvScheduleItem& job);
  // The frequency code of a SCHSELDAY text; the chosen days' digits go to `days` (digits outside
  // 1-7 are dropped).
  static int scheduleType(const QString& text, QList<int>* days);
  // "hh:mm:ss AM|PM" as a time of day: PM adds 12 to hours other than 12, AM makes 12 o'clock 0;
  // a missing part counts 0.
  static QTime cutOffTime(const QString& text);

 private:
  QString scheduleJobList();
  // The reply text: "SUCCESS" or why it failed.
  QString updateScheduleJobSet();
  std::optional<VudizuvScheduleItem> scheduleItemToConsider() const;
  bool isAccountJob(const VudizuvScheduleItem& job) const;
  QString archivePath() const;
  // Fills `job` from the request; false when the request's values cannot make a job.
  bool updateScheduleData(VudizuvScheduleItem& job, bool isNew);
  bool applicationPrefUpdate();
};
