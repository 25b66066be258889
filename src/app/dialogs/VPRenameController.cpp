#include "app/dialogs/VPRenameController.h"

#include "common/settings/LocalServerSwitch.h"
#include "app/dialogs/SheetSupport.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/EventSound.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExcecuter.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kThumbnailLarge = QStringLiteral("_THINT");
const QString kThumbnailSmall = QStringLiteral("_THSML");
const QString kFailure = QStringLiteral("Failure");

const QStringList& imageExtensions() {
  static const QStringList extensions{"tif", "tiff", "bmp", "dib", "rle", "gif", "jpg", "jpeg", "jpe", "jfif", "png"};
  return extensions;
}

bool namesThumbnail(const QString& text) { return text.contains(kThumbnailLarge) || text.contains(kThumbnailSmall); }

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

void alert(const QString& text, const QString& button) {
  platform::runAlert(KVLocalizedString(QStringLiteral("ApplicationName")), text, {button});
}

}  // namespace

VPRenameController::VPRenameController() = default;

VPRenameController::~VPRenameController() {
  if (QCoreApplication::instance()) delete mRenameWindow.data();
}

void VPRenameController::loadUIforMainWindow(QWidget* window) {
  auto* dialog = new QDialog(window);
  dialog->setObjectName(QStringLiteral("RenameWindow"));
  dialog->setWindowTitle(KVLocalizedString(QStringLiteral("Rename")));
  mRenameWindow = dialog;
  mRenameTextField = new QLineEdit(dialog);
  mProgressIndicator = new QProgressBar(dialog);
  mProgressIndicator->setRange(0, 0);
  mCloseButton = new QPushButton(KVLocalizedString(QStringLiteral("Cancel")), dialog);
  mRenameButton = new QPushButton(KVLocalizedString(QStringLiteral("Rename")), dialog);
  mRenameButton->setDefault(true);
  connect(mRenameTextField, &QLineEdit::textChanged, this, &VPRenameController::controlTextDidChange);
  connect(mCloseButton, &QPushButton::clicked, this, &VPRenameController::close);
  connect(mRenameButton, &QPushButton::clicked, this, &VPRenameController::clickCloseButton);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(mProgressIndicator);
  buttons->addStretch(1);
  buttons->addWidget(mCloseButton);
  buttons->addWidget(mRenameButton);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(KVLocalizedString(QStringLiteral("New name:")), dialog));
  layout->addWidget(mRenameTextField);
  layout->addLayout(buttons);
  showSpinner(false);
  sheets::begin(dialog);
}

void VPRenameController::setOldFilePath(const QString& path) {
  mOldPath = path;
  if (mRenameTextField) mRenameTextField->setText(lastComponent(path));
}

void VPRenameController::controlTextDidChange() {
  if (mRenameTextField->text().size() <= kMaxNameLength) return;
  mRenameTextField->setText(mRenameTextField->text().left(kMaxNameLength));
  eventsound::play(eventsound::kBeep);
}

void VPRenameController::showSpinner(bool shown) { mProgressIndicator->setVisible(shown); }

void VPRenameController::endSheet() { sheets::end(mRenameWindow); }

void VPRenameController::close() { endSheet(); }

QString VPRenameController::newPathFor(const QString& oldPath, const QString& name) {
  const qsizetype slash = oldPath.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash <= 0 ? QStringLiteral("/") : oldPath.left(slash);
  if (folder == QLatin1String("/")) return QLatin1Char('/') + name;
  return folder + QLatin1Char('/') + name;
}

bool VPRenameController::isImage(const QString& path) { return KVUtility::isSupportedImageFile(path, imageExtensions()); }

QStringList VPRenameController::renameArguments(const QString& proxyArgument, const QString& portArgument,
                                                bool privateKey, const QString& keyFile, const QString& oldPath,
                                                const QString& newPath, const QString& destination) {
  QStringList arguments{QStringLiteral("-v"), QStringLiteral("--rename"), QStringLiteral("--timeout=90"), proxyArgument,
                        QStringLiteral("--xml-output"), portArgument};
  if (privateKey) arguments << transfertool::privateKeyOption(keyFile);
  arguments << QStringLiteral("--old-path=") + oldPath << QStringLiteral("--new-path=") + newPath << destination;
  return arguments;
}

