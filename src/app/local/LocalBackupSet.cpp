#include "app/local/LocalBackupSet.h"

#include "app/local/ExclusionInfoPopup.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "app/views/FileSorting.h"
#include "app/views/MainWindow.h"
#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/FilePath.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "widgets/KVOutlineView.h"
#include "widgets/KVTableView.h"
#include "widgets/OutlineViewExtensions.h"

#include "widgets/KVGradientSelectionTableView.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace fn = platform::filenames;

namespace {

// Measures a cell by its text. The backup-set table's model gives its rows their height through
// the size hint and no width, so a column sized to its contents would take only its title's
// width and cut the sizes and dates short.
class WholeTextCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* view = cell.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), view);
  }
};

// Writes text whole, atomically and owner-only.
void writeText(const QString& path, const QString& text) {
  if (!path.isEmpty()) platform::writeFileAtomically(path, text.toUtf8());
}

}  // namespace

LocalBackupSet::LocalBackupSet()
    : model_(std::make_unique<LocalTreeModel>(static_cast<LocalTreeModel::Source*>(this))),
      setModel_({[this] { return filePath(appfile::BackupsetPath); },
                 [this] { return filePath(appfile::NodeChecklistPath); }}),
      sizes_(setModel_, {[this] { reloadTable(); }, [this] { reloadLocalExclusions(); },
                         [this] { forgetSizesAndTicksOfEmptySet(); },
                         [this](quint64 total) {
                           session::Session* c = controller();
                           if (c && c->services().runs) c->services().runs->backupSetTotalChanged(total);
                         }}) {
  // A state is read or changed here only once a hand-down above it has reached it.
  setModel_.setSettle([this](const QString& path) { finishHandDownsAbove(path); });
}

LocalBackupSet::~LocalBackupSet() {
  finishHandDowns();
  levelMaker_.stop();
}

session::Session* LocalBackupSet::controller() const { return session::current(); }

QString LocalBackupSet::filePath(int id) const {
  session::Session* c = controller();
  return c ? c->pathForApplicationFile(id) : QString();
}

bool LocalBackupSet::showHiddenFiles() const {
  return platform::UserDefaults::standard().boolValue(kShowHiddenFilesKey);
}

QString LocalBackupSet::home() const { return platform::paths::homeFolder(); }

void LocalBackupSet::trace(const QString& line) const { KVLogger::logInteractiveTrace(line); }

namespace {
std::optional<QStringList> gVolumesForTesting;
// Folders with more names than this get their level made on a worker thread.
int gBackgroundLevelThreshold = 5000;
// A level made on a worker thread is shown this many rows at a time, the window's event loop
// running between: a folder of 100,000 names would otherwise hold the window while its rows are
// given their tick states and laid out. Every slice lays out again all the rows the outline
// shows, so a slice is as large as keeps its turn short: at 2,000 rows the layouts of the
// slices, not the rows, were most of the time a large folder took to show.
int gLevelSliceRows = 10000;
// A tick hands its state down to this many loaded rows at once, and to the rest this many at a
// time with the event loop running between.
int gHandDownSliceRows = 20000;
// Paths the check list holds before it has to grow (about 1.2 MB of buckets).
constexpr qsizetype kCheckListRoom = qsizetype(1) << 19;
}  // namespace

void LocalBackupSet::setMountedVolumesForTesting(std::optional<QStringList> volumes) {
  gVolumesForTesting = std::move(volumes);
}

QStringList LocalBackupSet::mountedVolumes() {
  return gVolumesForTesting ? *gVolumesForTesting : platform::volumes::mountedVolumePaths();
}

void LocalBackupSet::record(SimpleTreeNode* node) {
  finishHandDownsAbove(node);
  setModel_.states().record(node->nodePath(), node->state());
}

void LocalBackupSet::setState(SimpleTreeNode* node, int state) {
  finishHandDownsAbove(node);
  node->setState(state);
}

// ---- Widgets ----------------------------------------------------------------------------------

void LocalBackupSet::awakeFromNib(QWidget* localSide, KVTableView* backupSetTable) {
  if (!localSide || outlineView_) return;
  // The main window gives its local side an empty box layout; a bare widget gets one here.
  auto* layout = qobject_cast<QBoxLayout*>(localSide->layout());
  if (!layout) {
    layout = new QVBoxLayout(localSide);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  auto* split = new QSplitter(Qt::Horizontal, localSide);
  buildSideBar(split);

  auto* treeColumn = new QSplitter(Qt::Vertical, split);
  outlineView_ = new KVOutlineView(treeColumn);
  outlineView_->setObjectName(QStringLiteral("outlineView"));
  outlineView_->setModel(model_.get());
  outlineView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  outlineView_->setColumnHidden(LocalTreeModel::NodeKindColumn, true);
  outlineView_->setTreePosition(LocalTreeModel::NameColumn);
  // Every row is one line high: the view never measures rows, however many a folder holds.
  outlineView_->setUniformRowHeights(true);
  // The names take the room the tick box, the size and the date leave, and never less than the
  // names in sight need: a long or deep name is shown whole and the outline scrolls sideways.
  outlineView_->header()->setStretchLastSection(false);
  // The columns fit the rows in sight: measuring a thousand rows (a file status and a date each)
  // at every change of the rows held the window for a fifth of a second once folders were open.
  outlineView_->header()->setResizeContentsPrecision(0);
  // The tick box, the size and the date are as wide as the rows in sight need, measured once per
  // turn of the event loop and only when the rows in sight changed: left to the header, they
  // were measured at every layout, three times over for every folder opened, in sight or not,
  // and the header's own height with them. The header sizes only the hidden column by itself
  // (with no column of its own to size, it kept the hidden column's old width in its length after
  // the tree was replaced, and the sideways scroll bar with it); the tick box's column stays out
  // of the user's reach, as it was.
  for (int column = 0; column < LocalTreeModel::ColumnCount; ++column)
    outlineView_->header()->setSectionResizeMode(column, QHeaderView::Interactive);
  outlineView_->header()->setSectionResizeMode(LocalTreeModel::NodeKindColumn, QHeaderView::ResizeToContents);
  outlineView_->header()->setSectionResizeMode(LocalTreeModel::TickColumn, QHeaderView::Fixed);
  new widgets::FillingColumn(
      outlineView_, [] { return int(LocalTreeModel::NameColumn); }, outlineView_,
      {LocalTreeModel::TickColumn, LocalTreeModel::SizeColumn, LocalTreeModel::ModifiedDateColumn});
  // The sideways scroll bar stays: were it to come and go with the columns' widths, the rows in
  // sight would change with it, and so would the widths measured over them, without end.
  outlineView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outlineView_->setContextMenuPolicy(Qt::ActionsContextMenu);
  folderSizeAction_ = new QAction(localizedString(QStringLiteral("Get Folder Size")), outlineView_);
  folderSizeAction_->setObjectName(QStringLiteral("showFolderSize:"));
  excludeAction_ = new QAction(localizedString(QStringLiteral("Exclude files/folders")), outlineView_);
  excludeAction_->setObjectName(QStringLiteral("excludeSelected:"));
  outlineView_->addAction(folderSizeAction_);
  outlineView_->addAction(excludeAction_);

  backupSetTable_ = backupSetTable;
  if (!backupSetTable_) {
    backupSetTable_ = new KVTableView(treeColumn);
    backupSetTable_->setObjectName(QStringLiteral("mBackupSetTableView"));
    backupSetTable_->setDelegate(this);
  }
  tableModel_ = new mainwindowtables::BackupSetTableModel(
      {[this]() -> const QStringList& { return setModel_.entries(); }, [this](int row) { return sizes_.sizeText(row); },
       [this](const QString& path) { return sizes_.rules().shouldExcludeUserFile(path); }},
      backupSetTable_);
  backupSetTable_->setModel(tableModel_);
  backupSetTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  backupSetTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  backupSetTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The path takes the room the icon, the size and the date leave.
  QHeaderView* columns = backupSetTable_->horizontalHeader();
  columns->setStretchLastSection(false);
  for (int column = 0; column < tableModel_->columnCount(); ++column)
    columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  columns->setSectionResizeMode(tableModel_->columnOf(QStringLiteral("backup set path")), QHeaderView::Stretch);
  auto* wholeText = new WholeTextCells(backupSetTable_);
  for (const char* column : {"backup set size", "backup set Modified Date"})
    backupSetTable_->setItemDelegateForColumn(tableModel_->columnOf(QString::fromLatin1(column)), wholeText);
  backupSetTable_->verticalHeader()->setDefaultSectionSize(20);
  backupSetTable_->setColumnHidden(tableModel_->columnOf(QStringLiteral("progress")), true);
  QMenu* tableMenu = backupSetTable_->findChild<QMenu*>(QStringLiteral("mBackupsetMenu"));
  QAction* tableSize = new QAction(localizedString(QStringLiteral("Get Folder Size")), backupSetTable_);
  tableSize->setObjectName(QStringLiteral("showBackupSetFolderSize:"));
  if (tableMenu) {
    tableMenu->addAction(tableSize);
  } else {
    backupSetTable_->setContextMenuPolicy(Qt::ActionsContextMenu);
    backupSetTable_->addAction(tableSize);
  }
  layout->addWidget(split);
  buildDeletionSheet();
  if (session::Session* c = controller(); c && c->mainWindow() && localSide->window() == c->mainWindow()) {
    sizes_.setDisplay(c->mainWindow()->totalSizeField(), c->mainWindow()->totalSizeLevelIndicator());
    infoPopup_ = new ExclusionInfoPopup(
        c->mainWindow()->infoButton(),
        {[c] { return c->isJobsInProgress(); }, [c] { c->services().settingsWindows->showExclusionSettings(); }});
  }

  connect(outlineView_, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { outlineViewItemDidExpand(model_->nodeForIndex(index)); });
  connect(folderSizeAction_, &QAction::triggered, this, [this] { showFolderSize(); });
  connect(excludeAction_, &QAction::triggered, this, [this] { excludeSelected(); });
  connect(outlineView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // The menu items follow the selection, as the menu validation asks.
    const std::vector<SimpleTreeNode*> nodes = selectedNodes();
    const bool one = !nodes.empty() && nodes.front();
    excludeAction_->setText(localizedString(excludeSelectedTitle()));
    excludeAction_->setEnabled(one);
    bool sizeable = false;
    if (one && nodes.front()->data()) {
      const QString path = nodes.front()->nodePath();
      sizeable =
          nodes.front()->data()->isLeaf() ? path.endsWith(QLatin1String(".app")) : !mountedVolumes().contains(path);
    }
    folderSizeAction_->setEnabled(sizeable);
  });
  connect(tableSize, &QAction::triggered, this, [this] { showBackupSetFolderSize(); });
  listHomeDirectory();
}

