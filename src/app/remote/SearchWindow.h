#pragma once
// What the remote search and the local-database search tell the search window, and what the
// search window asks of the main window controller's parts. SearchController is the real window;
// tests install doubles.
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWidget;

namespace remotesearch {

// The search window as the searches see it.
class SearchWindow {
 public:
  virtual ~SearchWindow() = default;
  // Main thread.
  virtual void orderFrontSearchPanelForWindow(QWidget* parent, const QString& searchString) {}
  virtual void orderOutPrefsPanel() {}
  // The window's Search button: starts, or while a search runs stops, a search.
  virtual void performSearch() {}
  virtual void cleanUpSearchWindow() {}
  virtual void clearSearchedItems() {}
  virtual void setSerachingProgressHidden(bool hidden) {}
  // Any thread: the results reach the window on the main thread, in order, then the end.
  virtual void setSerachingFolderName(const QString& folder) {}
  virtual void addSearchedObject(const QVariantMap& record) {}
  virtual void setTryLaterFlag(bool flag) {}
  virtual void searchDidFinish(bool stopped) {}
};

// The commands of the window that other parts carry out: the search itself (RemoteSearch or the
// local database), restore and version history (the restore run), delete, empty trash and put
// back (the remote deletion). Every default does nothing.
class SearchActions {
 public:
  virtual ~SearchActions() = default;
  // ---- Search ----
  virtual bool shouldUseLDB() { return false; }
  virtual void performSearch(const QString& text) {}
  virtual void performSearchFromLDB(const QString& text) {}
  virtual void stopSearch() {}
  virtual void stopLDBSearch() {}
  virtual bool isTAVUser() { return false; }
  virtual bool isTrashSelected() { return false; }
  virtual void setIsTrashSelected(bool selected) {}
  virtual void setShouldSearchSelectedFolder(bool selected) {}
  virtual void setIsSearchingToEmptyTrash(bool searching) {}
  virtual void setSearchFlag(bool searching) {}
  // The main search field's recent-search menu is rebuilt.
  virtual void updateSearchMenu() {}
  virtual void setMaintenanceFlag(bool flag) {}
  virtual void setAccountMaintenanceFlag(bool flag) {}
  // NO while the window is up, YES once it has closed.
  virtual void setConnectDisconectFlag(bool flag) {}
  virtual void updateQuotaDetailsFromLDB() {}
  virtual void refreshRemoteServer() {}
  // ---- Restore and version history ----
  virtual void executeRestorezForSearchedItems(const QStringList& paths) {}
  virtual void VersionHistory(const QString& path, QObject* sender, bool isSearchWindow) {}
  // ---- Deletion, empty trash, put back ----
  virtual void executeDeleteForSearchedItems(const QStringList& paths) {}
  virtual void setIsEmptyTrashSelected(bool selected) {}
  virtual void emptyTrashFromSearch() {}
  virtual void executeMoveFromTrash(const QStringList& paths) {}
  virtual bool isAnyFileMoved() { return false; }
  // The trash items Empty Trash found (called on its worker thread), and its cancel when there
  // is nothing to delete.
  virtual void deleteTAVFiles(const QStringList& paths) {}
  virtual void onCancelDeletion() {}
  // Sync's list sheet: the remote deletion of the paths it found.
  virtual void deleteForSync(const QStringList& paths) {}
};

}  // namespace remotesearch
