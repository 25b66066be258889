#pragma once
// A handle on one child process that stays bound to that process: signalling through it reaches
// the process it was opened on or nothing, never another process that was later given the same
// id. Safe to use from any thread.
#include <QtGlobal>

#include <mutex>

namespace platform {

class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Binds the handle to process `pid` (a child that has not been waited for yet), closing any
  // earlier binding. False when the process is gone or `pid` is not positive.
  bool open(qint64 pid);
  // Sends `signalNumber`. False when the handle is closed or the process has ended and been
  // waited for.
  bool signal(int signalNumber);
  // Unbinds: later signals go nowhere.
  void close();
  bool isOpen() const;

 private:
  mutable std::mutex mutex_;
  int fd_ = -1;     // a process file descriptor, where the kernel offers them
  qint64 pid_ = 0;  // otherwise the id, signalled only while the handle is open
};

}  // namespace platform
