#pragma once
// The contents of the main window's plain tables, one model each, with the column identifiers as
// header data under Qt::UserRole:
//   - the side list of places ("dCheckbox", "dIcon", "dFilename"),
//   - the backup-set table ("backup set icon", "backup set path", "backup set size",
//     "backup set Modified Date", "progress"),
//   - the Sync alert's messages ("bullet", "alertmessage"),
//   - the version list (one column per VPVersion field, named by its selector).
// Each model asks its owner for what it shows through the functions it is given, so it holds no
// copy of the owner's state; `reload()` tells the view that everything may have changed.
#include "app/views/TreeNode.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <optional>

namespace mainwindowtables {

// A table model whose columns carry identifiers.
class IdentifiedColumnsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  IdentifiedColumnsModel(QStringList columns, QObject* parent);
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  int columnOf(const QString& identifier) const { return int(columns_.indexOf(identifier)); }
  const QString& identifier(int column) const { return columns_.at(column); }
  // Rows came or went: the views lay the table out again (their selection is dropped).
  void reload();
  // The values of every row may have changed; the rows and the selection stay.
  void refreshValues();

 protected:
  // The columns' titles, in column order (a column without one has an empty title).
  void setTitles(QStringList titles) { titles_ = std::move(titles); }

 private:
  QStringList columns_;
  QStringList titles_;
};

// The side list: places to show in the local tree.
class SideBarModel : public IdentifiedColumnsModel {
  Q_OBJECT
 public:
  struct Source {
    std::function<const QStringList&()> paths;
    // The place's display name (the Time Machine name for a Time Machine folder).
    std::function<QString(int row)> displayName;
    // The tick state of a place with a check-box cell (1, 0, -1), nullopt for a row without one.
    std::function<std::optional<int>(int row)> checkState;
    std::function<int()> selectedRow;
    std::function<QString()> home;
  };
  SideBarModel(Source source, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The bundle image a place shows: its own for the standard folders, "Home" for the home,
  // "timemachine" for a Time Machine folder; empty for any other place (its system icon).
  static QString imageName(const QString& path, const QString& home);

 private:
  Source source_;
};

// The backup set as a table.
class BackupSetTableModel : public IdentifiedColumnsModel {
  Q_OBJECT
 public:
  struct Source {
    std::function<const QStringList&()> paths;
    // The size column's text for an entry.
    std::function<QString(int row)> sizeText;
    // The entry is kept out by the partial-name rules: its row is light red.
    std::function<bool(const QString& path)> isExcludedByPartialName;
  };
  BackupSetTableModel(Source source, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The row's value in a column, as the table's cells take it.
  QVariant objectValue(const QString& column, int row) const;

 private:
  Source source_;
};

// The messages of the Sync alert.
class SyncAlertTableModel : public IdentifiedColumnsModel {
  Q_OBJECT
 public:
  struct Selection {
    QStringList restoreSelection;  // remote paths chosen for the Sync
    bool isDirectorySelected = false;
    bool isMirrorPathPresent = false;
    // Whether a remote path is a folder (the remote folder registry when not given).
    std::function<bool(const QString&)> isRemoteDirectory;
  };
  explicit SyncAlertTableModel(QObject* parent = nullptr);
  void setSelection(const Selection& selection);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant objectValue(const QString& column, int row) const;
  // The rows' messages, first to last (the first is empty).
  QStringList messages() const;
  static int heightOfRow(int row);

 private:
  // Any of the remote paths is a folder.
  bool containsFolder() const;
  Selection selection_;
};

// The stored versions of a remote file.
class VersionTableModel : public IdentifiedColumnsModel {
  Q_OBJECT
 public:
  explicit VersionTableModel(QObject* parent = nullptr);
  void setVersions(QList<VPVersion> versions);
  const QList<VPVersion>& versions() const { return versions_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The value of the record's field named by `selector` ("fileName", "LMD", "size", "version",
  // "versionID", "SizeinBytes"); invalid for another name or row.
  QVariant objectValue(const QString& selector, int row) const;

 private:
  QList<VPVersion> versions_;
};

}  // namespace mainwindowtables
