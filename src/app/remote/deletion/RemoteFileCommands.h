#pragma once
// The remote view's file commands in the running program (session::RemoteCommands): the
// deletion with its Empty Trash and Cancel, the put back, and the rename and share entries, all
// on one host (remote::DeletionHost). The search window reaches its Delete, Empty Trash and put
// back through deletion() and putBack().
#include "app/remote/deletion/DeletionHost.h"
#include "app/remote/deletion/PutBack.h"
#include "app/remote/deletion/RemoteDeletion.h"
#include "app/remote/deletion/RemoteEntries.h"
#include "app/session/RemoteCommands.h"

#include <memory>

class RemoteFileCommands : public session::RemoteCommands {
 public:
  explicit RemoteFileCommands(std::unique_ptr<remote::DeletionHost> host);
  ~RemoteFileCommands() override;

  void deleteRemoteFolder() override { deletion_.deleteRemoteFolder(); }
  void onRename() override { entries_.onRename(); }
  void onShare(bool fromButton) override { entries_.onShare(fromButton); }
  void deleteSheetDidEnd(bool yes) override { deletion_.deleteSheetDidEnd(yes); }
  bool isDeletionInProgress() override { return deletion_.isDeletionInProgress() || putBack_.isMoveSelected(); }

  RemoteDeletion& deletion() { return deletion_; }
  PutBack& putBack() { return putBack_; }
  RemoteEntries& entries() { return entries_; }
  remote::DeletionHost& host() { return *host_; }

 private:
  std::unique_ptr<remote::DeletionHost> host_;
  PutBack putBack_;
  RemoteDeletion deletion_;
  RemoteEntries entries_;
};
