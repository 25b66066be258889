#pragma once
// What the local backup database side of the main application asks of its neighbours: the
// session's account and files, the multiple-Mac choice, the backup set, the quota view, the
// remote tree, the search window and the session-record upload. The real ones come from the main
// window controller (ControllerLDBNeighbours); tests install recording doubles. Every call is
// pure, so a program that leaves one out does not build; only the service request has a body of
// its own (the programs' request layer).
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
  virtual void addSearchedObject(const QVariantMap& entry) = 0;
  // The search ended (its rows all handed on, or stopped).
  virtual void searchDidFinish() = 0;
};

// What the quota view shows (updateUIForTotalQuota:usedQuota:).
struct QuotaDisplay {
  QString totalText;    // formattedFileSizeAsString of the shown total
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
  virtual bool isMultiplePCEnabled() const = 0;
  virtual QString multiplePCFolderName() const = 0;
  // The paths of the account's backup set (stored with "bckp" and "dscn").
  virtual QStringList backupSetPaths() const = 0;
  // The login window's answer for a storage-service account's key.
  virtual bool isDefaultKeySet() const = 0;
  // The next remote listing does not show the quota-exceeded-at-login notice.
  virtual void clearMainWindowLaunched() = 0;

  // ---- Service ----
  // One GET of the service; the reply's bytes, or `failed` set. The default goes through the
  // programs' request layer.
  virtual QByteArray fetch(const QUrl& url, bool* failed);

  // ---- Quota ----
  virtual void loadQuotaDetails() = 0;
  // Main thread only.
  virtual void showQuota(const QuotaDisplay& display) = 0;
  // A storage-service account's quota from the transfer tool (calculateQuota:andFileCount:error:).
  virtual void calculateQuota() = 0;

  // ---- Remote tree (remoteNodesToDeleteDict_ and its walks) ----
  virtual bool hasSelectedRemoteItem() = 0;
  // Records the tree's selected item under `path` unless the path is recorded already.
  virtual void recordSelectedItemForDeletion(const QString& path) = 0;
  virtual void removeNodesFromTree(const QString& path) = 0;
  // A Sync deletion: every recorded node's children are recorded too.
  virtual void addNodeChildrenToDeleteList() = 0;
  // Clears the ticks of the recorded nodes and forgets them.
  virtual void clearAllSelectedNodes() = 0;
  virtual void reloadRemoteTree() = 0;
  // The remote tree shows at least one item.
  virtual bool remoteTreeHasItems() = 0;

  // ---- Search window and session records ----
  virtual SearchFeed* searchFeed() = 0;
  // The session record of an operation, with {"opType": ...} (sessionLogsUploadWithOperationsDetails:).
  virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) = 0;
};

}  // namespace ldb
