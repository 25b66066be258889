#pragma once
// The multiple-Mac state file (string-table key "MultiplePCStateFilePath"): per account name a
// dictionary with "EnableMultipleMacBackupKey" ("1" on, "2" off) and "MultipleMacFolderName",
// the machine folder the account's backups go to. The main application and the preferences
// window write it; the daemon reads it for scheduled backups.
#include <QString>

#include <optional>

namespace settings {

class MultipleMacState {
 public:
  static inline const QString kEnableKey = QStringLiteral("EnableMultipleMacBackupKey");
  static inline const QString kFolderNameKey = QStringLiteral("MultipleMacFolderName");

  static QString path();
  // True when the file holds a dictionary for `user` whose enable key is "1".
  static bool isMultipleMacEnabled(const QString& user);
  // The account's folder name while multiple-Mac backup is on; nullopt otherwise.
  static std::optional<QString> multipleMacFolderNameFromFile(const QString& user);
};

}  // namespace settings
