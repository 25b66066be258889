/*
 * Builds the remote tree and multiple-Mac backup on one controller and hands both to its services,
 * which hold them from then on. The tree asks for account and job state through callbacks and the
 * adapters keep the bare controller pointer, so the controller must outlive them.
 */
#include "app/remote/RemoteSide.h"

#include "app/remote/machines/MultipleMacBackup.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "widgets/KVGradientSelectionOutlineView.h"

namespace remoteside {
namespace {

// The listing through the controller's remote service.
class ServiceListing : public remote::RemoteListing {
 public:
  explicit ServiceListing(session::Session* controller) : controller_(controller) {}
  void fetchFilesFromServer(const QString& remotePath) override {
    controller_->services().remote->fetchFilesFromServer(remotePath);
  }
  // Calls done before returning, with a default-constructed outcome; the path is ignored and no
  // request goes out.
  void listFolderSilently(const QString&, std::function<void(const remote::ListingOutcome&)> done) override {
    done({});
  }

 private:
  session::Session* controller_;
};

class ControllerToolbar : public MultipleMacBackup::Toolbar {
 public:
  explicit ControllerToolbar(session::Session* controller) : controller_(controller) {}
  void setupToolbar() override { controller_->setupToolbar(); }

 private:
  session::Session* controller_;
};

}  // namespace

Installed install(session::Session* controller, std::unique_ptr<remote::RemoteListing> listing) {
  if (!listing) listing = std::make_unique<ServiceListing>(controller);
  RemoteFileTree::Session session;
  // Without the spelled-out return type the lambda would return a copy of the account instead of
  // the controller's own.
  session.account = [controller]() -> const SessionAccount& { return controller->account(); };
  session.isJobsInProgress = [controller] { return controller->isJobsInProgress(); };
  auto tree = std::make_unique<RemoteFileTree>(std::move(session), std::move(listing));
  if (MainWindow* window = controller->mainWindow()) tree->awakeFromNib(window->remoteOutline());
  auto multipleMac =
      std::make_unique<MultipleMacBackup>(controller, tree.get(), std::make_unique<ControllerToolbar>(controller));
  // The plain pointers are taken before the moves below leave both unique_ptrs null.
  Installed installed{tree.get(), multipleMac.get()};
  controller->services().multipleMac = std::move(multipleMac);
  controller->services().remoteFolderRefresh = std::move(tree);
  return installed;
}

}  // namespace remoteside
