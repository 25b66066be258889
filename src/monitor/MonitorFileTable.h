#pragma once
// The monitor's application files: its own column of the one table
// (common/settings/ApplicationFileTable.h), ids 0 to 35, and the column of the schedules window
// it carries, ids 0 to 34 (so that the window works without the main application). Ids not
// listed, and ids past the end of a column, give the empty string. Per-account ids return their
// template with "%@" in place; userFilePath and backupSetPath fill it with an account name.
#include "common/settings/ApplicationFileTable.h"

namespace monitorfile {

enum Id : int {
#define VZ_FILE_AS(name, key, main, daemon, monitor, window, agent) VZ_ENUMERATOR(name, monitor)
#include "common/settings/ApplicationFileRows.h"
#undef VZ_FILE_AS
};

QString pathForApplicationFile(int id);
// A per-account id (0, 31, 35) filled with `account`, standardized; "" for an account name that
// cannot be a path component, or an id that takes no account.
QString userFilePath(int id, const QString& account);

}  // namespace monitorfile

namespace schedulerfile {

enum Id : int {
#define VZ_FILE_AS(name, key, main, daemon, monitor, window, agent) VZ_ENUMERATOR(name, window)
#include "common/settings/ApplicationFileRows.h"
#undef VZ_FILE_AS
};

QString pathForApplicationFile(int id);
// BackupsetPath filled with `account`, standardized; "" for an unsafe name.
QString backupSetPath(const QString& account);

}  // namespace schedulerfile
