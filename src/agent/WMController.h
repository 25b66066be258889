#pragma once
// The agent's spine. The main thread checks every 30 seconds (on platform::ClockTimer) who is at
// the console and whether web management is on for the account signed in on this machine; once
// it is, a worker thread with its own event loop runs check polling and, when the service has
// commands, the command loop. The agent ends itself (exit status 0, to be started afresh by its
// service manager) when the account changes, when its details must be read again ("3") and when
// web management is switched off; the worker is stopped first.
#include "agent/CheckCGIPolling.h"
#include "agent/WMCommandExecuter.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace platform {
class ClockTimer;
}
class WMUser;

class WMController : public QObject, public CheckCGIPollingDelegate {
  Q_OBJECT
 public:
  static constexpr int kUserStateIntervalSeconds = 30;
  using ExitHandler = std::function<void(int status)>;

  // Points the log and the error table at their files and makes the poller.
  explicit WMController(QObject* parent = nullptr);
  ~WMController() override;

  // The 30-second user-state check, and one check at once.
  void start();
  // How the agent ends; by default QCoreApplication::exit.
  void setExitHandler(ExitHandler handler) { exit_ = std::move(handler); }

  // The user-state check (main thread).
  void checkCurrentUserState();
  bool hasStarted() const { return userInfo_ != nullptr; }
  bool isEnding() const { return ending_; }
  std::shared_ptr<const WMUser> user() const { return userInfo_; }

  // CheckCGIPollingDelegate (worker thread): state 2 starts the command loop 0.1 s later.
  void changeInState(int state, const QString& cookie) override;

 private:
  void initializeWebManagement();
  void startCommand(const QString& cookie);
  // Stops the worker and ends the agent with status 0.
  void endAgent();
  void stopWorker();

  std::shared_ptr<WMUser> userInfo_;
  CheckCGIPolling* checkCGI_ = nullptr;  // lives on the worker thread once it runs
  WMCommandManager commandManager_;
  std::unique_ptr<QThread> wmThread_;
  platform::ClockTimer* wmStateCheck_ = nullptr;
  ExitHandler exit_;
  bool ending_ = false;
};
