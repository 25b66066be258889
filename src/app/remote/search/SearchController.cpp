/*
 * Takes a search text from the user, starts one of two searches through the actions object and
 * lists what comes back for ticking, restoring, deleting or putting back. performSearch empties
 * the table, puts the window in its busy state and starts the search; results then pass through a
 * queue under feedMutex_, and a single-shot timer has flushFeed move them into the model. The end
 * of a search travels in the same queue, so it is handled after the results queued before it.
 * Widgets and the model belong to the main thread, and code outside it may touch just the
 * mutex-guarded feed fields and the atomic tryLaterFlag_.
 */
#include "app/remote/search/SearchController.h"

#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "widgets/Artwork.h"
#include "widgets/KVGradientSelectionTableView.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Results whose path begins with this name, with or without a leading slash, never enter the feed;
// see addSearchedObject.
const QString kLogsFolder = QStringLiteral("backup_restore_logs_do_not_delete");
const QString kTrashHeading =
    QStringLiteral("Files/folders present in Trash for more than 30 days will be automatically deleted.");
const QString kTryLater = QStringLiteral("Failed to retrieve the information. Try later");
// The feed is taken in this long after its first result arrived, so the results of that time
// reach the table together; one turn of the event loop takes rows in chunks for a slice of time
// at most, then lets the loop turn (paint, input) before the next slice.
constexpr int kFeedIntervalMs = 25;
// Upper limit on the rows taken under one hold of the feed lock. The time limit below is tested
// after a whole chunk, so a turn takes at least one chunk and can overrun by the time that chunk
// needs.
constexpr int kChunk = 1000;
constexpr qint64 kSliceNs = 6'000'000;
constexpr int kCountEvery = 500;

// The QPointer turns null by itself when the dialog is destroyed, for instance along with its
// parent window, so no dangling pointer stays here and a later call can create a new window.
QPointer<SearchController>& sharedInstance() {
  static QPointer<SearchController> instance;
  return instance;
}

}  // namespace

// The count text under the table and the "Searching in" text. Both change while a search feeds
// the window (the count every 500 results, the folder with every listed line); unlike a label's,
// their change only repaints them and never lays the window out again, which with a large table
// would pause the event loop each time. Each shows a fixed number of lines, each elided.
class SearchController::StatusText : public QWidget {
 public:
  StatusText(int lines, QWidget* parent) : QWidget(parent), lines_(lines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    // An unchanged text costs no repaint, so callers may set the same text repeatedly.
    if (text == text_) return;
    text_ = text;
    update();
  }
  void clear() { setText(QString()); }
  // The height depends on the fixed number of lines and the font, not on the text. That is what
  // lets setText get by with update() and no updateGeometry().
  QSize sizeHint() const override { return {160, lines_ * fontMetrics().lineSpacing() + 4}; }
  QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QStringList lines = text_.split(u'\n');
    const int height = fontMetrics().lineSpacing();
    // Centres the lines that are really drawn. With a line spacing of 16 a two-line widget is 36
    // high: two lines start at (36 - 32) / 2 = 2, a single one at (36 - 16) / 2 = 10. An empty
    // text still splits into one empty line.
    int top = (this->height() - int(std::min<qsizetype>(lines.size(), lines_)) * height) / 2;
    for (int i = 0; i < lines.size() && i < lines_; ++i, top += height)
      painter.drawText(QRect(0, top, width(), height), Qt::AlignLeft | Qt::AlignVCenter,
                       fontMetrics().elidedText(lines[i], Qt::ElideMiddle, width()));
  }

 private:
  int lines_;
  QString text_;
};

// One entry of the feed queue: either a result or the mark that the search ended. An End entry
// carries an empty record.
struct SearchController::FeedEvent {
  enum class Kind { Record, End };
  Kind kind;
  QVariantMap record;
};

// The actions object must not be null, since nearly every step asks it for state. buildWindow has
// to come before updateSelectionState, which writes to the select-all button and the heading.
SearchController::SearchController(std::unique_ptr<remotesearch::SearchActions> actions, QWidget* parent)
    : QDialog(parent), actions_(std::move(actions)) {
  Q_ASSERT(actions_);
  setWindowModality(Qt::WindowModal);
  feedTimer_.setSingleShot(true);
  connect(&feedTimer_, &QTimer::timeout, this, &SearchController::flushFeed);
  buildWindow();
  updateSelectionState();
}

