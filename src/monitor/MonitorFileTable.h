#pragma once
// The monitor's application files, by id. Each id is a key of the string table shared by all
// four programs (common/settings/ApplicationFilePath.h); ids not listed, and ids past the end of
// a table, give the empty string.
//
// The monitor's own table (ids 0 to 35) and the table its schedules window carries (ids 0 to 34,
// so that the window works without the main application). Per-account ids return their template
// with "%@" in place; userFilePath fills it with an account name.
#include <QString>

namespace monitorfile {

enum Id : int {
  UserDetailsPath = 0,
  LastUserLoginDetailsFilePath = 2,
  SessionLogsFolderPath = 3,
  SchedulerState = 4,
  ApplicationStatusPath = 5,
  ApplicationExecName = 6,
  ApplicationExecPath = 7,
  SchedulerSettingsFile = 29,
  SchedulerProgress = 30,
  BackupFailCountFilePath = 31,
  ApplicationPreferenceFile = 32,
  CDPFilePath = 35,
};

QString pathForApplicationFile(int id);
// A per-account id (0, 31, 35) filled with `account`, standardized; "" for an account name that
// cannot be a path component, or an id that takes no account.
QString userFilePath(int id, const QString& account);

}  // namespace monitorfile

namespace schedulerfile {

enum Id : int {
  UserDetailsPath = 0,
  LastUserLoginDetailsFilePath = 2,
  BackupsetPath = 14,
  MultiplePCStateFilePath = 15,
};

// The schedules window's table of the monitor (ids 0 to 34).
QString pathForApplicationFile(int id);
// BackupsetPath filled with `account`, standardized; "" for an unsafe name.
QString backupSetPath(const QString& account);

}  // namespace schedulerfile
