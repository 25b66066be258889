#pragma once
// The search window's Delete, Empty Trash and put back, carried out by the remote file commands:
// a deletion from the window goes through the deletion's confirmation list, Empty Trash lists the
// account's trash on a worker thread (RemoteSearch::performSearchToEmptyTrash) and hands what it
// found to the deletion, the put back goes to PutBack. The way back to the window (its rows of
// the deleted items dropped, the window shown again) is the deletion host's. Sync's deletion goes
// the same road.
#include "app/remote/search/SearchWindow.h"

#include <QPointer>

#include <atomic>
#include <memory>

class RemoteFileCommands;
class RemoteSearch;

class SearchWindowCommands : public remotesearch::DeletionActions {
 public:
  SearchWindowCommands(RemoteFileCommands& commands, RemoteSearch& search);
  ~SearchWindowCommands() override;

  // A deletion from the window deletes for good while the window shows the trash.
  void executeDeleteForSearchedItems(const QStringList& paths) override;
  // The window's trash view ends (its Done): later deletions go to the trash again.
  void setIsTrashSelected(bool selected) override;
  void setIsEmptyTrashSelected(bool selected) override;
  // Opens the deletion's progress sheet and lists the trash on a worker thread.
  void emptyTrashFromSearch() override;
  void executeMoveFromTrash(const QStringList& paths) override;
  bool isAnyFileMoved() override;
  // The trash listing's end (on its worker thread): the items are deleted for good on the main
  // thread, unless Empty Trash was cancelled meanwhile.
  void deleteTAVFiles(const QStringList& paths) override;
  // The trash listing found nothing, failed or met maintenance (main thread).
  void onCancelDeletion() override;
  // Sync's list sheet: the remote deletion of the paths it found.
  void deleteForSync(const QStringList& paths) override;

  // The trash listing of Empty Trash runs on its worker thread.
  bool isListingTrash() const { return listing_->load(); }

 private:
  RemoteFileCommands& commands_;
  QPointer<RemoteSearch> search_;
  // Shared with the worker, which may end after this object.
  std::shared_ptr<std::atomic<bool>> listing_ = std::make_shared<std::atomic<bool>>(false);
};