void LocalBackupSet::buildSideBar(QWidget* parent) {
  // In the main window the side list is the column's table; the local side adds its buttons.
  QWidget* window = parent->window();
  auto* mainTable = window ? window->findChild<QTableView*>(QStringLiteral("defaultBackupFilesTable")) : nullptr;
  QWidget* sideColumn = nullptr;
  if (mainTable) {
    sideBar_ = mainTable;
  } else {
    sideColumn = new QWidget(parent);
    auto* sideLayout = new QVBoxLayout(sideColumn);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideBar_ = new KVGradientSelectionTableView(sideColumn);
    sideLayout->addWidget(sideBar_, 1);
  }
  sideBarModel_ = new mainwindowtables::SideBarModel(
      {[this]() -> const QStringList& { return defaultBackupFiles_; },
       [this](int row) {
         const QString path = defaultBackupFiles_.value(row);
         const QString name = lastPathComponent(path);
         if (name == kTimeMachineFolder) return timeMachineNameDisplay(row);
         return path == QLatin1String("/") ? localizedString(QStringLiteral("Computer")) : name;
       },
       [this](int row) -> std::optional<int> {
         if (!defaultBackupCheckboxArray_.value(row)) return std::nullopt;
         const QString path = defaultBackupFiles_.value(row);
         if (isEntry(path) || hasParentFileInBackupSet(path)) return 1;
         return stateOf(path).toInt();
       },
       [this] { return sideBarRow(); }, [this] { return home(); }},
      sideBar_);
  sideBar_->setModel(sideBarModel_);
  sideBar_->setSelectionBehavior(QAbstractItemView::SelectRows);
  sideBar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sideBar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sideBar_->setShowGrid(false);
  sideBar_->horizontalHeader()->hide();
  sideBar_->verticalHeader()->hide();
  sideBar_->verticalHeader()->setDefaultSectionSize(20);
  sideBar_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  sideBar_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  sideBar_->horizontalHeader()->setStretchLastSection(true);

  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("+"));
  add->setObjectName(QStringLiteral("BrowseAndSelectFiles:"));
  auto* remove = new QPushButton(QStringLiteral("-"));
  remove->setObjectName(QStringLiteral("deleteDefaultBackupSet:"));
  refreshButton_ = new QPushButton(localizedString(QStringLiteral("Refresh")));
  refreshButton_->setObjectName(QStringLiteral("refreshLocalFiles:"));
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(refreshButton_);
  if (sideColumn) {
    static_cast<QVBoxLayout*>(sideColumn->layout())->addLayout(buttons);
  } else if (auto* column = qobject_cast<QBoxLayout*>(sideBar_->parentWidget()->layout())) {
    const int at = column->indexOf(sideBar_);
    column->insertLayout(at + 1, buttons);
  }
  connect(sideBar_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    sideBarModel_->refreshValues();  // the selected row's text turns white
    tableViewSelectionChange();
  });
  connect(add, &QPushButton::clicked, this, [this] { browseAndSelectFiles(); });
  connect(remove, &QPushButton::clicked, this, [this] { deleteDefaultBackupSet(); });
  connect(refreshButton_, &QPushButton::clicked, this, [this] { refreshLocalFiles(refreshButton_.data()); });
}

void LocalBackupSet::buildDeletionSheet() {
  QWidget* window = outlineView_->window();
  deletionSheet_ = new QDialog(window, Qt::Sheet);
  deletionSheet_->setObjectName(QStringLiteral("mBackupsetDeletionWindow"));
  deletionSheet_->setWindowModality(Qt::WindowModal);
  auto* layout = new QHBoxLayout(deletionSheet_);
  deletionIndicator_ = new QProgressBar(deletionSheet_);
  deletionIndicator_->setObjectName(QStringLiteral("deletionIndicator"));
  deletionIndicator_->setTextVisible(false);
  deletionIndicator_->setRange(0, 1);  // stopped
  layout->addWidget(deletionIndicator_);
  layout->addWidget(new QLabel(localizedString(QStringLiteral("Removing the selected items from the backup set...")),
                               deletionSheet_));
}

// ---- The side bar -----------------------------------------------------------------------------

