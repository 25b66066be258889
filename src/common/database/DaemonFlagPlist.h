#pragma once
// The daemon flag plist (string-table key "BGFilePath", one file for every account): the
// accounts whose local backup database the daemon is to bring up to date, and why.
//
//   {"Users": [<account>, ...],
//    <account>: {"OpCode": "bckp" | "dscn", "backupset": [<path>, ...]}}   only for those codes
//
// Codes: "list" (after log-in), "delt" (after a deletion), "bckp", "rstr", "dscn" (ends of
// interactive runs), "quta" (quota recalculation). An account stays in "Users" until the daemon
// takes it up; while it is there further codes for it are dropped. Every change is one
// read-modify-write under "<file>.lock" (common/settings/SharedPropertyList.h), which the
// daemon's side takes too, written atomically and owner-only.
#include <QString>
#include <QStringList>

#include "common/settings/SharedPropertyList.h"

namespace ldb {

inline const QString kLDBFlagKey = QStringLiteral("Users");
inline const QString kLDBOpCodeKey = QStringLiteral("OpCode");
inline const QString kLDBBackupSetKey = QStringLiteral("backupset");

// Adds `account` with `opCode` (notifyDaemonWithOpCode). `backupSet` is stored for "bckp" and
// "dscn". False when the file could not be changed (its lock not got, an unreadable file); an
// account already queued answers true with the file untouched.
bool notifyDaemonWithOpCode(const QString& flagPlistPath, const QString& account, const QString& opCode,
                            const QStringList& backupSet, const settings::Trace& trace = {});

}  // namespace ldb
