/*
 * Turns a polled idle time into begin, continue and finish call-backs. One single-shot timer
 * carries the pending check, nextStep_ tells its timeout which check to run, and both checks end
 * by scheduling a successor, so at most one check is pending at a time.
 */
#include "common/desktop/RHSystemIdleTimer.h"

#include <QtMath>

RHSystemIdleTimer::RHSystemIdleTimer(double seconds, std::shared_ptr<platform::IdleTimeSource> source, QObject* parent)
    : QObject(parent), timeInterval_(seconds), source_(std::move(source)) {
  idleTimer_.setSingleShot(true);
  idleTimer_.setTimerType(Qt::PreciseTimer);
  connect(&idleTimer_, &QTimer::timeout, this, &RHSystemIdleTimer::onIdleTimer);
  continuingIdleTimer_.setTimerType(Qt::PreciseTimer);
  connect(&continuingIdleTimer_, &QTimer::timeout, this, [this] {
    if (delegate_.timerContinuesIdling) delegate_.timerContinuesIdling(&continuingIdleTimer_);
  });
  schedule(timeInterval_, Step::CheckIdleStatus);
}

int RHSystemIdleTimer::systemIdleTime() const {
  if (!source_) return 0;
  const qint64 ms = source_->idleMilliseconds();
  // The division drops the fraction, so 1999 ms counts as 1 second; a zero or negative reading
  // counts as not idle.
  return ms > 0 ? static_cast<int>(qMin<qint64>(ms / 1000, INT_MAX)) : 0;
}

void RHSystemIdleTimer::checkIdleStatus() {
  // With an interval of 300 and 120 idle seconds the next look comes 180 seconds later; input in
  // between only makes that look schedule another wait.
  const double untilIdle = timeInterval_ - systemIdleTime();
  if (untilIdle > 0) {
    schedule(untilIdle, Step::CheckIdleStatus);
    return;
  }
  if (delegate_.timerBeginsIdling) delegate_.timerBeginsIdling(this);
  schedule(1.0, Step::CheckIfStillIdle);
  continuingIdleTimer_.stop();
  if (delegate_.timerContinuesIdling) {
    continuingIdleTimer_.setInterval(qMax(1, qRound(timeInterval_ * 1000)));
    continuingIdleTimer_.start();
  }
}

void RHSystemIdleTimer::checkIfStillIdle() {
  // Readings are whole seconds, so 0 or 1 means input less than two seconds ago, which leaves the
  // 1-second poll some slack.
  if (systemIdleTime() > 1) {
    schedule(1.0, Step::CheckIfStillIdle);
    return;
  }
  continuingIdleTimer_.stop();
  if (delegate_.timerFinishedIdling) delegate_.timerFinishedIdling(this);
  schedule(timeInterval_, Step::CheckIdleStatus);
}

void RHSystemIdleTimer::invalidate() {
  idleTimer_.stop();
  continuingIdleTimer_.stop();
}

void RHSystemIdleTimer::schedule(double seconds, Step step) {
  nextStep_ = step;
  idleTimer_.start(qMax(0, qRound(seconds * 1000)));
}

void RHSystemIdleTimer::onIdleTimer() {
  if (nextStep_ == Step::CheckIdleStatus)
    checkIdleStatus();
  else
    checkIfStillIdle();
}
