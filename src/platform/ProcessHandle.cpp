/*
 * Signals a process through a process file descriptor where the kernel gives one, and through its
 * id otherwise. open fills in both or only the id, signal goes by which of them is set, and close
 * clears both. One mutex guards the pair, so a descriptor is not closed while another thread
 * signals through it.
 */
#include "platform/ProcessHandle.h"

#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

int openProcessFd(qint64 pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  return -1;
#endif
}

bool signalProcessFd(int fd, int signalNumber) {
#ifdef SYS_pidfd_send_signal
  return ::syscall(SYS_pidfd_send_signal, fd, signalNumber, nullptr, 0) == 0;
#else
  return false;
#endif
}

}  // namespace

ProcessHandle::~ProcessHandle() { close(); }

bool ProcessHandle::open(qint64 pid) {
  // close takes the mutex itself, which is not recursive, so it has to run before the lock below.
  close();
  // To kill, zero and negative ids mean groups of processes, so they are refused.
  if (pid <= 0) return false;
  std::lock_guard lock(mutex_);
  fd_ = openProcessFd(pid);
  if (fd_ >= 0) {
    pid_ = pid;
    return true;
  }
  // Without process file descriptors, fall back to the id while the process exists.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  pid_ = pid;
  return true;
}

bool ProcessHandle::signal(int signalNumber) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) return signalProcessFd(fd_, signalNumber);
  if (pid_ > 0) return ::kill(static_cast<pid_t>(pid_), signalNumber) == 0;
  return false;
}

void ProcessHandle::close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pid_ = 0;
}

bool ProcessHandle::isOpen() const {
  std::lock_guard lock(mutex_);
  return pid_ > 0;
}

}  // namespace platform
