#include "common/settings/StatusFiles.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"

namespace settings {

QString ApplicationStatus::path() {
  return applicationFilePath(QStringLiteral("ApplicationStatusPath"), PathForm::Raw);
}

QString ApplicationStatus::continuousBackupStatusPath() {
  const QString status = path();
  if (status.isEmpty()) return status;
  return parentPath(status) + QStringLiteral("/CDPbkpstat.plist");
}

bool ApplicationStatus::setInteractiveBackupStatus(const QString& user, const Trace& trace) {
  return updateSharedDictionary(
      path(),
      [&](QVariantMap& map) {
        map.insert(kInteractiveKey, user);
        return true;
      },
      trace);
}

bool ApplicationStatus::clearInteractiveBackupStatus(const Trace& trace) {
  return updateSharedDictionary(
      path(), [](QVariantMap& map) { return map.remove(kInteractiveKey) > 0; }, trace);
}

bool ApplicationStatus::isCDPRunning(const QString& user) {
  if (user.isEmpty()) return false;
  return readSharedDictionary(continuousBackupStatusPath()).value(QStringLiteral("CDP")).toString() ==
         user;
}

QString CancelFile::path() {
  return applicationFilePath(QStringLiteral("RSyncCancelFilePath"), PathForm::Formatted);
}

bool CancelFile::startRSyncOperation() {
  return platform::writeFileAtomically(path(), QByteArrayLiteral("1"));
}

bool CancelFile::stopRSyncOperation() {
  return platform::writeFileAtomically(path(), QByteArrayLiteral("3"));
}

QString CancelFile::contents() { return QString::fromUtf8(platform::readWholeFile(path())); }

}  // namespace settings
