/*
 * Turns account paths into the keys of the local backup database and back. The forward functions
 * put the machine folder before the path, then the sub-account root before both, and escape the
 * result last. The way back undoes only the escaping; the root stays until
 * stringByRemovingSubaccountPath cuts it off.
 */
#include "common/database/LDBKeys.h"

namespace ldb {

namespace {

// The key form of a path: every "/" a "\", every apostrophe doubled, one "\" in front.
QString keyOf(QString p) {
  p.replace(QLatin1Char('/'), QLatin1Char('\\'));
  p.replace(QStringLiteral("'"), QStringLiteral("''"));
  return QLatin1Char('\\') + p;
}

}  // namespace

QString appendPathComponent(const QString& base, const QString& component) {
  QString head = base;
  while (head.endsWith(QLatin1Char('/'))) head.chop(1);
  qsizetype from = 0;
  while (from < component.size() && component.at(from) == QLatin1Char('/')) ++from;
  // A base of "/" is empty by now, so "/" and "/Users/a" give "/Users/a": the root "/" adds
  // nothing.
  return head + QLatin1Char('/') + component.mid(from);
}

KeyRules keyRulesFor(bool multipleMac, const QString& machineFolder, bool secondBrand, const QString& subaccountPath) {
  KeyRules rules;
  if (multipleMac) rules.multipleMacFolder = machineFolder;
  if (secondBrand) rules.subaccountPath = subaccountPath;
  return rules;
}

QString ldbWindowsPathWithString(const QString& path, bool forBackup, const KeyRules& rules) {
  if (path.isNull()) return QStringLiteral("");
  QString p = path;
  if (forBackup && !rules.multipleMacFolder.isEmpty())
    p = appendPathComponent(QLatin1Char('/') + rules.multipleMacFolder, p);
  // The root applies here even when forBackup is false, unlike in ldbAutosyncPathWithString.
  if (!rules.subaccountPath.isEmpty()) p = appendPathComponent(rules.subaccountPath, p);
  return keyOf(p);
}

QString ldbAutosyncPathWithString(const QString& path, bool forBackup, const KeyRules& rules) {
  if (path.isNull()) return QStringLiteral("");
  QString p = path;
  if (forBackup && !rules.multipleMacFolder.isEmpty())
    p = appendPathComponent(QLatin1Char('/') + rules.multipleMacFolder, p);
  if (forBackup && !rules.subaccountPath.isEmpty()) p = appendPathComponent(rules.subaccountPath, p);
  return keyOf(p);
}

QString ldbDaemonWindowsPathWithString(const QString& path, bool forBackup, const KeyRules& rules) {
  const QString key = ldbAutosyncPathWithString(path, forBackup, rules);
  // "//Users/a" becomes "\\\Users\a" and leaves as "\\Users\a", the same key as for "/Users/a".
  return key.startsWith(QLatin1String("\\\\\\")) ? key.mid(1) : key;
}

QString ldbRootedMacPathForString(const QString& key) {
  if (key.isEmpty()) return QStringLiteral("");
  return QLatin1Char('/') + ldbMacPathForString(key);
}

QString ldbMacPathForString(const QString& key) {
  if (key.isNull()) return QStringLiteral("");
  QString p = key;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The doubled apostrophes of the key form are single again in the path.
  p.replace(QStringLiteral("''"), QStringLiteral("'"));
  // Drops the added separator and the path's own leading one: "//Users/a" gives "Users/a".
  return p.mid(2);
}

QString stringByRemovingSubaccountPath(const QString& path, const QString& subAccountPath) {
  if (subAccountPath.isNull()) return {};
  // "e/Users/a" with the root "/e/" keeps "/Users/a": the root's name and its first "/" go.
  const qsizetype from = subAccountPath.size() - 2;
  // Only lengths are compared, never the root's text, so the caller must pass a path that does
  // begin with this root.
  if (from < 0 || path.size() < from) return path;
  return path.mid(from);
}

}  // namespace ldb
