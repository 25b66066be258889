#pragma once
// The remote view's file commands as the main window controller reaches them: deletion, Empty
// Trash, put back, rename and share (app/remote/RemoteFileCommands.h is the real one). The
// methods are pure; tests install doubles.
#include <QString>

namespace session {

class RemoteCommands {
 public:
  virtual ~RemoteCommands() = default;
  // The remote outline's menu commands on its selected rows: Delete, Rename and Share (also the
  // main window's share button, `fromButton`).
  virtual void deleteRemoteFolder() = 0;
  virtual void onRename() = 0;
  virtual void onShare(bool fromButton) = 0;
  // The end of the "Deleting" question (the shared sheet handler's "Delete" context): `yes`
  // deletes the remote view's selected item.
  virtual void deleteSheetDidEnd(bool yes) = 0;
  // A deletion, Empty Trash or put back is on its way (Disconnect waits for it).
  virtual bool isDeletionInProgress() = 0;
};

}  // namespace session
