#pragma once
// Sleep and wake: while it runs the daemon holds a "delay" sleep inhibitor of logind, so that
// before the machine sleeps it can ask for a wake-up for the running or the next scheduled job;
// it then lets the sleep go on. After the wake it takes a new inhibitor.
//
// The wake-up asked for and whether it was granted go into the run book, where the job's report
// reads them.
#include "daemon/job/RunBook.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {
class PowerManagement;
}

namespace launch {

class SleepWake {
 public:
  // What sleep and wake ask of the daemon.
  class Host {
   public:
    virtual ~Host() = default;
    // Application file `id` (daemon/system/DaemonFileTable.h) for the daemon's console user.
    virtual QString pathForApplicationFile(int id) = 0;
    // Runs `work`, the handling of a sleep or wake signal; an exception in it ends the daemon
    // (`lmodeLine` traced).
    virtual void guarded(const QString& lmodeLine, const std::function<void()>& work) = 0;
  };

  SleepWake(Host& host, RunBook& run);
  ~SleepWake();
  SleepWake(const SleepWake&) = delete;
  SleepWake& operator=(const SleepWake&) = delete;

  // Takes the sleep inhibitor of `power` and follows its sleep and wake signals; a null `power`
  // leaves sleep and wake alone.
  void start(std::unique_ptr<platform::PowerManagement> power);
  // Before a sleep: a wake-up for the job in progress (40 s on) or else the earliest one ahead,
  // unless the user turned wake-ups off.
  void sleepEventHandler();
  // After a wake before the requested time: the request is forgotten.
  void wakeEventHandler();
  platform::PowerManagement* powerManagement() const { return power_.get(); }

 private:
  Host& host_;
  RunBook& run_;
  std::unique_ptr<platform::PowerManagement> power_;
};

}  // namespace launch
