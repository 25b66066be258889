#pragma once
// The remote views' service of the main window controller (session::Remote): listings of the
// account's folders into the remote tree, the quota view with its 20-second refresh and
// Recalculate, folder sizes, and the snapshot switch.
//
// Threads: a listing outside the silent mode runs on a thread of its own and hands its result
// to the main thread, waiting; the silent listing (a snapshot folder's names for a restore) runs
// on the caller's thread and touches no window. The quota requests run on worker threads and
// are answered on the main thread. Everything else runs on the main thread.
#include "app/remote/tree/BackupSetSizes.h"
#include "app/remote/tree/QuotaRules.h"
#include "app/remote/tree/RemoteListing.h"
#include "app/remote/tree/RemoteRequests.h"
#include "app/remote/tree/RemoteTransport.h"
#include "app/session/SessionServices.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class RemoteFileTree;
class RemoteListingSheet;
class SnapshotSheet;
class RemoteSearch;
class SessionAccount;
class SyncOperation;
namespace session {
class Session;
}  // namespace session

class RemoteService : public QObject, public session::Remote {
  Q_OBJECT
 public:
  // Parts of the main window reached through their own interfaces until they are joined (in the
  // program the controller's own toolbar and login window answer).
  class Neighbours {
   public:
    virtual ~Neighbours() = default;
    // The toolbar is built again (after a snapshot switch).
    virtual void setupToolbar() = 0;
    // The login window's upgrade offer (the "Quota Exceeded" answer).
    virtual void upgradeAccount() = 0;
  };

  // Without neighbours or sizes the controller's own parts answer (its toolbar and login window, its
  // backup set).
  RemoteService(session::Session* controller, std::shared_ptr<remote::RemoteTransport> transport,
                std::unique_ptr<Neighbours> neighbours = nullptr,
                std::unique_ptr<session::BackupSetSizes> sizes = nullptr);
  ~RemoteService() override;

  // The tree the listings fill, and the listing the tree asks through.
  void setTree(RemoteFileTree* tree);
  std::unique_ptr<remote::RemoteListing> treeListing();

  // ---- Listing ----
  void fetchFilesFromServer(const QString& remotePath) override;
  void refreshRemoteServer() override;
  void cancelFetchFromServer() override;
  // Lists one folder on the caller's thread without touching a window.
  remote::ListingOutcome listFolderSilently(const QString& remotePath);
  bool isListing() const { return listingsRunning_ > 0; }
  // A listing of "/" lists the account's root unless it is to create a folder's children; the
  // deletion, a refresh and a log-out clear that.
  void clearCreateChildren() { isCreateChildren_ = false; }
  // The loading sheet on the main window while listings run.
  RemoteListingSheet& listingSheet() { return *listingSheet_; }
  // The sheet while snapshots are switched on or off.
  SnapshotSheet& snapshotSheet() { return *snapshotSheet_; }
  // The snapshot folders of the last classic root listing of a new account, sorted.
  const QVariantList& snapshotFolders() const { return snapshotFoldersArr_; }

  // ---- Quota ----
  void loadQuotaDetails() override;
  void reloadQuotaDetails() override;
  void updateQuotaUIWithInfo() override;
  void updateQuotaUIWithInfo(const std::optional<QVariantMap>& details);
  // Recalculate: `fromButton` false when the program asks.
  void recalculateQuota(bool fromButton);
  bool isRecalculateClicked() override { return isRecalculateClicked_; }
  void setRecalculateButtonEnable(bool enabled) override;
  bool isRecalculateButtonEnabled() const { return recalculateEnabled_; }
  void displayQuotaExceedOnLogin() override;
  void showQuotaFigures(const QString& totalText, const QString& usedText, int level,
                        const QString& percentText) override;
  void endSessionRequests() override;
  bool isScriptRunning() const { return scriptRunning_; }
  // What the quota view shows now.
  const QString& percentText() const { return percentText_; }
  int quotaLevel() const { return level_; }

