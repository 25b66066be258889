#pragma once
// Watches the user's idle time and tells a delegate when the user has been idle for the timer's
// interval, every interval while the user stays idle, and when the user comes back.
//
//   waiting: check after (interval - idle) seconds, the earliest moment the user can have been
//            idle for a whole interval
//   idle:    a 1-second poll for the user's return, and a repeating timer of the interval that
//            sends timerContinuesIdling
//
// The timers run on the event loop of the thread that created the object.
#include "platform/IdleTime.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class RHSystemIdleTimer;

// Each call-back is optional: an empty one is not sent, and without timerContinuesIdling no
// repeating timer runs.
struct RHSystemIdleTimerDelegate {
  std::function<void(RHSystemIdleTimer*)> timerBeginsIdling;
  std::function<void(QTimer*)> timerContinuesIdling;  // argument: the repeating timer
  std::function<void(RHSystemIdleTimer*)> timerFinishedIdling;
};

class RHSystemIdleTimer : public QObject {
  Q_OBJECT
 public:
  // Schedules the first idle check after `seconds`.
  explicit RHSystemIdleTimer(double seconds,
                             std::shared_ptr<platform::IdleTimeSource> source = platform::systemIdleTimeSource(),
                             QObject* parent = nullptr);

  const RHSystemIdleTimerDelegate& delegate() const { return delegate_; }
  void setDelegate(RHSystemIdleTimerDelegate delegate) { delegate_ = std::move(delegate); }

  // Whole seconds since the last user input; 0 when the source cannot tell.
  int systemIdleTime() const;

  void checkIdleStatus();
  void checkIfStillIdle();
  // Stops every pending check and the repeating timer.
  void invalidate();

  double timeInterval() const { return timeInterval_; }
  // The pending check (inactive after invalidate) and the repeating timer while idle.
  const QTimer* idleTimer() const { return &idleTimer_; }
  const QTimer* continuingIdleTimer() const { return &continuingIdleTimer_; }

 private:
  enum class Step { CheckIdleStatus, CheckIfStillIdle };
  void schedule(double seconds, Step step);
  void onIdleTimer();

  QTimer idleTimer_;
  QTimer continuingIdleTimer_;
  RHSystemIdleTimerDelegate delegate_;
  double timeInterval_;
  std::shared_ptr<platform::IdleTimeSource> source_;
  Step nextStep_ = Step::CheckIdleStatus;
};
