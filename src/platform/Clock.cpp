#include "platform/Clock.h"

#include <QMap>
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
  int nextObserverId = 1;
  QMap<int, std::function<void()>> observers;
};

ClockState& state() {
  static ClockState s;
  return s;
}

void notifyObservers() {
  QList<std::function<void()>> observers;
  {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    observers = s.observers.values();
  }
  for (const auto& observer : observers) observer();
}

}  // namespace

int Clock::addChangeObserver(std::function<void()> observer) {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  const int id = s.nextObserverId++;
  s.observers.insert(id, std::move(observer));
  return id;
}

void Clock::removeChangeObserver(int id) {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  s.observers.remove(id);
}

bool Clock::isFixed() {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  return s.fixed;
}

qint64 Clock::currentMSecsSinceEpoch() {
  ClockState& s = state();
  QMutexLocker lock(&s.mutex);
  if (s.fixed) return s.fixedUs / 1000;
  return QDateTime::currentMSecsSinceEpoch() + s.offsetMs;
}

QDateTime Clock::now() { return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch()); }

void Clock::setFixed(const QDateTime& at) {
  {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.fixed = true;
    s.fixedUs = at.toMSecsSinceEpoch() * 1000;
  }
  notifyObservers();
}

void Clock::advance(qint64 msecs) {
  {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.fixed)
      s.fixedUs += msecs * 1000;
    else
      s.offsetMs += msecs;
  }
  notifyObservers();
}

void Clock::reset() {
  {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.fixed = false;
    s.fixedUs = 0;
    s.offsetMs = 0;
  }
  notifyObservers();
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
