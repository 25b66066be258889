#pragma once
// What the benchmarks plug into the client's own parts where a window, a tunnel or a report
// would only get in the way of what is measured.
#include "AccountServiceDoubles.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/reports/Reporter.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace bench {

// A reporter that shows nothing on the desktop and makes no thumbnails.
class QuietReporter : public reports::Reporter {
 public:
  using Reporter::Reporter;
  void showDesktopNotification(const QVariantMap&) override {}
  void generateAndBackupThumbnails(const QVariantMap&) override {}
};

// `system` with a QuietReporter and an account look-up that finds nothing: the stand-in service
// is reached directly (the benchmarks' jobs are TAV accounts', which take no tunnel).
inline VudizuvDaemonController::System quietSystem(VudizuvDaemonController::System system) {
  system.accounts = vztest::accountsWithoutLookUp();
  system.reporter = [](DaemonContext& context, JobState& state, const QuotaFile& quota,
                       reports::Reporter::System parts) {
    return std::make_unique<QuietReporter>(context, state, quota, std::move(parts));
  };
  return system;
}

}  // namespace bench
