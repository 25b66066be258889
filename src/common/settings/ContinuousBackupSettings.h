#pragma once
// The account's continuous-backup settings (string-table key "CDPFilePath", one file per
// account): "Username", "Frequency" ("1" when the file is made) and "Enabled" ("1" or "0"). The
// main application and the monitor write it; the daemon reads it every few seconds.
#include "common/settings/SharedPropertyList.h"

#include <QString>

namespace settings {

class ContinuousBackupSettings {
 public:
  static QString pathForUser(const QString& user);
  // Sets "Enabled" and "Username" (the file is started with "Frequency" "1" when missing).
  static bool update(const QString& user, bool enabled, const Trace& trace = {});
  // "1" when the file names `user` and is enabled, else "0".
  static QString cdpState(const QString& user);
};

}  // namespace settings
