/*
 * Renames an item on the server by running a command-line tool, and shows the dialog that asks for
 * the new name. The dialog has to be built before the old path is set, or the name field stays
 * empty. Confirming builds a new path in the old item's folder and runs the tool for the item and
 * then, for an image, for its two thumbnails. Each run is judged by the text the tool leaves, and
 * a failure raises an error flag shared by the series. That flag decides at the end whether the
 * remote view is refreshed and a success is logged.
 */
#include "app/dialogs/VPRenameController.h"

#include "app/dialogs/SheetSupport.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "app/views/EventSound.h"
#include "app/views/MainWindow.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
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

// Both suffixes follow the whole path, extension included: the large thumbnail of "/a/p.jpg" is
// "/a/p.jpg_THINT".
const QString kThumbnailLarge = QStringLiteral("_THINT");
const QString kThumbnailSmall = QStringLiteral("_THSML");
const QString kFailure = QStringLiteral("Failure");

const QStringList& imageExtensions() {
  static const QStringList extensions{"tif", "tiff", "bmp", "dib", "rle", "gif", "jpg", "jpeg", "jpe", "jfif", "png"};
  return extensions;
}

// Looks for the suffixes anywhere in the text, not just at its end, because it is applied to the
// tool's error text as well as to paths.
bool namesThumbnail(const QString& text) { return text.contains(kThumbnailLarge) || text.contains(kThumbnailSmall); }

// Without a slash lastIndexOf gives -1, so the whole string is returned; a path that ends in a
// slash gives an empty name.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

VPRenameController::VPRenameController() = default;

VPRenameController::~VPRenameController() {
  // If the parent window has already destroyed the dialog, the QPointer is null and the delete
  // does nothing. Without an application object widgets can no longer be deleted properly, so the
  // step is skipped.
  if (QCoreApplication::instance()) delete renameWindow_.data();
}

// The dialog owns the widgets made here, so the plain member pointers to them are valid just as
// long as the dialog lives.
void VPRenameController::loadUIForMainWindow(QWidget* window) {
  auto* dialog = new QDialog(window);
  dialog->setObjectName(QStringLiteral("RenameWindow"));
  dialog->setWindowTitle(localizedString(QStringLiteral("Rename")));
  renameWindow_ = dialog;
  renameTextField_ = new QLineEdit(dialog);
  progressIndicator_ = new QProgressBar(dialog);
  // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage.
  progressIndicator_->setRange(0, 0);
  closeButton_ = new QPushButton(localizedString(QStringLiteral("Cancel")), dialog);
  renameButton_ = new QPushButton(localizedString(QStringLiteral("Rename")), dialog);
  renameButton_->setDefault(true);
  // Connected before setOldFilePath fills the field, so a preset name goes through the length
  // limit too.
  connect(renameTextField_, &QLineEdit::textChanged, this, &VPRenameController::controlTextDidChange);
  connect(closeButton_, &QPushButton::clicked, this, &VPRenameController::close);
  connect(renameButton_, &QPushButton::clicked, this, &VPRenameController::clickCloseButton);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progressIndicator_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  buttons->addWidget(renameButton_);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(localizedString(QStringLiteral("New name:")), dialog));
  layout->addWidget(renameTextField_);
  layout->addLayout(buttons);
  showSpinner(false);
  sheets::begin(dialog);
}

void VPRenameController::setOldFilePath(const QString& path) {
  oldPath_ = path;
  if (renameTextField_) renameTextField_->setText(lastComponent(path));
}

void VPRenameController::controlTextDidChange() {
  if (renameTextField_->text().size() <= kMaxNameLength) return;
  // setText emits textChanged and so enters this method again; the inner call finds the length
  // within the limit and returns, which ends the recursion. The length is counted in UTF-16 units.
  renameTextField_->setText(renameTextField_->text().left(kMaxNameLength));
  eventsound::play(eventsound::kBeep);
}

