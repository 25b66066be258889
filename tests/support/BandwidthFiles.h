#pragma once
// The TAV tool's two bandwidth-file options for an account, as the due check gives a TAV job's
// state: for tests and benchmarks that set a job up without a due check.
#include "daemon/schedule/Scheduler.h"

#include <QString>

#include <array>

namespace vztest {

inline std::array<QString, 2> bandwidthFileOptions(const QString& login) {
  const auto [first, second] = schedule::Scheduler::bandwidthFileOptions(login);
  return {first, second};
}

}  // namespace vztest
