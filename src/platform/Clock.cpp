/*
 * Serves the time from one mutex-guarded state, which is either pinned at a microsecond count or
 * follows the system time plus an offset. The functions that change the mode or shift the time do
 * so in an inner block and call the observers after it. The lock is free by then, so an observer
 * can read the clock without deadlock. A sleep on a pinned clock moves the time but does not
 * notify observers.
 */
#include "platform/Clock.h"

#include <QMap>
#include <QMutex>

#include <chrono>
#include <thread>

namespace platform {
namespace {

// The offset of a clock that starts at the time VUDIZUV_CLOCK_START names (ISO 8601, local time
// unless it gives a zone) and runs on from there; 0 without the variable or with a time that
// cannot be read.
qint64 startOffsetMs() {
  const QString start = qEnvironmentVariable(Clock::kStartVariable);
  if (start.isEmpty()) return 0;
  const QDateTime at = QDateTime::fromString(start, Qt::ISODate);
  if (!at.isValid()) return 0;
  // A start time one hour ahead of the system gives 3600000, and the clock keeps that lead as it
  // runs.
  return at.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch();
}

struct ClockState {
  QMutex mutex;
  bool fixed = false;
  qint64 fixedUs = 0;  // microseconds, so that short waits add up on a pinned clock
  // Must stay declared before offsetMs, which is initialised from it. It is kept apart so that
  // reset can undo later shifts.
  const qint64 startOffset = startOffsetMs();
  qint64 offsetMs = startOffset;
  int nextObserverId = 1;
  QMap<int, std::function<void()>> observers;
};

ClockState& state() {
  static ClockState s;
  return s;
}

void notifyObservers() {
  // The observers are copied and called without the lock, so one may add or remove observers while
  // it runs. An observer removed during the round can still be called from the copy.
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
  // Rounds down to whole milliseconds: from 5000000, a wait of 600 still reads 5000, and a second
  // one makes 5001200 and reads 5001.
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
    s.offsetMs = s.startOffset;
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
  // The real wait happens outside the lock; otherwise each reader of the clock would block until
  // it ended.
  std::this_thread::sleep_for(std::chrono::microseconds(usecs));
}

}  // namespace platform
