#pragma once
// The pieces the tests of whole runs against the stand-in service share: the program's run
// controller and a local database that records what it tells the daemon, the stand-in's tunnel
// authority in its string table, the tool's argument vectors, the destination panel of a restore
// answered with a folder, and the children of the test's process. Header-only: it needs the main
// application's library, which only the test programs of that program link.
#include "IdleServices.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/RestoreDestination.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"
#include "app/session/LocalDatabaseService.h"
#include "app/session/SessionServices.h"
#include "common/network/OnlineLogController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include "ChildProcesses.h"
#include "StandinInstance.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>

#include <unistd.h>

namespace vztest {

// The program's controller of a backup run: the engines' call-backs go to the run and its ending.
class BackupRunController : public runs::RunEndingHooks, public VudizuvProcessLibController {
 public:
  bool isQuotaExceeded() override { return false; }
  void showProgress(const run::RunProgress::Display&) override {}
  bool followPause() override { return false; }
  void backedUpFile(const QString&) override {}
  void operationMessage(const QString& line) override {
    OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
  }
  void processFinishedOfEngine(VudizuvProcessLib* engine) override {
    const int n = run->engines().engineNumber(engine);
    if (n != 0) ending()->processFinishedOfEngine(n);
  }
  void getError(const QString& text, VudizuvProcessLib* engine) override { run->getError(text, engine); }
  void updateProgress(const QString& text, VudizuvProcessLib* engine) override { run->updateProgress(text, engine); }
  runs::InteractiveBackupRun* run = nullptr;
};

// The local database, recording the operation codes sent to the daemon.
class RecordingDatabase : public vztest::IdleLocalDatabase {
 public:
  void notifyDaemonWithOpCode(const QString& code) override { codes << code; }
  QStringList codes;
};

// Services holding a RecordingDatabase as their local database.
inline session::Services servicesWithRecordingDatabase() {
  session::Services s = vztest::idleServices();
  s.localDatabase = std::make_unique<RecordingDatabase>();
  return s;
}
inline RecordingDatabase* recordingDatabase(session::Services& services) {
  return static_cast<RecordingDatabase*>(services.localDatabase.get());
}

// The stand-in's test authority becomes the one extra authority the tunnel trusts: it goes into
// the instance's string table, which is read afresh.
inline bool trustStandinAuthority(const StandinInstance& service) {
  const QString table = service.resourceFolder() + "/Localizable.plist";
  QVariantMap strings = platform::plist::readDictionary(table);
  strings.insert("TrustedAuthorityFile", StandinInstance::caFile());
  if (!platform::plist::writeFile(table, strings)) return false;
  resetStringTableForTesting();
  return true;
}

// The argument vector of every run of the stand-in tool, oldest first.
inline QList<QStringList> toolArgvs(const StandinInstance& service) {
  QList<QStringList> out;
  for (const QJsonObject& run : service.toolRuns()) {
    QStringList argv;
    for (const QJsonValue& v : run.value("argv").toArray()) argv << v.toString();
    out << argv;
  }
  return out;
}

// A restore's destination panel ("WhereToRestore"), and its answer: `folder` chosen, OK.
inline bool isRestoreFolderPanel(const platform::AlertRequest& r) {
  return r.kind == platform::AlertRequest::Kind::Modal && r.title == "WhereToRestore";
}
inline int chooseRestoreFolder(const platform::AlertRequest& r, const QString& folder) {
  runs::setChosenRestoreFolder(static_cast<QFileDialog*>(r.window), folder);
  return platform::kModalResponseOK;
}

}  // namespace vztest
