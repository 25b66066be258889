#pragma once
// The built VudizuvDaemon as the user's session runs it, in the test's ProgramWorld: offscreen,
// with the world's state root, resource folder and buses, and the programs' clock started at a
// given time where a due check needs one. It can be ended with a quit request or killed as a
// crash would end it, and started again; the test reads its trace, its state files and the
// schedules archive as the other programs would.
#include "ProgramProcess.h"
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <optional>

namespace vztest {

class DaemonInstance {
 public:
  // The start-up of the daemon, from its first to its last ticks being armed, is slow on a busy
  // machine: more than a minute was seen with sixteen tests starting programs on two cores.
  static constexpr std::chrono::seconds kStartUpBound{300};
  // Two ticks of the due check (5 s each) and the calls to the service that come before a job
  // starts: minutes on a busy machine.
  static constexpr std::chrono::seconds kTickBound{300};

  DaemonInstance();

  // Starts the daemon (its clock from `clockStart` when valid) and waits until it has started
  // up. False when it did not start or did not finish its start-up in time. `environment` is
  // added last (an empty value stands for a variable not set).
  bool start(const QDateTime& clockStart = QDateTime(), const QMap<QString, QString>& environment = {});
  // A quit request; true when it ended with status 0.
  bool terminate() { return process_.terminate(); }
  // SIGKILL, as a crash.
  void kill() { process_.kill(); }
  bool isRunning() const { return process_.isRunning(); }
  qint64 pid() const { return process_.pid(); }

  // The daemon's trace file, and a bounded wait for `text` to appear in it `times` times.
  QString trace() const;
  bool waitForTrace(const QString& text, int times = 1, std::chrono::milliseconds bound = kTickBound) const;
  // "SchedulerState", or "" when missing.
  QString schedulerState() const;
  bool waitForSchedulerState(const QString& value, std::chrono::milliseconds bound = kTickBound) const;

  // The schedules archive, as the programs read it; written with the programs' archive writer.
  static QString schedulesArchivePath();
  static QList<VudizuvScheduleItem> schedules();
  static bool writeSchedules(const QList<VudizuvScheduleItem>& items);
  // The wake-up requests the daemon recorded before sleeps (oldest first).
  static QVariantList wakeRequests();
  static QString wakeRequestsPath();

 private:
  ProgramProcess process_;
  int startUps_ = 0;
};

}  // namespace vztest
