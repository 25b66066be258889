#pragma once
// The one clock every date reading goes through. Tests fix it or move it forward; in a running
// program it is the system clock, or, when the environment variable VUDIZUV_CLOCK_START names a
// time (ISO 8601, e.g. "2026-12-14T21:59:50", local time unless a zone is given), a clock that
// starts at that time when the program starts and runs on from there (a test and demo setting).
#include <QDateTime>

#include <functional>

namespace platform {

class Clock {
 public:
  static constexpr const char* kStartVariable = "VUDIZUV_CLOCK_START";

  static QDateTime now();  // local time
  static qint64 currentMSecsSinceEpoch();

  // Waits `usecs` microseconds. While the clock is pinned it does not wait: the pinned time moves
  // forward by `usecs` instead, so tests run retry loops with long waits at once and can read how
  // long the loop would have waited.
  static void sleepMicroseconds(qint64 usecs);

  // Test control: pin the clock at `at`, or shift the real clock by an offset.
  static void setFixed(const QDateTime& at);
  static void advance(qint64 msecs);
  // Back to the program's own clock (the real one, or the one VUDIZUV_CLOCK_START started).
  static void reset();

  // Called, on the thread that changed the clock, after each setFixed, advance or reset, so that
  // timers that follow this clock (platform/ClockTimer.h) can fire what is now due. Returns an id
  // for removeChangeObserver.
  static int addChangeObserver(std::function<void()> observer);
  static void removeChangeObserver(int id);
  static bool isFixed();
};

}  // namespace platform
