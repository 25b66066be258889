#pragma once
// Lists the remote outline's selected folder again (after a rename, the folder that holds the
// renamed item). The rename dialog calls it through the main window controller's services; the
// remote tree implements it.
namespace session {

class RemoteFolderRefresh {
 public:
  virtual ~RemoteFolderRefresh() = default;
  virtual void refreshSelectedRemoteFolder(bool afterRename) = 0;
};

}  // namespace session
