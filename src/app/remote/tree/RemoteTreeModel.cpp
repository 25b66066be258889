/*
 * Presents the account's nodes as rows of a Qt item model, with the columns held as a list of
 * identifiers and a parallel list of titles, so a column is found by its identifier and not by a
 * fixed position. The tree's owner announces its changes through the begin and end calls, while
 * ticks and the emptying of the outline are passed back to the source. Reading a cell can also
 * queue the version column, which is inserted later from the event loop.
 */
#include "app/remote/tree/RemoteTreeModel.h"

#include "app/views/OutlineCells.h"
#include "app/views/OutlineValues.h"
#include "common/KVUtility.h"
#include "common/remote/MachineFolderNames.h"
#include "widgets/KVGradientSelectionOutlineView.h"

#include <QColor>
#include <QFont>

namespace {

const QString kSnapshotFolder = QStringLiteral("/BackUp_nightly");

}  // namespace

RemoteTreeModel::RemoteTreeModel(Source* source, QObject* parent)
    : NodeTreeModel(parent),
      source_(source),
      columns_{kTickColumn, kNameColumn, kSizeColumn, kDateColumn},
      titles_{QString(QChar(0x2A00)), QString(), tr("Size"), tr("Date Modified")} {}

// Call while the node still holds its children, and only when it has one at least: with none the
// last row would be -1, which Qt does not accept.
void RemoteTreeModel::beginRemoveChildren(SimpleTreeNode* node) {
  beginRemoveRows(indexForNode(node), 0, node->numberOfChildren() - 1);
}

void RemoteTreeModel::beginInsertChildren(SimpleTreeNode* node, int count) {
  beginInsertRows(indexForNode(node), 0, count - 1);
}

// Call before the new nodes join, since the first new row is the present number of children: with
// 3 there and 2 to come, rows 3 to 4 are announced.
void RemoteTreeModel::beginAppendChildren(SimpleTreeNode* node, int count) {
  const int first = node->numberOfChildren();
  beginInsertRows(indexForNode(node), first, first + count - 1);
}

