#pragma once
// Puts the remote side into the main application: the remote tree in the main window's remote
// outline and multiple-Mac backup, both installed among the controller's services.
#include "app/remote/RemoteListing.h"
#include "app/remote/RemoteService.h"

#include <memory>

class MultipleMacBackup;
class RemoteFileTree;
namespace session {
class Session;
}  // namespace session

namespace remoteside {

struct Installed {
  RemoteFileTree* tree = nullptr;
  MultipleMacBackup* multipleMac = nullptr;
};

// After the controller built its main window (awakeFromNib). Without a listing the tree's
// listings go to the controller's remote service and a silent listing finds nothing.
Installed install(session::Session* controller, std::unique_ptr<remote::RemoteListing> listing = nullptr);

// The remote service's neighbours: the controller's toolbar and the login window's upgrade offer.
class ControllerNeighbours : public RemoteService::Neighbours {
 public:
  explicit ControllerNeighbours(session::Session* controller) : controller_(controller) {}
  void setupToolbar() override;
  void upgradeAccount() override;

 private:
  session::Session* controller_;
};

}  // namespace remoteside
