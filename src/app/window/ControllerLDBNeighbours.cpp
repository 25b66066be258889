/*
 * Answers the local backup database's questions and passes on its requests, going each time
 * through the shared controller to the parts its services hold at that moment, so a part installed
 * later is used at once. Tree calls do nothing, or answer false, while no tree is installed. The
 * remote, backup-set and login parts are called unchecked and must be there.
 */
#include "app/window/ControllerLDBNeighbours.h"

#include "app/remote/search/SearchController.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/runs/ReportsAccount.h"
#include "app/runs/RunReports.h"
#include "app/window/ZedividivoRidController.h"

namespace {

// The shared controller must exist before any call here, as its pointer is dereferenced unchecked.
ZedividivoRidController& controller() { return *ZedividivoRidController::sharedController(); }

// The remote tree the remote side installed; null before it is.
RemoteFileTree* tree() { return dynamic_cast<RemoteFileTree*>(controller().services().remoteFolderRefresh.get()); }

}  // namespace

const SessionAccount& ControllerLDBNeighbours::account() const { return controller().account(); }

QString ControllerLDBNeighbours::pathForApplicationFile(int id) const {
  return controller().pathForApplicationFile(id);
}

// A missing multipleMac part counts as not enabled.
bool ControllerLDBNeighbours::isMultiplePCEnabled() const {
  const session::MultipleMac* multipleMac = controller().services().multipleMac.get();
  return multipleMac && multipleMac->isMultiplePCEnabled();
}

// To be called once isMultiplePCEnabled has answered true, which also shows that the part is
// installed.
QString ControllerLDBNeighbours::multiplePCFolderName() const {
  return controller().services().multipleMac->multiplePCFolderName();
}

QStringList ControllerLDBNeighbours::backupSetPaths() const {
  return controller().services().backupSet->selectedFilePaths();
}

bool ControllerLDBNeighbours::isDefaultKeySet() const { return controller().services().loginWindow->isDefaultKeySet(); }

void ControllerLDBNeighbours::clearMainWindowLaunched() { controller().setMainWindowLaunched(false); }

void ControllerLDBNeighbours::loadQuotaDetails() { controller().services().remote->loadQuotaDetails(); }

void ControllerLDBNeighbours::showQuota(const ldb::QuotaDisplay& display) {
  controller().services().remote->showQuotaFigures(display.totalText, display.usedText, display.percent,
                                                   display.percentText);
}

void ControllerLDBNeighbours::calculateQuota() {
  controller().services().loginWindow->calculateQuota(nullptr, nullptr);
}

ldb::SearchFeed* ControllerLDBNeighbours::searchFeed() {
  // The database's rows arrive on the main thread and go to the window as the tool search's do.
  class WindowFeed : public ldb::SearchFeed {
   public:
    void addSearchedObject(const QVariantMap& entry) override {
      SearchController::sharedSearchController()->addSearchedObject(entry);
    }
    void searchDidFinish() override { SearchController::sharedSearchController()->searchDidFinish(false); }
  };
  // One static object serves every search: it has no state of its own, and the pointer given out
  // stays valid until the program ends. The caller must not delete it.
  static WindowFeed feed;
  return &feed;
}

// False also covers a tree that is not installed, so it does not show that a tree is there with
// nothing selected.
bool ControllerLDBNeighbours::hasSelectedRemoteItem() { return tree() && tree()->hasSelectedRemoteItem(); }

void ControllerLDBNeighbours::recordSelectedItemForDeletion(const QString& path) {
  if (RemoteFileTree* t = tree()) t->recordSelectedItemForDeletion(path);
}

void ControllerLDBNeighbours::removeNodesFromTree(const QString& path) {
  if (RemoteFileTree* t = tree()) t->removeNodesFromTree(path);
}

void ControllerLDBNeighbours::addNodeChildrenToDeleteList() {
  if (RemoteFileTree* t = tree()) t->addNodeChildrenToDeleteList();
}

void ControllerLDBNeighbours::clearAllSelectedNodes() {
  if (RemoteFileTree* t = tree()) t->clearAllSelectedNodes();
}

void ControllerLDBNeighbours::reloadRemoteTree() {
  if (RemoteFileTree* t = tree()) t->reloadRemoteTree();
}

bool ControllerLDBNeighbours::remoteTreeHasItems() { return tree() && tree()->remoteTreeHasItems(); }

// A new reports object has to be given the account before it sends. A missing "opType" gives an
// empty text.
void ControllerLDBNeighbours::sessionLogsUploadWithOperationsDetails(const QVariantMap& details) {
  runs::RunReports reports;
  reports.account() = runs::reportsAccountFor(controller());
  reports.sessionLogsUploadWithOperationsDetails(details.value(QStringLiteral("opType")).toString());
}
