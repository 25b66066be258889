#pragma once
// Puts the remote search, the search window and Sync into the main application, on the main
// window controller, its remote service and the remote tree. The window's restore, version
// history, deletion, put-back and empty-trash commands belong to their own parts, which install
// them with setWindowCommands; until then they do nothing.
#include "app/remote/SearchWindow.h"

#include <memory>

class RemoteFileCommands;
class RemoteFileTree;
class RemoteSearch;
class RemoteService;
class SearchController;
class SyncOperation;
class ZedividivoRidController;

namespace searchandsync {

struct Installed {
  RemoteSearch* search = nullptr;
  SearchController* window = nullptr;
  SyncOperation* sync = nullptr;
};

// After the controller built its main window and the remote service was installed.
Installed install(ZedividivoRidController* controller, RemoteService* remote, RemoteFileTree* tree);

// The commands that other parts carry out: the window's restore, version history, delete, put
// back and empty trash, Empty Trash's deletion and cancel, and Sync's deletion, and the end of the
// trash view (setIsTrashSelected, which the search hears too); only those are taken from `commands`.
void setWindowCommands(std::unique_ptr<remotesearch::SearchActions> commands);

// The window's delete, put back and Empty Trash, and Sync's deletion, go to the remote file
// commands, whose host then brings the window back and drops its rows of the items deleted or put
// back, and ends the Sync.
void connectDeletion(RemoteFileCommands* commands, const Installed& installed);

}  // namespace searchandsync
