/*
 * Builds the main window's widgets in code and offers small operations on the remote outline's
 * columns. The constructor puts a strip of controls above a split view, with the default
 * backup-set column on one side and the trees over the backup-set table on the other, then makes
 * the progress panel and a separate session-log window. The column functions find their column
 * through identifiers in the header of the outline's current model. The event handlers let a
 * handler refuse closing, fit a background image to its pane and turn changes of the minimized
 * state into signals.
 */
#include "app/views/MainWindow.h"

#include "app/views/OutlineDrag.h"
#include "common/text/KVLocalizedString.h"
#include "widgets/KVGradientSelectionOutlineView.h"
#include "widgets/KVGradientSelectionTableView.h"
#include "widgets/KVHeadingView.h"
#include "widgets/KVScrollingMessageView.h"
#include "widgets/KVSplitView.h"
#include "widgets/KVTableView.h"
#include "widgets/RoundedBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column identifiers of the remote outline and their titles; the expandable column's header is
// the one character U+2A00.
const QList<QPair<QString, QString>> kRemoteColumns = {
    {QStringLiteral("RemoteExpandableColumn"), QString(QChar(0x2A00))},
    {QStringLiteral("RemoteNameColumn"), QString()},
    {QStringLiteral("RemoteFileSize"), QStringLiteral("Size")},
    {QStringLiteral("RemoteFileDate"), QStringLiteral("Date Modified")},
    {QStringLiteral("RemoteFileVersion"), QStringLiteral("Version")},
};

// The new layout installs itself on `owner`, so a caller may ignore the result. `owner` must not
// have a layout yet, as a widget holds only one.
QVBoxLayout* stack(QWidget* owner) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

// A level indicator: a bar without text that shows a level and takes no input.
QProgressBar* levelIndicator(const QString& name, QWidget* parent) {
  auto* indicator = new QProgressBar(parent);
  indicator->setObjectName(name);
  indicator->setTextVisible(false);
  // The level is a percentage. The range must not become 0 to 0, which Qt shows as a busy bar, as
  // the quota spinner does.
  indicator->setRange(0, 100);
  indicator->setValue(0);
  indicator->setEnabled(false);
  return indicator;
}

// A heading of the default backup-set column: one row with its title and a flat disclosure
// button, which is returned.
QPushButton* fillHeading(QWidget* heading, const QString& name, const QString& title, const QString& buttonName) {
  heading->setObjectName(name);
  heading->setFixedHeight(22);
  auto* row = new QHBoxLayout(heading);
  row->setContentsMargins(4, 0, 4, 0);
  // The title is translated here, so callers pass the untranslated text.
  row->addWidget(new QLabel(localizedString(title), heading));
  // The stretch takes the spare width and keeps the title and the button at opposite ends.
  row->addStretch();
  auto* button = new QPushButton(heading);
  button->setObjectName(buttonName);
  button->setFlat(true);
  row->addWidget(button);
  return button;
}

void acceptOutlineDrags(KVOutlineView* outline) {
  outline->setDragEnabled(true);
  outline->setAcceptDrops(true);
  outline->setDropIndicatorShown(true);
  outline->setDragDropMode(QAbstractItemView::DragDrop);
  // Qt's item views remove the dragged rows from their source after a move; with copy as the
  // default they stay.
  outline->setDefaultDropAction(Qt::CopyAction);
  // Qt's own views give this property no meaning; it matters only to code that reads the accepted
  // types from the outline.
  outline->setProperty("acceptedDragTypes", MainWindow::outlineDragTypes());
}

}  // namespace

// ---- ProgressPanel ------------------------------------------------------------------------------

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
  // The Qt::Tool flag makes the panel a window of its own although it has a parent, and the parent
  // still deletes it.
  setObjectName(QStringLiteral("mBackupProgressWindow"));
  auto* layout = stack(this);
  box_ = new RoundedBox(this);
  box_->setObjectName(QStringLiteral("progressBox"));
  auto* inside = new QVBoxLayout(box_);
  engineOneRetry_ = new QLabel(box_);
  engineOneRetry_->setObjectName(QStringLiteral("engineOneRetryField"));
  engineTwoFileName_ = new QLabel(box_);
  engineTwoFileName_->setObjectName(QStringLiteral("engineTwoFileNameField"));
  inside->addWidget(engineOneRetry_);
  inside->addWidget(engineTwoFileName_);
  layout->addWidget(box_);
  resize(420, 160);
}

