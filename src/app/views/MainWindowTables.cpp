/*
 * Answers the views' questions about five kinds of table contents, cell by cell and role by role.
 * A shared base turns column numbers into text identifiers, and each model then picks a value by
 * identifier instead of by position. The side list and the backup set read their rows from the
 * owner through functions at every call, so the owner has to announce changes with reload() or
 * refreshValues(). The Sync messages and the version list hold their own data and reset themselves
 * when it is set.
 */
#include "app/views/MainWindowTables.h"

#include "common/KVUtility.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/FileNames.h"
#include "widgets/Artwork.h"
#include "widgets/BezierPathAdditions.h"

#include <QBrush>
#include <QFileIconProvider>
#include <QIcon>
#include <QLocale>
#include <QSize>

namespace mainwindowtables {

namespace fn = platform::filenames;

namespace {

// Height in pixels of the side list's and the backup set's rows, and of the Sync alert's rows
// without a height of their own.
constexpr int kRowHeight = 20;

// The system's icon of what is at the path (a folder or a file).
QIcon workspaceIcon(const QString& path) {
  // Built on the first call and kept, since icons are asked for again and again while a table is
  // painted.
  static const QFileIconProvider provider;
  return provider.icon(fn::isFolder(path) ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
}

}  // namespace

// ---- IdentifiedColumnsModel ----------------------------------------------------------------------

IdentifiedColumnsModel::IdentifiedColumnsModel(QStringList columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

// A valid parent means a cell, and cells of a flat table have no children, so the count there is
// 0. The rowCount() methods follow the same rule.
int IdentifiedColumnsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

// titles_ may be shorter than columns_, or empty when a model never sets titles: value() then
// gives an empty string, where indexing would go out of range.
QVariant IdentifiedColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
  if (role == Qt::UserRole) return columns_[section];
  if (role == Qt::DisplayRole) return titles_.value(section);
  return {};
}

// Nothing changes between the two calls because the rows live with the owner. The owner updates
// its list first and calls this afterwards, and the views then ask for the row count again.
void IdentifiedColumnsModel::reload() {
  beginResetModel();
  endResetModel();
}

// Valid only while the number of rows is unchanged; after adding or removing rows, reload() is
// needed. An empty table is skipped because it has no first or last cell to name in the signal.
void IdentifiedColumnsModel::refreshValues() {
  const int rows = rowCount();
  if (rows > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

// ---- SideBarModel -----------------------------------------------------------------------------

SideBarModel::SideBarModel(Source source, QObject* parent)
    : IdentifiedColumnsModel({QStringLiteral("dCheckbox"), QStringLiteral("dIcon"), QStringLiteral("dFilename")},
                             parent),
      source_(std::move(source)) {}

int SideBarModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(source_.paths().size());
}

// The order of the tests matters: a home folder at "/home/Music" gives "Home", not "Music",
// because the whole path is compared before its last component.
QString SideBarModel::imageName(const QString& path, const QString& home) {
  if (path.endsWith(QLatin1String("Backups.backupdb"))) return QStringLiteral("timemachine");
  if (path == home) return QStringLiteral("Home");
  const QString last = lastPathComponent(path);
  // "Videos" is the home's counterpart of "Movies".
  if (last == QLatin1String("Videos")) return QStringLiteral("Movies");
  // The folder's name doubles as the picture's name, so a folder called "Music" gives "Music"
  // wherever it lies.
  for (const char* name : {"Documents", "Movies", "Desktop", "Music", "Mail", "Pictures", "Applications"})
    if (last == QLatin1String(name)) return last;
  return {};
}

QVariant SideBarModel::data(const QModelIndex& index, int role) const {
  // A reference into the owner's list, not a copy: the other source functions called below must
  // not change that list.
  const QStringList& paths = source_.paths();
  // The owner's list can already be shorter than the view believes if a repaint comes before
  // reload(), so the row is checked against the current size.
  if (!index.isValid() || index.row() >= paths.size()) return {};
  const int row = index.row();
  const QString& path = paths[row];
  const QString& column = identifier(index.column());
  if (column == QLatin1String("dCheckbox")) {
    if (role != Qt::CheckStateRole) return {};
    const std::optional<int> state = source_.checkState(row);
    // An invalid value, unlike Unchecked, makes the view draw no check box at all.
    if (!state) return {};
    // 1 is ticked, -1 is partly ticked, and 0 or any other number is unticked.
    return *state == 1 ? Qt::Checked : *state == -1 ? Qt::PartiallyChecked : Qt::Unchecked;
  }
  if (column == QLatin1String("dIcon")) {
    if (role == Qt::DecorationRole) {
      const QString image = imageName(path, source_.home());
      const QPixmap picture = image.isEmpty() ? QPixmap() : widgets::artwork(image);
      // Covers both a place without a picture name and a name whose picture can't be loaded.
      if (picture.isNull()) return workspaceIcon(path).pixmap(18, 18);
      // The Time Machine picture keeps its own size.
      return image == QLatin1String("timemachine")
                 ? picture
                 : picture.scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {};
  }
  // "dFilename"
  switch (role) {
    case Qt::DisplayRole:
      return source_.displayName(row);
    case Qt::ToolTipRole:
      // A Time Machine folder's name says nothing about where it is: its path does.
      return lastPathComponent(path) == QLatin1String("Backups.backupdb") ? path : source_.displayName(row);
    case Qt::ForegroundRole:
      // Follows the owner's selected row, not the view's selection. When only that row changes,
      // the owner has to call refreshValues() for the text colours to be asked for again.
      return QBrush(row == source_.selectedRow() ? Qt::white : Qt::black);
    case Qt::SizeHintRole:
      // Only the height is given; the negative width leaves the column's width open.
      return QSize(-1, kRowHeight);
    default:
      return {};
  }
}

// Qt::ItemIsUserCheckable is left out, so Qt's standard delegate shows the tick but doesn't toggle
// it on a click.
Qt::ItemFlags SideBarModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- BackupSetTableModel ----------------------------------------------------------------------

BackupSetTableModel::BackupSetTableModel(Source source, QObject* parent)
    : IdentifiedColumnsModel(
          {QStringLiteral("backup set icon"), QStringLiteral("backup set path"), QStringLiteral("backup set size"),
           QStringLiteral("backup set Modified Date"), QStringLiteral("progress")},
          parent),
      source_(std::move(source)) {
  // One title for each column in constructor order; the icon and progress columns get empty ones.
  setTitles({QString(), localizedString(QStringLiteral("Path")), localizedString(QStringLiteral("Size")),
             localizedString(QStringLiteral("Date Modified")), QString()});
}

int BackupSetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(source_.paths().size());
}

// Gives the raw value without regard to roles; data() decides which role it is shown under. The
// size goes to the owner before the row is checked, so sizeText receives the row as the caller
// passed it.
QVariant BackupSetTableModel::objectValue(const QString& column, int row) const {
  const QStringList& paths = source_.paths();
  if (column == QLatin1String("backup set size")) return source_.sizeText(row);
  if (row < 0 || row >= paths.size()) return {};
  const QString& path = paths[row];
  if (column == QLatin1String("backup set path")) return path;
  if (column == QLatin1String("backup set icon")) return workspaceIcon(path);
  if (column == QLatin1String("backup set Modified Date")) {
    // Read from the disk at each call, so a changed date appears at the next repaint. An entry
    // that no longer exists gets an empty cell.
    const fn::Status st = fn::status(path);
    if (!st.exists) return {};
    // The C locale keeps the month names in English whatever the user's language, for example
    // "05/Mar/24 14:07".
    return QLocale::c().toString(st.modified.toLocalTime(), QStringLiteral("dd/MMM/yy HH:mm"));
  }
  // The "progress" column ends here too: its cells have no value in this model.
  return {};
}

QVariant BackupSetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= source_.paths().size()) return {};
  const QString& column = identifier(index.column());
  switch (role) {
    case Qt::DisplayRole:
      // The icon is withheld from the display role and handed out as decoration, so each column
      // answers just one of the two roles.
      return column == QLatin1String("backup set icon") ? QVariant() : objectValue(column, index.row());
    case Qt::DecorationRole:
      return column == QLatin1String("backup set icon") ? objectValue(column, index.row()) : QVariant();
    case Qt::ForegroundRole:
      if (column != QLatin1String("backup set path")) return {};
      // An entry kept out by the partial-name rules is light red; the others are in the view's
      // own text colour, readable on its rows.
      if (!source_.isExcludedByPartialName(source_.paths()[index.row()])) return {};
      return QBrush(widgets::lightRedColor());
    case Qt::SizeHintRole:
      return QSize(-1, kRowHeight);
    default:
      return {};
  }
}

// ---- SyncAlertTableModel ----------------------------------------------------------------------

SyncAlertTableModel::SyncAlertTableModel(QObject* parent)
    : IdentifiedColumnsModel({QStringLiteral("bullet"), QStringLiteral("alertmessage")}, parent) {}

// The reset is needed because a new selection can change the number of rows between 3 and 4.
void SyncAlertTableModel::setSelection(const Selection& selection) {
  beginResetModel();
  selection_ = selection;
  endResetModel();
}

// Stops at the first folder found; an empty selection gives false.
bool SyncAlertTableModel::containsFolder() const {
  for (const QString& path : selection_.restoreSelection)
    if (selection_.isRemoteDirectory ? selection_.isRemoteDirectory(path) : KVUtility::isRemoteDirectory(path))
      return true;
  return false;
}

int SyncAlertTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const Selection& s = selection_;
  // Row 3 tells the user what is still missing, so it is dropped once nothing is. With a folder
  // selected, its mirror path present and one remote folder in the list there are 3 rows; if one
  // of these fails there are 4. Keep these conditions in step with the tests for row 3 in
  // objectValue().
  return !s.restoreSelection.isEmpty() && s.isDirectorySelected && s.isMirrorPathPresent && containsFolder() ? 3 : 4;
}

