/*
 * Passes the search window's commands on to the deletion and the put back. Empty Trash takes two
 * steps: a detached thread lists the trash through the search, then deleteTAVFiles hands listed
 * paths to the deletion on the main thread. The flag behind listing_ is shared with that thread
 * and keeps a second listing from starting.
 */
#include "app/remote/deletion/SearchWindowCommands.h"

#include "app/remote/deletion/RemoteFileCommands.h"
#include "app/remote/search/RemoteSearch.h"
#include "common/text/KVLocalizedString.h"
#include "platform/MainThread.h"

#include <thread>

SearchWindowCommands::SearchWindowCommands(RemoteFileCommands& commands, RemoteSearch& search)
    : commands_(commands), search_(&search) {}

SearchWindowCommands::~SearchWindowCommands() = default;

void SearchWindowCommands::executeDeleteForSearchedItems(const QStringList& paths) {
  // The window's view decides: Delete Forever in the trash, else Delete.
  if (search_) commands_.deletion().setIsTrashSelected(search_->isTrashSelected());
  commands_.deletion().executeDeleteForSearchedItems(paths);
}

void SearchWindowCommands::setIsTrashSelected(bool selected) { commands_.deletion().setIsTrashSelected(selected); }

void SearchWindowCommands::setIsEmptyTrashSelected(bool selected) {
  commands_.deletion().setIsEmptyTrashSelected(selected);
}

void SearchWindowCommands::emptyTrashFromSearch() {
  // A repeated Empty Trash is ignored until the listing thread has cleared the flag.
  if (!search_ || listing_->load()) return;
  RemoteDeletion& deletion = commands_.deletion();
  commands_.host().openProgressSheet(localizedString(QStringLiteral("Deleting...")), QString());
  deletion.setIsTrashSelected(true);
  deletion.setIsSearchingToEmptyTrash(true);
  search_->setDeletionCancel(false);
  listing_->store(true);
  RemoteSearch* search = search_;
  // The thread holds its own copy of listing_, so clearing the flag does not go through this
  // object.
  std::thread([search, listing = listing_] {
    search->performSearchToEmptyTrash();
    listing->store(false);
  }).detach();
}

void SearchWindowCommands::executeMoveFromTrash(const QStringList& paths) {
  commands_.putBack().executeMoveFromTrash(paths);
}

bool SearchWindowCommands::isAnyFileMoved() { return commands_.putBack().isAnyFileMoved(); }

void SearchWindowCommands::deleteTAVFiles(const QStringList& paths) {
  QPointer<RemoteDeletion> deletion(&commands_.deletion());
  platform::runOnMainThread([deletion, paths] {
    // Tested when the closure runs, not when it is posted: a Cancel made in between drops the
    // paths, and so does the end of the deletion object.
    if (deletion && deletion->isEmptyTrashUnderWay()) deletion->emptyTrashFromSearch(paths);
  });
}

void SearchWindowCommands::deleteForSync(const QStringList& paths) { commands_.deletion().deleteForSync(paths); }

void SearchWindowCommands::onCancelDeletion() {
  RemoteDeletion& deletion = commands_.deletion();
  // The maintenance state is copied from the search before the cancel, so that onCancelDeletion
  // runs with the current value; without a search it is false.
  deletion.setAccUnderMaintenanceOnEmptyTrash(search_ && search_->isAccUnderMaintenanceOnEmptyTrash());
  deletion.onCancelDeletion();
}