void LocalBackupSet::listHomeDirectory() {
  setModel_.setVolumes(mountedVolumes());
  const QString h = home();
  const QString shown = selectedSideBarPath();
  defaultBackupFiles_ = setModel_.volumes();
  // The home and those of its user folders that exist (a Linux home need not hold them all); the
  // Linux counterpart of "Movies" is "Videos".
  for (const char* place : {"/Desktop", "", "/Documents", "/Videos", "/Music", "/Pictures"}) {
    const QString path = h + QLatin1String(place);
    if (!*place || QFileInfo(path).isDir()) defaultBackupFiles_.append(path);
  }
  const QStringList timeMachine = KVUtility::timeMachineFolders();
  defaultBackupFiles_.append(timeMachine);
  filterSideBarItemsForTimeMachine(timeMachine);
  // The standard places and the folders added later have a check-box cell; volumes and Time
  // Machine folders have none.
  defaultBackupCheckboxArray_.clear();
  for (const QString& path : std::as_const(defaultBackupFiles_))
    defaultBackupCheckboxArray_.append(!setModel_.volumes().contains(path) &&
                                       lastPathComponent(path) != kTimeMachineFolder);
  reloadSideBar();
  // The shown place stays selected; at launch the home folder is, so that the tree shows it as
  // soon as an account signs in (the sign-in's refresh builds the tree of the selected place).
  const QString select = shown.isEmpty() && !sideBarListed_ ? h : shown;
  sideBarListed_ = true;
  if (!select.isEmpty() && sideBar_) {
    const QSignalBlocker quiet(sideBar_->selectionModel());
    const qsizetype row = defaultBackupFiles_.indexOf(select);
    if (row >= 0) selectSideBarRow(int(row));
  }
}

int LocalBackupSet::sideBarRow() const {
  if (!sideBar_) return -1;
  const QModelIndex current = sideBar_->selectionModel()->currentIndex();
  return current.isValid() && sideBar_->selectionModel()->isRowSelected(current.row()) ? current.row() : -1;
}

void LocalBackupSet::selectSideBarRow(int row) {
  if (!sideBar_) return;
  // Through the selection model: a table that was never shown has no column to select from.
  sideBar_->selectionModel()->setCurrentIndex(
      sideBarModel_->index(row, sideBarModel_->columnOf(QStringLiteral("dFilename"))),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void LocalBackupSet::reloadSideBar() {
  if (!sideBar_) return;
  const QSignalBlocker quiet(sideBar_->selectionModel());
  const int selected = sideBarRow();
  sideBarModel_->reload();
  if (selected >= 0 && selected < defaultBackupFiles_.size()) selectSideBarRow(selected);
}

void LocalBackupSet::filterSideBarItemsForTimeMachine(const QStringList& timeMachineFolders) {
  const bool hidden = showHiddenFiles();
  for (const QString& folder : timeMachineFolders) {
    const QString volume = parentPath(folder);
    int count = 0;
    for (const QString& name : fn::entries(volume).value_or(QStringList()))
      if (hidden || !name.startsWith(QLatin1Char('.'))) ++count;
    if (count == 1) defaultBackupFiles_.removeAll(volume);
  }
}

QString LocalBackupSet::timeMachineNameDisplay(int row) const {
  int seen = 0;
  for (int i = 0; i <= row && i < defaultBackupFiles_.size(); ++i)
    if (lastPathComponent(defaultBackupFiles_[i]) == kTimeMachineFolder) ++seen;
  if (seen <= 1) return QStringLiteral("Time Machine backup");
  return QStringLiteral("Time Machine backup - %1").arg(lastPathComponent(parentPath(defaultBackupFiles_.value(row))));
}

QString LocalBackupSet::selectedSideBarPath() const {
  const int row = sideBarRow();
  return row >= 0 && row < defaultBackupFiles_.size() ? defaultBackupFiles_[row] : QString();
}

void LocalBackupSet::addSideBarFolders(const QStringList& folders) {
  for (const QString& folder : folders) {
    defaultBackupFiles_.append(folder);
    defaultBackupCheckboxArray_.append(true);
  }
  reloadSideBar();
}

void LocalBackupSet::browseAndSelectFiles() {
  QWidget* window = sideBar_ ? sideBar_->window() : nullptr;
  auto* dialog = new QFileDialog(window);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) {
    QStringList folders;
    for (const QString& f : chosen) folders << fn::toText(QFile::encodeName(f));
    addSideBarFolders(folders.mid(0, 1));
  });
  dialog->open();
}

void LocalBackupSet::deleteDefaultBackupSet() {
  const int row = sideBarRow();
  if (row >= 0 && row < defaultBackupFiles_.size()) {
    defaultBackupFiles_.removeAt(row);
    if (row < defaultBackupCheckboxArray_.size()) defaultBackupCheckboxArray_.removeAt(row);
    if (sideBar_) sideBar_->selectionModel()->clear();
  }
  reloadSideBar();
}

void LocalBackupSet::tableViewSelectionChange() {
  const QString s = selectedSideBarPath();
  if (!s.isEmpty()) setModel_.followPlace(s, showHiddenFiles());
  refreshLocalFiles(nullptr);
}

// ---- Rebuilding the shown tree ----------------------------------------------------------------

void LocalBackupSet::readFiles(bool checkList, bool backupSet) {
  finishHandDowns();
  setModel_.read(checkList, backupSet);
  if (const std::optional<backupset::BackupSet::DamagedFile> damaged = setModel_.takeDamagedSetFile())
    tellDamagedSetFile(*damaged);
}

void LocalBackupSet::tellDamagedSetFile(const backupset::BackupSet::DamagedFile& damaged) {
  const QString path = filePath(appfile::BackupsetPath);
  trace(damaged.describe(path));
  // The daemon's words for the same file at the start of a scheduled run.
  // Something that is no file (a folder) cannot be kept aside: until it is moved away, no tick
  // can be saved, and the person is told so rather than asked to tick again in vain.
  const QString where =
      !damaged.keptAs.isEmpty()
          ? QStringLiteral(" It was kept as '%1'.").arg(damaged.keptAs)
          : QStringLiteral(" It could not be kept aside (%1): until '%2' is moved away, changes to the "
                           "Backup set cannot be saved.")
                .arg(damaged.moveError, path);
  const QString message = localizedString(QStringLiteral("The Backup set file could not be read.")) + where +
                          localizedString(QStringLiteral(" Select the items of the Backup set again."));
  KVLogger::logDerivudSession(message);
  platform::AlertRequest alert;
  alert.title = localizedString(QStringLiteral("ApplicationName"));
  alert.text = message;
  alert.style = platform::AlertRequest::Style::Warning;
  alert.buttons = {localizedString(QStringLiteral("OK"))};
  alert.window = sideBar_ ? sideBar_->window() : nullptr;
  platform::runAlert(alert);
}

void LocalBackupSet::refreshLocalFiles(QObject* sender) {
  const bool fromButton = sender && sender == refreshButton_.data();
  setModel_.setVolumes(mountedVolumes());
  if (setModel_.isModified()) {
    readFiles(true, true);
  } else if (fromButton) {
    setModel_.updateRootFileNodes(QStringLiteral("/"), showHiddenFiles());
    readFiles(false, true);
  }
  for (const QString& v : setModel_.volumes())
    if (v != QLatin1String("/")) setModel_.updateNodeCheckList(v, showHiddenFiles());
  setModel_.followHome(home(), showHiddenFiles());
  if (setModel_.isModified() && !setModel_.states().isEmpty()) saveBackupSetAnswer();
  reloadLocalExclusions();
  rebuildTree();
  if (sender && !selectedSideBarPath().isEmpty()) {
    setModel_.clearSizes();
    sizes_.calculateTotalBackupSize();
  }
  reloadTable();
  // The refresh button sizes everything again: every folder goes back to the daemon.
  if (fromButton) sizes_.saveBackupSetForSizeCalculationDuringBackup();
}