SearchController::~SearchController() = default;

// Returns null until a call brings actions. Once the window exists, actions passed in are
// destroyed unused and the window keeps its first ones. It is created without a parent;
// orderFrontSearchPanelForWindow attaches it to one.
SearchController* SearchController::sharedSearchController(std::unique_ptr<remotesearch::SearchActions> actions) {
  QPointer<SearchController>& instance = sharedInstance();
  if (!instance && actions) instance = new SearchController(std::move(actions));
  return instance;
}

// Harmless when there is no window, as deleting null does nothing. Afterwards the shared pointer
// is null and sharedSearchController can create a window again.
void SearchController::releaseSharedController() { delete sharedInstance().data(); }

void SearchController::buildWindow() {
  setWindowTitle(localizedString(QStringLiteral("Search")));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  searchField_ = new QLineEdit(this);
  searchField_->setPlaceholderText(localizedString(QStringLiteral("Search")));
  recentButton_ = new QToolButton(this);
  recentButton_->setPopupMode(QToolButton::InstantPopup);
  recentMenu_ = new QMenu(QStringLiteral("Search Menu"), this);
  recentButton_->setMenu(recentMenu_);
  searchButton_ = new QPushButton(QStringLiteral("Search"), this);
  ignoreCaseBtn_ = new QCheckBox(localizedString(QStringLiteral("Ignore case")), this);
  top->addWidget(recentButton_);
  top->addWidget(searchField_, 1);
  top->addWidget(ignoreCaseBtn_);
  top->addWidget(searchButton_);
  layout->addLayout(top);

  headingText_ = new QLabel(this);
  layout->addWidget(headingText_);

  searchTableView_ = new KVGradientSelectionTableView(this);
  searchTableView_->setModel(&model_);
  searchTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  searchTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  searchTableView_->verticalHeader()->hide();
  searchTableView_->setContextMenuPolicy(Qt::CustomContextMenu);
  tableMenu_ = new QMenu(this);
  QAction* versionItem = tableMenu_->addAction(QStringLiteral("Show Version History"));
  connect(versionItem, &QAction::triggered, this, &SearchController::showVersionHistory);
  // Checked each time the menu opens, because the selected row and its record may have changed
  // since the last time.
  connect(tableMenu_, &QMenu::aboutToShow, this,
          [this, versionItem] { versionItem->setEnabled(validateVersionHistoryItem()); });
  // The table is a scroll area, so the signal gives the point in the coordinates of its viewport;
  // mapping it from the table itself would shift the menu by the header's height.
  connect(searchTableView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (actions_->isTAVUser()) tableMenu_->popup(searchTableView_->viewport()->mapToGlobal(at));
  });
  layout->addWidget(searchTableView_, 1);

  statusBox_ = new QWidget(this);
  auto* status = new QHBoxLayout(statusBox_);
  status->setContentsMargins(0, 0, 0, 0);
  searchProgressIndicator_ = new QProgressBar(statusBox_);
  // An empty range makes the bar show activity without a percentage, as the total is not known.
  searchProgressIndicator_->setRange(0, 0);
  searchProgressIndicator_->setMaximumWidth(80);
  searchingInText_ = new StatusText(2, statusBox_);
  status->addWidget(searchProgressIndicator_);
  status->addWidget(searchingInText_, 1);
  statusBox_->hide();
  layout->addWidget(statusBox_);

  auto* bottom = new QHBoxLayout;
  selectAllButton_ = new QToolButton(this);
  countTextField_ = new StatusText(1, this);
  restoreButton_ = new QPushButton(localizedString(QStringLiteral("Restore")), this);
  deleteButton_ = new QPushButton(QStringLiteral("Delete"), this);
  moveToOriginalBtn_ = new QPushButton(localizedString(QStringLiteral("Put Back")), this);
  emptyTrashBtn_ = new QPushButton(localizedString(QStringLiteral("Empty Trash")), this);
  closeButton_ = new QPushButton(localizedString(QStringLiteral("Close")), this);
  doneButton_ = new QPushButton(localizedString(QStringLiteral("Done")), this);
  bottom->addWidget(selectAllButton_);
  bottom->addWidget(countTextField_, 1);
  for (QPushButton* b : {restoreButton_, deleteButton_, moveToOriginalBtn_, emptyTrashBtn_, closeButton_, doneButton_})
    bottom->addWidget(b);
  layout->addLayout(bottom);
  resize(720, 460);

  connect(searchButton_, &QPushButton::clicked, this, [this] { performSearch(); });
  connect(searchField_, &QLineEdit::returnPressed, this, [this] { performSearch(); });
  connect(restoreButton_, &QPushButton::clicked, this, &SearchController::restoreFromSearchPanel);
  connect(deleteButton_, &QPushButton::clicked, this, &SearchController::deleteFromSearchPanel);
  connect(moveToOriginalBtn_, &QPushButton::clicked, this, &SearchController::moveToOriginalLocation);
  connect(emptyTrashBtn_, &QPushButton::clicked, this, &SearchController::emptyTrash);
  connect(closeButton_, &QPushButton::clicked, this, &SearchController::closeSearchPanel);
  connect(doneButton_, &QPushButton::clicked, this, &SearchController::done);
  // clicked, unlike toggled, comes from the user and not from setChecked, so applyLook can set the
  // box without writing the preference back.
  connect(ignoreCaseBtn_, &QCheckBox::clicked, this, &SearchController::ignoreCaseSelected);
  // The image name holds the current state. If all rows are ticked ("Vudizuv_Select") a click
  // unticks them; from the mixed or the unticked state it ticks all.
  connect(selectAllButton_, &QToolButton::clicked, this,
          [this] { selectDeselectAll(selectAllImage_ != QLatin1String("Vudizuv_Select")); });
  // Skipped while the button reads "Stop Search". "Trash Search" needs its own test because it
  // does not begin with "Search".
  connect(&model_, &SearchResultModel::tickEdited, this, [this] {
    if (searchButtonTitle().startsWith(QLatin1String("Search")) || searchButtonTitle() == QLatin1String("Trash Search"))
      updateSelectionState();
  });
}

