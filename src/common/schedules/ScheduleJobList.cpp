/*
 * Keeps the job list on top of the archive functions: sorting, filtering and matching work on
 * lists in memory, while every change goes through update(), which edits the items as they are on
 * disk at that moment. No list is cached between calls, so jobs shown earlier may be out of date
 * and are found again with sameJob. A callback that finds nothing to do still counts as a
 * successful update, hence the separate flags beside its result.
 */
#include "common/schedules/ScheduleJobList.h"

#include "common/settings/MultipleMacState.h"
#include "common/text/KVLocalizedString.h"

#include <QFileInfo>

#include <algorithm>

QString ScheduleJobList::defaultDestination() {
  return isVudizuvApplication() ? QStringLiteral("MyVudizuv") : QStringLiteral("MyDerivud");
}

QString ScheduleJobList::destinationForAccount(const QString& vudizuvUserName) {
  const std::optional<QString> folder = settings::MultipleMacState::multipleMacFolderNameFromFile(vudizuvUserName);
  if (folder && !folder->isEmpty()) return *folder;
  return defaultDestination();
}

// The sort is stable, so jobs with the same run time keep their archive order.
QList<VudizuvScheduleItem> ScheduleJobList::sortedByRunTime(QList<VudizuvScheduleItem> jobs) {
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const auto& a, const auto& b) { return a.scheduleTime() < b.scheduleTime(); });
  return jobs;
}

QList<VudizuvScheduleItem> ScheduleJobList::jobsForUser(const QList<VudizuvScheduleItem>& all, const QString& user) {
  QList<VudizuvScheduleItem> jobs;
  for (const VudizuvScheduleItem& job : all)
    if (job.username() == user) jobs.append(job);
  return sortedByRunTime(std::move(jobs));
}

// Equality is asked in both directions, so one side's agreement is enough. User name and frequency
// must match regardless, so a job whose frequency was changed elsewhere no longer counts as the
// same.
bool ScheduleJobList::sameJob(const VudizuvScheduleItem& candidate, const VudizuvScheduleItem& shown) {
  return candidate.username() == shown.username() && candidate.frequency() == shown.frequency() &&
         (candidate.isEqualToScheduleItem(shown) || shown.isEqualToScheduleItem(candidate));
}

VudizuvScheduleItem ScheduleJobList::runNowCopy(const VudizuvScheduleItem& selected, const QDateTime& now,
                                                const QString& destination) {
  VudizuvScheduleItem copy = selected;
  copy.setFrequency(VudizuvScheduleItem::Once);
  copy.setScheduleTime(now.addSecs(45));
  copy.setStatus(VudizuvScheduleItem::Scheduled);
  copy.setDestination(destination);
  // The day comes from the new run time, not from now. Qt numbers Monday 1 to Sunday 7, and the
  // remainder turns Sunday into 0: a copy made on Saturday at 23:59:30 runs on Sunday at 00:00:15
  // and gets 7 % 7 = 0.
  copy.setSelectedDaysForSchedule({copy.scheduleTime().date().dayOfWeek() % 7});
  return copy;
}

ScheduleJobList::ScheduleJobList(QString archivePath, ArchiveTrace trace)
    : path_(std::move(archivePath)), trace_(std::move(trace)) {}

bool ScheduleJobList::archiveExists() const { return QFileInfo::exists(path_); }

// A missing archive and an unreadable one both give an empty list; archiveExists() tells whether a
// file is there.
QList<VudizuvScheduleItem> ScheduleJobList::readAll() const {
  return initWithContentsOfArchivedFile(path_, kSchedulesKey, trace_).value_or(QList<VudizuvScheduleItem>{});
}

bool ScheduleJobList::update(const std::function<void(QList<VudizuvScheduleItem>&)>& change) {
  return updateArchivedFile(path_, kSchedulesKey, change, trace_);
}

bool ScheduleJobList::add(const VudizuvScheduleItem& job) {
  return update([&](QList<VudizuvScheduleItem>& jobs) { jobs.append(job); });
}

