/*
 * Connects the remote search, the search window and Sync to one controller, remote service and
 * remote tree. The classes in the unnamed namespace are adapters that forward requests to the
 * controller and its services, to the tree or the search, or to one of two process-wide command
 * slots. The slots are filled separately from install, so each use tests them first and an empty
 * slot drops the command. install creates the objects in the order their pointers need and then
 * connects the main window's trash button and search field.
 */
#include "app/remote/SearchAndSync.h"

#include "app/remote/deletion/DeletionSheets.h"
#include "app/remote/deletion/RemoteFileCommands.h"
#include "app/remote/deletion/SearchWindowCommands.h"
#include "app/remote/machines/MultipleMacBackup.h"
#include "app/remote/search/RemoteSearch.h"
#include "app/remote/search/SearchController.h"
#include "app/remote/sync/SyncOperation.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteService.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"

#include <QPushButton>

namespace searchandsync {

namespace {

// Installed by their parts at the program's start (null before).
std::unique_ptr<remotesearch::DeletionActions>& windowCommands() {
  // A function-local static exists from its first use, whatever the start-up order. Returning a
  // reference lets setWindowCommands replace the content while the adapters look it up afresh on
  // each call.
  static std::unique_ptr<remotesearch::DeletionActions> commands;
  return commands;
}

std::unique_ptr<remotesearch::RestoreActions>& restoreCommands() {
  static std::unique_ptr<remotesearch::RestoreActions> commands;
  return commands;
}

QString proxyArgumentOf(session::Session* controller) {
  // The controller is built anew from the settings path on every call, so no proxy argument is
  // kept here between two tool runs.
  return ProxyController::initWithProxyDetailsFilePath(controller->pathForApplicationFile(appfile::ProxySetting))
      .proxyArgument();
}

// Keeps no search state of its own: questions are answered from the controller or the tree at the
// moment they are asked, and Empty Trash's found paths and its cancel go to the deletion slot.
class SearchHost : public RemoteSearch::Host {
 public:
  SearchHost(session::Session* controller, RemoteFileTree* tree) : controller_(controller), tree_(tree) {}
  const SessionAccount& account() const override { return controller_->account(); }
  bool isDefaultKeySet() override { return controller_->services().loginWindow->isDefaultKeySet(); }
  QString pvtKeySessionFileForUser() override { return controller_->pvtKeySessionFileForUser(); }
  QString proxyArgument() override { return proxyArgumentOf(controller_); }
  bool isJobsInProgress() override { return controller_->isJobsInProgress(); }
  QString selectedRemotePath() override {
    // tree_ becomes null by itself when the tree is destroyed. A missing tree and a missing
    // selection both give an empty path.
    SimpleTreeNode* node = tree_ ? tree_->selectedNode() : nullptr;
    return node ? node->nodePath() : QString();
  }
  QWidget* mainWindow() override { return controller_->mainWindow(); }
  void clearEncryptionFailures() override { controller_->services().runs->clearEncryptionFailures(); }
  void clearApplicationDisconnected() override { controller_->setApplicationDisconnected(false); }
  void deleteTAVFiles(const QStringList& paths) override {
    if (windowCommands()) windowCommands()->deleteTAVFiles(paths);
  }
  void onCancelDeletion() override {
    if (windowCommands()) windowCommands()->onCancelDeletion();
  }

