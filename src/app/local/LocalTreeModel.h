#pragma once
// The local outline's model over a tree of SimpleTreeNode. Columns carry the outline's column
// identifiers (header data under Qt::UserRole); the tick column maps 1 / 0 / -1 to checked /
// unchecked / partly checked. Rows exist only for loaded children: a folder's children are built
// when it is first expanded, never ahead, by the owner (see LocalBackupSet).
#include "app/views/NodeTreeModel.h"

#include <QFont>
#include <QStringList>

class LocalTreeModel : public NodeTreeModel {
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

  // The tree was replaced or rebuilt: between the two calls the owner replaces or changes it.
  void reload();
  void beginRebuild() { beginResetModel(); }
  void endRebuild() { endResetModel(); }
  // Children were appended to `node` at rows first..last.
  void beginAppend(SimpleTreeNode* node, int count);
  void endAppend();
  // Every shown value may have changed.
  void statesChanged();
  // Every tick state may have changed.
  void ticksChanged();

  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  SimpleTreeNode* rootNode() const override { return source_->rootNode(); }

  Source* source_;
};
