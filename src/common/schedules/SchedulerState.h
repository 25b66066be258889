#pragma once
// The scheduler-state file (string-table key "SchedulerState"): one UTF-8 value, no line end,
// through which the programs ask the daemon to run a job now ("2") or to stop the running job
// ("3"), and through which the daemon marks a running job ("1") and idleness ("0").
//
// Every change is one read-modify-write under the lock file "<file>.lock" (platform/FileLock.h)
// that the daemon takes as well, so a request never overwrites a value another program wrote
// between the read and the write. Writes are atomic and owner-only.
#include <QString>

#include <functional>
#include <optional>

class SchedulerState {
 public:
  static inline const QString kIdle = QStringLiteral("0");
  static inline const QString kRunning = QStringLiteral("1");
  static inline const QString kRunNow = QStringLiteral("2");
  static inline const QString kStop = QStringLiteral("3");

  // The path of the string table's "SchedulerState".
  static QString path();
  static QString lockPath(const QString& path);  // "<path>.lock"

  // The value, without the lock; nullopt when the file is missing. A file that cannot be read,
  // or whose bytes are no UTF-8 text, reads as an empty value (it holds none of the values).
  static std::optional<QString> read(const QString& path = SchedulerState::path());

  // Under the lock: reads the value (nullopt when missing) and writes what `change` answers;
  // nullopt leaves the file as it is. True when the lock was held and the file is as wanted.
  static bool update(const std::function<std::optional<QString>(const std::optional<QString>&)>& change,
                     const QString& path = SchedulerState::path());

  // "2" over "0"; a missing file is created with "2" when `createWhenMissing`. A running job's
  // "1" or a pending stop's "3" is left alone. True when "2" was written.
  static bool requestRunNow(bool createWhenMissing, const QString& path = SchedulerState::path());
  // "3": the daemon stops the running scheduled job.
  static bool requestStop(const QString& path = SchedulerState::path());
  // After jobs were deleted: a pending "2" becomes "0" and a missing file is created with "0".
  // "1" and "3" are kept, so neither a running job nor a pending stop is forgotten. True when
  // "0" was written.
  static bool clearRunRequest(const QString& path = SchedulerState::path());
};
