#pragma once
// Keys of the local backup database: how a path of the account becomes a FILEPATH key and back.
//
// A key is the path with every "/" turned into "\", every "'" doubled and one more "\" in front,
// so the key of "/Users/a/b" is "\\Users\a\b". A backed-up file of a multiple-Mac account is
// stored below its machine folder ("/<folder>/Users/a/b"); under a sub-account root the root
// comes first ("/team1/Users/a/b"). A trailing "/" (a folder) stays a trailing "\".
#include <QString>

namespace ldb {

struct KeyRules {
  // The machine folder of a multiple-Mac account; empty while multiple-Mac backup is off.
  QString multipleMacFolder;
  // The sub-account root: empty (none), "/" or "/<root>/". Only the second brand has one; the
  // caller leaves it empty under the first.
  QString subaccountPath;
};

// The prefixes of an account's backed-up files, the one rule every program that writes or reads
// them uses: the machine folder while multiple-Mac backup is on (`multipleMac`), and the
// sub-account root only under the second brand.
KeyRules keyRulesFor(bool multipleMac, const QString& machineFolder, bool secondBrand, const QString& subaccountPath);

// The key of `path` (ldbWindowsPathWithString). `forBackup`: a local path of a backed-up file
// (the machine folder applies); false for remote paths and search patterns. A null path gives "".
QString ldbWindowsPathWithString(const QString& path, bool forBackup, const KeyRules& rules);

// A key back to a path without its leading "/" ("\\Users\a\b" gives "Users/a/b"), its doubled
// apostrophes single again; a null key gives "".
QString ldbMacPathForString(const QString& key);

// `path` (a key turned back by ldbMacPathForString) without the sub-account root: from index
// (length of the root - 2) on, so with "/e/" the path "e/Users/a" becomes "/Users/a". A null
// root gives a null string; the root "/" or a path too short to hold the root leaves the path
// unchanged.
QString stringByRemovingSubaccountPath(const QString& path, const QString& subAccountPath);

// The daemon's forms. Its keys get both prefixes only for a backed-up file (`forBackup`): the
// machine folder, then the sub-account root in front of it. ldbAutosyncPathWithString is the key
// of the upkeep's account (prefixes from its database details); ldbDaemonWindowsPathWithString
// the key of the running backup, where a key that comes out with three leading "\" (a path given
// with "//" in front) loses the first.
QString ldbAutosyncPathWithString(const QString& path, bool forBackup, const KeyRules& rules);
QString ldbDaemonWindowsPathWithString(const QString& path, bool forBackup, const KeyRules& rules);

// A key back to the path with its leading "/" ("\\Users\a" gives "/Users/a"), its doubled
// apostrophes single again; a null or empty key gives "".
QString ldbRootedMacPathForString(const QString& key);

// `component` appended to `base` as a path component: one "/" between them, a trailing "/" of
// `component` kept.
QString appendPathComponent(const QString& base, const QString& component);

}  // namespace ldb
