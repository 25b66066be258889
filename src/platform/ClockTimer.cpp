/*
 * Emits timeout once platform::Clock reaches a stored due time, using a QTimer only as a wake-up.
 * Starting stores the due time and arms the wake-up. Wake-ups and clock changes both lead to
 * check, which compares the clock with the due time again and either fires or re-arms.
 */
#include "platform/ClockTimer.h"

#include "platform/Clock.h"

#include <QPointer>

#include <limits>

namespace platform {

ClockTimer::ClockTimer(QObject* parent) : QObject(parent) {
  wallTimer_.setSingleShot(true);
  wallTimer_.setTimerType(Qt::PreciseTimer);
  connect(&wallTimer_, &QTimer::timeout, this, &ClockTimer::check);
  // The clock may be changed from any thread; the check runs on this timer's thread.
  QPointer<ClockTimer> self(this);
  // The check is queued even on the same thread, so timeout slots do not run inside the call that
  // changed the clock.
  observerId_ = Clock::addChangeObserver([self] {
    if (self)
      QMetaObject::invokeMethod(
          self.data(),
          [self] {
            if (self) self->check();
          },
          Qt::QueuedConnection);
  });
}

ClockTimer::~ClockTimer() { Clock::removeChangeObserver(observerId_); }

void ClockTimer::start(qint64 intervalMs, bool repeating) {
  interval_ = qMax<qint64>(0, intervalMs);
  repeating_ = repeating;
  active_ = true;
  due_ = Clock::currentMSecsSinceEpoch() + interval_;
  arm();
}

void ClockTimer::stop() {
  active_ = false;
  wallTimer_.stop();
}

void ClockTimer::arm() {
  wallTimer_.stop();
  if (!active_) return;
  const qint64 remaining = due_ - Clock::currentMSecsSinceEpoch();
  if (remaining <= 0) {
    wallTimer_.start(0);
    return;
  }
  // A pinned clock does not move by itself: the timer waits for the clock to be changed.
  if (Clock::isFixed()) return;
  // QTimer takes an int, about 24.8 days of milliseconds. A longer wait is cut to that, and check
  // then arms for the rest.
  wallTimer_.start(int(qMin<qint64>(remaining, std::numeric_limits<int>::max())));
}

void ClockTimer::check() {
  if (!active_) return;
  const qint64 now = Clock::currentMSecsSinceEpoch();
  if (now < due_) {
    arm();
    return;
  }
  if (repeating_) {
    // At least 1 ms ahead: with an interval of 0 the timer would be due again at once and fire
    // endlessly on a pinned clock.
    due_ = now + qMax<qint64>(interval_, 1);
  } else {
    active_ = false;
  }
  // The next wake-up is set before the signal, so a slot that calls stop or start has the last
  // word.
  arm();
  Q_EMIT timeout();
}

void ClockTimer::singleShot(qint64 intervalMs, QObject* context, std::function<void()> work) {
  auto* timer = new ClockTimer(context);
  connect(timer, &ClockTimer::timeout, timer, [timer, work = std::move(work)] {
    timer->deleteLater();
    if (work) work();
  });
  timer->start(intervalMs, false);
}

}  // namespace platform
