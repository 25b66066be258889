/*
 * Presents search records as a flat table in which a list of column identifiers decides what each
 * position shows. Records and ticks are parallel lists that must keep equal length, so every
 * change to the rows updates both between the model's begin and end calls. User edits enter
 * through setData, which stores the tick with setTick and then emits tickEdited; ticks set by
 * program emit dataChanged alone. Icons and sizes depend on KVUtility's folder registry, looked up
 * by path.
 */
#include "app/remote/search/SearchResultModel.h"

#include "common/KVUtility.h"
#include "widgets/Artwork.h"

#include <QFileIconProvider>
#include <QFont>

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractTableModel(parent) { setLook(false, false); }

// A full reset, because the number of columns may change. With the version column the order
// becomes checkbox, icon, version, path, size, date.
void SearchResultModel::setLook(bool tav, bool trash) {
  beginResetModel();
  tav_ = tav;
  trash_ = trash;
  columns_ = {kCheckbox, kIcon, kPath, kSize, kDate};
  if (tav) columns_.insert(2, kVersion);
  endResetModel();
}

void SearchResultModel::append(const QList<QVariantMap>& records) {
  // An empty batch must not reach beginInsertRows, whose last row would then lie before its first.
  // With 3 rows present, 2 new records announce rows 3 to 4.
  if (records.isEmpty()) return;
  beginInsertRows({}, count(), count() + int(records.size()) - 1);
  records_.append(records);
  // The ticks grow before endInsertRows, since views may ask for the new rows' check state as soon
  // as it signals.
  ticks_.insert(ticks_.size(), records.size(), false);
  endInsertRows();
}

void SearchResultModel::clear() {
  beginResetModel();
  records_.clear();
  ticks_.clear();
  endResetModel();
}

// Copies the unticked rows into new lists, so the survivors keep their order and all start
// unticked: A, B (ticked), C becomes A, C.
void SearchResultModel::removeTicked() {
  beginResetModel();
  QList<QVariantMap> records;
  QList<bool> ticks;
  for (int i = 0; i < count(); ++i) {
    if (ticks_[i]) continue;
    records << records_[i];
    ticks << false;
  }
  records_ = std::move(records);
  ticks_ = std::move(ticks);
  endResetModel();
}

void SearchResultModel::setAllTicks(bool ticked) {
  ticks_.fill(ticked);
  // Without rows there is no valid index to report.
  if (count() > 0) Q_EMIT dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

void SearchResultModel::setTick(int row, bool ticked) {
  if (row < 0 || row >= count()) return;
  ticks_[row] = ticked;
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int SearchResultModel::tickedCount() const { return int(std::count(ticks_.cbegin(), ticks_.cend(), true)); }

// The prefix is joined without a separator. With rows 1 and 3 ticked, the path of row 3 comes
// first.
QStringList SearchResultModel::tickedPathsReversed(const QString& prefix) const {
  QStringList paths;
  for (int i = count() - 1; i >= 0; --i)
    if (ticks_[i]) paths << prefix + records_[i].value(QStringLiteral("filePath")).toString();
  return paths;
}

QString SearchResultModel::removeMachineNameInFilePath(const QString& path) {
  if (!path.contains(u'/')) return path;
  const QStringList parts = path.split(u'/');
  // A leading slash makes the first component empty, so "/host/docs/a.txt" loses "" and "host" and
  // becomes "/docs/a.txt".
  return u'/' + parts.mid(2).join(u'/');
}

// Rows have no children, so a valid parent answers 0, as Qt expects of a table model.
int SearchResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }
int SearchResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count() || index.column() >= columnCount()) return {};
  const QString& column = columns_[index.column()];
  const QVariantMap& record = records_[index.row()];
  const QString path = record.value(QStringLiteral("filePath")).toString();
  if (column == kCheckbox) {
    if (role == Qt::CheckStateRole) return ticks_[index.row()] ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (column == kIcon) {
    if (role != Qt::DecorationRole) return {};
    // Tested before the folder registry, so the trash view shows one icon for every row.
    if (trash_) return widgets::artwork(QStringLiteral("vpm_ico_filetrash02.png"));
    if (KVUtility::isRemoteDirectory(path)) return widgets::artwork(QStringLiteral("folderImage"));
    // Made on the first request and shared by all rows afterwards, which spares a provider lookup
    // per cell.
    static const QIcon fileIcon = QFileIconProvider().icon(QFileIconProvider::File);
    return fileIcon;
  }
  if (role == Qt::FontRole && column == kVersion) return QFont(QStringLiteral("Lucida Grande"), 11);
  if (role != Qt::DisplayRole) return {};
  if (column == kPath) return removeMachineNameInFilePath(path);
  if (column == kSize) {
    if (KVUtility::isRemoteDirectory(path)) return {};
    // The size is kept as text; a record without one is formatted as 0.
    return KVUtility::formattedFileSizeAsString(record.value(QStringLiteral("fileSize")).toString().toDouble());
  }
  if (column == kDate) return record.value(QStringLiteral("fileDate"));
  if (column == kVersion) return record.value(QStringLiteral("Version1"));
  return {};
}

bool SearchResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= count() || columns_.value(index.column()) != kCheckbox ||
      role != Qt::CheckStateRole)
    return false;
  // Anything other than Qt::Checked, a partial check included, unticks the row. The tick is stored
  // before tickEdited, so a slot already reads the new state.
  setTick(index.row(), value.toInt() == Qt::Checked);
  Q_EMIT tickEdited(index.row());
  return true;
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // value() returns an empty string for a column out of range, where operator[] would not tolerate
  // it.
  if (columns_.value(index.column()) == kCheckbox && ticksEditable_) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const QString column = columns_.value(section);
  if (column == kVersion) return QStringLiteral("File Version");
  if (column == kPath) return QStringLiteral("Name");
  if (column == kSize) return QStringLiteral("Size");
  if (column == kDate) return QStringLiteral("Date Modified");
  // The checkbox and icon columns get an empty title.
  return QString();
}
