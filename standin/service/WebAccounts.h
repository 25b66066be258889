#pragma once
// What the classic web scripts share: reading credentials, finding the account they name, the
// account's server root as the scripts print it, and server paths that lead into snapshots.
#include "Store.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace standin {

class Service;

// Credentials arrive raw (as typed) or percent-escaped; a value without "%" decodes to itself.
QString decodeCredential(const QByteArray& field);
// A server path as the scripts receive it: percent-escaped after the "+", "&", "*" replacements.
QString decodeServerPath(const QByteArray& field);

// The account whose login and password, or transfer user and transfer password, these are.
std::optional<Account> signIn(const Store& store, const QString& user, const QString& password);
// The account with this login or transfer user name.
std::optional<Account> accountNamed(const Store& store, const QString& user);

// "/srv/derivud/data/<transfer user>": the 4-level root the scripts put before "//<path>".
QByteArray serverRoot(const Account& account);

// "BackUp_nightly.<n>_<transfer user>"
QString snapshotFolderName(const Account& account, int snapshot);
// The account's snapshots, oldest first, with the time each was taken.
struct SnapshotInfo {
  int number = 0;
  qint64 taken = 0;
};
QList<SnapshotInfo> snapshotsOf(const Store& store, const Account& account);

// Where a normalised server path lies on disk: the current files, or snapshot n for a path below
// "/BackUp_nightly.<n>_<transfer user>" (only while snapshots are enabled and n exists).
struct DiskPath {
  QByteArray local;  // empty: the path leads nowhere
  int snapshot = 0;  // 0: current files
};
DiskPath diskPathOf(Service& service, const Account& account, const QString& serverPath);

// "YYYY-MM-DD HH:MM:SS" (UTC) of seconds since the epoch.
QByteArray scriptTime(qint64 seconds);

}  // namespace standin
