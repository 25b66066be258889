#pragma once
// The per-account database details plist (string-table key "LDBDetailsFilePath"): what the
// daemon needs to list the account on the server and keep its local backup database, written by
// the main application at each log-in and read and changed by both programs. Changes are
// read-modify-writes under "<file>.lock" (common/settings/SharedPropertyList.h), owner-only.
#include <QString>
#include <QVariant>

#include "common/settings/SharedPropertyList.h"

namespace ldb {

inline const QString kLDBDetailUserNameKey = QStringLiteral("User Name");
inline const QString kLDBDetailPasswordKey = QStringLiteral("Password");
inline const QString kLDBDetailServerAddressKey = QStringLiteral("Server Address");
inline const QString kLDBDetailWebDAVServerKey = QStringLiteral("WebDAVServer");
inline const QString kLDBDetailServerIP = QStringLiteral("Server IP");
inline const QString kLDBAccountTypeKey = QStringLiteral("Account Type");
inline const QString kLDBEncryptionKey = QStringLiteral("Encryption Key");
inline const QString kRecalculateListingKey = QStringLiteral("Should perform listing for recalculate");
inline const QString kRecalculateListingDoneKey = QStringLiteral("Is listing done for recalculate");
inline const QString kLDBDetailSubaccountPathKey = QStringLiteral("Subaccount Path");
inline const QString kLDBDetailLoginDateKey = QStringLiteral("Login Date");
inline const QString kLDBDetailMultiplePCEnabledKey = QStringLiteral("ISMultiplePCEnabled");
inline const QString kLDBDetailMultiplePCNameKey = QStringLiteral("MultiplePCName");

// The value under `key`; invalid when the file or the key is missing.
QVariant ldbDetailForKey(const QString& detailsPath, const QString& key);

// Sets one key of an existing details plist; nothing when the file is missing (only the
// log-in's details write creates it). False when the file could not be changed.
bool setLDBDetail(const QString& detailsPath, const QVariant& value, const QString& key,
                  const settings::Trace& trace = {});

}  // namespace ldb
