#pragma once
// Hosts the benchmarks plug into the client's own parts where a window, a tunnel or a report
// would only get in the way of what is measured.
#include "daemon/DaemonHosts.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/reports/Reporter.h"

#include <QString>
#include <QVariantMap>

namespace bench {

// A reporter that shows nothing on the desktop and makes no thumbnails.
class QuietReporter : public reports::Reporter {
 public:
  using Reporter::Reporter;
  void showDesktopNotification(const QVariantMap&) override {}
  void generateAndBackupThumbnails(const QVariantMap&) override {}
};

// A daemon that reports through a QuietReporter: the stand-in service is reached directly (the
// benchmarks' jobs are TAV accounts', which take no tunnel).
class QuietDaemon : public VudizuvDaemonController {
 public:
  explicit QuietDaemon(System system = {}) : VudizuvDaemonController(quiet(std::move(system)), daemonHosts) {}
  bool getDerivudDetailsForUser(const QString&, const QString&, ScheduledJob&) override { return false; }

 private:
  static System quiet(System system) {
    system.reporter = [](reports::Reporter::Host& host, reports::Reporter::System parts) {
      return std::make_unique<QuietReporter>(host, std::move(parts));
    };
    return system;
  }
};

}  // namespace bench
