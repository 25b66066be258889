/*
 * Builds the transfer tool's command line for an upload and runs it synchronously, one run per
 * object at a time. backupData and runVptavCommand both claim running_ and then share runClaimed,
 * which writes the cancel file, executes the command and cleans up. The plain key copy made by the
 * constructor or usePrivateKeyFrom lasts until the end of the next run, so a further run with a
 * private key needs usePrivateKeyFrom first. onTaskCompletion judges by the error file,
 * independently of the run's return value.
 */
#include "common/network/Backup.h"

#include <QFile>
#include <QFileInfo>

#include "common/network/KeySessionFile.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/FileSystem.h"

namespace {
const QString kStoredKeyName = QStringLiteral("P3N7J3S8M0N4W8P4");
}

Backup::Backup(const QString& executorPath, const QString& userName, const QString& password, const QString& port,
               const QString& serverIP, const QString& errorFile, const QString& backupSetPath,
               const QString& serverPath, bool isSSL, bool isTAVUser, bool isDefaultKey)
    : port_(port),
      serverIP_(serverIP),
      userName_(userName),
      password_(password),
      backupSetPath_(backupSetPath),
      errorFiles_(errorFile),
      derivudExecutorPath_(executorPath),
      serverPath_(serverPath),
      isUseSSL_(isSSL),
      isTAVuser_(isTAVUser),
      isDefaultKey_(isDefaultKey),
      command_(std::make_unique<VPCommandExecuter>()) {
  if (isTAVuser_ && !isDefaultKey_) privateKeyPath_ = pvtKeySessionFileForUser(userName_);
}

// Covers an object that made a key copy but did not run; after a TAV run the path is already
// empty.
Backup::~Backup() { deletePvtKeySessionFile(privateKeyPath_); }

QString Backup::storedPrivateKeyPath(const QString& account) {
  // One arg call with three values replaces in a single pass, so a "%2" inside the folder or
  // account name is left as it is.
  return QStringLiteral("%1/%2/%3")
      .arg(localizedPath(QStringLiteral("ApplicationRootFolderPath")), account, kStoredKeyName);
}

QString Backup::pvtKeySessionFileForUser(const QString& account) {
  return pvtKeySessionFileFrom(storedPrivateKeyPath(account));
}

void Backup::usePrivateKeyFrom(const QString& storedKeyFile) {
  if (!isTAVuser_ || isDefaultKey_ || storedKeyFile.isEmpty()) return;
  // The old copy goes first, since overwriting the path would leave a plain key on disk that
  // nothing here could find again. running_ is not checked, so this belongs between runs.
  deletePvtKeySessionFile(privateKeyPath_);
  privateKeyPath_ = pvtKeySessionFileFrom(storedKeyFile);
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

// Derived from the error file's folder alone: "/a/errors.txt" gives "/a/upload-cancel.txt".
// Uploads that run at the same time therefore need error files in different folders.
QString Backup::cancelFile() const { return QFileInfo(errorFiles_).path() + QStringLiteral("/upload-cancel.txt"); }

QStringList Backup::arguments(const QString& listFile) const {
  // The tunnel applies to classic accounts; isSSL has no effect on a TAV account.
  const QString destination = (isUseSSL_ && !isTAVuser_) ? transfertool::tunnelDestination(userName_, serverPath_)
                                                         : transfertool::destination(userName_, serverIP_, serverPath_);
  QStringList args;
  // Classic accounts return here with a fixed set of options, so the log and thumbnail flags,
  // port_, the proxy and the key do not affect them.
  if (!isTAVuser_) {
    args << "--relative"
         << "-z"
         << "--compress"
         << "-v"
         << "-t"
         << "--inplace"
         << "--bwlimit=32765"
         << "--timeout=900" << transfertool::portOption(localizedString(QStringLiteral("NonSSLPort")))
         << transfertool::errorFileOption(errorFiles_) << transfertool::cancelFileOption(cancelFile()) << "--progress"
         << "--block-size=30720" << transfertool::filesFromOption(listFile) << backupSetPath_ << destination;
    return args;
  }
  const QString proxyFile =
      proxySettingFilePath_.isEmpty() ? ProxyController::settingsFilePath() : proxySettingFilePath_;
  if (uploadFlag_) args << "--backup-log";
  args << "--relative"
       << "--timeout=90" << port_;
  if (!isDefaultKey_) args << transfertool::privateKeyOption(privateKeyPath_);
  args << transfertool::errorFileOption(errorFiles_) << transfertool::cancelFileOption(cancelFile());
  if (isThumbnail_) args << "--thumbnail";
  args << ProxyController::initWithProxyDetailsFilePath(proxyFile).proxyArgument()
       << transfertool::tempFolderOption(QFileInfo(listFile).path()) << transfertool::filesFromOption(listFile)
       << backupSetPath_ << destination;
  return args;
}

// One run at a time. A call made while a run goes on (from another thread) is refused before it
// reads or touches anything of that run: its key copy, its command, its fields.
int Backup::backupData(const QString& listFile) {
  // The claim must precede the call to arguments, which reads the key path that the end of another
  // run clears.
  if (running_.exchange(true)) return -1;
  return runClaimed(arguments(listFile));
}

int Backup::runVptavCommand(const QStringList& arguments) {
  if (running_.exchange(true)) return -1;
  return runClaimed(arguments);
}

int Backup::runClaimed(const QStringList& arguments) {
  struct RunEnd {  // the plain key never outlives the run, whatever happens in it
    Backup* self;
    ~RunEnd() {
      if (self->isTAVuser_) {
        deletePvtKeySessionFile(self->privateKeyPath_);
        self->privateKeyPath_.clear();
      }
      QFile::remove(self->cancelFile());
      // Released last: a new run claimed earlier could have its cancel file removed by this
      // cleanup.
      self->running_ = false;
    }
  } end{this};
  platform::writeFileAtomically(cancelFile(), "1");

  command_->setCommandString(derivudExecutorPath_);
  command_->setCommandArguments(arguments);
  command_->setPassword(password_, isTAVuser_ ? transfertool::Tool::Tav : transfertool::Tool::Classic);
  // A run that exits non-zero reports how it ended as error text, so any error text is failure.
  QString errorText;
  command_->execute(&errorText, nullptr);
  return errorText.isEmpty() && command_->terminationStatus() == 0 ? 0 : -1;
}

// Ends the tool alone; the key copy and cancel file are still removed by RunEnd in the thread that
// made the run.
void Backup::kill() { command_->killProcess(); }

void Backup::onTaskCompletion() {
  if (!delegate_) return;
  const QByteArray errors = platform::readWholeFile(errorFiles_);
  delegate_->operationState(errors.isEmpty() ? 1 : 0);
}
