#include "platform/Clock.h"

#include <QMutex>

namespace platform {
namespace {

struct ClockState {
  QMutex mutex;
  bool fixed = false;
  qint64 fixedMs = 0;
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
  if (s.fixed) return s.fixedMs;
  return QDateTime::currentMSecsSinceEpoch() + s.offsetMs;
}

QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch()); }

void Clock::setFixed(const QDateTime& at) {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  s.fixed = true;
  s.fixedMs = at.toMSecsSinceEpoch();
}

void Clock::advance(qint64 msecs) {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  if (s.fixed)
    s.fixedMs += msecs;
  else
    s.offsetMs += msecs;
}

void Clock::reset() {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  s.fixed = false;
  s.fixedMs = 0;
  s.offsetMs = 0;
}

}  // namespace platform