// ---- MainWindow ---------------------------------------------------------------------------------

const QStringList& MainWindow::outlineDragTypes() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const QStringList types = {outlinedrag::kOutlineType, QStringLiteral("text/plain"),
                                    QStringLiteral("text/uri-list")};
  return types;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mKVMainWindow"));
  auto* central = new QWidget(this);
  auto* layout = stack(central);

  // The top strip: brand icon, next-schedule banner, buttons, quota level, continuous backup.
  auto* top = new QHBoxLayout;
  // This layout has no owner until addLayout() below takes it over; the widgets put into it
  // already belong to `central`.
  top->setContentsMargins(6, 4, 6, 4);
  iconView_ = new QLabel(central);
  iconView_->setObjectName(QStringLiteral("iconView"));
  banner_ = new KVScrollingMessageView(central);
  banner_->setObjectName(QStringLiteral("nextScheduleBanner"));
  banner_->setMinimumSize(260, 28);
  shareButton_ = new QPushButton(localizedString(QStringLiteral("Share")), central);
  trashButton_ = new QPushButton(localizedString(QStringLiteral("Trash")), central);
  upgradeButton_ = new QPushButton(central);
  upgradeButton_->setObjectName(QStringLiteral("upgradeButton"));
  quotaIndicator_ = levelIndicator(QStringLiteral("quotaLevelIndicator"), central);
  usedQuotaField_ = new QLabel(central);
  totalQuotaField_ = new QLabel(central);
  recalculateButton_ = new QPushButton(localizedString(QStringLiteral("Recalculate")), central);
  quotaSpinner_ = new QProgressBar(central);
  quotaSpinner_->setObjectName(QStringLiteral("quotaCalculationProgress"));
  // A range of 0 to 0 is Qt's busy state, which needs no value.
  quotaSpinner_->setRange(0, 0);
  quotaSpinner_->setTextVisible(false);
  quotaSpinner_->setFixedWidth(40);
  quotaSpinner_->hide();
  cdpCheckBox_ = new QCheckBox(localizedString(QStringLiteral("Continuous Backup")), central);
  searchField_ = new QLineEdit(central);
  searchField_->setObjectName(QStringLiteral("mainSearchField"));
  searchField_->setPlaceholderText(localizedString(QStringLiteral("Search")));
  searchField_->setClearButtonEnabled(true);
  searchField_->setMinimumWidth(140);
  // The window's least width is its contents' least widths added up, and a window is made at least
  // that wide: parts of this strip that change while the program runs must not change theirs, or
  // the window would widen by itself. The quota figures (new after each listing and run) get the
  // room of the longest figure once (KVUtility's size texts: below 1 KB in bytes, else one decimal);
  // the spinner keeps its room while hidden.
  const QFontMetrics metrics = usedQuotaField_->fontMetrics();
  // Which of the two texts is wider depends on the font, so both are measured. Both labels have
  // the same parent and font, so one measurement serves them.
  const int figureWidth = std::max(metrics.horizontalAdvance(QStringLiteral("1023 bytes")),
                                   metrics.horizontalAdvance(QStringLiteral("1023.9 MB")));
  for (QLabel* figure : {usedQuotaField_, totalQuotaField_}) figure->setMinimumWidth(figureWidth);
  // sizePolicy() answers a copy, so the change takes effect only once it is set back.
  QSizePolicy spinnerPolicy = quotaSpinner_->sizePolicy();
  spinnerPolicy.setRetainSizeWhenHidden(true);
  quotaSpinner_->setSizePolicy(spinnerPolicy);
  top->addWidget(iconView_);
  // The banner alone has a stretch factor, so it takes the strip's spare width.
  top->addWidget(banner_, 1);
  top->addWidget(shareButton_);
  top->addWidget(trashButton_);
  top->addWidget(upgradeButton_);
  top->addWidget(usedQuotaField_);
  top->addWidget(quotaIndicator_);
  top->addWidget(totalQuotaField_);
  top->addWidget(recalculateButton_);
  top->addWidget(quotaSpinner_);
  top->addWidget(cdpCheckBox_);
  top->addWidget(searchField_);
  layout->addLayout(top);

  // The panes (see the header for the arrangement).
  mainSplit_ = new KVSplitView(Qt::Horizontal, central);
  mainSplit_->setObjectName(QStringLiteral("mainSplitView"));
  secondSubSplit_ = new KVThinSplitView(Qt::Horizontal);
  secondSubSplit_->setObjectName(QStringLiteral("secondSubSplitView"));
  firstSubSplit_ = new KVSplitView(Qt::Vertical);
  firstSubSplit_->setObjectName(QStringLiteral("firstSubSplitView"));
  // The order of the calls puts the trees above the backup-set table. The splitter becomes the
  // parent of what it is given, which is why the builders can return widgets without one.
  firstSubSplit_->addWidget(buildTrees());
  firstSubSplit_->addWidget(buildBackupSetView());
  secondSubSplit_->addWidget(firstSubSplit_);
  mainSplit_->addWidget(buildDefaultBackupSetColumn());
  mainSplit_->addWidget(secondSubSplit_);
  // Index 1 is the pane with the trees and the backup-set table. It takes the extra width when the
  // window grows, while the default backup-set column keeps its own.
  mainSplit_->setStretchFactor(1, 1);
  layout->addWidget(mainSplit_, 1);
  setCentralWidget(central);

  progressPanel_ = new ProgressPanel(this);
  buildSessionLogWindow();
  resize(960, 640);
}

