#pragma once
// The monitor's Backup Now job: a once job of the account that last signed in to the main
// application, due 45 seconds from now, built from the last-login details and the account's
// first scheduled job, and added to the schedules archive under its lock. The daemon runs it on
// its due check once the scheduler-state file says "2".
#include "common/schedules/VudizuvScheduleItem.h"

#include <QList>

#include <optional>

class ImmediateBackupItem {
 public:
  static constexpr int kDelaySeconds = 45;

  // Builds the job and adds it to the archive. nullopt, with the archive unchanged, when the
  // last-login details cannot be read or the account's backup set is missing or empty (or the
  // archive could not be written).
  static std::optional<VudizuvScheduleItem> backupNow();

  // The job as it would be added, without touching the archive; `schedules` are the archive's
  // jobs (the first of the account gives the notification settings).
  static std::optional<VudizuvScheduleItem> build(const QList<VudizuvScheduleItem>& schedules);
};