 private:
  session::Session* controller_;
  QPointer<RemoteFileTree> tree_;
};

class SyncHost : public SyncOperation::Host {
 public:
  SyncHost(session::Session* controller, RemoteService* remote, RemoteFileTree* tree)
      : controller_(controller), remote_(remote), tree_(tree) {}
  const SessionAccount& account() const override { return controller_->account(); }
  QString executerPath() const override { return controller_->account().executerPath(); }
  QString pathForApplicationFile(int id) const override { return controller_->pathForApplicationFile(id); }
  bool isJobsInProgress() override { return controller_->isJobsInProgress(); }
  bool isDefaultKeySet() override { return controller_->services().loginWindow->isDefaultKeySet(); }
  QString pvtKeySessionFileForUser() override { return controller_->pvtKeySessionFileForUser(); }
  QString proxyArgument() override { return proxyArgumentOf(controller_); }
  bool remoteTreeHasItems() override { return tree_ && !tree_->getRemoteViewItems().empty(); }
  QStringList selectedRemotePaths() override {
    if (!tree_) return {};
    // The fetch's result is picked up through restoreSelectedFiles, so these two calls must stay
    // in this order.
    tree_->fetchItemsSelectedForRestore();
    return tree_->restoreSelectedFiles();
  }
  // Looks in the tree's items first, which costs no request, and asks the server only when that
  // gives nothing. The result holds full paths from either source.
  QStringList childrenOfRemoteFolder(const QString& path) override {
    QStringList children;
    if (tree_)
      for (SimpleTreeNode* node : tree_->getRemoteViewItems())
        if (node->nodePath() == path)
          for (int i = 0; i < node->numberOfChildren(); ++i) children << node->child(i)->nodePath();
    // An empty result here may mean a folder that is not in the tree, one without loaded children
    // or one that is really empty; all three go on to the listing. Without a remote service the
    // empty list is the answer.
    if (!children.isEmpty() || !remote_) return children;
    // Entries carry a name relative to the folder, so the path is put in front: "/Docs" with the
    // entry "a.txt" gives "/Docs/a.txt", the same form as nodePath above.
    for (const QVariant& entry : remote_->listFolderSilently(path).entries)
      children << path + u'/' + entry.toMap().value(QStringLiteral("filePath")).toString();
    return children;
  }
  QWidget* mainWindow() override { return controller_->mainWindow(); }
  // The progress sheet the deletions use, with Sync's caption; its Cancel cancels the Sync.
  void showProgressSheet(const QString& caption) override {
    // The caption is translated here, so callers pass the text that localizedString looks up, not
    // a translated one.
    sheet_.openProgress(controller_->mainWindow(), localizedString(caption), QString());
  }
  void closeBackupProgressWindow() override { sheet_.closeProgress(); }
  // Needed as a separate step because SyncOperation takes its host in its constructor, so the host
  // is there before the pointer it needs.
  void setSync(SyncOperation* sync) { sync_ = sync; }
  void launchStunnel() override { controller_->services().tunnel->launchStunnel(); }
  void cleanExecutables() override { controller_->services().tunnel->cleanExecutables(); }
  void deleteForSync(const QStringList& paths) override {
    if (windowCommands()) windowCommands()->deleteForSync(paths);
  }
  bool shouldDisplayMachineName() override { return MultipleMacBackup::shouldDisplayMachineName(); }

