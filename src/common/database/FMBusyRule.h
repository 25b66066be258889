#pragma once
// The retry rule every SQLite loop of FMDatabase and FMResultSet follows after SQLITE_BUSY.
#include <QtGlobal>

class FMBusyRule {
 public:
  // `limit`: further attempts allowed after the first BUSY (0: no limit); `waitUs`: the wait
  // before each retry.
  FMBusyRule(int limit, qint64 waitUs);

  // Called after a BUSY result: waits, then answers whether to try again. Gives up when the
  // counter already passed the limit, or on a program's main thread once the waits of this loop
  // reach kMainThreadWaitLimitUs.
  bool waitAndRetry();

  static constexpr qint64 kMainThreadWaitLimitUs = 5'000'000;

 private:
  int limit_;
  qint64 waitUs_;
  int counter_ = 0;
  qint64 waitedUs_ = 0;
  bool bounded_ = false;
};
