// The "Exclude" pane of the preferences window: the outline of default and user exclusions, the
// partial-name tokens and the hidden-files switch.
#include "app/session/Session.h"
#include "app/settings/PreferenceController.h"
#include "common/settings/ExclusionStore.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/LocalNotifications.h"
#include "platform/UserDefaults.h"
#include "widgets/Artwork.h"
#include "widgets/TableColumnHeaderCell.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column 0 carries each row's check box and its node address; column 1 carries the name, icon and
// tooltip. Edits are recognised by column 0 alone.
constexpr int kStateColumn = 0;
constexpr int kPathColumn = 1;
// Role under which a row keeps the address of its SourceListNode, stored as an integer.
constexpr int kNodeRole = Qt::UserRole + 1;
const char* const kChosenPathsProperty = "chosenPaths";

// The row only borrows the node: rootNode_ keeps the nodes, and the stored address is good only
// while that node exists. Rows must therefore be rebuilt after the tree changes. A null item, or
// one without the role, gives null.
SourceListNode* nodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<SourceListNode*>(item->data(kStateColumn, kNodeRole).value<quintptr>()) : nullptr;
}

// The 16-pixel icon of an exclusion row.
QIcon iconFor(const QString& path) {
  static QFileIconProvider provider;
  // Matched as literal text before the disk is asked, so this entry gets its own artwork whether
  // or not such a path exists.
  if (path == QLatin1String("/Trash")) return QIcon(widgets::artwork(QStringLiteral("Trash")));
  const QFileInfo info(path);
  // Missing paths, regular files and /dev share one generic picture; what remains, such as an
  // existing folder, gets the system's icon.
  if (!info.exists() || info.isFile() || path == QLatin1String("/dev"))
    return QIcon(widgets::artwork(QStringLiteral("DefaultPrefFileIcon")));
  return provider.icon(info);
}

// Splits at commas, trims each part and drops empty ones, keeping order and duplicates: "tmp, ,my
// file," gives "tmp" and "my file".
QStringList tokensOf(const QString& text) {
  QStringList tokens;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString token = part.trimmed();
    if (!token.isEmpty()) tokens << token;
  }
  return tokens;
}

// Files and folders, several at once, through the platform's modal session.
QStringList chooseExclusionPaths(QWidget* parent) {
  QFileDialog chooser(parent);
  // The widget-based dialog has child views that findChildren can reach; a native one would leave
  // the loops below nothing to adjust.
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::ExistingFiles);
  // The chooser's own lists take folders as well as files.
  for (auto* view : chooser.findChildren<QListView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (auto* view : chooser.findChildren<QTreeView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QStringLiteral("AddExclusions");
  request.sheet = true;
  // The request and the lambda both refer to the local chooser, so neither may be used after this
  // function returns.
  request.window = &chooser;
  const int answer = platform::runModalSession(request, [&] { return chooser.exec(); });
  // Any other answer yields an empty list, which addPathsToExclusionList takes as nothing to do.
  if (answer != platform::kModalResponseOK) return {};
  const QVariant given = chooser.property(kChosenPathsProperty);
  // Paths given through setChosenPaths win over the dialog's own selection. The test is whether
  // the property was set, so an empty list given that way also counts as the answer.
  return given.isValid() ? given.toStringList() : chooser.selectedFiles();
}

}  // namespace

// Must be called before the modal session ends, because the property is read right after it.
void PreferenceController::setChosenPaths(QFileDialog* chooser, const QStringList& paths) {
  chooser->setProperty(kChosenPathsProperty, paths);
}

