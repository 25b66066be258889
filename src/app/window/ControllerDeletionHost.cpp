/*
 * Lets the remote deletion code work on the running program by passing its requests to the
 * controller, its services, the remote tree, the sheets and the search window. install builds the
 * host into the file commands and hands them to the services; connectDeletion later gives the host
 * its search window and Sync, and until then calls meant for those two do nothing or give empty
 * answers. The remote service, tree, search window and Sync are held by QPointer, so a destroyed
 * one reads as null and is checked for before use.
 */
#include "app/window/ControllerDeletionHost.h"

#include "app/account/LoginController.h"
#include "app/remote/deletion/RemoteFileCommands.h"
#include "app/remote/deletion/SearchWindowCommands.h"
#include "app/remote/machines/MultipleMacBackup.h"
#include "app/remote/search/SearchController.h"
#include "app/remote/sync/SyncOperation.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteService.h"
#include "app/runs/ReportsAccount.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/network/ProxyController.h"

#include <QLineEdit>
#include <QPushButton>

ControllerDeletionHost::ControllerDeletionHost(ZedividivoRidController* controller, RemoteService* remote,
                                               RemoteFileTree* tree, DeletionSheets::Actions sheetActions)
    : controller_(controller), remote_(remote), tree_(tree), sheets_(std::move(sheetActions)) {}

ControllerDeletionHost::~ControllerDeletionHost() = default;

SessionAccount& ControllerDeletionHost::account() { return controller_->account(); }

QString ControllerDeletionHost::pathForApplicationFile(int id) const { return controller_->pathForApplicationFile(id); }

bool ControllerDeletionHost::isJobsInProgress() { return controller_->isJobsInProgress(); }

// Asked of the services' remote part, which must be installed; remote_ plays no part here.
bool ControllerDeletionHost::isSyncRunning() { return controller_->services().remote->isSyncRunning(); }

// Sync's folders are its selection, which is also what a refused deletion goes back to.
QStringList ControllerDeletionHost::syncFolders() { return sync_ ? sync_->selection() : QStringList(); }

QStringList ControllerDeletionHost::savedSyncSelection() { return syncFolders(); }

void ControllerDeletionHost::endSync() {
  if (sync_) sync_->endSync();
}

void ControllerDeletionHost::stopTunnel() { controller_->services().tunnel->cleanExecutables(); }

bool ControllerDeletionHost::isDefaultKeySet() { return controller_->services().loginWindow->isDefaultKeySet(); }

QString ControllerDeletionHost::pvtKeySessionFile() { return controller_->pvtKeySessionFileForUser(); }

// Built anew from the settings file's path on each call; nothing is cached here.
QString ControllerDeletionHost::proxyArgument() {
  return ProxyController::initWithProxyDetailsFilePath(controller_->pathForApplicationFile(appfile::ProxySetting))
      .proxyArgument();
}

void ControllerDeletionHost::cleanupLogFiles() { controller_->cleanupLogFiles(); }

void ControllerDeletionHost::createApplicationFolders() { controller_->createApplicationFolders(); }

QString ControllerDeletionHost::selectedRemotePath() {
  const SimpleTreeNode* node = tree_ ? tree_->selectedNode() : nullptr;
  return node ? node->nodePath() : QString();
}

QStringList ControllerDeletionHost::tickedRemotePaths() {
  if (!tree_) return {};
  // The tree has to gather its ticked items before the list of them is read.
  tree_->fetchItemsSelectedForRestore();
  return tree_->restoreSelectedFiles();
}

// As the remote tree shows them.
bool ControllerDeletionHost::showsMachineName() { return MultipleMacBackup::shouldDisplayMachineName(); }

double ControllerDeletionHost::remoteFolderSizeKB(const QString& path) {
  // -1 means there is no remote service to ask, a value no real size can have.
  return remote_ ? remote_->getRemoteFolderSize(path) : -1.0;
}

void ControllerDeletionHost::clearCreateChildrenFlag() {
  if (remote_) remote_->clearCreateChildren();
}

QWidget* ControllerDeletionHost::mainWindow() { return controller_->mainWindow(); }

// The main window is looked up at each opening, so the sheet goes on the current one.
void ControllerDeletionHost::openProgressSheet(const QString& heading, const QString& label) {
  sheets_.openProgress(controller_->mainWindow(), heading, label);
}

void ControllerDeletionHost::setProgressLabel(const QString& label) { sheets_.setLabel(label); }

void ControllerDeletionHost::closeProgressSheet() { sheets_.closeProgress(); }

void ControllerDeletionHost::openConfirmationSheet(const QString& text) {
  sheets_.openConfirmation(controller_->mainWindow(), text);
}

void ControllerDeletionHost::closeConfirmationSheet() { sheets_.closeConfirmation(); }

void ControllerDeletionHost::setSearchWindow(SearchController* window) { searchWindow_ = window; }

void ControllerDeletionHost::setSync(SyncOperation* sync) { sync_ = sync; }

void ControllerDeletionHost::orderOutSearchWindow() {
  if (searchWindow_) searchWindow_->orderOutPrefsPanel();
}

void ControllerDeletionHost::showSearchWindow(const QString& text) {
  if (searchWindow_) searchWindow_->orderFrontSearchPanelForWindow(controller_->mainWindow(), text);
}

