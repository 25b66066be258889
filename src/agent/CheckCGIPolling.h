#pragma once
// Check polling: every 30 seconds (on platform::ClockTimer) one check cycle asks the service's
// check script whether a command waits for this machine. "Yes" (with the session cookie) makes the
// poller active and tells its delegate, which runs the command loop; "No" keeps it idle; an error
// reply is looked up in the error table, retried up to 5 tries 5 seconds apart when the table
// asks for it, and may leave an entry in the temporary state file, which stops further checks
// until it is removed.
//
// Threads: lives on the agent's worker thread; Stop may also be called from the main thread
// through requestStop, which only raises flags.
#include "agent/ScriptRequest.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace platform {
class ClockTimer;
}
class QThread;
class WMUser;

class CheckCGIPollingDelegate {
 public:
  virtual ~CheckCGIPollingDelegate() = default;
  virtual void changeInState(int state, const QString& cookie) = 0;
};

class CheckCGIPolling : public QObject {
  Q_OBJECT
 public:
  enum PollingStateValue { Idle = 1, Active = 2 };
  static constexpr int kCheckIntervalSeconds = 30;
  static constexpr int kMaxTries = 5;
  static constexpr int kRetryWaitSeconds = 5;

  explicit CheckCGIPolling(QObject* parent = nullptr);
  ~CheckCGIPolling() override;

  void setUser(std::shared_ptr<const WMUser> user) { user_ = std::move(user); }
  void setDelegate(CheckCGIPollingDelegate* delegate) { delegate_ = delegate; }
  int pollingState() const { return webManagementState_; }
  void setPollingState(int state) { webManagementState_ = state; }
  int errorNumber() const { return errorNumber_; }

  // Idle, the 30-second timer running, and one cycle at once.
  void start();
  // The timer stopped; a cycle waiting to retry ends.
  void stop();
  // From any thread: ends a waiting cycle and keeps further waits short.
  void requestStop();
  // On the poller's own thread as that thread ends: the polling timer goes there (a timer can
  // only be stopped on its thread) and the poller moves to `next`, which deletes it later.
  void endOnItsThread(QThread* next);
  const std::atomic<bool>* stopFlag() const { return &stopping_; }

  // One check cycle.
  void checkWebManagementState();
  // Judges a reply: 1 for "No" and "Yes", -1 for an error reply, 0 without a reply.
  int parseCheckResult(const ScriptAnswer& answer, bool* retry);
  void changePollingState(int state, const QString& cookie);

  // The temporary-state entry of an error number: {"2", "Invalid Password"} for 9 and 12,
  // {"3", "Canceled account"} for 14, {"4", "Disable the web management"} for the other numbers
  // 1-17; none for 0 and above 17.
  static std::pair<QString, QString> entryForError(int number);

 private:
  int webManagementState_ = Idle;
  platform::ClockTimer* pollingTimer_ = nullptr;
  CheckCGIPollingDelegate* delegate_ = nullptr;
  std::shared_ptr<const WMUser> user_;
  std::atomic<int> stopRunState_{0};
  std::atomic<bool> stopping_{false};
  int errorNumber_ = 0;
  bool inCycle_ = false;
};