// The session-log window has no parent, so Qt would not delete it along with the main window.
MainWindow::~MainWindow() { delete sessionLogWindow_; }

QWidget* MainWindow::buildDefaultBackupSetColumn() {
  defaultBackupSetView_ = new QWidget;
  defaultBackupSetView_->setObjectName(QStringLiteral("mDefaultBackupSetView"));
  defaultBackupSetView_->setMinimumWidth(200);
  auto* column = stack(defaultBackupSetView_);

  multipleMacHeading_ = new KVMultipleMacHeadingView(defaultBackupSetView_);
  multipleMacHeadingButton_ =
      fillHeading(multipleMacHeading_, QStringLiteral("multipleMacHeading"), QStringLiteral("Multiple Computers"),
                  QStringLiteral("multipleMacHeadingButton"));

  // The message pane: a background image with the picture, the note and the folder name.
  multipleMacMessage_ = new QWidget(defaultBackupSetView_);
  multipleMacMessage_->setObjectName(QStringLiteral("multipleMacMessagePane"));
  // The background is not added to the pane's layout, as it has to lie behind the picture, the
  // note and the field. Its size comes from eventFilter() instead.
  multipleMacBackground_ = new QLabel(multipleMacMessage_);
  multipleMacBackground_->setObjectName(QStringLiteral("multipleMacBackground"));
  // The image is stretched to the label's size without keeping its proportions.
  multipleMacBackground_->setScaledContents(true);
  auto* message = new QVBoxLayout(multipleMacMessage_);
  multipleMacPicture_ = new QLabel(multipleMacMessage_);
  multipleMacPicture_->setObjectName(QStringLiteral("multipleMacPicture"));
  multipleMacNote_ = new QLabel(multipleMacMessage_);
  multipleMacNote_->setObjectName(QStringLiteral("multipleMacNote"));
  multipleMacNote_->setWordWrap(true);
  folderNameField_ = new QLineEdit(multipleMacMessage_);
  folderNameField_->setObjectName(QStringLiteral("multipleMacFolderNameField"));
  message->addWidget(multipleMacPicture_);
  message->addWidget(multipleMacNote_);
  message->addWidget(folderNameField_);
  // Puts the background beneath its siblings whatever order they are created in.
  multipleMacBackground_->lower();
  // Without this filter the background would keep its first size when the pane is resized.
  multipleMacMessage_->installEventFilter(this);

  // The folder-name panel of multiple-Mac backup, shown by its own part.
  auto* folderNamePanel = new QWidget(this, Qt::Dialog);
  // The panel itself is not kept in a member here, only its field and its button. It can be found
  // by this object name among the main window's children.
  folderNamePanel->setObjectName(QStringLiteral("folderNamePanel"));
  auto* panelLayout = new QVBoxLayout(folderNamePanel);
  panelFolderNameField_ = new QLineEdit(folderNamePanel);
  panelFolderNameField_->setObjectName(QStringLiteral("folderNamePanelField"));
  folderNameCancel_ = new QPushButton(localizedString(QStringLiteral("Cancel")), folderNamePanel);
  folderNameCancel_->setObjectName(QStringLiteral("folderNamePanelCancel"));
  panelLayout->addWidget(panelFolderNameField_);
  panelLayout->addWidget(folderNameCancel_);
  for (QLineEdit* field : {folderNameField_, panelFolderNameField_}) {
    // The palette is copied, changed in one colour and set back, so the other colours still come
    // from the field's own palette.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::darkGray);
    field->setPalette(palette);
  }
  {
    QPalette palette = multipleMacNote_->palette();
    // A label draws its text in the WindowText colour, a line edit in Text, so the note needs a
    // step of its own.
    palette.setColor(QPalette::WindowText, Qt::darkGray);
    multipleMacNote_->setPalette(palette);
  }

  backupSetHeading_ = new KVBackupSetHeadingView(defaultBackupSetView_);
  backupSetDisclosure_ = fillHeading(backupSetHeading_, QStringLiteral("backupSetHeading"),
                                     QStringLiteral("Backup Set"), QStringLiteral("backupSetDisclosureButton"));

  defaultBackupFilesTable_ = new KVGradientSelectionTableView(defaultBackupSetView_);
  defaultBackupFilesTable_->setObjectName(QStringLiteral("defaultBackupFilesTable"));

  totalSizeBar_ = new QWidget(defaultBackupSetView_);
  totalSizeBar_->setObjectName(QStringLiteral("totalSizeBar"));
  auto* bar = new QHBoxLayout(totalSizeBar_);
  bar->setContentsMargins(4, 2, 4, 2);
  totalSizeLabel_ = new QLabel(localizedString(QStringLiteral("Total Size")), totalSizeBar_);
  totalSizeIndicator_ = levelIndicator(QStringLiteral("totalSizeLevelIndicator"), totalSizeBar_);
  totalSizeField_ = new QLabel(totalSizeBar_);
  totalSizeField_->setObjectName(QStringLiteral("totalSizeField"));
  bar->addWidget(totalSizeLabel_);
  bar->addWidget(totalSizeIndicator_, 1);
  bar->addWidget(totalSizeField_);
  infoButton_ = new QPushButton(QStringLiteral("i"), totalSizeBar_);
  infoButton_->setObjectName(QStringLiteral("mInfoButton"));
  infoButton_->setFlat(true);
  bar->addWidget(infoButton_);

  column->addWidget(multipleMacHeading_);
  column->addWidget(multipleMacMessage_);
  column->addWidget(backupSetHeading_);
  // The table alone stretches: the headings, the message pane and the total-size bar take the
  // height they need and the table gets the rest.
  column->addWidget(defaultBackupFilesTable_, 1);
  column->addWidget(totalSizeBar_);
  return defaultBackupSetView_;
}

