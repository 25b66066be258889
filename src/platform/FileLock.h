#pragma once
// An advisory, exclusive lock on a lock file, held for the life of the object. Separate
// processes, and separate FileLock objects in one process, that lock the same file take turns.
// The lock is released when the object is destroyed or the process ends, so a crashed holder
// never leaves it taken. The lock file itself stays in place (removing it would let two
// holders lock two different files of the same name).
#include <QString>

#include <chrono>

namespace platform {

class FileLock {
 public:
  // How long a holder waits by default: far longer than any holder keeps the lock.
  static constexpr std::chrono::milliseconds kDefaultWait{30000};

  // Why a lock is not held.
  enum class Failure {
    None,      // it is held
    Held,      // another holder kept it for the whole wait
    Unusable,  // the lock file cannot be used: it cannot be created or opened, or refuses the lock
  };

  // Creates the lock file (0600, missing folders 0700) when needed and waits until the lock is
  // held, at most `wait` (measured on platform::Clock, so a pinned clock gives up at once).
  // isLocked() tells whether that worked; failure() and error() say why not.
  explicit FileLock(const QString& lockPath, std::chrono::milliseconds wait = kDefaultWait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool isLocked() const { return fd_ >= 0; }
  Failure failure() const { return failure_; }
  // Why the lock could not be taken, naming the lock file; empty when it is held.
  QString error() const { return error_; }
  // The system's own reason (e.g. "Permission denied") when the lock file cannot be used; empty
  // otherwise.
  QString reason() const { return reason_; }

 private:
  // The lock file cannot be used: `what` met the system's `errorNumber` (`detail` says more).
  void unusable(const QString& what, int errorNumber, const QString& detail = {});

  int fd_ = -1;
  Failure failure_ = Failure::None;
  QString error_;
  QString reason_;
};

}  // namespace platform
