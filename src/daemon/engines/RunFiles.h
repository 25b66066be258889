#pragma once
// The scheduled run's working files: its folder of chunk lists and progress files under the
// account's folder, the engines' source lists and error files, the cancel file and the temporary
// folder; and the removal of those folders.
#include "common/run/RunPaths.h"

#include <QString>

#include <functional>

namespace engines {

// The run's files, from the daemon's application files (`file` answers an id of
// daemon/system/DaemonFileTable.h for the job's account).
run::RunPaths scheduledRunPaths(const std::function<QString(int id)>& file);

// Removes the scheduled-run folder of every account under the accounts' root `root`: what runs of
// an earlier daemon left behind. Nothing else in an account's folder is touched.
void removeRunFoldersOfAllAccounts(const QString& root);

}  // namespace engines
