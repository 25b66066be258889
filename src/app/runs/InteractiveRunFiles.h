#pragma once
// The files of the main application's interactive runs, from its application files.
#include "common/run/RunPaths.h"

#include <QString>

namespace runs {

// The run's files for the account `user`: the process-file folder and chunk template, both
// engines' source lists and error files, the cancel file, the TAV tool's temporary folder, and the
// plain key file "kvkey.txt" and the version restore's list "version" in the process-file folder.
run::RunPaths interactiveRunPaths(const QString& user);

}  // namespace runs