// The check and the append share one locked update, so two programs cannot both find the account
// empty and both add. False means either that the account had jobs or that the archive could not
// be changed.
bool ScheduleJobList::addUnlessAccountHasJobs(const VudizuvScheduleItem& job) {
  bool added = false;
  const bool ok = update([&](QList<VudizuvScheduleItem>& jobs) {
    const bool hasJobs = std::any_of(jobs.cbegin(), jobs.cend(),
                                     [&](const auto& stored) { return stored.username() == job.username(); });
    if (hasJobs) return;
    jobs.append(job);
    added = true;
  });
  return ok && added;
}

bool ScheduleJobList::remove(const QList<VudizuvScheduleItem>& doomed) {
  return update([&](QList<VudizuvScheduleItem>& jobs) {
    for (const VudizuvScheduleItem& shown : doomed) {
      // Each entry removes at most one stored job, and one that is no longer stored is passed over
      // without making the result false.
      const auto it =
          std::find_if(jobs.begin(), jobs.end(), [&](const auto& stored) { return sameJob(stored, shown); });
      if (it != jobs.end()) jobs.erase(it);
    }
  });
}

bool ScheduleJobList::replace(const VudizuvScheduleItem& edited, const VudizuvScheduleItem& original) {
  bool replaced = false;
  const bool ok = update([&](QList<VudizuvScheduleItem>& jobs) {
    const auto it = std::find_if(jobs.begin(), jobs.end(),
                                 [&](const VudizuvScheduleItem& stored) { return sameJob(stored, original); });
    if (it == jobs.end()) return;
    *it = edited;
    replaced = true;
  });
  return ok && replaced;
}

bool ScheduleJobList::refreshDestinations(const std::function<QString(const VudizuvScheduleItem&)>& destinationFor,
                                          QList<VudizuvScheduleItem>* jobs) {
  const auto destination = [&](const VudizuvScheduleItem& job) {
    return destinationFor ? destinationFor(job) : destinationForAccount(job.vudizuvUserName());
  };
  // A running job keeps its destination, even when the account's folder has changed.
  const auto needsChange = [&](const VudizuvScheduleItem& job) {
    return job.status() != VudizuvScheduleItem::InProgress && job.destination() != destination(job);
  };
  // Decide on the file as read, and rewrite it only when a destination differs, so a reload
  // never rewrites the archive the other programs read.
  QList<VudizuvScheduleItem> current = readAll();
  bool ok = true;
  if (std::any_of(current.cbegin(), current.cend(), needsChange)) {
    // The test is repeated on the items read under the lock, because another program may have
    // changed the archive since readAll().
    ok = update([&](QList<VudizuvScheduleItem>& stored) {
      for (VudizuvScheduleItem& job : stored)
        if (needsChange(job)) job.setDestination(destination(job));
      // Hands the caller the edited list rather than the earlier read. If the write then fails,
      // `jobs` holds the new destinations while false is returned; if the lock is not got, it
      // holds the first read.
      current = stored;
    });
  }
  if (jobs) *jobs = std::move(current);
  return ok;
}

ScheduleJobList::RunNow ScheduleJobList::addRunNowCopy(const VudizuvScheduleItem& copy) {
  bool refused = false;
  const bool ok = update([&](QList<VudizuvScheduleItem>& jobs) {
    refused = std::any_of(jobs.cbegin(), jobs.cend(), [&](const auto& stored) {
      return stored.username() == copy.username() && stored.frequency() == VudizuvScheduleItem::Once &&
             copy.isEqualToScheduleItem(stored);
    });
    if (!refused) jobs.append(copy);
  });
  // Tested before `ok`, so a duplicate is reported as refused whether or not the unchanged list
  // could be written back. When the lock is not got the callback never runs, `refused` stays false
  // and the result is Failed.
  if (refused) return RunNow::Refused;
  return ok ? RunNow::Added : RunNow::Failed;
}