void RemoteTreeModel::statesChanged() {
  const int rows = rowCount();
  // An empty outline has no bottom right cell to name, so no signal is sent.
  if (rows > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

// The two lists are parallel, so the identifier and the title leave from the same position.
// Without the column nothing happens.
void RemoteTreeModel::removeVersionColumn() {
  const int column = columnOf(kVersionColumn);
  if (column < 0) return;
  beginRemoveColumns({}, column, column);
  columns_.removeAt(column);
  titles_.removeAt(column);
  endRemoveColumns();
}

void RemoteTreeModel::addVersionColumnIfNeeded() {
  // Cleared first so that a later cell can queue again if the test below turns this attempt down.
  // The test is repeated because the account or the columns may have changed while the call was
  // queued.
  versionColumnQueued_ = false;
  if (!source_->isTAVUser() || columns_.size() != 4) return;
  // Added as the fifth column and moved to the third place, after the name.
  constexpr int kPlace = 2;
  beginInsertColumns({}, kPlace, kPlace);
  columns_.insert(kPlace, kVersionColumn);
  titles_.insert(kPlace, tr("File Version"));
  endInsertColumns();
  Q_EMIT versionColumnAdded(kPlace);
}

int RemoteTreeModel::columnCount(const QModelIndex&) const { return int(columns_.size()); }

bool RemoteTreeModel::hasChildren(const QModelIndex& parent) const {
  // By Qt's convention children hang from column 0 only.
  if (parent.column() > 0) return false;
  SimpleTreeNode* node = nodeForIndex(parent);
  if (!node) return false;
  if (!parent.isValid() || node->numberOfChildren() > 0) return node->numberOfChildren() > 0;
  // A folder shows its expander before its level is listed.
  return node->data() && node->data()->isGroup();
}

// The last part of the path must end in "_MAC". "/OFFICE_MAC" counts directly under the root, and
// so does the same name in a folder under "/BackUp_nightly", but "/Docs/OFFICE_MAC" does not.
bool RemoteTreeModel::isMachineFolder(SimpleTreeNode* node) const {
  return !source_->isNewUser() && node->nodePath().section(QLatin1Char('/'), -1).endsWith(QLatin1String("_MAC")) &&
         (!node->parent() || node->parent() == source_->rootNode() ||
          node->parent()->nodePath().startsWith(kSnapshotFolder));
}

QVariant RemoteTreeModel::nameIcon(SimpleTreeNode* node) const {
  SimpleNodeData* data = node->data();
  if (!data) return {};
  // The icon is kept in the node's data, so it is looked up once; a null image is tried again at
  // the next request. The machine test comes first and so wins over the folder image.
  if (data->iconRep().isNull()) {
    const QString path = node->nodePath();
    QImage icon;
    if (isMachineFolder(node))
      icon = outlinecells::artworkIcon(QStringLiteral("MyComputer"));
    else if (KVUtility::isRemoteDirectory(path))
      icon = outlinecells::artworkIcon(QStringLiteral("folderImage"));
    else
      icon = outlinecells::fileTypeIcon(path);
    data->setIconRep(icon);
  }
  return data->iconRep().isNull() ? QVariant() : QVariant(data->iconRep());
}

QVariant RemoteTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (source_->isTAVUser() && columns_.size() == 4 && !versionColumnQueued_) {
    // Columns change outside of the drawing that asks for a cell.
    auto* self = const_cast<RemoteTreeModel*>(this);
    // Many cells are read before the event loop gets to the queued call; this mark keeps them from
    // queuing it more than once.
    self->versionColumnQueued_ = true;
    QMetaObject::invokeMethod(
        self, [self] { self->addVersionColumnIfNeeded(); }, Qt::QueuedConnection);
  }
  SimpleTreeNode* node = nodeForIndex(index);
  SimpleNodeData* payload = node->data();
  if (!payload) return {};
  const QString& column = columns_.at(index.column());
  if (role == KVGradientSelectionOutlineView::kNodePathRole) return node->nodePath();
  if (column == kTickColumn) {
    if (role != Qt::CheckStateRole) return {};
    // 1 is ticked, 0 is not, and any other value shows as partly ticked.
    const int state = payload->isChecked();
    return state == 1 ? Qt::Checked : state == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
  }
  if (role == Qt::ForegroundRole) return QColor(Qt::black);
  if (column == kNameColumn && role == Qt::DecorationRole) return nameIcon(node);
  if (column == kVersionColumn && role == Qt::FontRole) {
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPixelSize(11);
    return font;
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  if (column == kNameColumn) {
    // A machine folder reads as the main window's pane names it; the tip keeps its name on the
    // account.
    if (role == Qt::DisplayRole && isMachineFolder(node)) return multiplemac::shownMachineFolderName(payload->name());
    return payload->name();
  }
  if (column == kSizeColumn)
    return payload->isLeaf() ? QVariant(KVUtility::formattedFileSizeForOutlineView(payload->size())) : QVariant();
  if (column == kDateColumn) return outlinevalues::remoteModifiedDate(payload->modDate());
  // A version of 0 and one that is not a number both read as 0, so both show as blank.
  if (column == kVersionColumn) return payload->fileVersion().toInt() != 0 ? payload->fileVersion() : QString();
  return {};
}

bool RemoteTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || columns_.at(index.column()) != kTickColumn || role != Qt::CheckStateRole) return false;
  const auto state = Qt::CheckState(value.toInt());
  // No dataChanged is sent from here; statesChanged() is the call that announces new tick states.
  source_->setTickState(nodeForIndex(index), state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : -1);
  return true;
}

QVariant RemoteTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::UserRole) return columns_.at(section);
  if (role == Qt::DisplayRole) return titles_.at(section);
  if (role == Qt::TextAlignmentRole && columns_.at(section) == kVersionColumn)
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

// Only the shown title changes. The identifier stays, so columnOf() and the tests in data() still
// find the column.
bool RemoteTreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return false;
  if (role != Qt::DisplayRole && role != Qt::EditRole) return false;
  titles_[section] = value.toString();
  Q_EMIT headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags RemoteTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  if (columns_.at(index.column()) == kTickColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool RemoteTreeModel::removeRows(int row, int count, const QModelIndex& parent) {
  // Only the whole outline is emptied (MainWindow::clearRemoteOutline).
  if (parent.isValid() || row != 0 || count < rowCount()) return false;
  // No begin or end call surrounds this: the tree's owner announces the removal.
  source_->removeAllNodes();
  return true;
}