void LocalBackupSet::rebuildTree() {
  const QString s = selectedSideBarPath();
  if (s.isEmpty()) {
    model_->reload();
    return;
  }
  finishHandDowns();
  model_->beginRebuild();
  ++treeGeneration_;  // levels still being made belong to the old tree
  treeData_ = SimpleTreeNode::treeFromPath(s, showHiddenFiles());
  model_->endRebuild();
  QStringList top;
  for (TreeNode* child : treeData_->children()) top << child->nodePath();
  childrenOfSelectedDefaultBackupFiles_ = top;
}

void LocalBackupSet::reloadTable() {
  if (tableModel_) tableModel_->reload();
  if (sideBarModel_) sideBarModel_->refreshValues();
}

void LocalBackupSet::forgetSizesAndTicksOfEmptySet() {
  finishHandDowns();
  setModel_.clearSizes();
  setModel_.clearStates();
}

void LocalBackupSet::reloadLocalExclusions() {
  session::Session* c = controller();
  const QVariantMap account = settings::prefkeys::accountDictionary(
      platform::UserDefaults::standard(), c ? c->account().currentVudizuvUserName() : QString());
  localviewExcludeList_ = account.value(settings::prefkeys::kUserExclusion).toMap();
  model_->statesChanged();
}

int LocalBackupSet::shownState(SimpleTreeNode* node) {
  // A row a hand-down has not reached yet shows the state handed down; its record is older.
  if (!node->pushingAncestor()) {
    const backupset::CheckList::Map& states = setModel_.states().states();
    const auto it = states.constFind(node->nodePath());
    if (it != states.constEnd()) node->setState(it->toInt());
  }
  return node->state();
}

void LocalBackupSet::outlineViewItemDidExpand(SimpleTreeNode* node) {
  if (!node || node->numberOfChildren() > 0 || shouldRefreshSelectedFolder_) return;
  const QString f = node->nodePath();
  // The folder's rows take its state as its row shows it, whether or not the row was drawn or
  // measured since its record changed.
  shownState(node);
  // Only as many names as tell a small folder from a large one are read here; a large folder is
  // read whole on the worker.
  QList<fn::Listed> names = fn::listing(f, qsizetype(gBackgroundLevelThreshold) + 1).value_or(QList<fn::Listed>());
  if (names.size() <= gBackgroundLevelThreshold) {
    adoptLevel(node, makeLevel(f, std::move(names), showHiddenFiles(), node->data() && node->data()->isExcluded()),
               node->state() == 1);
    return;
  }
  // A folder of many names is read, sorted and its nodes made on a worker thread; the main thread
  // only gives them their tick states and shows them, a slice at a time. A rebuild meanwhile
  // drops the level.
  if (pendingLevels_.contains(f)) return;
  pendingLevels_.insert(f);
  const quint64 generation = treeGeneration_;
  LevelMaker::Showing showing;
  showing.sliceRows = gLevelSliceRows;
  showing.folder = [this, f, generation] { return generation == treeGeneration_ ? loadedNodeWithPath(f) : nullptr; };
  showing.adopt = [this](SimpleTreeNode* folder, Level slice) {
    adoptLevel(folder, std::move(slice), shownState(folder) == 1);
  };
  showing.ended = [this, f](SimpleTreeNode*) { pendingLevels_.remove(f); };
  levelMaker_.start(
      this,
      [f, hidden = showHiddenFiles(), excluded = node->data() && node->data()->isExcluded()] {
        return makeLevel(f, fn::listing(f).value_or(QList<fn::Listed>()), hidden, excluded);
      },
      std::move(showing));
}

void LocalBackupSet::setBackgroundLevelThresholdForTesting(int names, int sliceRows) {
  gBackgroundLevelThreshold = names;
  gLevelSliceRows = sliceRows;
}

LocalBackupSet::Level LocalBackupSet::makeLevel(const QString& f, QList<fn::Listed> entries, bool hidden,
                                                bool excluded) {
  Level made;
  if (!hidden) entries.removeIf([](const fn::Listed& e) { return e.name.startsWith(QLatin1Char('.')); });
  if (entries.isEmpty()) return made;
  filesorting::sortLocalFilesAndFolder(entries);
  made.reserve(size_t(entries.size()));
  for (const fn::Listed& entry : std::as_const(entries)) {
    const QString& name = entry.name;
    std::unique_ptr<SimpleNodeData> data;
    // A path that vanished after the listing sorts with the folders; it is shown as a file.
    if (entry.exists && entry.isFolder) {
      data = SimpleNodeData::groupDataWithName(name);
    } else {
      if (!fileVisible(name)) continue;
      data = SimpleNodeData::leafDataWithName(name);
    }
    data->setIsExcluded(excluded);
    auto child = std::make_unique<SimpleTreeNode>(std::move(data));
    child->setNodePath(filepath::child(f, name));
    made.push_back(std::move(child));
  }
  return made;
}

void LocalBackupSet::adoptLevel(SimpleTreeNode* parent, Level made, bool isClicked) {
  if (made.empty()) return;
  // New rows take their states from the tree as it stands.
  finishHandDowns();
  // The check list grows by hashing every path it holds again, which at a few hundred thousand
  // loaded rows holds the window for a quarter of a second: room for that many is made while the
  // list is still small, when making it costs next to nothing.
  backupset::CheckList& checkList = setModel_.states();
  if (checkList.capacity() < kCheckListRoom && checkList.size() < kCheckListRoom / 16)
    checkList.reserve(kCheckListRoom);
  const int s = parent->state();
  for (std::unique_ptr<TreeNode>& node : made) {
    auto* child = static_cast<SimpleTreeNode*>(node.get());
    const QString& k = child->nodePath();
    if (isClicked) {
      child->setState(s == -1 ? 1 : s);
      record(child);
    } else if (s == 0) {
      record(k, 0);
    } else if (const auto it = setModel_.states().states().constFind(k); it != setModel_.states().states().constEnd()) {
      child->setState(it->toInt());
    } else if (s == 1) {
      child->setState(1);
      record(k, 1);
    } else {
      record(k, 0);
    }
  }
  // Rows put under an open row make the outline lay out again every row it shows, hundreds of
  // thousands once many folders are open; under a closed row they cost nothing, and opening it
  // lays out its own rows alone. So a row's first rows go in while it is closed for that moment,
  // with the outline's signals held: to everything else the row stays open throughout.
  const QModelIndex at = outlineView_ && parent->numberOfChildren() == 0 ? model_->indexForNode(parent) : QModelIndex();
  const bool reopen = at.isValid() && outlineView_->isExpanded(at);
  if (reopen) {
    const QSignalBlocker quiet(outlineView_);
    outlineView_->collapse(at);
  }
  model_->beginAppend(parent, int(made.size()));
  parent->insertChildren(std::move(made), parent->numberOfChildren());
  model_->endAppend();
  if (reopen) {
    const QSignalBlocker quiet(outlineView_);
    outlineView_->expand(at);
  }
}

void LocalBackupSet::createSubNodesForParent(SimpleTreeNode* parent, bool isClicked) {
  if (!parent || parent->numberOfChildren() > 0) return;
  const QString f = parent->nodePath();
  adoptLevel(parent,
             makeLevel(f, fn::listing(f).value_or(QList<fn::Listed>()), showHiddenFiles(),
                       parent->data() && parent->data()->isExcluded()),
             isClicked);
}

