#pragma once
// The status files: the application-status file (string-table key "ApplicationStatusPath")
// names under "Interactive" the account of the main application's running job and under
// "Schedule" that of the daemon's; its sibling "CDPbkpstat.plist" holds under "CDP" the account
// of a running continuous backup.
#include "common/settings/SharedPropertyList.h"

#include <QString>
#include <QVariantMap>

namespace settings {

// The cancel files' path from their string-table key, and their reads and writes (below).
QString cancelFilePath(QLatin1String key);
bool writeCancelFile(const QString& path, const char* value);
QString readCancelFile(const QString& path);

class ApplicationStatus {
 public:
  static inline const QString kInteractiveKey = QStringLiteral("Interactive");
  static QString path();
  static QString continuousBackupStatusPath();
  // Also records under "InteractiveOwner" which process set it (its id and start time), so a
  // status left by a process that ended without clearing it (killed) can be told from a live one.
  static bool setInteractiveBackupStatus(const QString& user, const Trace& trace = {});
  // Removes "Interactive" when the file holds it; writes nothing otherwise.
  static bool clearInteractiveBackupStatus(const Trace& trace = {});
  // Removes an "Interactive" status whose owner is no longer running (an entry without an owner
  // counts as alive while a main application of the user runs), and then the main application's
  // cancel file that run left. Every program calls it when it
  // starts, and the monitor before its Backup Now. True when a stale status was removed.
  static bool clearStaleInteractiveStatus(const Trace& trace = {});
  static bool isCDPRunning(const QString& user);
  // A job of the daemon's (scheduled or continuous) runs for `user`: its tools read the account's
  // pause and throttle files, so a pause made on it holds while it runs.
  static bool isDaemonJobFor(const QString& user);
  // This process as the owner of something it keeps only while it runs: its id and start time.
  static QVariantMap currentOwner();
  // The process `owner` names still runs (the same id with the same start time, so an id the
  // system gave again to another program is not taken for it).
  static bool isOwnerAlive(const QVariantMap& owner);

  // The account of the main application's running backup, once a status left by a program that
  // has ended is cleared; empty when none runs.
  static QString interactiveAccount(const Trace& trace = {});
  // A cancel of the main application's running backup asked by another program (the status
  // menu's Cancel Backup): a distributed notification naming the account and the state folder's
  // cancel file, so only the main application of the same state and account acts on it.
  static inline const QString kCancelRequestName = QStringLiteral("CancelInteractiveBackup");
  static QVariantMap cancelRequest(const QString& user);
  static bool isCancelRequestFor(const QVariantMap& request, const QString& user);
};

// A cancel file the transfer tools of one program's runs check ("--chk-cancel="): "1" lets a
// run go on, "3" stops it. Each program's runs read one of their own, so nothing one program
// writes to start or stop its runs touches the other's tools; a program stops the other's run
// only through that program (the scheduler-state file, a D-Bus request).
template <const char* Key>
class CancelFileAt {
 public:
  static QString path() { return cancelFilePath(QLatin1String(Key)); }
  static bool startRSyncOperation() { return writeCancelFile(path(), kRunning); }
  static bool stopRSyncOperation() { return writeCancelFile(path(), kStop); }
  static QString contents() { return readCancelFile(path()); }

 private:
  static constexpr const char* kRunning = "1";
  static constexpr const char* kStop = "3";
};

inline constexpr char kInteractiveCancelKey[] = "RSyncCancelFilePath";
inline constexpr char kScheduledCancelKey[] = "SchedulerRSyncCancelFilePath";
// The main application's runs (string-table key "RSyncCancelFilePath"); also the file the
// stand-in tool reads for transfer lines that name none.
using CancelFile = CancelFileAt<kInteractiveCancelKey>;
// The daemon's scheduled and continuous runs ("SchedulerRSyncCancelFilePath").
using ScheduledCancelFile = CancelFileAt<kScheduledCancelKey>;

}  // namespace settings
