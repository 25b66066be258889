#pragma once
// What the local backup database side of the main application asks of its neighbours: the
// session's account and files, the multiple-Mac choice, the backup set, the quota view, the
// remote tree, the search window and the session-record upload. The real ones come from the main
// window controller (ControllerLDBNeighbours); tests install recording doubles. Every default
// does nothing.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class SessionAccount;

namespace ldb {

// The search window's feed (addSearchedObject:, searchDidFinish:). Called on the main thread.
class SearchFeed {
 public:
  virtual ~SearchFeed() = default;
  virtual void addSearchedObject(const QVariantMap& entry) {}
  // The search ended (its rows all handed on, or stopped).
  virtual void searchDidFinish() {}
};

// What the quota view shows (updateUIForTotalQuota:usedQuota:).
struct QuotaDisplay {
  QString totalText;    // formatedFileSizeAsString of the shown total
  QString usedText;     // the same of the used quota
  int percent = 0;      // the level, 0 to 100
  QString percentText;  // "%ld" of the level, "Recalculating in progress…", or null: keep the text
};

class Neighbours {
 public:
  virtual ~Neighbours() = default;

  // ---- Session ----
  virtual const SessionAccount& account() const = 0;
  virtual QString pathForApplicationFile(int id) const = 0;
  virtual bool isMultiplePCEnabled() const { return false; }
  virtual QString multiplePCFolderName() const { return {}; }
  // The paths of the account's backup set (stored with "bckp" and "dscn").
  virtual QStringList backupSetPaths() const { return {}; }
  // The login window's answer for a storage-service account's key.
  virtual bool isDefaultKeySet() const { return true; }
  // The next remote listing does not show the quota-exceeded-at-login notice.
  virtual void clearMainWindowLaunched() {}

  // ---- Service ----
  // One GET of the service; the reply's bytes, or `failed` set. The default goes through the
  // programs' request layer.
  virtual QByteArray fetch(const QUrl& url, bool* failed);

  // ---- Quota ----
  virtual void loadQuotaDetails() {}
  // Main thread only.
  virtual void showQuota(const QuotaDisplay& display) {}
  // A storage-service account's quota from the transfer tool (calculateQuota:andFileCount:error:).
  virtual void calculateQuota() {}

  // ---- Remote tree (mRemoteNodesToDeleteDict and its walks) ----
  virtual bool hasSelectedRemoteItem() { return false; }
  // Records the tree's selected item under `path` unless the path is recorded already.
  virtual void recordSelectedItemForDeletion(const QString& path) {}
  virtual void removeNodesFromTree(const QString& path) {}
  // A Sync deletion: every recorded node's children are recorded too.
  virtual void addNodeChildrenToDeleteList() {}
  // Clears the ticks of the recorded nodes and forgets them.
  virtual void clearAllSelectedNodes() {}
  virtual void reloadRemoteTree() {}
  // The remote tree shows at least one item.
  virtual bool remoteTreeHasItems() { return false; }

  // ---- Search window and session records ----
  virtual SearchFeed* searchFeed() { return nullptr; }
  // The session record of an operation, with {"opType": ...} (sessionLogsUploadWithOperationsDetails:).
  virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) {}
};

}  // namespace ldb