void VPRenameController::showSpinner(bool shown) { progressIndicator_->setVisible(shown); }

void VPRenameController::endSheet() { sheets::end(renameWindow_); }

void VPRenameController::close() { endSheet(); }

// For "/a/b.txt" and "c.txt" the last slash is at 2, the folder is "/a" and the result "/a/c.txt".
// For "/b.txt" the slash is at 0, and for a path without a slash at -1; both count as the root and
// give "/c.txt". The separate root case avoids a doubled slash.
QString VPRenameController::newPathFor(const QString& oldPath, const QString& name) {
  const qsizetype slash = oldPath.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash <= 0 ? QStringLiteral("/") : oldPath.left(slash);
  if (folder == QLatin1String("/")) return QLatin1Char('/') + name;
  return folder + QLatin1Char('/') + name;
}

bool VPRenameController::isImage(const QString& path) {
  return KVUtility::isSupportedImageFile(path, imageExtensions());
}

// Works from its parameters alone and reads no session state. keyFile is ignored unless privateKey
// is true, and the destination stays last, after the options.
QStringList VPRenameController::renameArguments(const QString& proxyArgument, const QString& portArgument,
                                                bool privateKey, const QString& keyFile, const QString& oldPath,
                                                const QString& newPath, const QString& destination) {
  QStringList arguments{QStringLiteral("-v"), QStringLiteral("--rename"),     QStringLiteral("--timeout=90"),
                        proxyArgument,        QStringLiteral("--xml-output"), portArgument};
  if (privateKey) arguments << transfertool::privateKeyOption(keyFile);
  arguments << QStringLiteral("--old-path=") + oldPath << QStringLiteral("--new-path=") + newPath << destination;
  return arguments;
}