// Fixed heights that leave room for the wrapped messages: four rows take 20 + 80 + 55 + 35 = 190
// pixels, three take 155. A longer text needs a larger number here.
int SyncAlertTableModel::heightOfRow(int row) {
  switch (row) {
    case 1:
      return 80;
    case 2:
      return 55;
    case 3:
      return 35;
    default:
      return kRowHeight;
  }
}

QVariant SyncAlertTableModel::objectValue(const QString& column, int row) const {
  if (column == QLatin1String("bullet")) {
    // Row 0 is an empty line above the messages, so it gets no bullet.
    if (row == 0) return {};
    const QPixmap blue = widgets::artwork(QStringLiteral("blue"));
    return blue.isNull() ? QVariant() : QVariant(blue.scaled(12, 12, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  if (column != QLatin1String("alertmessage")) return {};
  switch (row) {
    case 1:
      return localizedString(QStringLiteral(
          "Sync option syncs your Diviviz era Zid account for selected folders with your computer. This may result in "
          "deletion of data on your Diviviz era Zid account that is not present on your computer."));
    case 2:
      return localizedString(QStringLiteral(
          "This is an useful option if you have removed data from your computer, and wish to do the same "
          "automatically to your Diviviz era Zid account."));
    case 3:
      // The first unmet condition decides the message. With no folder selected and no mirror path
      // either, the user is asked to select a folder first.
      if (!selection_.isDirectorySelected || selection_.restoreSelection.isEmpty())
        return localizedString(
            QStringLiteral("To proceed with sync operation, select folder in your Diviviz era Zid account."));
      if (!selection_.isMirrorPathPresent)
        return localizedString(QStringLiteral(
            "To proceed with sync operation, the folder structure/hierarchy should match with your local computer."));
      if (!containsFolder())
        return localizedString(
            QStringLiteral("To proceed, select folder(s) on your Diviviz era Zid account and click 'Sync' again."));
      // Reached when nothing is missing, the case in which rowCount() leaves this row out.
      return QString();
    default:
      return QString();
  }
}

// Follows rowCount(), so the list has 3 or 4 entries, and the hint of row 3 is present only when
// it applies.
QStringList SyncAlertTableModel::messages() const {
  QStringList rows;
  for (int row = 0; row < rowCount(); ++row) rows << objectValue(QStringLiteral("alertmessage"), row).toString();
  return rows;
}

QVariant SyncAlertTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const QString& column = identifier(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return column == QLatin1String("alertmessage") ? objectValue(column, index.row()) : QVariant();
    case Qt::DecorationRole:
      return column == QLatin1String("bullet") ? objectValue(column, index.row()) : QVariant();
    case Qt::SizeHintRole:
      return QSize(-1, heightOfRow(index.row()));
    default:
      return {};
  }
}

Qt::ItemFlags SyncAlertTableModel::flags(const QModelIndex& index) const {
  // Messages are read, never selected.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- VersionTableModel ------------------------------------------------------------------------

VersionTableModel::VersionTableModel(QObject* parent)
    : IdentifiedColumnsModel(
          {QStringLiteral("fileName"), QStringLiteral("LMD"), QStringLiteral("size"), QStringLiteral("version")},
          parent) {
  setTitles({localizedString(QStringLiteral("Name")), localizedString(QStringLiteral("Date Modified")),
             localizedString(QStringLiteral("Size")), localizedString(QStringLiteral("Version"))});
}

// Taken by value and moved in, so a caller can hand over its list without a copy. The whole list
// is replaced, never merged.
void VersionTableModel::setVersions(QList<VPVersion> versions) {
  beginResetModel();
  versions_ = std::move(versions);
  endResetModel();
}

int VersionTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(versions_.size());
}

// Knows two selectors that have no column, "versionID" and "SizeinBytes", so callers can read them
// for a row although the table doesn't show them.
QVariant VersionTableModel::objectValue(const QString& selector, int row) const {
  if (row < 0 || row >= versions_.size()) return {};
  const VPVersion& v = versions_[row];
  if (selector == QLatin1String("fileName")) return v.fileName;
  if (selector == QLatin1String("LMD")) return v.lmd;
  if (selector == QLatin1String("size")) return v.size;
  if (selector == QLatin1String("version")) return v.version;
  if (selector == QLatin1String("versionID")) return v.versionID;
  if (selector == QLatin1String("SizeinBytes")) return v.mSizeInBytes;
  return {};
}

QVariant VersionTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  // The column identifiers are themselves selectors, so a new column also needs a branch in
  // objectValue(), or its cells stay empty.
  return objectValue(identifier(index.column()), index.row());
}

}  // namespace mainwindowtables
