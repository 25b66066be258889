#pragma once
// Hosts the benchmarks plug into the client's own parts where a window, a tunnel or a report
// would only get in the way of what is measured.
#include "daemon/VudizuvDaemonController.h"

#include <QString>
#include <QVariantMap>

namespace bench {

// A daemon that shows nothing and makes no thumbnails: the stand-in service is reached directly
// (the benchmarks' jobs are TAV accounts', which take no tunnel).
class QuietDaemon : public VudizuvDaemonController {
 public:
  using VudizuvDaemonController::VudizuvDaemonController;
  void showDesktopNotification(const QVariantMap&) override {}
  void generateAndBackupThumbnails(const QVariantMap&) override {}
  bool getDerivudDetailsForUser(const QString&, const QString&, ScheduledJob&) override { return false; }
};

}  // namespace bench
