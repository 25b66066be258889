#pragma once
// Waiting, in a benchmark, for something the program under measure does. The thread sleeps in its
// event loop between looks (a timer wakes it), so the wait takes no processor time from the run
// it measures, and the run's own events are handled as they come. (A loop of
// processEvents(flags, maxTime) does not sleep: with a time limit it never waits for events.)
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace bench {

// Runs the event loop until `done` holds or `limitMs` milliseconds have passed; true when `done`
// holds. `done` is looked at every `lookMs` milliseconds.
inline bool runUntil(const std::function<bool()>& done, qint64 limitMs, int lookMs = 5) {
  if (done()) return true;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer look;
  look.setTimerType(Qt::PreciseTimer);
  look.setInterval(lookMs);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() >= limitMs) loop.quit();
  });
  look.start();
  loop.exec();
  return done();
}

// Runs the event loop for `ms` milliseconds.
inline void runFor(qint64 ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace bench
