/*
 * Presents the local file tree to Qt views as a five-column model that keeps no values of its own.
 * Reads and edits go to the Source under the column's string identifier, and the answer is shaped
 * for the role asked. A successful edit ends in a change signal, so the views read the Source
 * again. Changes to the tree's structure must be bracketed by the begin and end calls, or the
 * views' indexes no longer match the nodes.
 */
#include "app/local/LocalTreeModel.h"

#include "app/views/OutlineCells.h"

const QStringList& LocalTreeModel::columnIdentifiers() {
  // The order must match the Column enum, because data, setData and headerData use the column
  // number as the position in this list.
  static const QStringList ids{QStringLiteral("IsExpandableColumn"), QStringLiteral("NameColumn"),
                               QStringLiteral("NodeKindColumn"), QStringLiteral("SizeColumn"),
                               QStringLiteral("ModifiedDateColumn")};
  return ids;
}

LocalTreeModel::LocalTreeModel(Source* source, QObject* parent) : NodeTreeModel(parent), source_(source) {}

void LocalTreeModel::reload() {
  // Both halves of the reset run back to back, so the views drop their indexes and read the tree
  // again from the Source's root.
  beginResetModel();
  endResetModel();
}

void LocalTreeModel::beginAppend(SimpleTreeNode* node, int count) {
  // The first new row is the current child count, so this must run before the children are added.
  // With 3 children and a count of 2, rows 3 to 4 are announced; a count of 0 would give an
  // invalid range.
  const int first = node->numberOfChildren();
  beginInsertRows(indexForNode(node), first, first + count - 1);
}

void LocalTreeModel::endAppend() { endInsertRows(); }

void LocalTreeModel::statesChanged() {
  // The views repaint what they show; nothing is cached by the model.
  const int rows = rowCount();
  // Without the guard an empty tree would ask for row -1 and signal invalid indexes.
  if (rows > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

void LocalTreeModel::ticksChanged() {
  // Only the tick boxes: the rows keep their sizes, so the view neither measures its columns
  // nor lays its rows out again.
  const int rows = rowCount();
  if (rows > 0) Q_EMIT dataChanged(index(0, TickColumn), index(rows - 1, TickColumn), {Qt::CheckStateRole});
}

int LocalTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

bool LocalTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  SimpleTreeNode* node = nodeForIndex(parent);
  if (!node) return false;
  if (!parent.isValid()) return node->numberOfChildren() > 0;
  // A folder counts as having children even before they are loaded; otherwise it would get no
  // expander and could not be opened to load them.
  return node->data() && node->data()->isGroup();
}

QVariant LocalTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  SimpleTreeNode* node = nodeForIndex(index);
  const QString& column = columnIdentifiers().at(index.column());
  if (index.column() == TickColumn) {
    if (role != Qt::CheckStateRole) return {};
    const QVariant v = source_->objectValue(node, column);
    // An invalid value leaves the row without a tick box, whereas any number other than 0 or 1
    // shows as partly checked.
    if (!v.isValid()) return {};
    const int state = v.toInt();
    return state == 1 ? Qt::Checked : state == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return source_->objectValue(node, column);
  if (index.column() == NameColumn && role == Qt::DecorationRole) return outlinecells::localIcon(node);
  if (index.column() == NameColumn && role == Qt::ForegroundRole) return outlinecells::localTextColour(node);
  if (role == Qt::FontRole && index.column() == NameColumn && node->data() && node->data()->isExcluded()) {
    // Excluded items are shown struck through.
    QFont font;
    // Only strike-out is set here; the delegate takes the other font attributes from the view.
    font.setStrikeOut(true);
    return font;
  }
  return {};
}

bool LocalTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  SimpleTreeNode* node = nodeForIndex(index);
  QVariant v = value;
  if (index.column() == TickColumn) {
    if (role != Qt::CheckStateRole) return false;
    const auto state = Qt::CheckState(value.toInt());
    // The reverse of the mapping in data, so the Source sees only 1, 0 or -1 from this column.
    v = state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : -1;
  } else if (role != Qt::EditRole) {
    return false;
  }
  source_->setObjectValue(node, columnIdentifiers().at(index.column()), v);
  if (index.column() == TickColumn)
    ticksChanged();
  else
    statesChanged();
  return true;
}

QVariant LocalTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::UserRole) return columnIdentifiers().at(section);
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    // The tick column's header is the one character U+2A00, as the remote outline's.
    case TickColumn:
      return QString(QChar(0x2A00));
    case NameColumn:
      return tr("Name");
    case SizeColumn:
      return tr("Size");
    case ModifiedDateColumn:
      return tr("Date Modified");
    default:
      return QString();
  }
}

Qt::ItemFlags LocalTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  // No column is flagged editable, so views open no text editor; setData with the edit role is
  // reached from code only.
  if (index.column() == TickColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}