bool SearchController::isTrashView() const { return actions_->isTAVUser() && actions_->isTrashSelected(); }

// Fits the buttons, texts and columns to the kind of account and to whether the trash is shown.
// Run on each showing, as both can differ from the last time.
void SearchController::applyLook() {
  const bool tav = actions_->isTAVUser();
  const bool trash = isTrashView();
  ignoreCaseBtn_->setVisible(tav);
  if (tav) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // On first use the default is stored as well as shown, so other readers of the preference find
    // a value too: case is ignored until the user says otherwise.
    if (!defaults.contains(settings::prefkeys::kShouldIgnoreCaseInSearch))
      defaults.setValue(settings::prefkeys::kShouldIgnoreCaseInSearch, true);
    ignoreCaseBtn_->setChecked(defaults.boolValue(settings::prefkeys::kShouldIgnoreCaseInSearch));
  }
  // The title must stay "Stop Search" during a search, since performSearch reads it to decide
  // between starting and stopping.
  if (!searching_) searchButton_->setText(trash ? QStringLiteral("Trash Search") : QStringLiteral("Search"));
  deleteButton_->setText(trash ? QStringLiteral("Delete Forever") : QStringLiteral("Delete"));
  deleteButton_->setToolTip(tav ? (trash ? QStringLiteral("Delete the selected file(s) from your account permanently.")
                                         : QStringLiteral("Delete the selected file(s) from your account."))
                                : QString());
  moveToOriginalBtn_->setVisible(trash);
  emptyTrashBtn_->setVisible(trash);
  model_.setLook(tav, trash);
  QHeaderView* header = searchTableView_->horizontalHeader();
  // Looked up after setLook, so that the column number belongs to the look just set.
  const int pathColumn = model_.columnOf(SearchResultModel::kPath);
  if (tav) {
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    searchTableView_->setColumnWidth(pathColumn, 280);
    searchTableView_->setColumnWidth(model_.columnOf(SearchResultModel::kVersion), 76);
  } else {
    searchTableView_->setColumnWidth(pathColumn, 355);
  }
  // From here on the path column takes the width the other columns leave, and the header sets its
  // size itself.
  header->setSectionResizeMode(pathColumn, QHeaderView::Stretch);
}

// ---- Showing and closing ------------------------------------------------------------------------