// Builds and connects the widgets without loading any setting, and returns the pane without a
// parent, so the caller has to place it.
QWidget* PreferenceController::buildExcludePane() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("excludePreferenceView"));
  auto* layout = new QVBoxLayout(view);

  outline_ = new QTreeWidget;
  outline_->setColumnCount(2);
  outline_->setHeaderLabels({QStringLiteral("State"), QStringLiteral("Path")});
  outline_->setIconSize(QSize(16, 16));
  outline_->setSelectionMode(QAbstractItemView::SingleSelection);
  outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(outline_);
  connect(outline_, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { exclusionItemChanged(item, column); });
  connect(outline_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const QList<QTreeWidgetItem*> selected = outline_->selectedItems();
    const SourceListNode* node = selected.isEmpty() ? nullptr : nodeOf(selected.first());
    // Default entries can be switched off but not removed, so the button stays disabled for them
    // and when nothing is selected.
    removeButton_->setEnabled(node && node->groupName() != SourceListNode::kDefaultGroup);
  });

  auto* buttons = new QHBoxLayout;
  addButton_ = new QPushButton(QStringLiteral("+"));
  removeButton_ = new QPushButton(QStringLiteral("-"));
  removeButton_->setEnabled(false);
  // A one-character title needs no more than a square button; the style's usual least width of
  // a button would leave the hidden-files box too little room in the narrowest window.
  for (QPushButton* button : {addButton_, removeButton_}) {
    const int title = button->fontMetrics().horizontalAdvance(button->text()) +
                      2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    // The wider of the button's height and its title with margins: a height of 24 against a title
    // of 8 + 2 * 4 = 16 gives a 24-pixel square.
    button->setFixedWidth(qMax(button->sizeHint().height(), title));
  }
  selectAllButton_ = new QPushButton;
  selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
  excludeCheckbox_ = new QCheckBox(tr("Exclude hidden files and folders"));
  buttons->addWidget(addButton_);
  buttons->addWidget(removeButton_);
  buttons->addWidget(selectAllButton_);
  buttons->addStretch();
  buttons->addWidget(excludeCheckbox_);
  layout->addLayout(buttons);
  connect(addButton_, &QPushButton::clicked, this, [this] { addFilesToExclusionList(); });
  connect(removeButton_, &QPushButton::clicked, this, [this] { removeFilesFromExclusionList(); });
  connect(selectAllButton_, &QPushButton::clicked, this, [this] { selectDeselectAll(); });

  discloseButton_ = new QPushButton(tr("Names containing"));
  discloseButton_->setCheckable(true);
  // The token table's column heading names the list; the button (which discloses nothing more)
  // stays out of sight so that the heading is read once.
  discloseButton_->hide();
  tokenField_ = new QLineEdit;
  tokenField_->setPlaceholderText(tr("Tokens, separated by commas"));
  layout->addWidget(discloseButton_);
  layout->addWidget(tokenField_);
  // textEdited reports typing only, not setText, so code that fills the field has to call
  // tokenFieldEdited itself.
  connect(tokenField_, &QLineEdit::textEdited, this, [this] { tokenFieldEdited(); });
  connect(tokenField_, &QLineEdit::editingFinished, this, [this] { tokenFieldEdited(); });

  tokenTable_ = new QTableWidget(0, 1);
  auto* header = new TableColumnHeaderCell(tokenTable_);
  tokenTable_->setHorizontalHeader(header);
  // The column's identifier is "token_name"; its title is the string table's text for it.
  tokenTable_->setHorizontalHeaderLabels({localizedString(QStringLiteral("token_name"))});
  // Stretching belongs to the header view, so it is set after the custom header has replaced the
  // table's own.
  tokenTable_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(tokenTable_);
  connect(tokenTable_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { tokenTableEdited(item->row()); });
  view->resize(483, 531);
  return view;
}

// Fills the node tree only; the outline shows the result once reloadExclusionOutline runs.
void PreferenceController::loadExcludePreference() {
  exclusions::loadTree(rootNode_,
                       settings::prefkeys::accountDictionary(platform::UserDefaults::standard(), currentUser()));
}

// Rebuilds every row from rootNode_, the model behind the outline. Selection is lost and all
// groups end up expanded.
void PreferenceController::reloadExclusionOutline() {
  // While this is set, exclusionItemChanged ignores changes made by the rebuild, so they are not
  // written back into the nodes.
  reloadingOutline_ = true;
  outline_->clear();
  QList<QTreeWidgetItem*> groups;
  for (int g = 0; g < rootNode_.countOfChildren(); ++g) {
    SourceListNode* group = rootNode_.childAtIndex(g);
    auto* groupItem = new QTreeWidgetItem({QString(), group->name()});
    groupItem->setData(kStateColumn, kNodeRole, QVariant::fromValue(quintptr(group)));
    // Without the selectable and checkable flags, a group heading can be neither picked for
    // removal nor ticked.
    groupItem->setFlags(Qt::ItemIsEnabled);
    QFont bold = groupItem->font(kPathColumn);
    bold.setBold(true);
    groupItem->setFont(kPathColumn, bold);
    for (int i = 0; i < group->countOfChildren(); ++i) {
      SourceListNode* leaf = group->childAtIndex(i);
      auto* item = new QTreeWidgetItem(groupItem, {QString(), leaf->name()});
      item->setData(kStateColumn, kNodeRole, QVariant::fromValue(quintptr(leaf)));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(kStateColumn, leaf->state() ? Qt::Checked : Qt::Unchecked);
      item->setIcon(kPathColumn, iconFor(leaf->name()));
      item->setToolTip(kPathColumn, leaf->name());
    }
    groups << groupItem;
  }
  outline_->addTopLevelItems(groups);
  // Expansion applies to rows already in the outline, so it follows their insertion.
  outline_->expandAll();
  // The new rows start unselected; the button is reset here rather than relying on a selection
  // signal.
  removeButton_->setEnabled(false);
  reloadingOutline_ = false;
  updateSelectStatus();
}

// Copies a tick into the node at once; nothing is stored until saveExcludePreference.
void PreferenceController::exclusionItemChanged(QTreeWidgetItem* item, int column) {
  if (reloadingOutline_ || column != kStateColumn) return;
  SourceListNode* node = nodeOf(item);
  if (!node || node->isGroup()) return;
  node->setState(item->checkState(kStateColumn) == Qt::Checked ? 1 : 0);
  updateSelectStatus();
}

