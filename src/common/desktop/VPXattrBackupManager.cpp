/*
 * Turns the extended attributes found on the top two levels of a folder into one property list per
 * top-level item, and applies such lists again when they lie beside the items. After a save,
 * backupFile gathers the list names found in the output folder and starts a thread that tries the
 * upload until one attempt answers 0 or the attempts run out. The connection settings and the
 * attempt function are shared between threads under one mutex. An upload copies them once at its
 * start, so they must be set before it begins.
 */
#include "common/desktop/VPXattrBackupManager.h"

#include "common/desktop/VPXattrWrapper.h"
#include "common/logs/KVLogger.h"
#include "common/network/Backup.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

// Both the name builder and the checks that skip or collect lists depend on this ending. Lists
// already on disk under another ending would be taken for ordinary items.
const QString kListSuffix = QStringLiteral(".vpxlist");

// Entries of a folder in directory order, hidden ones included.
QStringList entriesOf(const QString& folder) {
  // Hidden is needed to find the lists themselves, whose names start with a dot. System adds
  // entries such as sockets and dangling links.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// isDir() follows links, so the second test keeps the walks from entering a linked folder and
// touching entries outside the tree.
bool isRealFolder(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && !info.isSymLink();
}

void traceRefused(const QString& path, const QStringList& refused) {
  if (!refused.isEmpty())
    KVLogger::logDaemonTrace(
        QStringLiteral("Extended attributes not taken by %1: %2\n").arg(path, refused.join(QStringLiteral(", "))));
}

// The attribute set of an item for its list file. A list file holds names as text, so a name
// that is not UTF-8 cannot be saved: it is left out and traced, percent-encoded.
QVariantMap attributeSetToSave(const QString& path) {
  QList<QByteArray> notText;
  const QVariantMap set = VPXattrWrapper::allXattributes(path, false, &notText);
  if (!notText.isEmpty()) {
    QStringList names;
    // Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing: a byte FF is
    // traced as "%FF".
    for (const QByteArray& name : notText) names.append(QString::fromLatin1(name.toPercentEncoding()));
    KVLogger::logDaemonTrace(QStringLiteral("Extended attributes of %1 not saved, their names are not UTF-8: %2\n")
                                 .arg(path, names.join(QStringLiteral(", "))));
  }
  return set;
}

}  // namespace

VPXattrBackupManager& VPXattrBackupManager::sharedVpXattrBackupManager() {
  // Never deleting it keeps `this` valid for detached upload threads, even while static objects
  // are destroyed at exit.
  static VPXattrBackupManager* const instance = new VPXattrBackupManager;  // lives as long as the process
  return *instance;
}

// Getters return a copy made under the lock, so no reference to a guarded field escapes. Each
// setter locks on its own: an upload that starts between two setter calls sees the first change
// without the second.
#define VZ_ACCESSORS(Type, setter, getter, field)        \
  void VPXattrBackupManager::setter(const Type& value) { \
    std::lock_guard<std::mutex> lock(mutex_);            \
    field = value;                                       \
  }                                                      \
  Type VPXattrBackupManager::getter() const {            \
    std::lock_guard<std::mutex> lock(mutex_);            \
    return field;                                        \
  }
VZ_ACCESSORS(QString, setUserName, userName, userName_)
VZ_ACCESSORS(QString, setPassword, password, password_)
VZ_ACCESSORS(QString, setServerIp, serverIp, serverIP_)
VZ_ACCESSORS(QString, setPrivateKeyPath, privateKeyPath, privateKeyPath_)
VZ_ACCESSORS(QString, setPortStr, portString, portStr_)
VZ_ACCESSORS(QString, setExecutorPath, exePath, executorPath_)
#undef VZ_ACCESSORS

void VPXattrBackupManager::setTavUser(bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  isTAVuser_ = value;
}
bool VPXattrBackupManager::isTAVUser() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isTAVuser_;
}
void VPXattrBackupManager::setDefaultKeyFlag(bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  isDefaultKey_ = value;
}
bool VPXattrBackupManager::isDefaultKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isDefaultKey_;
}

void VPXattrBackupManager::setUploadAttempt(UploadAttempt attempt) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadAttempt_ = std::move(attempt);
}

// An item "Photos" gives ".__Photos.vpxlist"; saving and restoring must both build the name here
// to find each other's files.
QString VPXattrBackupManager::listFileName(const QString& itemName) {
  return QStringLiteral(".__") + itemName + kListSuffix;
}

bool VPXattrBackupManager::storeXattributesForTimeMachine(const QString& timeMachineFolder,
                                                          const QString& outputFolder) {
  bool ok = true;
  for (const QString& item : entriesOf(timeMachineFolder)) {
    if (item.endsWith(kListSuffix)) continue;  // our own lists, when they are written beside
    const QString itemPath = timeMachineFolder + QLatin1Char('/') + item;
    // Names are bare: an entry inside the item with the item's own name replaces its set.
    QVariantMap sets{{item, attributeSetToSave(itemPath)}};
    // Only direct children are added; deeper entries are not saved. An item without attributes
    // still gets a list, holding an empty set.
    if (isRealFolder(itemPath))
      for (const QString& child : entriesOf(itemPath))
        sets.insert(child, attributeSetToSave(itemPath + QLatin1Char('/') + child));
    QString error;
    if (!platform::plist::writeFile(outputFolder + QLatin1Char('/') + listFileName(item), sets, &error)) {
      KVLogger::logDaemonTrace(QStringLiteral("Attribute list of %1 not written: %2\n").arg(itemPath, error));
      // One failed list does not end the loop; the remaining items are still saved and the result
      // only remembers the failure.
      ok = false;
    }
  }
  return ok;
}

