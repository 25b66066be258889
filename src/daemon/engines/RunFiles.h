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

// Removes what runs of an earlier daemon (one killed mid-run) left behind for every account under
// the accounts' root `root`: the scheduled-run folder, and by name the engines' source lists with
// their request files in the "Interactive" folder the main application shares. Nothing else in
// an account's folder is touched: the main application's lists and the pause and throttle files
// there stay. Called at the daemon's start, before any job runs.
void removeRunFilesOfAllAccounts(const QString& root);

}  // namespace engines