// The main window has no search field of its own: the text is the one the search window had.
QString ControllerDeletionHost::searchFieldText() {
  return searchWindow_ ? searchWindow_->searchField()->text() : QString();
}

void ControllerDeletionHost::clearSearchedItems() {
  if (searchWindow_) searchWindow_->clearSearchedItems();
}

void ControllerDeletionHost::deleteFromDatasource() {
  if (searchWindow_) searchWindow_->deleteFromDatasource();
}

// Null when no local database is installed or the installed one is of another class, so callers
// must check.
LocalBackupDatabase* ControllerDeletionHost::database() const {
  return dynamic_cast<LocalBackupDatabase*>(controller_->services().localDatabase.get());
}

// A reference has to refer to something, so without a database callers get the host's own buffer.
// Bytes put there reach no database, and deleteFilesFromLDB empties it.
QByteArray& ControllerDeletionHost::deletedItems() {
  LocalBackupDatabase* db = database();
  return db ? db->deletedFolders() : spareBuffer_;
}

// Without a database this step only empties the spare buffer, so the next deletion does not start
// with this one's items. The tree is refreshed after the database step, and only for a deletion
// outside the trash while a node is selected.
void ControllerDeletionHost::deleteFilesFromLDB(const LDBDeletionContext& context) {
  if (LocalBackupDatabase* db = database())
    db->deleteFilesFromLDB(context);
  else
    spareBuffer_.clear();
  // The remote view shows what the account holds now.
  if (!context.isTrashSelected && tree_ && tree_->selectedNode()) tree_->refreshSelectedRemoteFolder(true);
}

// Needs a local database part to be installed, but of any class, since the call is made without a
// cast.
void ControllerDeletionHost::notifyDaemonWithOpCode(const QString& opCode) {
  controller_->services().localDatabase->notifyDaemonWithOpCode(opCode);
}

void ControllerDeletionHost::reloadSessionLogs() { controller_->reloadSessionLogs(); }

// Only "opType" is taken from the details; without that key the operation is an empty text. The
// account is filled in first, since the reports object is new for each call.
void ControllerDeletionHost::sessionLogsUploadWithOperationsDetails(const QVariantMap& details) {
  runs::RunReports reports;
  reports.account() = runs::reportsAccountFor(*controller_);
  reports.sessionLogsUploadWithOperationsDetails(details.value(QStringLiteral("opType")).toString());
}

void ControllerDeletionHost::calculateQuota() { controller_->services().loginWindow->calculateQuota(nullptr, nullptr); }

void ControllerDeletionHost::upgradeAccount() {
  // upgradeAccount is called on LoginController itself, so with another kind of login window
  // nothing happens.
  if (auto* login = dynamic_cast<LoginController*>(controller_->services().loginWindow.get())) login->upgradeAccount();
}

namespace remotecommands {

RemoteFileCommands* install(ZedividivoRidController* controller, RemoteService* remote, RemoteFileTree* tree) {
  // The sheets' buttons reach the commands, which exist once the host does.
  auto commandsSlot = std::make_shared<RemoteFileCommands*>(nullptr);
  // The actions are needed to build the host and the host to build the commands, yet the actions
  // call the commands. The shared slot breaks this circle: each lambda holds a copy of the shared
  // pointer, and the buttons do nothing until the slot is filled.
  DeletionSheets::Actions actions;
  actions.cancelProgress = [commandsSlot] {
    if (*commandsSlot) (*commandsSlot)->deletion().onCancelDeletion();
  };
  actions.confirm = [commandsSlot] {
    if (*commandsSlot) (*commandsSlot)->deletion().onRemoteDeletionOK();
  };
  actions.cancelConfirm = [commandsSlot] {
    if (*commandsSlot) (*commandsSlot)->deletion().onRemoteDeletionCancel();
  };
  auto commands = std::make_unique<RemoteFileCommands>(
      std::make_unique<ControllerDeletionHost>(controller, remote, tree, std::move(actions)));
  // Taken before the move below, after which the unique_ptr is null; the services own the object
  // and this pointer only borrows it.
  RemoteFileCommands* installed = commands.get();
  *commandsSlot = installed;
  controller->services().remoteCommands = std::move(commands);
  // The callback keeps the plain pointer, so the commands must live as long as the remote service
  // may call it.
  if (remote)
    remote->setRenameAndPutBackLog([installed](const QString& path, const QString& error) {
      installed->putBack().createLogForRenameAndPutBackOperations(path, error);
    });
  if (MainWindow* window = controller->mainWindow()) {
    // The button looks the commands up at each click, so it follows a replacement in the services.
    // Each install adds one more connection: a second one for the same window would make a single
    // click share twice.
    QObject::connect(window->shareButton(), &QPushButton::clicked, window,
                     [controller] { controller->services().remoteCommands->onShare(true); });
  }
  return installed;
}

void connectDeletion(RemoteFileCommands* commands, const searchandsync::Installed& installed) {
  // Without a search nothing is connected, and the Sync is not set on the host either.
  if (!commands || !installed.search) return;
  // A host of another class is given no search window or Sync, but the window's commands are still
  // installed.
  if (auto* host = dynamic_cast<ControllerDeletionHost*>(&commands->host())) {
    host->setSearchWindow(installed.window);
    host->setSync(installed.sync);
  }
  searchandsync::setWindowCommands(std::make_unique<SearchWindowCommands>(*commands, *installed.search));
}

}  // namespace remotecommands
