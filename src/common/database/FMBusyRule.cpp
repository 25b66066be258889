#include "common/database/FMBusyRule.h"

#include <QCoreApplication>

#include "platform/Clock.h"
#include "platform/MainThread.h"

FMBusyRule::FMBusyRule(int limit, qint64 waitUs) : limit_(limit), waitUs_(waitUs) {}

bool FMBusyRule::waitAndRetry() {
  // Which thread waits is asked at the first wait only: most statements never wait.
  if (waitedUs_ == 0) bounded_ = QCoreApplication::instance() != nullptr && platform::isMainThread();
  platform::Clock::sleepMicroseconds(waitUs_);
  waitedUs_ += waitUs_;
  if (bounded_ && waitedUs_ >= kMainThreadWaitLimitUs) return false;
  if (limit_ == 0) return true;
  if (counter_ > limit_) return false;
  ++counter_;
  return true;
}
