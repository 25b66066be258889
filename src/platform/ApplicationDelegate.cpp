/*
 * Holds the program's current account delegate in an atomic pointer, and implements a delegate
 * whose two names are read and set under its own mutex.
 */
#include "platform/ApplicationDelegate.h"

#include <atomic>

namespace platform {
namespace {
// Not owned: whoever installs a delegate keeps it alive for as long as a thread may still call it.
std::atomic<ApplicationDelegate*> gDelegate{nullptr};
}

QString AccountNamesDelegate::currentTransferLogin() const {
  QMutexLocker lock(&mutex_);
  return derivudUserName_;
}

QString AccountNamesDelegate::currentVudizuvUserName() const {
  QMutexLocker lock(&mutex_);
  return vudizuvUserName_;
}

void AccountNamesDelegate::setCurrentTransferLogin(const QString& name) {
  QMutexLocker lock(&mutex_);
  derivudUserName_ = name;
}

void AccountNamesDelegate::setCurrentVudizuvUserName(const QString& name) {
  QMutexLocker lock(&mutex_);
  vudizuvUserName_ = name;
}

void setApplicationDelegate(ApplicationDelegate* delegate) { gDelegate.store(delegate); }
ApplicationDelegate* applicationDelegate() { return gDelegate.load(); }

}  // namespace platform
