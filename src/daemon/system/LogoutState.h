#pragma once
// The logout-state file (string-table key "LogoutStatePath"): an array with one dictionary per
// console user, "UserName" and the booleans "BackupProgressState", "LoginState" and
// "LogoutState"; while a run was cut by a log-out also "Session" (the session log) and
// "VudizuvUser" (the account), so that the daemon started in the next session goes on writing the
// same session log. Changed under "<file>.lock", written whole, atomically and owner-only.
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace logoutstate {

inline const QString kUserName = QStringLiteral("UserName");
inline const QString kBackupProgressState = QStringLiteral("BackupProgressState");
inline const QString kLoginState = QStringLiteral("LoginState");
inline const QString kLogoutState = QStringLiteral("LogoutState");
inline const QString kSession = QStringLiteral("Session");
inline const QString kVudizuvUser = QStringLiteral("VudizuvUser");

// The entries; empty when the file is missing or holds no array.
QVariantList read(const QString& path);
// The entry of `user`; empty when there is none.
QVariantMap entryFor(const QVariantList& entries, const QString& user);

// Under the lock: lets `change` edit the entry of `user` (a new entry with the three flags NO
// when the file has none) and writes the file when `change` answers true or the entry is new.
// False when the lock could not be taken or the write failed.
bool updateEntry(const QString& path, const QString& user, const std::function<bool(QVariantMap& entry)>& change);

// Under the lock: lets `change` edit every entry and writes the file when it answered true for
// any. A missing file is left missing. False when the lock could not be taken or the write failed.
bool updateEntries(const QString& path, const std::function<bool(QVariantMap& entry)>& change);

}  // namespace logoutstate
