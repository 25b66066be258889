#pragma once
// Puts the remote side into the main application: the remote tree in the main window's remote
// outline and multiple-Mac backup, both installed among the controller's services.
#include "app/remote/tree/RemoteListing.h"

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

}  // namespace remoteside