void VPXattrBackupManager::resetXattributesForTimeMachine(const QString& folder) {
  for (const QString& item : entriesOf(folder)) {
    if (item.endsWith(kListSuffix)) continue;
    const QString listPath = folder + QLatin1Char('/') + listFileName(item);
    if (!QFileInfo::exists(listPath)) continue;
    QString error;
    const QVariant list = platform::plist::readFile(listPath, &error);
    // A failed read and a property list whose top level is not a dictionary both end here, leaving
    // the file in place.
    if (list.typeId() != QMetaType::QVariantMap) {
      KVLogger::logDaemonTrace(QStringLiteral("Attribute list %1 kept: %2\n").arg(listPath, error));
      continue;
    }
    const QVariantMap sets = list.toMap();
    const QString itemPath = folder + QLatin1Char('/') + item;
    bool applied = true;
    if (!sets.isEmpty()) {
      QStringList refused;
      // A name missing from the dictionary gives an empty map, which writes nothing and counts as
      // applied.
      applied = VPXattrWrapper::setAllXattributes(sets.value(item).toMap(), itemPath, false, &refused);
      traceRefused(itemPath, refused);
      if (isRealFolder(itemPath)) {
        for (const QString& child : entriesOf(itemPath)) {
          // The walk goes by what is in the folder now: new entries have no saved set, and saved
          // sets of vanished entries are ignored.
          if (!sets.contains(child)) continue;
          const QString childPath = itemPath + QLatin1Char('/') + child;
          // setAllXattributes appends to the list, so names refused for the previous entry must be
          // cleared first.
          refused.clear();
          // The call stands before "&& applied" on purpose: the other way round, one failure would
          // stop the writes for all later children.
          applied = VPXattrWrapper::setAllXattributes(sets.value(child).toMap(), childPath, false, &refused) && applied;
          traceRefused(childPath, refused);
        }
      }
    }
    // Refused names do not count as failures, since another try would meet the same refusal; other
    // errors keep the list.
    if (applied)
      QFile::remove(listPath);
    else
      KVLogger::logDaemonTrace(
          QStringLiteral("Attribute list %1 kept: not every attribute could be written\n").arg(listPath));
  }
}

// Builds a fresh Backup for each attempt, so no state of that object carries over from a failed
// one.
int VPXattrBackupManager::uploadWithTransferTool(const VPXattrUploadRequest& request) {
  Backup upload(request.executorPath, request.userName, request.password, request.portStr, request.serverIP,
                request.errorFile, request.localFolder, request.remoteFolder, request.useTunnel, request.isTAVUser,
                request.isDefaultKey);
  upload.setUploadLogFlag(request.writeUploadLog);
  upload.usePrivateKeyFrom(request.privateKeyPath);
  return upload.backupData(request.sourceFile);
}

// Collects every list in the folder by its ending, including any left from an earlier save. Two
// lists give ".__a.vpxlist", a line break and ".__b.vpxlist" in the source file, which is written
// before the thread that uses it starts.
void VPXattrBackupManager::backupFile(const QString& outputFolder, const QString& destination) {
  QStringList lists;
  for (const QString& name : entriesOf(outputFolder))
    if (name.endsWith(kListSuffix)) lists.append(name);
  const QString sourceFile = outputFolder + QStringLiteral("/source.txt");
  platform::writeFileAtomically(sourceFile, lists.join(QLatin1Char('\n')).toUtf8());
  const QVariantMap info{{QStringLiteral("BACKUP_SOURCE_FILE"), sourceFile},
                         {QStringLiteral("DESTINATION_PATH"), destination},
                         {QStringLiteral("RELATIVE_PATH"), outputFolder}};
  // The thread holds its own copy of `info`, so it outlives this call's locals. Being detached, it
  // cannot be joined, and its outcome is not reported to the caller.
  std::thread([this, info] { backupXattributeList(info); }).detach();
}

void VPXattrBackupManager::backupXattributeList(const QVariantMap& info) {
  VPXattrUploadRequest request;
  UploadAttempt attempt;
  {
    // The lock covers only the copying; holding it during a transfer would block every setter and
    // getter until the upload ended.
    std::lock_guard<std::mutex> lock(mutex_);
    attempt = uploadAttempt_;
    request.executorPath = executorPath_;
    request.userName = userName_;
    request.password = password_;
    request.portStr = portStr_;
    request.serverIP = serverIP_;
    request.isTAVUser = isTAVuser_;
    request.isDefaultKey = isDefaultKey_;
    request.privateKeyPath = privateKeyPath_;
  }
  const QString outputFolder = info.value(QStringLiteral("RELATIVE_PATH")).toString();
  request.sourceFile = info.value(QStringLiteral("BACKUP_SOURCE_FILE")).toString();
  request.remoteFolder = info.value(QStringLiteral("DESTINATION_PATH")).toString();
  request.errorFile = outputFolder + QStringLiteral("/error.rtf");
  request.localFolder = outputFolder + QLatin1Char('/');
  if (!attempt) attempt = uploadWithTransferTool;
  for (int n = 0; n < kUploadAttempts; ++n) {
    // Emptied each time because error text left by a failed attempt would make the next one count
    // as failed too. Attempts follow one another without a pause.
    platform::writeFileAtomically(request.errorFile, QByteArray());
    if (attempt(request) == 0) return;
  }
}
