#pragma once
// The remote view's entries to the rename and share sheets: which items they are given, and which
// accounts may share (a storage-service account with a private key may not, from any entry).
//
// Threads: the main thread.
#include "app/remote/deletion/DeletionHost.h"

#include <QStringList>

#include <memory>

class VPRenameController;

class RemoteEntries {
 public:
  explicit RemoteEntries(remote::DeletionHost& host);
  ~RemoteEntries();

  // The remote view's "Rename": a new rename sheet for the selected item.
  void onRename();
  void releaseRenameLibComponents();
  VPRenameController* renameController() const { return idRenameController_.get(); }

  // The remote view's "Share" (`fromButton` false) or the Share button (the ticked items).
  void onShare(bool fromButton);
  // Shares the remote view's selected item.
  void shareRightClick();
  // Opens the share sheet for `paths`.
  void shareFiles(const QStringList& paths);

 private:
  // False (after the alert) for a storage-service account with a private key.
  bool maySharePrivateKeyAccount();

  remote::DeletionHost& host_;
  std::unique_ptr<VPRenameController> idRenameController_;
};