 private:
  session::Session* controller_;
  QPointer<RemoteService> remote_;
  QPointer<RemoteFileTree> tree_;
  SyncOperation* sync_ = nullptr;  // owns this host
  // The first callback reads sync_ when it runs, not when the sheet is built, so it works although
  // setSync comes later; before that it does nothing. It captures this, so the host must stay at
  // one address, which moving its unique_ptr does not change. The other two callbacks are left
  // empty.
  DeletionSheets sheet_{{[this] {
                           if (sync_) sync_->cancelSyncOperation();
                         },
                         {},
                         {}}};
};

// The search window's requests: the search and its settings go to the remote search or the local
// database, the commands to the parts that carry them out.
class ControllerSearchActions : public remotesearch::SearchActions {
 public:
  ControllerSearchActions(session::Session* controller, RemoteService* remote, RemoteSearch* search)
      : controller_(controller), remote_(remote), search_(search) {}
  bool shouldUseLDB() override { return controller_->services().localDatabase->shouldUseLDB(); }
  void performSearch(const QString& text) override { search_->performSearch(text); }
  void performSearchFromLDB(const QString& text) override {
    controller_->services().localDatabase->performSearchFromLDB(text);
  }
  void stopSearch() override { search_->stopSearch(); }
  void stopLDBSearch() override { controller_->services().localDatabase->stopLDBSearch(); }
  bool isTAVUser() override { return controller_->account().isTAVUser(); }
  bool isTrashSelected() override { return search_->isTrashSelected(); }
  void setIsTrashSelected(bool on) override {
    // The search and the deletion commands are both told about the trash view. isTrashSelected
    // reads only the search's answer, so telling just one of them would let the two disagree.
    search_->setIsTrashSelected(on);
    if (windowCommands()) windowCommands()->setIsTrashSelected(on);
  }
  void setShouldSearchSelectedFolder(bool on) override { search_->setShouldSearchSelectedFolder(on); }
  void setIsSearchingToEmptyTrash(bool on) override { search_->setIsSearchingToEmptyTrash(on); }
  void setSearchFlag(bool on) override { search_->setSearchFlag(on); }
  void updateSearchMenu() override { search_->updateSearchMenu(); }
  // Both name the one mark of the account a tool error raises.
  void setMaintenanceFlag(bool on) override { controller_->account().setMaintenanceFlag(on); }
  void setAccountMaintenanceFlag(bool on) override { controller_->account().setMaintenanceFlag(on); }
  void updateQuotaDetailsFromLDB() override { controller_->services().localDatabase->updateQuotaDetailsFromLDB(); }
  void refreshRemoteServer() override {
    if (remote_) remote_->refreshRemoteServer();
  }
  void executeRestorezForSearchedItems(const QStringList& paths) override {
    if (restoreCommands()) restoreCommands()->executeRestorezForSearchedItems(paths);
  }
  void versionHistory(const QString& path, QObject* sender, bool isSearchWindow) override {
    if (restoreCommands()) restoreCommands()->versionHistory(path, sender, isSearchWindow);
  }
  void executeDeleteForSearchedItems(const QStringList& paths) override {
    if (windowCommands()) windowCommands()->executeDeleteForSearchedItems(paths);
  }
  void setIsEmptyTrashSelected(bool on) override {
    if (windowCommands()) windowCommands()->setIsEmptyTrashSelected(on);
  }
  void emptyTrashFromSearch() override {
    if (windowCommands()) windowCommands()->emptyTrashFromSearch();
  }
  void executeMoveFromTrash(const QStringList& paths) override {
    if (windowCommands()) windowCommands()->executeMoveFromTrash(paths);
  }
  // With no commands installed the answer is false, as if nothing had been moved.
  bool isAnyFileMoved() override { return windowCommands() && windowCommands()->isAnyFileMoved(); }

 private:
  session::Session* controller_;
  QPointer<RemoteService> remote_;
  // Not owned and not tested before use, unlike remote_, so the search must outlive these actions.
  RemoteSearch* search_;
};

}  // namespace

// The remote service must not be null, as it is used without a test below; a null tree is accepted
// by both hosts.
Installed install(session::Session* controller, RemoteService* remote, RemoteFileTree* tree) {
  Installed installed;
  installed.search = new RemoteSearch(std::make_unique<SearchHost>(controller, tree), remote);
  installed.window = SearchController::sharedSearchController(
      std::make_unique<ControllerSearchActions>(controller, remote, installed.search));
  // Search and window need each other. The window's actions take the search pointer when they are
  // built, so the search comes first and learns of its window here.
  installed.search->setSearchWindow(installed.window);
  auto syncHost = std::make_unique<SyncHost>(controller, remote, tree);
  // Taken before the move, because syncHost is null afterwards and setSync can only be called once
  // the SyncOperation exists.
  SyncHost* host = syncHost.get();
  installed.sync = new SyncOperation(std::move(syncHost), remote);
  host->setSync(installed.sync);
  remote->setSearchAndSync(installed.search, installed.sync);
  // Without a main window the button and field stay unconnected, but the three objects are still
  // created and returned.
  if (MainWindow* window = controller->mainWindow()) {
    QObject::connect(window->trashButton(), &QPushButton::clicked, installed.search, &RemoteSearch::onTrash);
    installed.search->connectSearchField(window->searchField());
    installed.search->updateSearchMenu();
  }
  return installed;
}

// The commands held before are destroyed by the assignment, so nothing may keep a pointer to them
// across this call.
void setWindowCommands(std::unique_ptr<remotesearch::DeletionActions> commands) {
  windowCommands() = std::move(commands);
}

// This slot is independent of the deletion's, so the two can be installed in either order.
void setRestoreCommands(std::unique_ptr<remotesearch::RestoreActions> commands) {
  restoreCommands() = std::move(commands);
}

}  // namespace searchandsync