void SearchController::orderFrontSearchPanelForWindow(QWidget* parent, const QString& searchString) {
  applyLook();
  updateSearchMenu();
  // setParent resets the window flags unless they are passed along, and without Qt::Dialog the
  // window would become a child widget inside the parent. It also hides the widget, so show() has
  // to follow.
  if (parent && parentWidget() != parent) setParent(parent, windowFlags() | Qt::Dialog);
  show();
  raise();
  // Null and empty differ here. Any non-null text, even an empty one, removes the ticked rows if a
  // deletion was started from this window; a null text leaves them. Only a non-empty text replaces
  // the one in the search field.
  if (!searchString.isNull() && deleteFlag_) {
    deleteFromDatasource();
  }
  if (!searchString.isEmpty()) searchField_->setText(searchString);
  updateSelectionState();
}

void SearchController::orderOutPrefsPanel() {
  hide();
  actions_->setSearchFlag(false);
  // The flag lives until the window closes, so the quota is refreshed on closing, and only if a
  // deletion was started.
  if (deleteFlag_) {
    actions_->updateQuotaDetailsFromLDB();
    deleteFlag_ = false;
  }
}

void SearchController::closeSearchPanel() { orderOutPrefsPanel(); }

// Ends the session: stops the search, drops queued and listed results, resets the search and trash
// choices and hides the window. Having no parameter, it hides QDialog::done(int) from name lookup,
// so &SearchController::done is unambiguous in the connect above.
void SearchController::done() {
  setBusy(false);
  if (actions_->shouldUseLDB())
    actions_->stopLDBSearch();
  else
    actions_->stopSearch();
  actions_->setShouldSearchSelectedFolder(false);
  {
    QMutexLocker lock(&feedMutex_);
    // flushScheduled_ stays as it is. If a flush is still due, it finds the queue empty and resets
    // the flag itself.
    feed_.clear();
  }
  model_.clear();
  actions_->setIsTrashSelected(false);
  actions_->setIsEmptyTrashSelected(false);
  actions_->setIsSearchingToEmptyTrash(false);
  orderOutPrefsPanel();
  if (actions_->isAnyFileMoved()) actions_->refreshRemoteServer();
}

// ---- Search button ------------------------------------------------------------------------------

void SearchController::performSearch() {
  actions_->setMaintenanceFlag(false);
  actions_->setAccountMaintenanceFlag(false);
  const bool useLDB = actions_->shouldUseLDB();
  // The same button starts and stops, and its title tells which. Stopping resets just the title
  // and the ticks here; the disabled field and buttons and the progress row come back with
  // setBusy(false), called when the End entry is handled or by done().
  if (searchButton_->text().startsWith(QLatin1String("Stop"))) {
    searchButton_->setText(isTrashView() ? QStringLiteral("Trash Search") : QStringLiteral("Search"));
    if (useLDB)
      actions_->stopLDBSearch();
    else
      actions_->stopSearch();
    model_.setTicksEditable(true);
    return;
  }
  const QString text = searchField_->text();
  // A text of blanks alone starts nothing and leaves the old results in place. Otherwise the text
  // is searched and remembered as typed, with its outer blanks.
  if (text.trimmed().isEmpty()) return;
  clearSearchedItems();
  model_.setTicksEditable(false);

  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  QVariantList recent = defaults.value(settings::prefkeys::kRecentSearchedItems).toList();
  // The comparison is exact, so "Report" and "report" are two entries. New ones go to the end;
  // repeating an old search does not move it.
  if (!recent.contains(text)) {
    recent << text;
    defaults.setValue(settings::prefkeys::kRecentSearchedItems, recent);
  }
  setBusy(true);
  // Must follow clearSearchedItems, which writes "No items found" into the same text.
  setCount(isTrashView() ? QStringLiteral("Searching Trash...") : QStringLiteral("Searching..."));
  updateSelectionState();
  if (useLDB)
    actions_->performSearchFromLDB(text);
  else
    actions_->performSearch(text);
  updateSearchMenu();
}

// Switches the whole window between searching and idle. While busy, Close and the buttons that act
// on results are disabled; the search button, now "Stop Search", and Done stay usable.
void SearchController::setBusy(bool busy) {
  searching_ = busy;
  if (busy) {
    searchButton_->setText(QStringLiteral("Stop Search"));
    searchField_->clearFocus();
  } else {
    searchButton_->setText(isTrashView() ? QStringLiteral("Trash Search") : QStringLiteral("Search"));
  }
  searchField_->setEnabled(!busy);
  for (QWidget* w : std::initializer_list<QWidget*>{deleteButton_, restoreButton_, closeButton_, selectAllButton_,
                                                    moveToOriginalBtn_, emptyTrashBtn_})
    w->setEnabled(!busy);
  statusBox_->setVisible(busy);
  searchProgressIndicator_->setVisible(busy);
  if (!busy) {
    // Removes the last folder name, so that the next search does not open with it.
    searchingInText_->clear();
    searchingInText_->setToolTip(QString());
  }
  model_.setTicksEditable(!busy);
}

