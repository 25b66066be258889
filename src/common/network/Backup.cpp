#include "common/network/Backup.h"

#include <QFile>
#include <QFileInfo>

#include "common/text/KVLocalizedString.h"
#include "common/network/KeySessionFile.h"
#include "common/network/ProxyController.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExcecuter.h"
#include "platform/FileSystem.h"

namespace {
const QString kStoredKeyName = QStringLiteral("P3N7J3S8M0N4W8P4");
}

Backup::Backup(const QString& executorPath, const QString& userName, const QString& password,
               const QString& port, const QString& serverIP, const QString& errorFile,
               const QString& backupSetPath, const QString& serverPath, bool isSSL,
               bool isTAVUser, bool isDefaultKey)
    : mPort(port),
      mServerIP(serverIP),
      mUserName(userName),
      mPassword(password),
      mBackupSetPath(backupSetPath),
      mErrorFiles(errorFile),
      mDerivudExecutorPath(executorPath),
      mServerPath(serverPath),
      mIsUseSSL(isSSL),
      mIsTAVuser(isTAVUser),
      mIsDefaultKey(isDefaultKey) {
  if (mIsTAVuser && !mIsDefaultKey) mPrivateKeyPath = pvtKeySessionFileForUser(mUserName);
}

Backup::~Backup() { deletePvtKeySessionFile(mPrivateKeyPath); }

QString Backup::storedPrivateKeyPath(const QString& account) {
  return QStringLiteral("%1/%2/%3").arg(KVLocalizedPath(QStringLiteral("ApplicationRootFolderPath")),
                                        account, kStoredKeyName);
}

QString Backup::pvtKeySessionFileForUser(const QString& account) {
  return pvtKeySessionFileFrom(storedPrivateKeyPath(account));
}

void Backup::usePrivateKeyFrom(const QString& storedKeyFile) {
  if (!mIsTAVuser || mIsDefaultKey || storedKeyFile.isEmpty()) return;
  deletePvtKeySessionFile(mPrivateKeyPath);
  mPrivateKeyPath = pvtKeySessionFileFrom(storedKeyFile);
}

QString Backup::pvtKeySessionFileFrom(const QString& storedKeyFile) {
  QFile stored(storedKeyFile);
  if (!stored.open(QIODevice::ReadOnly)) return QString();
  const QString key = decryptedString(QString::fromUtf8(stored.readAll()));
  return keyfiles::writeSessionCopy(QFileInfo(stored.fileName()).path(), key);
}

void Backup::deletePvtKeySessionFile(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

QStringList Backup::arguments(const QString& listFile) const {
  const QString destination =
      (mIsUseSSL && !mIsTAVuser) ? transfertool::tunnelDestination(mUserName, mServerPath)
                                 : transfertool::destination(mUserName, mServerIP, mServerPath);
  QStringList args;
  if (!mIsTAVuser) {
    args << "--relative" << "-z" << "--compress" << "-v" << "-t" << "--inplace"
         << "--bwlimit=32765" << "--timeout=900"
         << transfertool::portOption(KVLocalizedString(QStringLiteral("NonSSLPort")))
         << transfertool::errorFileOption(mErrorFiles) << "--progress" << "--block-size=30720"
         << transfertool::filesFromOption(listFile) << mBackupSetPath << destination;
    return args;
  }
  const QString proxyFile = mProxySettingFilePath.isEmpty() ? ProxyController::settingsFilePath()
                                                             : mProxySettingFilePath;
  if (uploadFlag) args << "--backup-log";
  args << "--relative" << "--timeout=90" << mPort;
  if (!mIsDefaultKey) args << transfertool::privateKeyOption(mPrivateKeyPath);
  args << transfertool::errorFileOption(mErrorFiles);
  if (mIsThumbnail) args << "--thumbnail";
  args << ProxyController::initWithProxyDetailsFilePath(proxyFile).proxyArgument()
       << transfertool::tempFolderOption(QFileInfo(listFile).path())
       << transfertool::filesFromOption(listFile) << mBackupSetPath << destination;
  return args;
}

// One run at a time. A call made while a run goes on (from another thread) is refused before it
// reads or touches anything of that run: its key copy, its command, its fields.
int Backup::BackupData(const QString& listFile) {
  if (mRunning.exchange(true)) return -1;
  return runClaimed(arguments(listFile));
}

int Backup::RunVPTAVCommand(const QStringList& arguments) {
  if (mRunning.exchange(true)) return -1;
  return runClaimed(arguments);
}

int Backup::runClaimed(const QStringList& arguments) {
  struct RunEnd {  // the plain key never outlives the run, whatever happens in it
    Backup* self;
    ~RunEnd() {
      if (self->mIsTAVuser) {
        deletePvtKeySessionFile(self->mPrivateKeyPath);
        self->mPrivateKeyPath.clear();
      }
      self->mRunning = false;
    }
  } end{this};

  mCommand = std::make_unique<VPCommandExcecuter>();
  mCommand->setCommandString(mDerivudExecutorPath);
  mCommand->setCommandArguments(arguments);
  mCommand->setPassword(mPassword, mIsTAVuser ? transfertool::Tool::Tav : transfertool::Tool::Classic);
  // A run that exits non-zero reports how it ended as error text, so any error text is failure.
  QString errorText;
  mCommand->excecute(&errorText, nullptr);
  return errorText.isEmpty() && mCommand->terminationStatus() == 0 ? 0 : -1;
}

void Backup::onTaskCompletion() {
  if (!mDelegate) return;
  const QByteArray errors = platform::readWholeFile(mErrorFiles);
  mDelegate->OperationState(errors.isEmpty() ? 1 : 0);
}
