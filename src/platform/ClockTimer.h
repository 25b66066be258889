#pragma once
// A timer that follows platform::Clock rather than the wall clock. With the real clock it fires
// like a QTimer. While a test has pinned the clock it fires only when the pinned time reaches its
// due time: Clock::advance past the due time makes it fire on the next turn of the event loop of
// the timer's thread, however long the interval. A repeating timer that several intervals have
// passed for fires once and is then due one interval after the current clock time.
#include <QObject>
#include <QTimer>

#include <functional>

namespace platform {

class ClockTimer : public QObject {
  Q_OBJECT
 public:
  explicit ClockTimer(QObject* parent = nullptr);
  ~ClockTimer() override;

  // Starts (or restarts) the timer: due `intervalMs` after the clock's current time.
  void start(qint64 intervalMs, bool repeating);
  void stop();
  bool isActive() const { return active_; }
  bool isRepeating() const { return repeating_; }
  qint64 interval() const { return interval_; }
  // The clock time (ms since the epoch) at which it fires next; 0 when inactive.
  qint64 dueTime() const { return active_ ? due_ : 0; }

  // A one-shot timer that runs `work` on `context`'s thread and is deleted after it fires or
  // with `context`.
  static void singleShot(qint64 intervalMs, QObject* context, std::function<void()> work);

 Q_SIGNALS:
  void timeout();

 private:
  void check();
  void arm();

  QTimer wallTimer_;
  qint64 interval_ = 0;
  qint64 due_ = 0;
  bool active_ = false;
  bool repeating_ = false;
  int observerId_ = 0;
};

}  // namespace platform