// ---- The feed -----------------------------------------------------------------------------------

void SearchController::addSearchedObject(const QVariantMap& record) {
  // Filters before queueing, so dropped results are never counted or shown. The prefix test works
  // on plain text: it also drops everything below the folder and any path that merely begins with
  // its name.
  const QString path = record.value(QStringLiteral("filePath")).toString();
  if (path.startsWith(kLogsFolder) || path.startsWith(u'/' + kLogsFolder) || path.endsWith(QLatin1String(".vpxlist")))
    return;
  {
    QMutexLocker lock(&feedMutex_);
    feed_.push_back({FeedEvent::Kind::Record, record});
    ++fedSinceStart_;
  }
  scheduleFlush();
}

void SearchController::setTryLaterFlag(bool flag) { tryLaterFlag_ = flag; }

// Queues the end instead of acting on it, so the results queued earlier reach the table first. The
// argument is ignored: a stopped search and a completed one end the same way.
void SearchController::searchDidFinish(bool) {
  {
    QMutexLocker lock(&feedMutex_);
    feed_.push_back({FeedEvent::Kind::End, {}});
  }
  scheduleFlush();
}

void SearchController::setSearchingFolderName(const QString& folder) {
  {
    // Keeps just the newest name. Names that arrive between two flushes overwrite each other, and
    // the user sees the last.
    QMutexLocker lock(&feedMutex_);
    latestFolder_ = folder;
    folderChanged_ = true;
  }
  scheduleFlush();
}

// Arranges one flush for any number of events: of 1000 results arriving together, the first posts
// to the main thread and the others return at the flag. Callers must have released feedMutex_,
// which is not recursive and would deadlock here.
void SearchController::scheduleFlush() {
  {
    QMutexLocker lock(&feedMutex_);
    if (flushScheduled_) return;
    flushScheduled_ = true;
  }
  // The window may be destroyed before the posted call runs; the guarded pointer then makes that
  // call do nothing.
  QPointer<SearchController> self(this);
  platform::runOnMainThread([self] {
    // A QTimer has to be started from its own thread, hence the detour through the main thread.
    if (self && !self->feedTimer_.isActive()) self->feedTimer_.start(kFeedIntervalMs);
  });
}

// Moves queued events into the table until the queue is empty, the End entry is met or the time
// slice is used up. With 2500 results waiting it takes chunks of 1000, 1000 and 500, time
// permitting.
void SearchController::flushFeed() {
  QElapsedTimer slice;
  slice.start();
  bool end = false;
  bool more = false;
  const int before = model_.count();
  do {
    QList<QVariantMap> chunk;
    {
      QMutexLocker lock(&feedMutex_);
      size_t taken = 0;
      while (taken < feed_.size() && chunk.size() < kChunk) {
        FeedEvent& event = feed_[taken++];
        // Stops at the end mark. Whatever was queued behind it stays for the next turn, after
        // finishOnMainThread has run.
        if (event.kind == FeedEvent::Kind::End) {
          end = true;
          break;
        }
        chunk << std::move(event.record);
      }
      // Removes the entries taken, the End entry included; their records have been moved out and
      // are of no more use.
      feed_.erase(feed_.begin(), feed_.begin() + qsizetype(taken));
      more = !feed_.empty();
      // Results that arrive from now on schedule the next flush themselves.
      if (!more) flushScheduled_ = false;
    }
    // Done outside the lock, so a searching thread can go on queueing while the table takes in the
    // rows.
    model_.append(chunk);
  } while (!end && more && slice.nsecsElapsed() < kSliceNs);

  QString folder;
  bool folderChanged = false;
  {
    QMutexLocker lock(&feedMutex_);
    folder = latestFolder_;
    folderChanged = folderChanged_;
    folderChanged_ = false;
  }
  // A name that arrives after the search ended is dropped, or it would refill the text that
  // setBusy(false) cleared.
  if (folderChanged && searching_) {
    searchingInText_->setText(QStringLiteral("Searching in:\n%1").arg(folder));
    searchingInText_->setToolTip(folder);
  }
  // Whole-number division tells whether a multiple of 500 was passed. From 480 to 1020 rows it
  // goes from 0 to 2 and the text is set once; from 510 to 990 it stays 1 and nothing changes. The
  // exact total comes from finishOnMainThread.
  if (model_.count() / kCountEvery > before / kCountEvery)
    setCount(QStringLiteral("%1 items found").arg(itemsCountString(model_.count())));
  if (end) finishOnMainThread();
  // The rest follows in the next turn of the event loop.
  if (more) feedTimer_.start(0);
}

