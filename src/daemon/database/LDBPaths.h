#pragma once
// The upkeep's view of an account's database keys: the machine folder and the sub-account root
// come from the account's database details ("ISMultiplePCEnabled", "MultiplePCName",
// "Subaccount Path"), and the classic delete script's requests for automatic sync.
#include "common/database/LDBKeys.h"
#include "common/remote/DeletionRequests.h"
#include "daemon/database/DaemonLocalDatabase.h"

#include <QString>
#include <QStringList>

namespace daemonldb {

class LDBPaths {
 public:
  // `secondBrand`: only the second brand's accounts have a sub-account root.
  LDBPaths(const DaemonLocalDatabase& database, QString account, bool secondBrand);

  const QString& account() const { return account_; }
  bool isMultiplePCEnabled() const { return multiplePC_; }
  const QString& multiplePCName() const { return rules_.multipleMacFolder; }
  // The prefixes a backed-up file's key gets (none while multiple-Mac backup is off).
  const ldb::KeyRules& keyRules() const { return rules_; }

  // The key of `path`; the prefixes only with `forBackup`.
  QString ldbAutosyncPathWithString(const QString& path, bool forBackup) const;
  // A key back to its path, with one leading "/".
  static QString ldbMacPathForString(const QString& key);
  // The path on the account a row's key stands for: the key's path without the sub-account root
  // (the machine folder stays).
  QString remotePathForKey(const QString& key) const;
  // The local path of a row's key: its account path without the machine folder. Null while
  // multiple-Mac backup is on and the row lies outside this computer's folder (another computer's
  // file, or a row keyed without the folder): nothing on this computer stands for it.
  QString localPathForKey(const QString& key) const;
  // "/<machine folder><path>" while multiple-Mac backup is on; else the path.
  QString ldbPathByAddingMultiplePcName(const QString& path) const;
  // The path without its first component (the machine folder) while multiple-Mac backup is on.
  QString ldbPathByRemovingMultiplePcName(const QString& path) const;

  // The "Subaccount Path" of the account's details; null when the details file does not exist.
  static QString subAccountPathForUser(const DaemonLocalDatabase& database, const QString& account);

 private:
  QString account_;
  bool multiplePC_ = false;
  ldb::KeyRules rules_;
};

// The delete script's requests for `paths` (urlForUser:password:server:withPaths:forLength:):
// at most 25 paths each, each request shorter than `length`. A path the script must never get
// (canDeleteFile refuses it, or it holds "=") is left out; a path too long for any request is
// left out too and the rest goes on. Each left-out path is traced.
QStringList urlForUser(const deletionrequests::ScriptLogin& login, const QStringList& paths, int length,
                       const Trace& trace = {});

// The daemon's refusal rule for a path sent to the delete script or the tool: the shared one,
// and no "=" either.
bool canDeleteFile(const QString& path);

}  // namespace daemonldb
