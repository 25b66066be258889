#pragma once
// The multiple-Mac state file (string-table key "MultiplePCStateFilePath"): per account name a
// dictionary with "EnableMultipleMacBackupKey" ("1" on, "2" off, absent: never decided),
// "MultipleMacFolderName", the machine folder the account's backups go to (only while on), and
// "UserEnteredFolderName", the last folder name the user typed. The main application and the
// preferences window write it, always through the locked update of SharedPropertyList.h; the
// daemon, the monitor and the web agent read it.
#include <QString>
#include <QVariantMap>

#include <functional>

#include <optional>

namespace settings {

class MultipleMacState {
 public:
  static inline const QString kEnableKey = QStringLiteral("EnableMultipleMacBackupKey");
  static inline const QString kFolderNameKey = QStringLiteral("MultipleMacFolderName");
  static inline const QString kUserEnteredKey = QStringLiteral("UserEnteredFolderName");

  static QString path();
  // True when the file holds a dictionary for `user` whose enable key is "1".
  static bool isMultipleMacEnabled(const QString& user);
  // The account's folder name while multiple-Mac backup is on; nullopt otherwise.
  static std::optional<QString> multipleMacFolderNameFromFile(const QString& user);
  // The account's dictionary; empty when the file or the account's entry is missing.
  static QVariantMap accountEntry(const QString& user);
  // The account's "UserEnteredFolderName", or an empty string.
  static QString userEnteredNameForMultipleMac(const QString& user);
  // Creates the file holding an empty dictionary (owner-only, written whole or not at all) when
  // it does not exist yet.
  static void createIfMissing();
  // Sets the account's "EnableMultipleMacBackupKey" to "1" and "UserEnteredFolderName" to
  // `folderName`; the rest of the file stays as it is. False when the file could not be updated.
  static bool writeUserEnteredFolderName(const QString& user, const QString& folderName,
                                         const std::function<void(const QString&)>& trace = {});
};

}  // namespace settings
