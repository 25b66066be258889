/*
 * Answers the local backup database's requests by forwarding them to the shared main window
 * controller or one of its services. Nothing is cached: the controller is looked up again on every
 * call, so it, and the service a call goes through, must exist before that call. Search rows take
 * another way, through a static feed to the shared search controller.
 */
#include "app/database/ControllerLDBNeighbours.h"

#include "app/main/ZedividivoRidController.h"
#include "app/remote/SearchController.h"

namespace {

ZedividivoRidController& controller() { return *ZedividivoRidController::sharedController(); }

}  // namespace

const SessionAccount& ControllerLDBNeighbours::account() const { return controller().account(); }

QString ControllerLDBNeighbours::pathForApplicationFile(int id) const {
  return controller().pathForApplicationFile(id);
}

bool ControllerLDBNeighbours::isMultiplePCEnabled() const { return controller().isMultiplePCEnabled(); }

QString ControllerLDBNeighbours::multiplePCFolderName() const {
  return controller().services().multipleMac->multiplePCFolderName();
}

QStringList ControllerLDBNeighbours::backupSetPaths() const {
  return controller().services().backupSet->selectedFilePaths();
}

bool ControllerLDBNeighbours::isDefaultKeySet() const { return controller().services().loginWindow->isDefaultKeySet(); }

void ControllerLDBNeighbours::clearMainWindowLaunched() { controller().setMainWindowLaunched(false); }

void ControllerLDBNeighbours::loadQuotaDetails() { controller().services().remote->loadQuotaDetails(); }

// A null percentText is handed on as it is, since null tells the view to keep its present text.
void ControllerLDBNeighbours::showQuota(const ldb::QuotaDisplay& display) {
  controller().services().remote->showQuotaFigures(display.totalText, display.usedText, display.percent,
                                                   display.percentText);
}

void ControllerLDBNeighbours::calculateQuota() { controller().services().loginWindow->calculateQuota(nullptr, nullptr); }

ldb::SearchFeed* ControllerLDBNeighbours::searchFeed() {
  // The database's rows arrive on the main thread and go to the window as the tool search's do.
  class WindowFeed : public ldb::SearchFeed {
   public:
    void addSearchedObject(const QVariantMap& entry) override {
      SearchController::sharedSearchController()->addSearchedObject(entry);
    }
    void searchDidFinish() override { SearchController::sharedSearchController()->searchDidFinish(false); }
  };
  // One stateless feed serves every caller and lives until the program ends, so callers must not
  // delete it.
  static WindowFeed feed;
  return &feed;
}