void VPRenameController::clickCloseButton() {
  session::Session* controller = session::current();
  const QString name = renameTextField_->text().trimmed();
  // executeRename can raise this flag but never lowers it, so it is cleared once, ahead of the
  // whole series of runs.
  isErrorInRename_ = false;
  // With no session, a blank name or an unchanged one, nothing is run or logged and the sheet just
  // closes. The comparison is case-sensitive, so changing "a.txt" to "A.txt" does run the tool.
  if (!controller || name.isEmpty() || name == lastComponent(oldPath_)) {
    endSheet();
    return;
  }
  showSpinner(true);
  controller->account().setIsRenameSelected(true);

  OnlineLogController& record = OnlineLogController::sharedOnlineLogController();
  record.setOperationStartTime(QLocale::c().toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
  // Success is assumed up front; the failure branches of executeRename overwrite it.
  record.setOperationStatus(QStringLiteral("Success"));
  record.setOperationSessionFile(QString());
  record.setSessionPath(controller->pathForApplicationFile(appfile::RootUserFolder) +
                        QStringLiteral("/SessionUpload/Int"));

  const QString newPath = newPathFor(oldPath_, name);
  executeRename(name, oldPath_, newPath);
  // The thumbnails follow only once the item itself went through. Renaming "/a/p.jpg" to "q.jpg"
  // then also moves "/a/p.jpg_THINT" to "/a/q.jpg_THINT", and likewise for the small one.
  if (isImage(oldPath_) && !isErrorInRename_) {
    for (const QString& suffix : {kThumbnailLarge, kThumbnailSmall})
      executeRename(oldPath_ + suffix, oldPath_ + suffix, newPath + suffix);
  }

  showSpinner(false);
  endSheet();
  if (!isErrorInRename_) {
    controller->services().remoteFolderRefresh->refreshSelectedRemoteFolder(true);
    // The empty message marks a success; failures pass their text to the same call.
    controller->services().remote->createLogForRenameAndPutBackOperations(newPath, QString());
  }
}

// Uses the current session without a null check, so it may be called only where a session is known
// to exist, as in executeRename after its guard.
void VPRenameController::recordFailure(const QString& newPath, const QString& message) {
  OnlineLogController& record = OnlineLogController::sharedOnlineLogController();
  record.appendOperationMessage(message);
  record.setOperationStatus(kFailure);
  session::current()->services().remote->createLogForRenameAndPutBackOperations(newPath, message);
  record.appendOperationMessage(message);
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
  // Both values go into one arg call, which substitutes in a single pass; a "%2" inside the login
  // name is therefore not taken for the server's placeholder.
  const QString destination =
      QStringLiteral("%1@%2::derivud").arg(account.currentTransferLogin(), account.currentDerivudServer());

  VPCommandExecuter executer;
  executer.setCommandString(transfertool::executerPathTAV());
  executer.setCommandArguments(
      renameArguments(proxy, localserver::portNumber(), !defaultKey, keyFile, oldPath, newPath, destination));
  // The password goes into the tool's own environment, never this program's.
  executer.setPassword(account.currentDerivudUserPassword(), transfertool::Tool::Tav);
  QString error;
  const QString output = executer.execute(&error, nullptr);
  // The key copy is removed right after the run, ahead of the branches below, so that it goes
  // whatever the outcome. With the default key the path is empty.
  accountfiles::deletePvtKeySessionFile(keyFile);
  // Trimming makes an error text of nothing but white space count as no error in the last branch.
  error = error.trimmed();

  // A failing run marks the confirmation failed; a later run of it never clears that.
  const QString ok = localizedString(QStringLiteral("OK"));
  // The specific messages are tested before the general error branch, which would otherwise report
  // them as an unknown failure. They also come before the thumbnail exemption, so they count as
  // failures for thumbnails too.
  if (error.contains(QLatin1String("new path already exists")) ||
      output.contains(QLatin1String("new path already exists"))) {
    isErrorInRename_ = true;
    const QString message = QStringLiteral("An older item named \"%1\" already exists in this location.").arg(name);
    platform::runAlert(applicationName(), message, {ok});
    showSpinner(false);
    recordFailure(newPath, message);
  } else if (error.contains(QLatin1String("Data upload is in progress"))) {
    isErrorInRename_ = true;
    const QString message = QStringLiteral("Data upload is in progress for this account. Try later.");
    platform::runAlert(applicationName(), message, {ok});
    recordFailure(newPath, message);
  } else if (!error.isEmpty()) {
    // The reason is traced before the kind of failure is decided, so even an ignored thumbnail
    // error leaves a line in the log.
    const QString reason = QStringLiteral("Unable to rename. Reason: %1").arg(error);
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(reason, true);
    OnlineLogController& record = OnlineLogController::sharedOnlineLogController();
    // Tested ahead of the thumbnail exemption, so that account maintenance is reported even when
    // it first shows up during a thumbnail's run.
    if (error.contains(QLatin1String(transfertool::kAccountMaintenance))) {
      isErrorInRename_ = true;
      const QString maintenance = QStringLiteral("Unable to rename. Reason: Your account is under maintenance.");
      controller->services().remote->createLogForRenameAndPutBackOperations(newPath, maintenance);
      record.appendOperationMessage(maintenance);
      record.setOperationStatus(kFailure);
      platform::runAlert(applicationName(), QStringLiteral("Your account is under maintenance. Try later."),
                         {QStringLiteral("OK")});
      record.appendOperationMessage(reason);
      record.setOperationStatus(kFailure);
    } else if (namesThumbnail(newPath) || namesThumbnail(error)) {
      // A thumbnail that could not be renamed (most often one that never existed) is no failure
      // of the rename.
    } else {
      isErrorInRename_ = true;
      platform::runAlert(applicationName(),
                         localizedString(QStringLiteral("Unable to rename the selected file/folder. Try again.")),
                         {ok});
      controller->services().remote->createLogForRenameAndPutBackOperations(newPath, reason);
      record.appendOperationMessage(reason);
      record.setOperationStatus(kFailure);
    }
  }
}