// ---- Values and the tick handler --------------------------------------------------------------

QVariant LocalBackupSet::objectValue(SimpleTreeNode* node, const QString& column) {
  SimpleNodeData* data = node ? node->data() : nullptr;
  if (!data) return {};
  if (column == QLatin1String("NameColumn")) {
    if (!node->nodePath().isEmpty()) data->setIsExcluded(localviewExcludeList_.value(node->nodePath()).toBool());
    return data->name();
  }
  if (column == QLatin1String("IsExpandableColumn")) {
    if (node->nodePath().isEmpty()) return {};
    return shownState(node);
  }
  if (column == QLatin1String("NodeKindColumn"))
    return data->isLeaf() ? QStringLiteral("Leaf") : QStringLiteral("Group");
  if (node->nodePath().isEmpty()) return {};
  if (column == QLatin1String("SizeColumn")) {
    if (!data->isLeaf() || node->nodePath().endsWith(QLatin1String(".app"))) return {};
    return shownStatus(node->nodePath(), true).size;
  }
  if (column == QLatin1String("ModifiedDateColumn")) {
    const QString& date = shownStatus(node->nodePath(), data->isLeaf()).date;
    return date.isNull() ? QVariant() : QVariant(date);
  }
  return {};
}

const LocalBackupSet::ShownStatus& LocalBackupSet::shownStatus(const QString& path, bool sized) {
  // A row in sight is asked for its size and date at every paint and at every measure of its
  // columns, several times each time a folder opens; each answer was a file status and a date
  // formatted for the locale. They are read once and kept for a second: a file that changes
  // shows its new size and date at the next paint after that. Only rows in sight are asked, so
  // the list stays short; it starts again when it grows long.
  constexpr qint64 kKeptMs = 1000;
  constexpr qsizetype kMostKept = 4096;
  if (!shownStatusClock_.isValid()) shownStatusClock_.start();
  const qint64 now = shownStatusClock_.elapsed();
  auto it = shownStatus_.find(path);
  if (it != shownStatus_.end() && now - it->readAtMs < kKeptMs && (!sized || !it->size.isNull())) return *it;
  if (it == shownStatus_.end()) {
    if (shownStatus_.size() >= kMostKept) shownStatus_.clear();
    it = shownStatus_.insert(path, {});
  }
  const fn::Status st = fn::status(path);
  it->readAtMs = now;
  it->size = sized ? KVUtility::formattedFileSizeAsString(QVariant::fromValue(quint64(st.size))) : QString();
  it->date = st.exists ? QLocale().toString(st.modified.toLocalTime(), QLocale::ShortFormat) : QString();
  return *it;
}

void LocalBackupSet::setObjectValue(SimpleTreeNode* node, const QString& column, const QVariant& value) {
  if (!node || !node->data()) return;
  if (column == QLatin1String("NameColumn")) {
    node->data()->setName(value.toString());
  } else if (column == QLatin1String("IsExpandableColumn")) {
    const int v = value.toInt();
    setState(node, v == -1 ? 1 : v);
    record(node);
    if (v == 0) deleteFilesFromBackupset(node);
    if (node->nodePath().contains(kTimeMachineFolder) && node->state() != 0)
      if (session::Session* c = controller()) c->displayTimeMachineMessage();
    traverseThroughChildren(node);
    traverseThroughAncestor(node);
    traverseWholeTree(getCurrentAncestorOfSelectedNode(node));
  }
  setModel_.sortEntries();
  sizes_.calculateTotalBackupSize();
  reloadTable();
  trace(QStringLiteral("BS3"));
  setModel_.setModified();
  saveBackupSetAnswer();
  if (column == QLatin1String("IsExpandableColumn")) {
    sizes_.saveBackupSetForSizeCalculation();
    // The model tells of the clicked level's boxes only: every row shown is painted again.
    if (outlineView_) outlineView_->viewport()->update();
  }
}

// ---- Walks ------------------------------------------------------------------------------------

void LocalBackupSet::traverseThroughChildren(SimpleTreeNode* node) {
  if (node->numberOfChildren() == 0) return;
  finishHandDownsAbove(node);
  // A hand-down from this folder or one below it is overtaken: this one reaches all its rows.
  for (auto it = handDowns_.begin(); it != handDowns_.end();) {
    if (it->folder->isDescendantOfNode(node)) {
      it->folder->endPush();
      it = handDowns_.erase(it);
    } else {
      ++it;
    }
  }
  HandDown down{node, node->nodePath(), node->state() == 1 ? 1 : 0, {{node, 0}}};
  if (!node->data() || handDown(down, gHandDownSliceRows)) return;
  node->beginPush(down.state);
  handDowns_.push_back(std::move(down));
  if (!handDownsScheduled_) {
    handDownsScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { continueHandDowns(); }, Qt::QueuedConnection);
  }
}

bool LocalBackupSet::handDown(HandDown& down, int rows) {
  while (!down.walk.empty()) {
    auto& [folder, next] = down.walk.back();
    if (next >= folder->numberOfChildren()) {
      down.walk.pop_back();
      continue;
    }
    if (rows-- <= 0) return false;
    SimpleTreeNode* child = folder->child(next++);
    child->setState(down.state);
    if (!child->nodePath().isEmpty()) setModel_.states().record(child->nodePath(), down.state);
    if (child->numberOfChildren() > 0) down.walk.emplace_back(child, 0);
  }
  return true;
}

void LocalBackupSet::continueHandDowns() {
  handDownsScheduled_ = false;
  for (auto it = handDowns_.begin(); it != handDowns_.end();) {
    if (handDown(*it, gHandDownSliceRows)) {
      it->folder->endPush();
      it = handDowns_.erase(it);
    } else {
      ++it;
    }
  }
  if (!handDowns_.empty()) {
    handDownsScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { continueHandDowns(); }, Qt::QueuedConnection);
    return;
  }
  setModel_.statesSettled();
  // The rows reached last repaint with their own states (the same states).
  if (outlineView_) outlineView_->viewport()->update();
}

void LocalBackupSet::finishHandDowns() {
  if (handDowns_.empty()) return;
  for (HandDown& down : handDowns_) {
    handDown(down, std::numeric_limits<int>::max());
    down.folder->endPush();
  }
  handDowns_.clear();
  setModel_.statesSettled();
}

void LocalBackupSet::finishHandDownsAbove(const QString& path) {
  if (handDowns_.empty()) return;
  for (const HandDown& down : handDowns_)
    if (filepath::isBelow(path, down.folderPath)) {
      finishHandDowns();
      return;
    }
}

void LocalBackupSet::finishHandDownsAbove(const SimpleTreeNode* node) {
  if (!handDowns_.empty() && node->pushingAncestor()) finishHandDowns();
}

void LocalBackupSet::setHandDownSliceRowsForTesting(int rows) { gHandDownSliceRows = std::max(1, rows); }

void LocalBackupSet::traverseThroughAncestor(SimpleTreeNode* node) {
  for (SimpleTreeNode* n = node; n->parent(); n = n->parent()) {
    setState(n->parent(), -1);
    record(n->parent());
    setParentState(n);
  }
}