void PreferenceController::updateSelectStatus() {
  // Neither test holds when, say, two of three entries are on, which gives the mixed image. The
  // all-selected test comes first and wins if both hold.
  selectAllImage_ = rootNode_.isAllSelected()     ? QStringLiteral("vudizuv_Select")
                    : rootNode_.isAllDeselected() ? QStringLiteral("vudizuv_Deselect")
                                                  : QStringLiteral("vudizuv_Mixed");
  selectAllButton_->setIcon(QIcon(widgets::artwork(selectAllImage_)));
  // Pressing it while every entry is on turns them all off, else all on: it says which.
  selectAllButton_->setText(
      localizedString(rootNode_.isAllSelected() ? QStringLiteral("Deselect All") : QStringLiteral("Select All")));
}

void PreferenceController::addFilesToExclusionList() { addPathsToExclusionList(chooseExclusionPaths(this)); }

void PreferenceController::addPathsToExclusionList(const QStringList& paths) {
  if (paths.isEmpty()) return;
  exclusiontree::addUserPaths(rootNode_, paths);
  reloadExclusionOutline();
}

// Checks the group again because this can be called without the button, whose enabled state
// otherwise guards it. Only entries of the user group go.
void PreferenceController::removeFilesFromExclusionList() {
  const QList<QTreeWidgetItem*> selected = outline_->selectedItems();
  const SourceListNode* node = selected.isEmpty() ? nullptr : nodeOf(selected.first());
  if (!node || node->isGroup() || node->groupName() != SourceListNode::kUserGroup) return;
  exclusiontree::removeUserPath(rootNode_, node->name());
  // The rows still hold the old node addresses, so they are rebuilt straight after the removal.
  reloadExclusionOutline();
}

// Acts on default and user entries alike. From a mixed state the first press turns everything on
// and the next turns everything off.
void PreferenceController::selectDeselectAll() {
  // The button shows the overall state; pressing it while everything is on turns everything off.
  rootNode_.setStateOfAllLeaves(rootNode_.isAllSelected() ? 0 : 1);
  reloadExclusionOutline();
}

// The stored tokens pass through the field's text and are parsed again, so a stored "a,b" comes
// back as two tokens.
void PreferenceController::loadPartialExcludePreference() {
  partialExcludeTagValueArr_ = exclusions::partialTokens(
      settings::prefkeys::accountDictionary(platform::UserDefaults::standard(), currentUser()));
  tokenField_->setText(partialExcludeTagValueArr_.join(QStringLiteral(", ")));
  tokenFieldEdited();
}

// The field's text is the source: the token list and the table rows are both derived from it again
// on each call.
void PreferenceController::tokenFieldEdited() {
  partialExcludeTagValueArr_ = tokensOf(tokenField_->text());
  // Without the blocker, setItem would emit itemChanged and lead through tokenTableEdited back
  // into this method.
  const QSignalBlocker quiet(tokenTable_);
  tokenTable_->setRowCount(int(partialExcludeTagValueArr_.size()));
  for (int row = 0; row < partialExcludeTagValueArr_.size(); ++row)
    tokenTable_->setItem(row, 0, new QTableWidgetItem(partialExcludeTagValueArr_[row]));
}

// Puts a table edit back into the field and parses it anew. With "tmp, log", changing the first
// row to "a,b" makes the field "a,b, log" and the table three rows. A blank edit keeps the old
// token, which reappears in the row.
void PreferenceController::tokenTableEdited(int row) {
  if (row < 0 || row >= partialExcludeTagValueArr_.size()) return;
  const QString value = tokenTable_->item(row, 0)->text();
  if (!value.trimmed().isEmpty()) partialExcludeTagValueArr_[row] = value;
  tokenField_->setText(partialExcludeTagValueArr_.join(QStringLiteral(", ")));
  tokenFieldEdited();
}

void PreferenceController::saveExcludePreference() {
  exclusions::Edit edit;
  edit.root = &rootNode_;
  edit.tokens = partialExcludeTagValueArr_;
  // Differs from an empty token list: a field holding just "," gives no tokens yet is not blank.
  edit.tokenFieldBlank = tokenField_->text().trimmed().isEmpty();
  edit.excludeHiddenFiles = excludeCheckbox_->isChecked();
  const std::optional<QVariantMap> change = exclusions::save(platform::UserDefaults::standard(), currentUser(), edit);
  // No value means no announcement; a value holding an empty map is still announced.
  if (!change) return;
  // The signal and the local notification carry the same map, one for connected objects and one
  // for notification observers.
  Q_EMIT preferenceDidChange(*change);
  platform::postLocalNotification(QStringLiteral("VPPreferenceDidChange"), *change);
}
