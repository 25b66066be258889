#pragma once
// The daemon's end, as its parts ask for it: a part's work that throws ends the daemon, which is
// started again from outside. The daemon's owner gives it; tests give one that records the end.
#include <QString>

#include <functional>

class DaemonLife {
 public:
  virtual ~DaemonLife() = default;
  // Runs `work`; an exception ends the daemon with status 0, after the pending records of a
  // running transfer are written and `lmodeLine` (when given) is traced.
  virtual void guarded(const QString& lmodeLine, const std::function<void()>& work) = 0;
  // Ends the daemon with `status`: its timers stop and its event loop returns.
  virtual void endProcess(int status) = 0;
};
