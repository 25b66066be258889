/*
 * Runs the tool on a worker thread and brings its outcome back to the main thread. The worker and
 * executor_ share one executor, so kill can reach the running child under the mutex until the
 * worker clears executor_.
 */
#include "app/remote/deletion/RemoteToolRun.h"

#include "common/tool/VPCommandExecuter.h"
#include "platform/MainThread.h"

RemoteToolRun::~RemoteToolRun() {
  *alive_ = false;
  // Must precede the join, which would otherwise wait for the tool to end by itself.
  kill();
  if (worker_.joinable()) worker_.join();
}

bool RemoteToolRun::start(const QString& program, const QStringList& arguments, const QString& password,
                          AfterRun afterRun, Done done) {
  if (running_) return false;
  // The previous worker has handed its outcome over already; it ends at once.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  auto executor = std::make_shared<VPCommandExecuter>();
  executor->setCommandString(program);
  executor->setCommandArguments(arguments);
  executor->setPassword(password, transfertool::Tool::Tav);
  {
    std::lock_guard lock(mutex_);
    executor_ = executor;
  }
  worker_ = std::thread([this, executor, afterRun = std::move(afterRun), done = std::move(done), alive = alive_] {
    Outcome outcome;
    QString error;
    outcome.output = executor->execute(&error, nullptr);
    if (executor->hadErrorOutput())
      outcome.errorText = error;
    else
      outcome.endText = error;
    {
      // From here kill returns false, while isRunning stays true until the closure below has run.
      std::lock_guard lock(mutex_);
      executor_.reset();
    }
    if (afterRun) afterRun();
    platform::runOnMainThread([this, alive, done, outcome] {
      // Tested before any member is touched, since the closure may still be queued when the object
      // is destroyed.
      if (!*alive) return;
      running_ = false;
      if (done) done(outcome);
    });
  });
  return true;
}

bool RemoteToolRun::kill() {
  std::lock_guard lock(mutex_);
  if (!executor_) return false;
  executor_->killProcess();  // a child still being launched is ended as soon as it runs
  return true;
}
