#pragma once
// What the remote tree asks of the account's listing (classic listing script or the storage
// service's tool). The listing owns its requests, sheets and threads; the tree only starts it.
#include <QString>
#include <QVariantList>

#include <functional>

namespace remote {

// One finished listing: `succeeded` is false when the request failed (transport error, HTTP
// error, tool error); `entries` are the listing records, dictionaries with "filePath" (relative
// to the listed folder), "fileSize", "fileModificationDate" and "Version".
struct ListingOutcome {
  bool succeeded = false;
  QVariantList entries;
};

class RemoteListing {
 public:
  virtual ~RemoteListing() = default;
  // Lists one folder ("/" is the root) for the remote tree. When the listing ends it hands its
  // records to the tree: a root listing to RemoteFileTree::loadRootListing and
  // MultipleMacBackup::setRemoteFoldersList (then checkForMultiplePCFlag), a folder listing to
  // RemoteFileTree::createRemoteSubNodesOfParent for the tree's parentItemNode.
  virtual void fetchFilesFromServer(const QString& remotePath) = 0;
  // Lists one folder silently (no sheet, the tree unchanged), for the restore selection of a
  // snapshot folder; calls `done` once, on the main thread.
  virtual void listFolderSilently(const QString& remotePath, std::function<void(const ListingOutcome&)> done) = 0;
};

}  // namespace remote
