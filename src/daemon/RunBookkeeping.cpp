// The small operations the scheduled and continuous runs share: the per-run collections and
// counters, the plain key file of a private-key account, the escaping of report text, and the end
// of a run that cannot go on.
#include "common/logs/KVLogger.h"
#include "common/report/ProblemReport.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/engines/ScheduledRunEnding.h"
#include "daemon/launch/PrivateKeyCopy.h"
#include "daemon/launch/Launcher.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// The daemon's own folder of plain key copies: only this daemon writes there.
constexpr const char* kKeyFolderName = "/RunKeys";

}  // namespace

void VudizuvDaemonController::initializeRequiredDictionaryForBackup() {
  releaseRequiredDictionaryForBackup();
  // A new job gets its own sizing flag: a thread of an earlier job never writes into this one.
  mRun.sizing = std::make_shared<std::atomic<bool>>(true);
}

void VudizuvDaemonController::releaseRequiredDictionaryForBackup() {
  // The sizing of the ended job stops: its results never reach the next job's table.
  mRun.sizing->store(false);
  launcher_->sizes().stop();
  mRun.mBackupsetTableDict.clear();
  mRun.mUnTransferredBackupFileList.clear();
  mRun.mTotalBackupSize = 0;
  // The run is over (or has not begun): its key copy goes with it.
  removePrivateKeyCopy();
}

void VudizuvDaemonController::resetBackupCountVariables() {
  mJob.mSuccessCount = 0;
  mJob.mFailureCount = 0;
  mJob.mTotalFileCount = 0;
  mRun.mFileInSyncCount = 0;
}

QString VudizuvDaemonController::storedPrivateKeyFile(const QString& account) {
  if (!settings::isSafeAccountName(account)) return QString();
  return settings::applicationFilePath(QStringLiteral("EncKeyPath"), settings::PathForm::UserStandardized, account);
}

QString VudizuvDaemonController::privateKeyValueForUser(const QString& account) {
  const QString stored = storedPrivateKeyFile(account);
  if (stored.isEmpty()) return QString();
  const QByteArray scrambled = platform::readWholeFile(stored);
  if (scrambled.isEmpty()) return QString();
  return decryptedString(QString::fromUtf8(scrambled));
}

QString VudizuvDaemonController::pvtKeySessionFileForUser(const QString& account) {
  if (keyCopy_) return keyCopy_->path();
  const QString key = privateKeyValueForUser(account);
  if (key.isEmpty()) return QString();
  const QString name = QStringLiteral("%1_%2_k.txt")
                           .arg(account, platform::Clock::now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")));
  QString error;
  keyCopy_ = PrivateKeyCopy::create(pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1String(kKeyFolderName),
                                    name, key.toUtf8(), &error);
  if (!keyCopy_) {
    trace(QStringLiteral("The key file of the run could not be written: %1").arg(error));
    return QString();
  }
  return keyCopy_->path();
}

void VudizuvDaemonController::removePrivateKeyCopy() { keyCopy_.reset(); }

void VudizuvDaemonController::removeLeftoverPrivateKeyCopies() {
  keyCopy_.reset();
  const int removed =
      PrivateKeyCopy::removeLeftovers(pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1String(kKeyFolderName));
  if (removed > 0) trace(QStringLiteral("Removed %1 key file(s) left by an earlier run").arg(removed));
}

QString VudizuvDaemonController::replcaeSpecialCharacters(const QString& value) {
  return ProblemReport::replaceSpecialCharacters(value);
}

void VudizuvDaemonController::clearTheBackupStatusDueToErrors(VudizuvProcessLib* engine) {
  // The run's ending holds the one clean-up of a run that ends on errors.
  mBackupRun->ending().clearTheBackupStatusDueToErrors(mBackupRun->engines().engineNumber(engine));
}