void VPRenameController::clickCloseButton() {
  session::Session* controller = session::current();
  const QString name = mRenameTextField->text().trimmed();
  isErrorInRename_ = false;
  if (!controller || name.isEmpty() || name == lastComponent(mOldPath)) {
    endSheet();
    return;
  }
  showSpinner(true);
  controller->account().setIsRenameSelected(true);

  OnlineLogController& record = OnlineLogController::SharedOnlineLogController();
  record.setOperationStartTime(
      QLocale::c().toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
  record.setOperationStatus(QStringLiteral("Success"));
  record.SetOperationSessionFile(QString());
  record.SetSessionPath(controller->pathForApplicationFile(appfile::RootUserFolder) +
                        QStringLiteral("/SessionUpload/Int"));

  const QString newPath = newPathFor(mOldPath, name);
  executeRename(name, mOldPath, newPath);
  if (isImage(mOldPath) && !isErrorInRename_) {
    for (const QString& suffix : {kThumbnailLarge, kThumbnailSmall})
      executeRename(mOldPath + suffix, mOldPath + suffix, newPath + suffix);
  }

  showSpinner(false);
  endSheet();
  if (!isErrorInRename_) {
    controller->services().remoteFolderRefresh->refreshSelectedRemoteFolder(true);
    controller->services().remote->createLogForRenameAndPutBackOperations(newPath, QString());
  }
}

void VPRenameController::recordFailure(const QString& newPath, const QString& message) {
  OnlineLogController& record = OnlineLogController::SharedOnlineLogController();
  record.AppendOperationMessage(message);
  record.setOperationStatus(kFailure);
  session::current()->services().remote->createLogForRenameAndPutBackOperations(newPath,
                                                                                                         message);
  record.AppendOperationMessage(message);
  record.setOperationStatus(kFailure);
}

void VPRenameController::executeRename(const QString& name, const QString& oldPath, const QString& newPath) {
  session::Session* controller = session::current();
  if (!controller) return;
  const SessionAccount& account = controller->account();
  const bool defaultKey = controller->services().loginWindow->isDefaultKeySet();
  // A fresh plain copy of the stored key for this run only.
  const QString keyFile = defaultKey ? QString() : controller->pvtKeySessionFileForUser();
  const QString proxy =
      ProxyController::initWithProxyDetailsFilePath(controller->pathForApplicationFile(appfile::ProxySetting))
          .proxyArgument();
  const QString destination =
      QStringLiteral("%1@%2::derivud").arg(account.currentDerivudUserName(), account.currentDerivudServer());

  VPCommandExcecuter executer;
  executer.setCommandString(transfertool::executerPathTAV());
  executer.setCommandArguments(
      renameArguments(proxy, localserver::PORTNUMBER(), !defaultKey, keyFile, oldPath, newPath, destination));
  // The password goes into the tool's own environment, never this program's.
  executer.setPassword(account.currentDerivudUserPassword(), transfertool::Tool::Tav);
  QString error;
  const QString output = executer.excecute(&error, nullptr);
  accountfiles::deletePvtKeySessionFile(keyFile);
  error = error.trimmed();

  // A failing run marks the confirmation failed; a later run of it never clears that.
  const QString ok = KVLocalizedString(QStringLiteral("OK"));
  if (error.contains(QLatin1String("new path already exists")) || output.contains(QLatin1String("new path already exists"))) {
    isErrorInRename_ = true;
    const QString message = QStringLiteral("An older item named \"%1\" already exists in this location.").arg(name);
    alert(message, ok);
    showSpinner(false);
    recordFailure(newPath, message);
  } else if (error.contains(QLatin1String("Data upload is in progress"))) {
    isErrorInRename_ = true;
    const QString message = QStringLiteral("Data upload is in progress for this account. Try later.");
    alert(message, ok);
    recordFailure(newPath, message);
  } else if (!error.isEmpty()) {
    const QString reason = QStringLiteral("Unable to rename. Reason: %1").arg(error);
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(reason, true);
    OnlineLogController& record = OnlineLogController::SharedOnlineLogController();
    if (error.contains(QLatin1String(transfertool::kAccountMaintenance))) {
      isErrorInRename_ = true;
      const QString maintenance = QStringLiteral("Unable to rename. Reason: Your account is under maintenance.");
      controller->services().remote->createLogForRenameAndPutBackOperations(newPath, maintenance);
      record.AppendOperationMessage(maintenance);
      record.setOperationStatus(kFailure);
      alert(QStringLiteral("Your account is under maintenance. Try later."), QStringLiteral("OK"));
      record.AppendOperationMessage(reason);
      record.setOperationStatus(kFailure);
    } else if (namesThumbnail(newPath) || namesThumbnail(error)) {
      // A thumbnail that could not be renamed (most often one that never existed) is no failure
      // of the rename.
    } else {
      isErrorInRename_ = true;
      alert(KVLocalizedString(QStringLiteral("Unable to rename the selected file/folder. Try again.")), ok);
      controller->services().remote->createLogForRenameAndPutBackOperations(newPath, reason);
      record.AppendOperationMessage(reason);
      record.setOperationStatus(kFailure);
    }
  }
}
