#pragma once
// The rules of the schedules window over the schedules archive (common/schedules/ScheduleArchive.h),
// shared by the main application's window and the monitor's copy: which jobs a list shows and in
// which order, and every change the window makes. Each change is one read-modify-write under the
// archive's lock, applied to the archive as it is on disk, so a status the daemon wrote since the
// window's last reload, or another account's jobs, are never lost. Jobs are found again by their
// equality rules (sameJob), never by their position.
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class ScheduleJobList {
 public:
  // "MyVudizuv" under the first brand, "MyDerivud" under the second.
  static QString defaultDestination();
  // The destination of a job of the account signed in as `vudizuvUserName`: its multiple-Mac
  // folder while multiple-Mac backup is on and the folder name is not empty, else
  // defaultDestination().
  static QString destinationForAccount(const QString& vudizuvUserName);

  // The jobs, earliest run time first (equal times in archive order).
  static QList<VudizuvScheduleItem> sortedByRunTime(QList<VudizuvScheduleItem> jobs);
  // The jobs whose `username` is `user`, earliest run time first (equal times in archive order).
  static QList<VudizuvScheduleItem> jobsForUser(const QList<VudizuvScheduleItem>& all, const QString& user);
  // True when `candidate` is the job `shown` stands for: same account, frequency, type, status,
  // destination, addresses and notification choices, run times at most 60 s apart.
  static bool sameJob(const VudizuvScheduleItem& candidate, const VudizuvScheduleItem& shown);

  // The run-now copy of `selected`: once, at `now` + 45 s, status 0, into `destination`, on the
  // run time's week day; every other field (quota server included) as `selected` has it.
  static VudizuvScheduleItem runNowCopy(const VudizuvScheduleItem& selected, const QDateTime& now,
                                        const QString& destination);

  explicit ScheduleJobList(QString archivePath = VudizuvScheduleItem::pathForApplicationFile(),
                           ArchiveTrace trace = {});

  const QString& archivePath() const { return path_; }
  bool archiveExists() const;

  // The archive's jobs (empty when it is missing or unreadable).
  QList<VudizuvScheduleItem> readAll() const;

  // Appends `job`.
  bool add(const VudizuvScheduleItem& job);
  // Appends `job` unless the archive already holds a job of its account. False when it did not.
  bool addUnlessAccountHasJobs(const VudizuvScheduleItem& job);
  // Removes, for each of `jobs`, the first job of the archive that is sameJob as it.
  bool remove(const QList<VudizuvScheduleItem>& jobs);
  // Replaces an edited job: the stored job `original` stands for (sameJob: the job as editing
  // began, wherever another program moved it since) becomes `edited`. Another job of the account
  // with the same status is never taken for it. False when none matched (deleted, or started by
  // the daemon meanwhile).
  bool replace(const VudizuvScheduleItem& edited, const VudizuvScheduleItem& original);
  // Sets every job's destination (destinationForAccount of its `vudizuvUserName`) except a running
  // job's; writes only when one changed. `destinationFor` may be given in place of the rule.
  // `jobs`, when given, receives the archive's jobs as they are afterwards (one read when
  // nothing changed).
  bool refreshDestinations(const std::function<QString(const VudizuvScheduleItem&)>& destinationFor = {},
                           QList<VudizuvScheduleItem>* jobs = nullptr);

  enum class RunNow { Added, Refused, Failed };
  // Appends the run-now copy unless one of its account's once jobs is equal to it (the copy
  // isEqualToScheduleItem the stored job: same job marked within the last minute).
  RunNow addRunNowCopy(const VudizuvScheduleItem& copy);

 private:
  bool update(const std::function<void(QList<VudizuvScheduleItem>&)>& change);

  QString path_;
  ArchiveTrace trace_;
};
