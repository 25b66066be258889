#pragma once
// The daemon's local backup databases as one part: it opens them with the daemon's paths (its
// per-run files of runs that never finished recovered for the merge), starts the 30-second upkeep
// with its automatic sync and machine-details upload, and flushes the engines' pending records.
// The account files it reads (stored key, remote folder, guard file, W2 server) are the daemon's
// (daemon/system/AccountFiles.h).
#include "common/network/OnlineLogController.h"
#include "daemon/database/AutomaticSync.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/database/MachineDetailsUpload.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct URLRequest;
namespace platform {
struct Error;
}

namespace daemonldb {

class DatabaseUpkeep {
 public:
  // `context` gives the application files, the account in hand (the records' account) and
  // requests; `state` is the job's: its machine folder and backup set as its launch read them,
  // and whether it is a continuous pass (whose session records of the day go into one file).
  DatabaseUpkeep(DaemonContext& context, const JobState& state, Trace trace);
  ~DatabaseUpkeep();

  // Opens the databases and starts their upkeep; once.
  void start();
  // Null before start().
  DaemonLocalDatabase* database() const { return ldb_.get(); }
  LDBUpkeep* upkeep() const { return upkeep_.get(); }
  // Writes the first engine's pending records (the daemon ends, or the run was cut short).
  void flushPendingRecords();
  // The key prefixes of the running backup: the rules its records are written with.
  ldb::KeyRules runKeyRules();
  // What automatic sync and the machine details upload use of the daemon (after start()).
  AutomaticSync::Services automaticSyncServices();
  MachineDetailsUpload::Services machineDetailsServices();

 private:
  static OnlineLogController::Account uploadAccount(const QString& account, const QString& password,
                                                    const QString& server, bool tav, bool defaultKey);
  QString machineFolderOf(const QString& account);

  DaemonContext& context_;
  const JobState& state_;
  Trace trace_;
  std::unique_ptr<DaemonLocalDatabase> ldb_;
  std::unique_ptr<LDBUpkeep> upkeep_;
};

}  // namespace daemonldb