QWidget* MainWindow::buildTrees() {
  auto* trees = new KVSplitViewStatic(Qt::Horizontal);
  trees->setObjectName(QStringLiteral("treesView"));
  treesView_ = trees;
  // Neither side needs addWidget(): a splitter takes in child widgets created with it as their
  // parent, in the order of creation. The local side therefore has to be made before the remote
  // outline.
  localSide_ = new QWidget(trees);
  localSide_->setObjectName(QStringLiteral("localSide"));
  // The layout stays empty here; having no margins, it lets whatever is added later fill the whole
  // side.
  stack(localSide_);

  remoteOutline_ = new KVGradientSelectionOutlineView(trees);
  remoteOutline_->setObjectName(QStringLiteral("remoteOutline"));
  remoteModel_ = new QStandardItemModel(0, kRemoteColumns.size(), remoteOutline_);
  for (int i = 0; i < kRemoteColumns.size(); ++i) {
    // Each header section carries two values, the title under the default role and the identifier
    // under UserRole. A model that replaces this one has to answer the identifiers under UserRole
    // too, or remoteColumn() finds nothing.
    remoteModel_->setHeaderData(i, Qt::Horizontal, kRemoteColumns[i].second);
    remoteModel_->setHeaderData(i, Qt::Horizontal, kRemoteColumns[i].first, Qt::UserRole);
  }
  remoteOutline_->setModel(remoteModel_);
  // With this policy the view shows no menu of its own but emits customContextMenuRequested, so a
  // menu appears only if something connected to that signal opens it. The same holds for the
  // backup-set and session-log tables.
  remoteOutline_->setContextMenuPolicy(Qt::CustomContextMenu);
  acceptOutlineDrags(remoteOutline_);
  return trees;
}

QWidget* MainWindow::buildBackupSetView() {
  backupSetView_ = new QWidget;
  backupSetView_->setObjectName(QStringLiteral("backupSetView"));
  auto* layout = stack(backupSetView_);
  backupSetTable_ = new KVTableView(backupSetView_);
  backupSetTable_->setObjectName(QStringLiteral("backupSetTable"));
  backupSetTable_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(backupSetTable_);
  return backupSetView_;
}

