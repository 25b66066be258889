#pragma once
// The main application's application files: its column of the one table
// (common/settings/ApplicationFileTable.h), ids 0 to 68.
#include "common/settings/ApplicationFileTable.h"

namespace appfile {

enum Id : int {
#define VZ_FILE_AS(name, key, main, daemon, monitor, window, agent) VZ_ENUMERATOR(name, main)
#include "common/settings/ApplicationFileRows.h"
#undef VZ_FILE_AS
};

inline const int kCount = settings::applicationFileCount(settings::Program::Main);

// The path of application file `id` for the account `user` (the brand's account name, see
// ZedividivoRidController::pathForApplicationFile). "" for 54, 55, ids outside 0..68, and the
// per-account ids when `user` cannot be a path component.
QString pathForApplicationFile(int id, const QString& user);

// The value under `key` in the last signed-in user's details (application file 31), as text;
// "" when the file or the key is missing.
QString loginDetailForKey(const QString& key);

// The string-table key of `id`; "" when the id has none.
QString keyForApplicationFile(int id);

}  // namespace appfile