void LocalBackupSet::setParentState(SimpleTreeNode* node) {
  SimpleTreeNode* q = node->parent();
  if (!q) return;
  bool allZero = true, allOne = true;
  for (int i = 0; i < q->numberOfChildren(); ++i) {
    const int s = q->child(i)->state();
    allZero = allZero && s == 0;
    allOne = allOne && s == 1;
  }
  if (allZero) setState(q, 0);
  if (allOne) setState(q, 1);
  if (allZero || allOne) record(q);
}

SimpleTreeNode* LocalBackupSet::getCurrentAncestorOfSelectedNode(SimpleTreeNode* node) const {
  if (!childrenOfSelectedDefaultBackupFiles_) return node;
  for (SimpleTreeNode* n = node; n; n = n->parent())
    if (childrenOfSelectedDefaultBackupFiles_->contains(n->nodePath())) return n;
  return treeData_.get();
}

void LocalBackupSet::traverseWholeTree(SimpleTreeNode* x) {
  if (!x) return;
  if (x->numberOfChildren() == 0) {
    if (x->state() == 1 && !hasParentFileInBackupSet(x->nodePath())) addFilesToBackupset(x);
    return;
  }
  if (x->state() == 1 && childrenOfSelectedDefaultBackupFiles_ &&
      childrenOfSelectedDefaultBackupFiles_->contains(x->nodePath())) {
    const QString p = x->nodePath();
    for (const QString& e : QStringList(setModel_.entries()))
      if (isAtOrInsideFolder(p, e) && hasParentFileInBackupSet(e)) setModel_.remove(e);
    if (!hasParentFileInBackupSet(p)) addFilesToBackupset(x);
    return;
  }
  // Every row an "unticked" hand-down is reaching is unticked: nothing below is added.
  const SimpleTreeNode* down = x->isPushing() ? x : x->pushingAncestor();
  if (down && down->data()->pushedState() == 0) return;
  const bool c0 = hasParentFileInBackupSet(x->child(0)->nodePath());
  for (int i = 0; i < x->numberOfChildren(); ++i) {
    SimpleTreeNode* child = x->child(i);
    if (child->state() == 1 && !c0) addFilesToBackupset(child);
    if (child->numberOfChildren() > 0) traverseWholeTree(child);
  }
}

void LocalBackupSet::traverseThroughChildrenForDelete(SimpleTreeNode* node) {
  const int state = node->state() == 1 ? 1 : 0;
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    setState(child, state);
    record(child);
    traverseThroughChildrenForDelete(child);
  }
  if (node->numberOfChildren() == 0) {
    setState(node, 0);
    record(node);
  }
}

void LocalBackupSet::traverseThroughAncestorForDelete(SimpleTreeNode* node) {
  for (SimpleTreeNode* n = node; n->parent(); n = n->parent()) {
    setState(n->parent(), -1);
    record(n->parent());
    setParentStateForDelete(n);
  }
}

void LocalBackupSet::setParentStateForDelete(SimpleTreeNode* node) {
  SimpleTreeNode* q = node->parent();
  if (!q) return;
  setParentState(node);
  // A parent none of whose loaded children is ticked still holds entries further down: it is
  // partly ticked.
  for (int i = 0; i < q->numberOfChildren(); ++i)
    if (q->child(i)->state() == 1) return;
  const QString qp = q->nodePath();
  if (qp.isEmpty()) return;
  if (setModel_.hasEntryAtOrBelow(qp)) {
    setState(q, -1);
    record(q);
  }
}

void LocalBackupSet::traverseWholeTreeForDelete(SimpleTreeNode* x) {
  if (!x || x->numberOfChildren() == 0) return;
  const bool c0 = hasParentFileInBackupSet(x->child(0)->nodePath());
  for (int i = 0; i < x->numberOfChildren(); ++i) {
    SimpleTreeNode* child = x->child(i);
    if (child->state() == 1) {
      if (x->state() == 0) {
        setState(child, 0);
        record(child);
      } else if (!c0) {
        addFilesToBackupset(child);
      }
    }
    if (child->numberOfChildren() > 0) traverseWholeTreeForDelete(child);
  }
}

// ---- The backup set ---------------------------------------------------------------------------

void LocalBackupSet::addFilesToBackupset(SimpleTreeNode* x) {
  const QString p = x->nodePath();
  if (p.isEmpty() || isEntry(p)) return;
  SimpleTreeNode* parent = x->parent();
  const QString q = parent ? parent->nodePath() : parentPath(p);
  bool removed = false;
  if (stateOf(p) == QLatin1String("1")) {
    if (stateOf(q) != QLatin1String("1")) {
      if (fn::isFolder(p)) {
        if (x->numberOfChildren() > 0) {
          if (hasParentFileInBackupSet(x->child(0)->nodePath())) {
            for (int i = 0; i < x->numberOfChildren(); ++i) {
              const QString c = x->child(i)->nodePath();
              removed = removed || isEntry(c);
              setModel_.remove(c);
            }
          }
        } else {
          for (const QString& e : QStringList(setModel_.entries())) {
            if (!isChildOfFolder(p, e) || !hasParentFileInBackupSet(e)) continue;
            setModel_.remove(e);
            setModel_.forget(e);
            removed = true;
          }
        }
      }
      setModel_.append(p);
      setModel_.remove(q);
    } else if (!isEntry(q) && !isEntry(getCurrentAncestorOfSelectedNode(x)->nodePath())) {
      // Every sibling is ticked: they fold into their folder.
      setModel_.append(q);
      if (parent)
        for (int i = 0; i < parent->numberOfChildren(); ++i) setModel_.remove(parent->child(i)->nodePath());
    }
  }
  const bool rootIsEntry = isEntry(QStringLiteral("/"));
  if (!((removed || setModel_.isEmpty()) && !rootIsEntry)) setModel_.removeBelow(p);
}

void LocalBackupSet::leftOutOfSplit(const QString& path) {
  if (parentPath(path) == QLatin1String("/") && isUnderVolumes(path)) return;  // a volume of its own
  record(path, 0);
  if (SimpleTreeNode* node = loadedNodeWithPath(path)) {
    setState(node, 0);
    traverseThroughChildren(node);
  }
}

void LocalBackupSet::deleteFilesFromBackupset(SimpleTreeNode* x) {
  const QString p = x->nodePath();
  if (p.isEmpty()) return;
  if (isEntry(p)) {
    setModel_.remove(p);
    if (fn::isFolder(p)) {
      if (x->numberOfChildren() > 0) {
        for (int i = 0; i < x->numberOfChildren(); ++i) record(x->child(i)->nodePath(), 0);
      } else {
        setModel_.updateChildNodesOfUncheckedFiles(p);
      }
    }
  } else if (hasParentFileInBackupSet(p)) {
    // Split every covering entry, from the top down to the node's folder.
    setModel_.splitCoveringEntries(p, [this](const QString& leftOut) { leftOutOfSplit(leftOut); });
    if (SimpleTreeNode* parent = x->parent()) {
      for (int i = 0; i < parent->numberOfChildren(); ++i) {
        SimpleTreeNode* sibling = parent->child(i);
        if (sibling == x || isEntry(sibling->nodePath())) continue;
        if (!setModel_.takesSplitEntry(sibling->nodePath())) {
          leftOutOfSplit(sibling->nodePath());
          continue;
        }
        setModel_.append(sibling->nodePath());
        record(sibling->nodePath(), 1);
      }
    }
    setModel_.remove(p);
    record(p, 0);
  } else if (!isUnderVolumes(p)) {
    setModel_.removeBelow(p);
  }
}

bool LocalBackupSet::saveBackupSetAnswer() {
  session::Session* c = controller();
  return setModel_.save(c && c->backupSetDeletedOnDisconnect(), !handDowns_.empty());
}

