#pragma once
// The search of the account's stored files by name, on the main window controller's side: the
// tool search (classic: a dry-run listing of the whole account filtered here; storage service:
// the tool's own search, in the trash or in one folder, filtered once more), the end of a search
// run (retries, maintenance, the filters), the entry points that open the search window, the
// recent-search menu of the main search field, and the trash listing that feeds Empty Trash.
//
// Threads: starts, ends and the classic filter run on the main thread; the tool runs on a thread
// of its own; the storage-service filter runs on a thread of its own (on the calling worker
// thread for Empty Trash). The stop and cancel flags are atomics.
#include "app/remote/search/SearchFilters.h"
#include "app/remote/search/SearchWindow.h"

#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class SessionAccount;
class VPCommandExecuter;

class RemoteSearch : public QObject {
  Q_OBJECT
 public:
  // What the search asks of the main window controller and its other parts (the main
  // application's SearchHost, app/remote/SearchAndSync.cpp).
  class Host {
   public:
    virtual ~Host() = default;
    virtual const SessionAccount& account() const = 0;
    // The transfer tool of the signed-in account.
    virtual QString executerPath() const;
    virtual bool isDefaultKeySet() = 0;
    // Writes the plain key file of one run and answers its path ("" when there is none).
    virtual QString pvtKeySessionFileForUser() = 0;
    virtual QString proxyArgument() = 0;
    virtual bool isJobsInProgress() = 0;
    // The path of the remote tree's selected node ("" when none).
    virtual QString selectedRemotePath() = 0;
    virtual QWidget* mainWindow() = 0;
    // A search from the main window starts clean: the last run's count of encryption failures
    // goes back to 0, and (search field only) the application's disconnected mark is cleared.
    virtual void clearEncryptionFailures() = 0;
    virtual void clearApplicationDisconnected() = 0;
    // The remote deletion: the trash items found for Empty Trash (called on a worker thread),
    // and the cancel of Empty Trash when there is nothing to delete.
    virtual void deleteTAVFiles(const QStringList& paths) = 0;
    virtual void onCancelDeletion() = 0;
  };

  // How a search run ended (the tool's output, its error text and exit status).
  struct RunEnd {
    QString output;
    QString error;
    int terminationStatus = 0;
  };

  RemoteSearch(std::unique_ptr<Host> host, QObject* parent = nullptr);
  ~RemoteSearch() override;

  void setSearchWindow(remotesearch::SearchWindow* window) { window_ = window; }
  remotesearch::SearchWindow* searchWindow() const { return window_; }

  // ---- Search runs ----
  void performSearch(const QString& pattern);
  void stopSearch();
  // The end of a search run, on the main thread (the search's own engine sends it; a run that
  // another engine carried ends here too).
  void searchRunFinished(const RunEnd& end);
  // Body of the Empty Trash worker thread (blocks it while the tool runs).
  void performSearchToEmptyTrash();
  bool isSearchRunning() const { return engineRunning_ || filtersRunning_ > 0; }

  // ---- Entry points ----
  // The main window's search field: Return searches for its text, its leading button pops up
  // the recent-search menu.
  void connectSearchField(QLineEdit* field);
  QLineEdit* searchField() const { return field_; }
  // The search field's action (`text` as typed).
  void search(const QString& text);
  // The search window with the search field's text; no search starts.
  void showSearchPanel();
  void onTrash();
  // The remote tree's items "Search" and "View Trash".
  void searchSelectedRemoteFolder(bool inTrash);

  // A deletion or put back started from the search window asks for the window back after the
  // next root listing: with the main search field's text, or none after a cancel.
  void setDeleteFromSearchPanel(bool on) { isDeleteFromSearchPanel_ = on; }
  void reopenSearchPanelAfterRootListing();

  // ---- Recent searches of the main search field ----
  void updateSearchMenu();
  void change(const QString& title);
  void clearRecent();
  QMenu* searchMenu() { return &searchMenu_; }

  // ---- State ----
  bool isSearch() const { return isSearch_; }
  void setSearchFlag(bool on) {
    isSearch_ = on;
    isRestoreFromSearchPanel_ = on;
  }
  void setRestoreFromSearchPanel(bool on) { isRestoreFromSearchPanel_ = on; }
  bool isTrashSelected() const { return isTrashSelected_; }
  void setIsTrashSelected(bool on) { isTrashSelected_ = on; }
  bool shouldSearchSelectedFolder() const { return shouldSearchSelectedFolder_; }
  void setShouldSearchSelectedFolder(bool on) { shouldSearchSelectedFolder_ = on; }
  bool isSearchingToEmptyTrash() const { return isSearchingToEmptyTrash_; }
  void setIsSearchingToEmptyTrash(bool on) { isSearchingToEmptyTrash_ = on; }
  bool isAccUnderMaintenanceOnEmptyTrash() const { return isAccUnderMaintenanceOnEmptyTrash_; }
  // The remote deletion's cancel flag (deletionCancel_): stops the filters too.
  void setDeletionCancel(bool on) { deletionCancel_ = on; }
  int searchRetryCount() const { return searchRetryCount_; }
  // Tool runs started for searches since this object was made (one per run, retries included).
  int runsStarted() const { return runsStarted_; }

 Q_SIGNALS:
  // A search's results were all handed to the window (after its end report).
  void searchFiltered();

 private:
  bool isTAV() const;
  remotesearch::SearchTarget target() const;
  void startEngine(const QString& program, const QStringList& arguments);
  void filterOnWorker(const QString& output);
  remotesearch::FilterSink sink();
  void alert(const QString& message);

  std::unique_ptr<Host> host_;
  std::unique_ptr<remotesearch::SearchWindow> noWindow_;
  remotesearch::SearchWindow* window_ = nullptr;
  QMenu searchMenu_;
  QPointer<QLineEdit> field_;

  bool isSearch_ = false;
  std::atomic<bool> isSearchStopped_{false};
  std::atomic<bool> deletionCancel_{false};
  QString keyStringToSearch_;
  int searchRetryCount_ = 0;
  bool isTrashSelected_ = false;
  bool shouldSearchSelectedFolder_ = false;
  std::atomic<bool> isSearchingToEmptyTrash_{false};
  bool isAccUnderMaintenanceOnEmptyTrash_ = false;
  bool isRestoreFromSearchPanel_ = false;
  bool isDeleteFromSearchPanel_ = false;
  QString privateKeyFilePath_;

  std::shared_ptr<VPCommandExecuter> engineSearch_;
  // The threads that ran the tool, each with its "ended" flag: the ended ones are joined when the
  // next starts, and all when the search goes, so none outlives it and the application at quit.
  struct EngineThread {
    std::thread thread;
    std::shared_ptr<VPCommandExecuter> engine;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<EngineThread> engineThreads_;
  std::atomic<qint64> processId_{0};
  int generation_ = 0;
  int runsStarted_ = 0;
  std::atomic<bool> engineRunning_{false};
  std::atomic<int> filtersRunning_{0};
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
