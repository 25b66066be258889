/*
 * Keeps one process-wide callback behind a mutex and calls a copy of it to find the front window.
 */
#include "platform/FrontWindow.h"

#include <QMutex>

namespace platform {
namespace {

QMutex sourceMutex;
FrontWindowSource& source() {
  static FrontWindowSource installed;
  return installed;
}

}  // namespace

void setFrontWindowSource(FrontWindowSource newSource) {
  QMutexLocker lock(&sourceMutex);
  source() = std::move(newSource);
}

const QObject* frontWindow() {
  // The copy is called after unlocking, so a callback may install another source without deadlock.
  FrontWindowSource current;
  {
    QMutexLocker lock(&sourceMutex);
    current = source();
  }
  return current ? current() : nullptr;
}

}  // namespace platform