void LocalBackupSet::waitForSavedCheckList() {
  finishHandDowns();
  setModel_.waitForSavedCheckList();
}

QString LocalBackupSet::currentDerivudProcessReferenceFile() {
  session::Session* c = controller();
  return setModel_.writeSetForJob(c && c->backupSetDeletedOnDisconnect());
}

QStringList LocalBackupSet::defaultFilesForBackupArray() const {
  const QString h = home();
  // The home's user folders; there is no counterpart of "Library", and "Videos" stands for "Movies".
  // Only those that exist: a missing one in the set would make every run end with an error.
  QStringList defaults;
  for (const char* folder : {"/Desktop", "/Documents", "/Downloads", "/Music", "/Pictures", "/Videos"})
    if (QFileInfo(h + QLatin1String(folder)).isDir()) defaults << h + QLatin1String(folder);
  return defaults;
}

QString LocalBackupSet::firstLoginNotice(const QStringList& folders) {
  if (folders.size() == 6) return localizedString(QString::fromLatin1(kFirstLoginNotice));
  if (folders.isEmpty()) return localizedString(QString::fromLatin1(kFirstLoginNoticeNoFolders));
  QStringList names;
  for (const QString& folder : folders) names << localizedString(QFileInfo(folder).fileName());
  if (names.size() == 1)
    return localizedString(QString::fromLatin1(kFirstLoginNoticeOneFolder))
        .replace(QStringLiteral("%@"), names.first());
  const QString last = names.takeLast();
  return localizedString(QString::fromLatin1(kFirstLoginNoticeFolders))
      .replace(QStringLiteral("%1"), names.join(QStringLiteral(", ")))
      .replace(QStringLiteral("%2"), last);
}

void LocalBackupSet::loadUsersBackupSet() {
  trace(QStringLiteral("Start of loadUsersBackupSet  "));
  finishHandDowns();
  session::Session* c = controller();
  setModel_.setVolumes(mountedVolumes());
  readFiles(true, true);
  const QString markerPath = filePath(appfile::LoginCheckFilePath);
  QString marker = QStringLiteral("1");
  if (!markerPath.isEmpty() && fn::exists(markerPath))
    marker = QString::fromUtf8(platform::readWholeFile(markerPath));
  else
    writeText(markerPath, marker);
  if (c) c->services().localDatabase->initializeListing();
  bool scheduleEdit = false;

  if (marker.trimmed() == QLatin1String("1") && setModel_.isEmpty()) {
    const QString user =
        c ? (::isVudizuvApplication() ? c->account().currentVudizuvUserName() : c->account().currentTransferLogin())
          : QString();
    const QString listPath = filePath(appfile::LoggedInUserNamesListPath);
    if (!listPath.isEmpty()) {
      QString list = user;
      if (fn::exists(listPath)) {
        list = QString::fromUtf8(platform::readWholeFile(listPath));
        // Whole lines are compared: "bob" is not in a list holding "bobby".
        if (!list.split(QLatin1Char('\n')).contains(user)) list += QLatin1Char('\n') + user;
      }
      writeText(listPath, list);
    }
    // The usual folders are ticked before the notice that says so: the panes behind it (the set,
    // the side bar and the tree) show them ticked while it is open.
    const QStringList defaults = defaultFilesForBackupArray();
    for (const QString& d : defaults) {
      if (isEntry(d)) continue;
      if (stateOf(d) == QLatin1String("-1") && !setModel_.states().isEmpty()) continue;
      setModel_.append(d);
      record(d, 1);
    }
    setModel_.sortEntries();
    reloadTable();
    tableViewSelectionChange();
    // The first-login notice: its third button asks to edit the new schedule.
    platform::AlertRequest notice;
    notice.title = localizedString(QStringLiteral("ApplicationName"));
    notice.text = firstLoginNotice(defaults);
    notice.style = platform::AlertRequest::Style::Informational;
    notice.buttons = {localizedString(QStringLiteral("OK")), localizedString(QStringLiteral("Edit Backup Set")),
                      localizedString(QStringLiteral("Edit Schedule"))};
    notice.window = sideBar_ ? sideBar_->window() : nullptr;
    scheduleEdit = platform::runAlert(notice) == platform::kAlertThirdButtonReturn;
    if (c) c->services().schedules->createScheduleForDefaultBackupSet();
    writeText(markerPath, QStringLiteral("0"));
    setModel_.setModified();
    saveBackupSetAnswer();
    accountfiles::writeWebManagementState(true, user);
  }
  if (setModel_.isEmpty()) {
    setModel_.clearSizes();
    setModel_.clearStates();
  } else {
    setModel_.sortEntries();
  }
  reloadTable();
  // The tree shows the selected place with the account's ticks, as a selection of that place
  // does: without it the tree stayed as the sign-in left it, empty or with another set's ticks.
  tableViewSelectionChange();
  // The schedules window opens once the sign-in has shown the main window and its listing sheet:
  // opened now, the sheet that follows raised the main window over it.
  if (scheduleEdit && c)
    QTimer::singleShot(0, this, [this] {
      if (session::Session* s = controller()) s->services().schedules->manageSchedules();
    });
  sizes_.reloadExclusions();
  writeText(filePath(appfile::BackupsetSizePath), QString());
  sizes_.saveBackupSetForSizeCalculation();
  trace(QStringLiteral("Exit of loadUsersBackupSet  "));
}

void LocalBackupSet::resetBackupSet() {
  if (showHiddenFiles()) return;
  setModel_.keepEntries([](const QString& e) { return !lastPathComponent(e).startsWith(QLatin1Char('.')); });
  reloadTable();
  setModel_.setModified();
  saveBackupSetAnswer();
}

void LocalBackupSet::clearSelection() {
  finishHandDowns();
  setModel_.clear();
  reloadTable();
  // The total under the table goes with the set: the next account must not see this one's.
  sizes_.calculateTotalBackupSize();
}

void LocalBackupSet::updateBackupSetFromWeb() {
  setModel_.setModified();
  refreshLocalFiles(nullptr);
}

void LocalBackupSet::didMountUnmountNotification(const QString&) {
  // Volumes come and go on the event loop; the side list follows when it is back there.
  QMetaObject::invokeMethod(
      this, [this] { changeTableViewAfterMountUnmount(); }, Qt::QueuedConnection);
}

void LocalBackupSet::changeTableViewAfterMountUnmount() {
  const QString shown = selectedSideBarPath();
  listHomeDirectory();
  // A place that went away leaves nothing selected; the shown tree follows the selection.
  if (!shown.isEmpty() && !defaultBackupFiles_.contains(shown) && sideBar_) sideBar_->selectionModel()->clear();
  tableViewSelectionChange();
  reloadSideBar();
  model_->statesChanged();
}

// ---- Removing rows of the backup-set table ----------------------------------------------------