// Only builds the window, which stays hidden until something shows it.
void MainWindow::buildSessionLogWindow() {
  // A window of its own, not one of the main window's: a sheet the main window shows (a listing
  // under way) would otherwise hold it behind and keep it from being activated.
  sessionLogWindow_ = new QWidget(nullptr, Qt::Window);
  sessionLogWindow_->setObjectName(QStringLiteral("sessionLogWindow"));
  sessionLogWindow_->setWindowTitle(localizedString(QStringLiteral("Session Logs")));
  auto* layout = stack(sessionLogWindow_);
  sessionLogTable_ = new KVTableView(sessionLogWindow_);
  sessionLogTable_->setObjectName(QStringLiteral("sessionLogTable"));
  sessionLogTable_->setContextMenuPolicy(Qt::CustomContextMenu);
  sessionLogTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows stay in the order they are written in; no sorting by header clicks.
  sessionLogTable_->setSortingEnabled(false);
  layout->addWidget(sessionLogTable_);
  sessionLogWindow_->resize(600, 400);
}

// Answers the column's index in the current model, or -1 for an unknown identifier. In the
// placeholder "RemoteFileDate" is 3. The index should not be kept across a change of model, as
// another one may order its columns differently.
int MainWindow::remoteColumn(const QString& identifier) const {
  // The remote tree installs its own model in place of the placeholder.
  const QAbstractItemModel* model = remoteOutline_->model();
  for (int i = 0; i < model->columnCount(); ++i)
    if (model->headerData(i, Qt::Horizontal, Qt::UserRole).toString() == identifier) return i;
  return -1;
}

// Lists the identifiers in the model's order, which is not the order on screen once header
// sections have been moved.
QStringList MainWindow::remoteColumns() const {
  QStringList ids;
  const QAbstractItemModel* model = remoteOutline_->model();
  for (int i = 0; i < model->columnCount(); ++i)
    if (!remoteOutline_->isColumnHidden(i)) ids << model->headerData(i, Qt::Horizontal, Qt::UserRole).toString();
  return ids;
}

void MainWindow::setRemoteColumnShown(const QString& identifier, bool shown) {
  const int column = remoteColumn(identifier);
  // Hiding concerns the view alone: the model keeps the column, so the indexes of the others do
  // not shift. An unknown identifier is ignored.
  if (column >= 0) remoteOutline_->setColumnHidden(column, !shown);
}

void MainWindow::setRemoteColumnTitle(const QString& identifier, const QString& title) {
  const int column = remoteColumn(identifier);
  // The title is written under Qt's default edit role but read back under the display role.
  // QStandardItemModel treats the two as one value; a model in its place has to do the same for
  // remoteColumnTitle() to see the new title.
  if (column >= 0) remoteOutline_->model()->setHeaderData(column, Qt::Horizontal, title);
}

QString MainWindow::remoteColumnTitle(const QString& identifier) const {
  const int column = remoteColumn(identifier);
  // An empty answer can mean an unknown identifier or a column without a title, as the name column
  // is at first.
  return column >= 0 ? remoteOutline_->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

void MainWindow::clearRemoteOutline() {
  // Removing the rows keeps the columns and their header identifiers. QStandardItemModel's clear()
  // would drop those as well, and remoteColumn() would then answer -1.
  remoteOutline_->model()->removeRows(0, remoteOutline_->model()->rowCount());
  remoteOutline_->reloadData();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Without a handler the window simply closes. A handler that answers false keeps it open, so it
  // is the place to ask the user or to finish work first.
  if (closeHandler_ && !closeHandler_()) {
    event->ignore();
    return;
  }
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // rect() starts at 0,0 in the pane's own coordinates, which are the ones the background is
  // placed in as its child. The event is only watched, not consumed, so the pane still handles its
  // resize.
  if (watched == multipleMacMessage_ && event->type() == QEvent::Resize)
    multipleMacBackground_->setGeometry(multipleMacMessage_->rect());
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The cast below is valid only for this event type, so other changes have to leave here.
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  // Window states are flags that can be combined, so only the minimized bit is compared. Going
  // from maximized to maximized and minimized emits miniaturized() once, and a change between
  // normal and full screen emits nothing.
  const bool was = change->oldState() & Qt::WindowMinimized;
  const bool is = windowState() & Qt::WindowMinimized;
  if (is && !was) Q_EMIT miniaturized();
  if (was && !is) Q_EMIT deminiaturized();
}