// Leaves out a waiting End entry, so 0 means that no results are queued, not that the search is
// over.
int SearchController::pendingResults() {
  QMutexLocker lock(&feedMutex_);
  return int(std::count_if(feed_.cbegin(), feed_.cend(),
                           [](const FeedEvent& e) { return e.kind == FeedEvent::Kind::Record; }));
}

void SearchController::finishOnMainThread() {
  setBusy(false);
  if (actions_->shouldUseLDB())
    actions_->stopLDBSearch();
  else
    actions_->stopSearch();
  // This message wins even if some results arrived. The flag is read only now, so a search has to
  // set it before it reports its end.
  if (tryLaterFlag_)
    setCount(kTryLater);
  else if (model_.count() > 0)
    setCount(QStringLiteral("%1 items found").arg(itemsCountString(model_.count())));
  else
    setCount(QStringLiteral("No items found"));
  updateSelectionState();
  Q_EMIT searchFinished();
}

// Changes widgets directly, so unlike the feed methods it must be called on the main thread.
void SearchController::setSearchingProgressHidden(bool hidden) {
  searchProgressIndicator_->setVisible(!hidden);
  statusBox_->setVisible(!hidden);
}

void SearchController::cleanUpSearchWindow() { clearSearchedItems(); }

// Also drops results still queued, which would otherwise turn up in the emptied table. The
// try-later flag is reset so that an earlier failure does not mark the next search.
void SearchController::clearSearchedItems() {
  {
    QMutexLocker lock(&feedMutex_);
    feed_.clear();
    fedSinceStart_ = 0;
  }
  tryLaterFlag_ = false;
  model_.clear();
  setCount(QStringLiteral("No items found"));
  actions_->updateSearchMenu();
  updateSelectionState();
}

void SearchController::deleteFromDatasource() {
  model_.removeTicked();
  setCount(QStringLiteral("%1 items found").arg(itemsCountString(model_.count())));
  updateSelectionState();
}

// Zero becomes "No", so that the callers' text reads "No items found".
QString SearchController::itemsCountString(int count) {
  return count == 0 ? QStringLiteral("No") : numberFormat(QString::number(count));
}

void SearchController::setCount(const QString& text) { countTextField_->setText(text); }
QString SearchController::countText() const { return countTextField_->text(); }
QString SearchController::headingText() const { return headingText_->text(); }
QString SearchController::searchingInText() const { return searchingInText_->text(); }
QString SearchController::searchButtonTitle() const { return searchButton_->text(); }

// ---- Ticks and picks ----------------------------------------------------------------------------

void SearchController::updateSelectionState() {
  const int ticked = model_.tickedCount();
  // Without the test for rows an empty table would count as fully ticked, since 0 equals 0.
  if (model_.count() > 0 && ticked == model_.count())
    selectAllImage_ = QStringLiteral("Vudizuv_Select");
  else if (ticked > 0)
    selectAllImage_ = QStringLiteral("Vudizuv_Mixed");
  else
    selectAllImage_ = QStringLiteral("Vudizuv_Deselect");
  selectAllButton_->setIcon(widgets::artwork(selectAllImage_));
  headingText_->setText(isTrashView() ? kTrashHeading : QString());
}

void SearchController::selectDeselectAll(bool ticked) {
  model_.setAllTicks(ticked);
  updateSelectionState();
}

void SearchController::informUser(const QString& message) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(message);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = true;
  request.window = this;
  platform::runAlert(request);
}

bool SearchController::confirm(const QString& question) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(question);
  // The order matters: "Yes" is the second button, and the return value is compared with the
  // second button's code. Any other answer counts as no.
  request.buttons = {localizedString(QStringLiteral("No")), localizedString(QStringLiteral("Yes"))};
  request.sheet = true;
  request.window = this;
  return platform::runAlert(request) == platform::kAlertSecondButtonReturn;
}

