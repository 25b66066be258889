#include "common/database/FMBusyRule.h"

#include <QCoreApplication>

#include "platform/Clock.h"
#include "platform/MainThread.h"

FMBusyRule::FMBusyRule(int limit, qint64 waitUs)
    : limit_(limit),
      waitUs_(waitUs),
      bounded_(QCoreApplication::instance() != nullptr && platform::isMainThread()) {}

bool FMBusyRule::waitAndRetry() {
  platform::Clock::sleepMicroseconds(waitUs_);
  waitedUs_ += waitUs_;
  if (bounded_ && waitedUs_ >= kMainThreadWaitLimitUs) return false;
  if (limit_ == 0) return true;
  if (counter_ > limit_) return false;
  ++counter_;
  return true;
}
