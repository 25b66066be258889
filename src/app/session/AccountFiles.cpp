/*
 * Keeps small per-account files up to date: a marker written once, the web-management entries, the
 * backup-set file and plain copies of the private key. Web-management state lives in two shared
 * dictionaries keyed by account name, and changes go through callbacks that edit the map and
 * answer whether they altered it. For a key, the stored file is read and decrypted, the user
 * folder is made, and only then is the session copy written. Each such copy is meant to be removed
 * after its command, while a sweep over the account folders collects those left behind.
 */
#include "app/session/AccountFiles.h"

#include "app/session/ApplicationFileTable.h"
#include "common/KVUtility.h"
#include "common/backupset/BackupSet.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/KeySessionFile.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace accountfiles {

bool writeTavStatusToFile(const QString& markerPath, bool isTavUser) {
  // False also covers a marker that already exists, so it does not by itself mean that a write
  // failed.
  if (markerPath.isEmpty() || QFileInfo::exists(markerPath)) return false;
  return platform::plist::writeFile(markerPath,
                                    QVariantMap{{QStringLiteral("isTavUser"), QString::number(isTavUser ? 1 : 0)}});
}

QString webManagementStatePath() {
  return settings::applicationFilePath(QStringLiteral("WebmanagementFilePath"), settings::path_form::kFormatted);
}

QString webManagementTemporaryStatePath() {
  return settings::applicationFilePath(QStringLiteral("WebmanagementFilePathTemp"), settings::path_form::kFormatted);
}

void initialiseWebManagement(const QString& accountName) {
  if (accountName.isEmpty()) return;
  bool promoted = false;
  const QString state = webManagementStatePath();
  if (QFileInfo::exists(state)) {
    settings::updateSharedDictionary(state, [&](QVariantMap& map) {
      // With {"ann": "2"} the entry becomes "3" and `promoted` is set; with "1", "3" or no entry
      // the map stays untouched and the temporary file is looked at next.
      if (map.value(accountName).toString() != QLatin1String("2")) return false;
      map.insert(accountName, QStringLiteral("3"));
      promoted = true;
      return true;
    });
  }
  if (promoted) return;
  const QString temporary = webManagementTemporaryStatePath();
  if (QFileInfo::exists(temporary))
    settings::updateSharedDictionary(temporary, [&](QVariantMap& map) { return map.remove(accountName) > 0; });
}

bool writeWebManagementState(bool enabled, const QString& accountName) {
  if (accountName.isEmpty()) return false;
  return settings::updateSharedDictionary(webManagementStatePath(), [&](QVariantMap& map) {
    if (enabled) {
      map.insert(accountName, QStringLiteral("1"));
      return true;
    }
    // Removing an absent account counts as no change, so the callback answers false.
    return map.remove(accountName) > 0;
  });
}

QString writeProcessReferenceFile(const QString& backupSetPath, const QStringList& selection, bool keepFileWhenEmpty) {
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(
      QStringLiteral("SBSP:%1 BSC:%2  F:%3").arg(backupSetPath).arg(selection.size()).arg(keepFileWhenEmpty ? 1 : 0),
      true);
  if (backupSetPath.isEmpty()) return backupSetPath;
  // Only an empty selection with `keepFileWhenEmpty` set skips the write; an empty selection
  // without the flag does overwrite the file with an empty list.
  if (!(selection.isEmpty() && keepFileWhenEmpty)) backupset::BackupSet::writeFile(backupSetPath, selection);
  return backupSetPath;
}

QString privateKeyValue(const QString& storedKeyPath) {
  const QByteArray stored = platform::readWholeFile(storedKeyPath);
  if (stored.isEmpty()) return QString();
  return decryptedString(QString::fromUtf8(stored));
}

QString pvtKeySessionFileForUser(const QString& storedKeyPath, const QString& userFolder) {
  const QString key = privateKeyValue(storedKeyPath);
  // Checked before the folder is made, so an account without a stored key gets no directory.
  if (key.isEmpty() || userFolder.isEmpty()) return QString();
  if (!platform::makeDirectories(userFolder)) return QString();
  return keyfiles::writeSessionCopy(userFolder, key);
}

void deletePvtKeySessionFile(const QString& path) { keyfiles::removeSessionCopy(path); }

int removePlainKeyCopies() {
  int removed = keyfiles::removeAllSessionCopies();
  const QString users = appfile::pathForApplicationFile(appfile::ApplicationUserFolderPath, QString());
  // An empty path must stop here, because QDir takes "" as the current directory and the loop
  // would walk that instead.
  if (users.isEmpty()) return removed;
  for (const QString& user : QDir(users).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString folder = appfile::pathForApplicationFile(appfile::UserFolder, user);
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
      if (keyfiles::isSessionCopyName(name) && QFile::remove(folder + u'/' + name)) ++removed;
    const QString runFolder = appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, user);
    // Without the empty check the name would become "/kvkey.txt" at the file system root. Only
    // removals that succeed are counted.
    if (!runFolder.isEmpty() && QFile::remove(runFolder + QStringLiteral("/kvkey.txt"))) ++removed;
  }
  return removed;
}

QString restoreSetPath(const QString& userName) {
  return KVUtility::userPreferencePath() + userName + QStringLiteral("_vpRestoreSet.plist");
}

}  // namespace accountfiles
