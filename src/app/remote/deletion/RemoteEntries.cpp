/*
 * Picks the paths for the remote view's rename and share sheets and decides whether sharing is
 * allowed. A rename builds a new controller, loads its sheet on the main window and then sets the
 * old path. Both share commands pass the private-key test before they reach shareFiles, which
 * gives the paths and the login data to the shared controller.
 */
#include "app/remote/deletion/RemoteEntries.h"

#include "app/dialogs/VPRenameController.h"
#include "app/dialogs/VPShareController.h"
#include "app/session/SessionAccount.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

namespace {

void tellOnSheet(const QString& message) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(message);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = true;
  platform::runAlert(request);
}

}  // namespace

RemoteEntries::RemoteEntries(remote::DeletionHost& host) : host_(host) {}

RemoteEntries::~RemoteEntries() = default;

void RemoteEntries::onRename() {
  // Assigning here destroys the controller of an earlier rename, so a pointer taken from
  // renameController() before this call is no longer valid.
  idRenameController_ = std::make_unique<VPRenameController>();
  idRenameController_->loadUIForMainWindow(host_.mainWindow());
  idRenameController_->setOldFilePath(host_.selectedRemotePath());
}

void RemoteEntries::releaseRenameLibComponents() { idRenameController_.reset(); }

bool RemoteEntries::maySharePrivateKeyAccount() {
  // Classic accounts pass whatever their key; a storage-service account passes only with the
  // default key set.
  if (!host_.account().isTAVUser() || host_.isDefaultKeySet()) return true;
  tellOnSheet(QStringLiteral("Your account has been configured with private encryption key. Files/folders sharing is "
                             "allowed only for default encryption key account."));
  return false;
}

void RemoteEntries::onShare(bool fromButton) {
  // While jobs are in progress the command ends silently, without the alert that the other
  // refusals show.
  if (host_.isJobsInProgress()) return;
  if (!maySharePrivateKeyAccount()) return;
  QStringList paths;
  if (fromButton) {
    // Only the button can yield an empty list, when nothing is ticked, and it then ends in the
    // alert below.
    paths = host_.tickedRemotePaths();
    if (paths.isEmpty()) {
      tellOnSheet(QStringLiteral("Select the file(s)/folder(s) under 'My Derivud' to share."));
      return;
    }
  } else {
    paths << host_.selectedRemotePath();
  }
  shareFiles(paths);
}

void RemoteEntries::shareRightClick() {
  // The same refusal as the Share command: a private-key account's items are never shared.
  if (!maySharePrivateKeyAccount()) return;
  shareFiles({host_.selectedRemotePath()});
}

void RemoteEntries::shareFiles(const QStringList& paths) {
  const SessionAccount& account = host_.account();
  VPShareController* share =
      VPShareController::sharedVPShareController({account.currentTransferLogin(), account.currentDerivudUserPassword(),
                                                  account.currentMainServerName(), int(account.isTAVUser())});
  share->setShareFiles(paths);
  share->loadNibForWindow(host_.mainWindow());
}
