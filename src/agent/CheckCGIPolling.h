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
  virtual void ChangeInState(int state, const QString& cookie) = 0;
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

  void SetUser(std::shared_ptr<const WMUser> user) { mUser = std::move(user); }
  void SetDelegate(CheckCGIPollingDelegate* delegate) { mDelegate = delegate; }
  int PollingState() const { return mWebManagementState; }
  void SetPollingState(int state) { mWebManagementState = state; }
  int ErrorNumber() const { return mErrorNumber; }

  // Idle, the 30-second timer running, and one cycle at once.
  void Start();
  // The timer stopped; a cycle waiting to retry ends.
  void Stop();
  // From any thread: ends a waiting cycle and keeps further waits short.
  void requestStop();
  // On the poller's own thread as that thread ends: the polling timer goes there (a timer can
  // only be stopped on its thread) and the poller moves to `next`, which deletes it later.
  void endOnItsThread(QThread* next);
  const std::atomic<bool>* stopFlag() const { return &stopping_; }

  // One check cycle.
  void CheckWebManagementState();
  // Judges a reply: 1 for "No" and "Yes", -1 for an error reply, 0 without a reply.
  int ParseCheckResult(const ScriptAnswer& answer, bool* retry);
  void ChangePollingState(int state, const QString& cookie);

  // The temporary-state entry of an error number: {"2", "Invalid Password"} for 9 and 12,
  // {"3", "Canceled account"} for 14, {"4", "Disable the web management"} for the other numbers
  // 1-17; none for 0 and above 17.
  static std::pair<QString, QString> entryForError(int number);

 private:
  int mWebManagementState = Idle;
  platform::ClockTimer* mPollingTimer = nullptr;
  CheckCGIPollingDelegate* mDelegate = nullptr;
  std::shared_ptr<const WMUser> mUser;
  std::atomic<int> mStopeRunState{0};
  std::atomic<bool> stopping_{false};
  int mErrorNumber = 0;
  bool inCycle_ = false;
};