void LocalBackupSet::deleteBackupSet(QObject*) {
  trace(QStringLiteral("Start of deleteBackupSet:  "));
  if (!backupSetTable_) return;
  QList<int> rows;
  for (const QModelIndex& index : backupSetTable_->selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  if (rows.isEmpty()) return;
  finishHandDowns();
  const int scrolled = outlineView_ ? outlineView_->verticalScrollBar()->value() : 0;
  if (rows.size() == setModel_.entries().size()) {
    saveExpandedList();
    setModel_.clear();
    refreshLocalFiles(nullptr);
    restoreExpandedList();
    // Nothing is ticked any more: the states the rebuild recorded are all 0, and the check list
    // is written empty.
    setModel_.clearStates();
    backupSetTable_->clearSelection();
    reloadTable();
    sizes_.calculateTotalBackupSize();
    trace(QStringLiteral("BS1"));
    setModel_.setModified();
    saveBackupSetAnswer();
    sizes_.saveBackupSetForSizeCalculation();
    return;
  }
  // The sheet with its spinning indicator stays over the window while the rows are taken out.
  if (deletionSheet_) {
    deletionIndicator_->setRange(0, 0);
    deletionSheet_->open();
  }
  saveExpandedList();
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    const QString e = setModel_.entries().value(*it);
    if (e.isEmpty()) continue;
    setModel_.remove(e);
    if (SimpleTreeNode* node = loadedNodeWithPath(e)) {
      setState(node, 0);
      record(node);
      traverseThroughChildrenForDelete(node);
      traverseThroughAncestorForDelete(node);
      SimpleTreeNode* root = node;
      while (root->parent()) root = root->parent();
      traverseWholeTreeForDelete(root);
    } else {
      record(e, 0);
    }
    if (setModel_.isEmpty()) {
      setModel_.clearStates();
      setModel_.removeSize(e);
      break;
    }
    setModel_.removeSize(e);
    if (defaultBackupFiles_.contains(e)) {
      const std::unique_ptr<SimpleTreeNode> top = SimpleTreeNode::treeFromPath(e, showHiddenFiles());
      for (TreeNode* child : top->children()) record(child->nodePath(), 0);
    }
  }
  reloadTable();
  if (deletionSheet_) {
    deletionSheet_->done(QDialog::Accepted);
    deletionIndicator_->setRange(0, 1);
  }
  backupSetTable_->clearSelection();
  sizes_.calculateTotalBackupSize();
  trace(QStringLiteral("BS2"));
  setModel_.setModified();
  saveBackupSetAnswer();
  refreshLocalViewAfterDeletion();
  restoreExpandedList();
  if (outlineView_) outlineView_->verticalScrollBar()->setValue(scrolled);
  sizes_.saveBackupSetForSizeCalculation();
  trace(QStringLiteral("Exit of deleteBackupSet:  "));
}

void LocalBackupSet::refreshLocalViewAfterDeletion() {
  setModel_.followHome(home(), showHiddenFiles());
  rebuildTree();
}

// ---- Expanded rows, selection and sorting -----------------------------------------------------

void LocalBackupSet::saveExpandedList() {
  expandedNodesArray_.clear();
  if (!treeData_) return;
  for (int i = 0; i < treeData_->numberOfChildren(); ++i) fetchExpandedNodes(treeData_->child(i));
}

void LocalBackupSet::fetchExpandedNodes(SimpleTreeNode* node) {
  if (outlineView_ && outlineView_->isExpanded(model_->indexForNode(node)))
    expandedNodesArray_.append({node->nodePath(), node->state()});
  for (int i = 0; i < node->numberOfChildren(); ++i) fetchExpandedNodes(node->child(i));
}

void LocalBackupSet::restoreExpandedList() {
  if (!outlineView_) return;
  for (const auto& [path, state] : std::as_const(expandedNodesArray_)) {
    SimpleTreeNode* node = getNodeWithPath(path);
    if (!node) continue;
    setState(node, stateOf(path).toInt());
    outlineView_->expand(model_->indexForNode(node));
  }
}

SimpleTreeNode* LocalBackupSet::getNodeWithPath(const QString& path) const {
  if (!outlineView_) return nullptr;
  for (const QModelIndex& index : widgets::getAllOutlineViewItems(outlineView_)) {
    SimpleTreeNode* node = model_->nodeForIndex(index);
    if (node && node->nodePath() == path) return node;
  }
  return nullptr;
}

SimpleTreeNode* LocalBackupSet::loadedNodeWithPath(const QString& path) const {
  std::vector<SimpleTreeNode*> pending;
  if (treeData_) pending.push_back(treeData_.get());
  while (!pending.empty()) {
    SimpleTreeNode* node = pending.back();
    pending.pop_back();
    if (node->nodePath() == path) return node;
    // Only the branch that can hold the path is searched.
    if (!node->nodePath().isEmpty() && !isChildOfFolder(node->nodePath(), path)) continue;
    for (int i = 0; i < node->numberOfChildren(); ++i) pending.push_back(node->child(i));
  }
  return nullptr;
}

std::vector<SimpleTreeNode*> LocalBackupSet::selectedNodes() const {
  std::vector<SimpleTreeNode*> nodes;
  if (!outlineView_) return nodes;
  for (const QModelIndex& index : widgets::allSelectedItems(outlineView_)) nodes.push_back(model_->nodeForIndex(index));
  return nodes;
}

void LocalBackupSet::deleteSelections() {
  finishHandDowns();
  std::vector<TreeNode*> selected;
  for (SimpleTreeNode* node : selectedNodes()) selected.push_back(node);
  model_->beginRebuild();
  for (TreeNode* node : TreeNode::minimumNodeCoverFromNodesInArray(selected))
    if (node->nodeParent()) node->nodeParent()->removeChild(node);
  model_->endRebuild();
  if (outlineView_) outlineView_->clearSelection();
}

void LocalBackupSet::sortData() {
  if (!treeData_) return;
  finishHandDowns();
  QStringList selected;
  for (SimpleTreeNode* node : selectedNodes()) selected << node->nodePath();
  saveExpandedList();
  model_->beginRebuild();
  treeData_->recursiveSortChildren();
  model_->endRebuild();
  restoreExpandedList();
  QModelIndexList items;
  for (const QString& path : selected)
    if (SimpleTreeNode* node = getNodeWithPath(path)) items << model_->indexForNode(node);
  if (outlineView_) widgets::selectItems(outlineView_, items, false);
}

QString LocalBackupSet::excludeSelectedTitle() const {
  const std::vector<SimpleTreeNode*> nodes = selectedNodes();
  const bool excluded = !nodes.empty() && nodes.front() && nodes.front()->data() && nodes.front()->data()->isExcluded();
  return excluded ? QStringLiteral("Include files/folders") : QStringLiteral("Exclude files/folders");
}

void LocalBackupSet::excludeSelected() {
  const std::vector<SimpleTreeNode*> nodes = selectedNodes();
  if (nodes.empty() || !nodes.front() || !nodes.front()->data()) return;
  SimpleTreeNode* node = nodes.front();
  const bool excluded = !node->data()->isExcluded();
  node->data()->setIsExcluded(excluded);
  excludeNode(node);
  sizes_.setUserExclusion(node->nodePath(), excluded);
  if (excludeAction_) excludeAction_->setText(localizedString(excludeSelectedTitle()));
}

void LocalBackupSet::showFolderSize() {
  const std::vector<SimpleTreeNode*> nodes = selectedNodes();
  if (!nodes.empty() && nodes.front()) sizes_.showFolderSize(nodes.front()->nodePath(), false);
}

void LocalBackupSet::showBackupSetFolderSize() {
  if (!backupSetTable_) return;
  const QModelIndexList rows = backupSetTable_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  sizes_.showFolderSize(setModel_.entries().value(rows.front().row()), true);
}

void LocalBackupSet::excludeNode(SimpleTreeNode* node) {
  const bool excluded = node->data() && node->data()->isExcluded();
  for (int i = 0; i < node->numberOfChildren(); ++i) {
    SimpleTreeNode* child = node->child(i);
    if (child->data()) child->data()->setIsExcluded(excluded);
    excludeNode(child);
  }
}
