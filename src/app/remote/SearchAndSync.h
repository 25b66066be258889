#pragma once
// Puts the remote search, the search window and Sync into the main application, on the main
// window controller, its remote service and the remote tree. The window's restore, version
// history, deletion, put-back and empty-trash commands belong to their own parts, which install
// them with setWindowCommands (the deletion: remotecommands::connectDeletion) and setRestoreCommands (the restore
// run); the program installs both at its start, and a command that comes before is dropped.
#include "app/remote/search/SearchWindow.h"

#include <memory>

class RemoteFileCommands;
class RemoteFileTree;
class RemoteSearch;
class RemoteService;
class SearchController;
class SyncOperation;
namespace session {
class Session;
}  // namespace session

namespace searchandsync {

struct Installed {
  RemoteSearch* search = nullptr;
  SearchController* window = nullptr;
  SyncOperation* sync = nullptr;
};

// After the controller built its main window and the remote service was installed.
Installed install(session::Session* controller, RemoteService* remote, RemoteFileTree* tree);

// The commands the deletion carries out: the window's delete, put back and empty trash, Empty
// Trash's deletion and cancel, Sync's deletion, and the end of the trash view (setIsTrashSelected,
// which the search hears too). Null takes them away.
void setWindowCommands(std::unique_ptr<remotesearch::DeletionActions> commands);

// The commands the restore run carries out: the window's restore and version history. Null takes
// them away.
void setRestoreCommands(std::unique_ptr<remotesearch::RestoreActions> commands);

}  // namespace searchandsync
