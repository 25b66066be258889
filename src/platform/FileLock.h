#pragma once
// An advisory, exclusive lock on a lock file, held for the life of the object. Separate
// processes, and separate FileLock objects in one process, that lock the same file take turns.
// The lock is released when the object is destroyed or the process ends, so a crashed holder
// never leaves it taken. The lock file itself stays in place (removing it would let two
// holders lock two different files of the same name).
#include <QString>

namespace platform {

class FileLock {
 public:
  // Creates the lock file (0600, missing folders 0700) when needed and waits until the lock is
  // held. isLocked() tells whether that worked.
  explicit FileLock(const QString& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool isLocked() const { return fd_ >= 0; }
  // Why the lock could not be taken; empty when it is held.
  QString error() const { return error_; }

 private:
  int fd_ = -1;
  QString error_;
};

}  // namespace platform
