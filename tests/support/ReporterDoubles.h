#pragma once
// A reporter for the tests (and benchmarks) of the daemon's other parts, given to the controller
// through its System::reporter: the real reporter, with what it would show or count on the desktop
// written down in a ReportWatch instead.
#include "daemon/VudizuvDaemonController.h"
#include "daemon/reports/Reporter.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vztest {

// What a test sees of the reports; it outlives the controller it watches.
struct ReportWatch {
  QStringList reports;                               // the reports' texts, in the order they were asked for
  QStringList failures;                              // the reasons of the missed jobs counted
  QList<QVariantMap> notifications;                  // the desktop notifications asked for (none is shown)
  int failureChecks = 0;                             // the missed-job alert's checks asked for
  bool reportsGoOn = true;                           // the reports go out after they are written down
  bool thumbnails = false;                           // a TAV run's thumbnails are made
  bool missedJobs = false;                           // missed jobs are also counted in their file and alerted
  std::function<void(reports::Reporter&)> atReport;  // runs as each report is asked for
};

// Shows no desktop notification, and (unless the watch asks for them) writes no missed-job count and
// shows no missed-backup alert.
class WatchedReporter : public reports::Reporter {
 public:
  WatchedReporter(DaemonContext& context, JobState& state, const QuotaFile& quota, System system, ReportWatch& watch)
      : Reporter(context, state, quota, std::move(system)), watch_(watch) {}

  void sendNotificationReports(const reports::JobFacts& job, const QString& message) override {
    watch_.reports << message;
    if (watch_.atReport) watch_.atReport(*this);
    if (watch_.reportsGoOn) Reporter::sendNotificationReports(job, message);
  }
  void showDesktopNotification(const QVariantMap& info) override { watch_.notifications << info; }
  void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) override {
    watch_.failures << message;
    if (watch_.missedJobs) Reporter::writeBackupFailureCountToFile(item, message);
  }
  void checkBackupFailureNotification(const VudizuvScheduleItem& item) override {
    ++watch_.failureChecks;
    if (watch_.missedJobs) Reporter::checkBackupFailureNotification(item);
  }
  void generateAndBackupThumbnails(const QVariantMap& details) override {
    if (watch_.thumbnails) Reporter::generateAndBackupThumbnails(details);
  }

 private:
  ReportWatch& watch_;
};

// `system` with a watched reporter that writes into `watch`.
inline VudizuvDaemonController::System watchReports(VudizuvDaemonController::System system, ReportWatch& watch) {
  system.reporter = [&watch](DaemonContext& context, JobState& state, const QuotaFile& quota,
                             reports::Reporter::System parts) {
    return std::make_unique<WatchedReporter>(context, state, quota, std::move(parts), watch);
  };
  return system;
}

}  // namespace vztest
