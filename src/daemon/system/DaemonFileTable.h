#pragma once
// The daemon's application files: its column of the one table
// (common/settings/ApplicationFileTable.h), ids 0 to 98: every file, folder, executable and port
// the daemon uses. Its fills take the console user's name, the console user's home folder and the
// current job's account name under the running brand; some keep a "%@" or "%d" for the caller.
#include "common/settings/ApplicationFileTable.h"

namespace daemonfile {

enum Id : int {
#define VZ_FILE_AS(name, key, main, daemon, monitor, window, agent) VZ_ENUMERATOR(name, daemon)
#include "common/settings/ApplicationFileRows.h"
#undef VZ_FILE_AS
};

inline const int kCount = settings::applicationFileCount(settings::Program::Daemon);

// What the fills put into the templates.
using Arguments = settings::FillValues;
using Argument = settings::FillValue;
using settings::fillTemplate;
using settings::NeedsAccount;
using settings::NeedsConsoleUser;
using settings::NeedsHome;

// The path (or name) of application file `id`; "" for 46, ids outside 0..98, and the account's
// fills when the account name cannot be a path component. No file is touched.
QString pathForApplicationFile(int id, const Arguments& arguments);

// Which arguments the fill of `id` puts in (so a caller asks the system only for those).
int argumentsOf(int id);

// The string-table key of `id`; "" when the id has none.
QString keyForApplicationFile(int id);

}  // namespace daemonfile
