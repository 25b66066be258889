#pragma once
// The search window: a window-modal dialog over the main window in which the user searches the
// account's stored files, or its trash, by name, sees the results with tick boxes, and acts on
// the ticked ones (restore, delete, put back, empty the trash, a file's versions).
//
// The window does not search by itself: its Search button hands the text to the search
// (SearchActions::performSearch or, with the local database, performSearchFromLDB), which feeds
// the window through addSearchedObject and searchDidFinish from any thread. The feed is queued
// and taken in on the main thread on a short timer, in slices of a few milliseconds each, so the
// rows that arrive close together reach the table (and its paint) together and the event loop
// keeps turning while a large result arrives.
#include "app/remote/search/SearchResultModel.h"
#include "app/remote/search/SearchWindow.h"

#include <QDialog>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>

class KVGradientSelectionTableView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

class SearchController : public QDialog, public remotesearch::SearchWindow {
  Q_OBJECT
 public:
  explicit SearchController(std::unique_ptr<remotesearch::SearchActions> actions, QWidget* parent = nullptr);
  ~SearchController() override;

  // The program's one search window (created by the first call with actions; none before).
  static SearchController* sharedSearchController(std::unique_ptr<remotesearch::SearchActions> actions = nullptr);
  static void releaseSharedController();

  // ---- What the searches and the other parts send ----
  void orderFrontSearchPanelForWindow(QWidget* parent, const QString& searchString) override;
  void orderOutPrefsPanel() override;
  void performSearch() override;
  void cleanUpSearchWindow() override;
  void clearSearchedItems() override;
  void setSearchingProgressHidden(bool hidden) override;
  void setSearchingFolderName(const QString& folder) override;
  void addSearchedObject(const QVariantMap& record) override;
  void setTryLaterFlag(bool flag) override;
  void searchDidFinish(bool stopped) override;
  // Removes the ticked rows (after a deletion or put back from here ended).
  void deleteFromDatasource();

  // ---- The window's own actions ----
  void done();
  void closeSearchPanel();
  void restoreFromSearchPanel();
  void deleteFromSearchPanel();
  void moveToOriginalLocation();
  void emptyTrash();
  void selectDeselectAll(bool ticked);
  void ignoreCaseSelected();
  void showVersionHistory();
  bool validateVersionHistoryItem() const;
  void updateSearchMenu();
  void change(const QString& title);
  void clearRecent();

  // ---- Read by the other parts and by tests ----
  SearchResultModel* model() { return &model_; }
  QString countText() const;
  QString headingText() const;
  QString searchingInText() const;
  QString searchButtonTitle() const;
  // "Vudizuv_Select", "Vudizuv_Mixed" or "Vudizuv_Deselect".
  QString selectAllImageName() const { return selectAllImage_; }
  QLineEdit* searchField() const { return searchField_; }
  QCheckBox* ignoreCaseButton() const { return ignoreCaseBtn_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QPushButton* putBackButton() const { return moveToOriginalBtn_; }
  QPushButton* emptyTrashButton() const { return emptyTrashBtn_; }
  KVGradientSelectionTableView* tableView() const { return searchTableView_; }
  QMenu* recentMenu() const { return recentMenu_; }
  QMenu* tableMenu() const { return tableMenu_; }
  bool isDeleteFlagSet() const { return deleteFlag_; }
  bool tryLaterFlag() const { return tryLaterFlag_; }
  // Results queued by the feed and not yet in the table.
  int pendingResults();

  static QString itemsCountString(int count);

 Q_SIGNALS:
  // The feed's end report reached the window (its results all in the table).
  void searchFinished();

 private:
  struct FeedEvent;
  class StatusText;
  void buildWindow();
  void applyLook();
  void scheduleFlush();
  void flushFeed();
  void finishOnMainThread();
  void setBusy(bool busy);
  void updateSelectionState();
  void setCount(const QString& text);
  bool pick(QStringList* paths, const QString& prefix, const QString& noItems, const QString& noneTicked);
  void informUser(const QString& message);
  bool confirm(const QString& question);
  bool isTrashView() const;

  std::unique_ptr<remotesearch::SearchActions> actions_;
  SearchResultModel model_;

  QLineEdit* searchField_ = nullptr;
  QToolButton* recentButton_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* restoreButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* doneButton_ = nullptr;
  QPushButton* moveToOriginalBtn_ = nullptr;
  QPushButton* emptyTrashBtn_ = nullptr;
  QToolButton* selectAllButton_ = nullptr;
  QCheckBox* ignoreCaseBtn_ = nullptr;
  StatusText* countTextField_ = nullptr;
  QLabel* headingText_ = nullptr;
  StatusText* searchingInText_ = nullptr;
  QWidget* statusBox_ = nullptr;
  QProgressBar* searchProgressIndicator_ = nullptr;
  KVGradientSelectionTableView* searchTableView_ = nullptr;
  QMenu* tableMenu_ = nullptr;
  QString selectAllImage_;

  bool deleteFlag_ = false;
  std::atomic<bool> tryLaterFlag_{false};
  bool searching_ = false;

  // The feed from the searching thread.
  QMutex feedMutex_;
  std::deque<FeedEvent> feed_;
  QString latestFolder_;
  bool folderChanged_ = false;
  bool flushScheduled_ = false;  // a flush is due: the timer runs or its start is on its way
  QTimer feedTimer_;
  int fedSinceStart_ = 0;  // results accepted since the search started (any thread, under the mutex)
};
