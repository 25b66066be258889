#pragma once
// What the remote search and the local-database search tell the search window, and what the
// search window asks of the main window controller's parts. SearchController is the real window;
// tests install doubles.
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWidget;

namespace remotesearch {

// The search window as the searches see it (SearchController).
class SearchWindow {
 public:
  virtual ~SearchWindow() = default;
  // Main thread.
  virtual void orderFrontSearchPanelForWindow(QWidget* parent, const QString& searchString) = 0;
  virtual void orderOutPrefsPanel() = 0;
  // The window's Search button: starts, or while a search runs stops, a search.
  virtual void performSearch() = 0;
  virtual void cleanUpSearchWindow() = 0;
  virtual void clearSearchedItems() = 0;
  virtual void setSearchingProgressHidden(bool hidden) = 0;
  // Any thread: the results reach the window on the main thread, in order, then the end.
  virtual void setSearchingFolderName(const QString& folder) = 0;
  virtual void addSearchedObject(const QVariantMap& record) = 0;
  virtual void setTryLaterFlag(bool flag) = 0;
  virtual void searchDidFinish(bool stopped) = 0;
};

// The commands of the window that other parts carry out: the search itself (RemoteSearch or the
// local database), restore and version history (the restore run, RestoreActions), delete, empty
// trash and put back (the remote deletion, DeletionActions). The main application's
// ControllerSearchActions (app/remote/SearchAndSync.cpp) hands each to its part.
class SearchActions {
 public:
  virtual ~SearchActions() = default;
  // ---- Search ----
  virtual bool shouldUseLDB() = 0;
  virtual void performSearch(const QString& text) = 0;
  virtual void performSearchFromLDB(const QString& text) = 0;
  virtual void stopSearch() = 0;
  virtual void stopLDBSearch() = 0;
  virtual bool isTAVUser() = 0;
  virtual bool isTrashSelected() = 0;
  virtual void setIsTrashSelected(bool selected) = 0;
  virtual void setShouldSearchSelectedFolder(bool selected) = 0;
  virtual void setIsSearchingToEmptyTrash(bool searching) = 0;
  virtual void setSearchFlag(bool searching) = 0;
  // The main search field's recent-search menu is rebuilt.
  virtual void updateSearchMenu() = 0;
  // The account's maintenance mark (set by a tool error) is cleared before each search.
  virtual void setMaintenanceFlag(bool flag) = 0;
  virtual void setAccountMaintenanceFlag(bool flag) = 0;
  virtual void updateQuotaDetailsFromLDB() = 0;
  virtual void refreshRemoteServer() = 0;
  // ---- Restore and version history ----
  virtual void executeRestorezForSearchedItems(const QStringList& paths) = 0;
  virtual void versionHistory(const QString& path, QObject* sender, bool isSearchWindow) = 0;
  // ---- Deletion, empty trash, put back ----
  virtual void executeDeleteForSearchedItems(const QStringList& paths) = 0;
  virtual void setIsEmptyTrashSelected(bool selected) = 0;
  virtual void emptyTrashFromSearch() = 0;
  virtual void executeMoveFromTrash(const QStringList& paths) = 0;
  virtual bool isAnyFileMoved() = 0;
};

// The window's restore of its ticked rows and its version history (the interactive runs).
class RestoreActions {
 public:
  virtual ~RestoreActions() = default;
  virtual void executeRestorezForSearchedItems(const QStringList& paths) = 0;
  virtual void versionHistory(const QString& path, QObject* sender, bool isSearchWindow) = 0;
};

// The window's Delete, Empty Trash and put back, and the deletions the search and Sync hand on
// (SearchWindowCommands).
class DeletionActions {
 public:
  virtual ~DeletionActions() = default;
  virtual void executeDeleteForSearchedItems(const QStringList& paths) = 0;
  // The window's trash view begins or ends.
  virtual void setIsTrashSelected(bool selected) = 0;
  virtual void setIsEmptyTrashSelected(bool selected) = 0;
  virtual void emptyTrashFromSearch() = 0;
  virtual void executeMoveFromTrash(const QStringList& paths) = 0;
  virtual bool isAnyFileMoved() = 0;
  // The trash items Empty Trash found (called on its worker thread), and its cancel when there
  // is nothing to delete.
  virtual void deleteTAVFiles(const QStringList& paths) = 0;
  virtual void onCancelDeletion() = 0;
  // Sync's list sheet: the remote deletion of the paths it found.
  virtual void deleteForSync(const QStringList& paths) = 0;
};

}  // namespace remotesearch
