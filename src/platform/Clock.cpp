#include "platform/Clock.h"

#include <QMutex>

#include <chrono>
#include <thread>

namespace platform {
namespace {

struct ClockState {
  QMutex mutex;
  bool fixed = false;
  qint64 fixedUs = 0;  // microseconds, so that short waits add up on a pinned clock
  qint64 offsetMs = 0;
};

ClockState& state() {
  static ClockState s;
  return s;
}

}  // namespace

qint64 Clock::currentMSecsSinceEpoch() {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  if (s.fixed) return s.fixedUs / 1000;
  return QDateTime::currentMSecsSinceEpoch() + s.offsetMs;
}

QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch()); }

void Clock::setFixed(const QDateTime& at) {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  s.fixed = true;
  s.fixedUs = at.toMSecsSinceEpoch() * 1000;
}

void Clock::advance(qint64 msecs) {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  if (s.fixed)
    s.fixedUs += msecs * 1000;
  else
    s.offsetMs += msecs;
}

void Clock::reset() {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  s.fixed = false;
  s.fixedUs = 0;
  s.offsetMs = 0;
}

void Clock::sleepMicroseconds(qint64 usecs) {
  if (usecs <= 0) return;
  {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.fixed) {
      s.fixedUs += usecs;
      return;
    }
  }
  std::this_thread::sleep_for(std::chrono::microseconds(usecs));
}

}  // namespace platform
