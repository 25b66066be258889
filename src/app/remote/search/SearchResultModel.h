#pragma once
// The rows of the search window: the result records in arrival order with one tick state each.
// Columns by identifier: "searchFilesCheckbox", "searchFilesIcon", "searchFilesPath",
// "searchSize", "searchDate", and for storage-service accounts "searchversion" at position 2.
// Main thread only.
#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantMap>

class SearchResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static inline const QString kCheckbox = QStringLiteral("searchFilesCheckbox");
  static inline const QString kIcon = QStringLiteral("searchFilesIcon");
  static inline const QString kPath = QStringLiteral("searchFilesPath");
  static inline const QString kSize = QStringLiteral("searchSize");
  static inline const QString kDate = QStringLiteral("searchDate");
  static inline const QString kVersion = QStringLiteral("searchversion");

  explicit SearchResultModel(QObject* parent = nullptr);

  // The look: the version column for storage-service accounts, the trash icon in the trash view.
  void setLook(bool tav, bool trash);
  const QStringList& columns() const { return columns_; }
  int columnOf(const QString& identifier) const { return int(columns_.indexOf(identifier)); }
  void setTicksEditable(bool editable) { ticksEditable_ = editable; }
  bool ticksEditable() const { return ticksEditable_; }

  // Appends a batch of records, each unticked.
  void append(const QList<QVariantMap>& records);
  void clear();
  // Removes every ticked row.
  void removeTicked();
  void setAllTicks(bool ticked);
  void setTick(int row, bool ticked);

  int count() const { return int(records_.size()); }
  const QVariantMap& record(int row) const { return records_[row]; }
  bool isTicked(int row) const { return ticks_[row]; }
  int tickedCount() const;
  // The ticked paths from the last row to the first; `prefix` goes in front of each.
  QStringList tickedPathsReversed(const QString& prefix = {}) const;

  // The path as the window shows it: without its first two "/"-separated components, "/" in
  // front; a path without "/" is shown whole.
  static QString removeMachineNameInFilePath(const QString& path);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 Q_SIGNALS:
  void tickEdited(int row);

 private:
  QStringList columns_;
  QList<QVariantMap> records_;
  QList<bool> ticks_;
  bool tav_ = false;
  bool trash_ = false;
  bool ticksEditable_ = true;
};
