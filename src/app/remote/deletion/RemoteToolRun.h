#pragma once
// One run of the storage-service tool on a worker thread of its own, for the deletion, Empty
// Trash and put back: the tool runs to its end there, the account password only in the child's
// own environment, and the outcome is handed to the main thread. Cancel on the main thread ends
// the running child at once through the executor's own process handle (never a stored id).
//
// One run at a time. The object joins its worker when it ends; an outcome that arrives after
// that is dropped.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VPCommandExecuter;

class RemoteToolRun {
 public:
  struct Outcome {
    QString output;
    QString errorText;  // what the tool wrote to standard error; empty when nothing
    QString endText;    // how a silent failure ended (exit status, signal); else empty
  };
  // `afterRun` runs on the worker once the tool ended (removing its files); `done` on the main
  // thread after it.
  using AfterRun = std::function<void()>;
  using Done = std::function<void(const Outcome&)>;

  RemoteToolRun() = default;
  ~RemoteToolRun();
  RemoteToolRun(const RemoteToolRun&) = delete;
  RemoteToolRun& operator=(const RemoteToolRun&) = delete;

  // False (nothing started) while a run goes on.
  bool start(const QString& program, const QStringList& arguments, const QString& password, AfterRun afterRun,
             Done done);
  // True from start until `done` has run.
  bool isRunning() const { return running_; }
  // Ends the run's child with signal 9 (at once, or as soon as it is launched); false when no
  // run goes on.
  bool kill();

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread worker_;
  std::mutex mutex_;
  std::shared_ptr<VPCommandExecuter> executor_;  // the child in flight, under mutex_
  bool running_ = false;                         // main thread only
};
