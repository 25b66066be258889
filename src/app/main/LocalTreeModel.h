#pragma once
// The local outline's model over a tree of SimpleTreeNode. Columns carry the outline's column
// identifiers (header data under Qt::UserRole); the tick column maps 1 / 0 / -1 to checked /
// unchecked / partly checked. Rows exist only for loaded children: a folder's children are built
// when it is first expanded, never ahead, by the owner (see LocalBackupSet).
#include "app/main/OutlineDrag.h"
#include "app/main/TreeNode.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QStringList>

class LocalTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // What the model asks of the controller behind it.
  class Source {
   public:
    virtual ~Source() = default;
    virtual SimpleTreeNode* rootNode() const = 0;
    // The value shown in `column` (an identifier) for `node`.
    virtual QVariant objectValue(SimpleTreeNode* node, const QString& column) = 0;
    virtual void setObjectValue(SimpleTreeNode* node, const QString& column, const QVariant& value) = 0;
  };

  enum Column { TickColumn, NameColumn, NodeKindColumn, SizeColumn, ModifiedDateColumn, ColumnCount };
  static const QStringList& columnIdentifiers();

  explicit LocalTreeModel(Source* source, QObject* parent = nullptr);

  SimpleTreeNode* nodeForIndex(const QModelIndex& index) const;
  QModelIndex indexForNode(const TreeNode* node, int column = 0) const;
  // The tree was replaced or rebuilt: between the two calls the owner replaces or changes it.
  void reload();
  void beginRebuild() { beginResetModel(); }
  void endRebuild() { endResetModel(); }
  // Children were appended to `node` at rows first..last.
  void beginAppend(SimpleTreeNode* node, int count);
  void endAppend();
  // Every shown value may have changed.
  void statesChanged();

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Dragged rows go to the writer (none: rows are not dragged).
  void setDragWriter(outlinedrag::Writer writer) { dragWriter_ = std::move(writer); }
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    return outlinedrag::write(dragWriter_, indexes, [this](const QModelIndex& i) { return nodeForIndex(i); });
  }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

 private:
  Source* source_;
  outlinedrag::Writer dragWriter_;
};