  // ---- Rename and put-back session logs ----
  // Where createLogForRenameAndPutBackOperations goes (the remote file commands).
  using RenameAndPutBackLog = std::function<void(const QString& path, const QString& error)>;
  void setRenameAndPutBackLog(RenameAndPutBackLog log) { renameAndPutBackLog_ = std::move(log); }
  void createLogForRenameAndPutBackOperations(const QString& path, const QString& error) override {
    if (renameAndPutBackLog_) renameAndPutBackLog_(path, error);
  }

  // ---- Folder size and snapshots ----
  // The Get folder size command for a remote path ("/" + path as in the tree).
  void showRemoteFolderSize(const QString& remotePath);
  // Kilobytes through the size script; -1.0 on failure.
  double getRemoteFolderSize(const QString& remotePath);
  bool isSnapshotEnabled() override;
  bool isSnapshotOperationRunning() override { return isSnapshotInProgress_; }
  // The preferences changed the setting (onSnapshotButtonClick), or the snapshot command flips it.
  void onSnapshotButtonClick() override { switchSnapshots(false); }
  void onSnapshotCommand() override { switchSnapshots(true); }
  void disableSnapshot() override;

  // ---- Search and Sync (app/remote/SearchAndSync.h installs them) ----
  void setSearchAndSync(RemoteSearch* search, SyncOperation* sync);
  bool isSearchRunning() override;
  bool isSyncRunning() override;
  void initSyncOperation() override;
  void updateSearchMenu() override;
  void cancelSyncOperation() override;
  // The remote outline's menu commands and the toolbar's Sync.
  void showSelectedFolderSize() override;
  void refreshSelectedRemoteFolder() override;
  void searchSelectedRemoteFolder(bool inTrash) override;
  void onSync() override;

 private:
  struct Listed;
  const SessionAccount& account() const;
  bool isClassic() const;
  // Runs on the listing thread (or the caller's thread when silent).
  static Listed runListing(const SessionAccount& account, const QString& path, const QString& keyFile,
                           const QString& toolPath, const QString& proxy, bool showHidden,
                           remote::RemoteTransport& transport);
  QString prepareKeyFile() const;
  QString proxyArgument() const;
  void applyListing(const QString& path, bool forParent, const Listed& listed);
  void applyClassicRoot(QVariantList entries);
  void applyFolder(const QString& path, QVariantList entries);
  void applyTAVRoot(QVariantList entries);
  void settleMachineFolder(bool anyAccount);
  void showListingFailure(const QString& message);
  void showQuotaView(const quotarules::QuotaView& view);
  // The main window's spinner beside Recalculate.
  void showRecalculationSpinner(bool shown);
  void sendQuotaRequests();
  void sendTotalQuotaRequest(int generation);
  void onRecalculationReply(const remote::ServiceReply& reply);
  void onTotalQuotaReply(const remote::ServiceReply& reply);
  void exequotacmd();
  void switchSnapshots(bool flip);
  void finishSnapshotSwitch(bool enable, const remote::ServiceReply& reply);
  QVariantMap storedQuota() const;
  QString quotaFile() const;

  session::Session* controller_;
  std::shared_ptr<remote::RemoteTransport> transport_;
  std::unique_ptr<Neighbours> neighbours_;
  std::unique_ptr<session::BackupSetSizes> sizes_;
  QPointer<RemoteFileTree> tree_;
  RenameAndPutBackLog renameAndPutBackLog_;
  QPointer<RemoteSearch> search_;
  QPointer<SyncOperation> sync_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  int listingsRunning_ = 0;
  bool isCreateChildren_ = false;
  int sessionGeneration_ = 0;  // counts log-outs: a listing sent before one fills nothing after it
  std::unique_ptr<RemoteListingSheet> listingSheet_;
  std::unique_ptr<SnapshotSheet> snapshotSheet_;
  QVariantList remoteFoldersListArr_;
  QVariantList snapshotFoldersArr_;

  bool scriptRunning_ = false;
  bool isRecalculateClicked_ = false;
  bool recalculateEnabled_ = true;
  bool shouldAlertForQuotaError_ = false;
  bool usedQuotaRequestPending_ = false;
  bool totalQuotaRequestPending_ = false;
  int quotaRequestsGeneration_ = 0;
  QString percentText_;
  int level_ = 0;

  bool isSnapshotInProgress_ = false;
};