// Collects the ticked paths for an action and returns false, after telling the user why, when
// there is nothing to act on. An empty table is reported before missing ticks, so the user is not
// asked to tick rows that do not exist.
bool SearchController::pick(QStringList* paths, const QString& prefix, const QString& noItems,
                            const QString& noneTicked) {
  *paths = model_.tickedPathsReversed(prefix);
  if (model_.count() == 0) {
    informUser(noItems);
    return false;
  }
  if (paths->isEmpty()) {
    informUser(noneTicked);
    return false;
  }
  return true;
}

void SearchController::restoreFromSearchPanel() {
  // Clears the mark of an earlier deletion; otherwise the next showing of the window could remove
  // the rows ticked for restoring.
  deleteFlag_ = false;
  QStringList paths;
  if (!pick(&paths, {}, QStringLiteral("There are no items to restore."),
            QStringLiteral("Select the file(s)/folder(s) to restore.")))
    return;
  actions_->executeRestorezForSearchedItems(paths);
}

void SearchController::deleteFromSearchPanel() {
  deleteFlag_ = false;
  QStringList paths;
  if (!pick(&paths, QStringLiteral("/"), QStringLiteral("There are no items to delete."),
            QStringLiteral("Select the file(s)/folder(s) to delete.")))
    return;
  if (!confirm(QStringLiteral("Are you sure you wish to delete the selected file(s)?"))) return;
  actions_->executeDeleteForSearchedItems(paths);
  // Set only once the user has agreed and the deletion was handed over. The rows stay listed until
  // orderFrontSearchPanelForWindow or another caller runs deleteFromDatasource.
  deleteFlag_ = true;
}

void SearchController::moveToOriginalLocation() {
  QStringList paths;
  if (!pick(&paths, {}, QStringLiteral("There are no items to move."),
            QStringLiteral("Select the file(s)/folder(s) to move.")))
    return;
  actions_->executeMoveFromTrash(paths);
}

void SearchController::emptyTrash() {
  actions_->setIsEmptyTrashSelected(true);
  if (!confirm(QStringLiteral("Are you sure you wish to delete the trash file(s)?"))) return;
  orderOutPrefsPanel();
  actions_->emptyTrashFromSearch();
}

// ---- Version history, ignore case, recent searches ----------------------------------------------

bool SearchController::validateVersionHistoryItem() const {
  if (model_.count() == 0) return false;
  const int row = searchTableView_->selectedRow();
  // With rows listed but none selected the item stays enabled; showVersionHistory then returns
  // without doing anything.
  if (row < 0 || row >= model_.count()) return true;
  // A file needs more than one version: "3" enables the item, "1" does not, and a missing or
  // non-numeric value converts to 0 and disables it.
  return model_.record(row).value(QStringLiteral("Version1")).toString().toInt() > 1;
}

void SearchController::showVersionHistory() {
  const int row = searchTableView_->selectedRow();
  if (row < 0 || row >= model_.count()) return;
  actions_->versionHistory(model_.record(row).value(QStringLiteral("filePath")).toString(), this, true);
}

void SearchController::ignoreCaseSelected() {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setValue(settings::prefkeys::kShouldIgnoreCaseInSearch, ignoreCaseBtn_->isChecked());
  defaults.synchronize();
}

void SearchController::updateSearchMenu() {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.synchronize();
  // Clearing the menu deletes the actions it owns and their connections with them, so rebuilding
  // leaves no duplicate entries or handlers.
  recentMenu_->clear();
  for (const QVariant& item : defaults.value(settings::prefkeys::kRecentSearchedItems).toList()) {
    const QString title = item.toString();
    // The title is captured by value because the loop variable is gone when the user picks the
    // entry. Picking fills the search field and does not start a search.
    connect(recentMenu_->addAction(title), &QAction::triggered, this, [this, title] { change(title); });
  }
  recentMenu_->addSeparator();
  connect(recentMenu_->addAction(QStringLiteral("Clear Recent Searches")), &QAction::triggered, this,
          &SearchController::clearRecent);
}

void SearchController::change(const QString& title) { searchField_->setText(title); }

void SearchController::clearRecent() {
  // With the key removed the stored list reads as empty, so the rebuilt menu holds just the
  // separator and the clear entry.
  platform::UserDefaults::standard().remove(settings::prefkeys::kRecentSearchedItems);
  updateSearchMenu();
  actions_->updateSearchMenu();
}
