#pragma once
// The remote outline's model over the tree of RemoteFileTree. Columns carry the outline's column
// identifiers (header data under Qt::UserRole): the tick column, the name, the size and the date;
// on a storage-service account the version column "RemoteFileVersion" ("File Version") joins them
// the first time a cell is drawn, once, between the name and the size. The name cell shows the
// item's icon: the folder image for a remote folder, the machine image for a machine folder of
// an older account, else the icon of the name's file type.
#include "app/views/NodeTreeModel.h"

#include <QStringList>

class RemoteTreeModel : public NodeTreeModel {
  Q_OBJECT
 public:
  // What the model asks of the tree behind it.
  class Source {
   public:
    virtual ~Source() = default;
    virtual SimpleTreeNode* rootNode() const = 0;
    virtual bool isTAVUser() const = 0;
    virtual bool isNewUser() const = 0;
    // A click on a tick box (1, 0 or -1 for the state shown before the click was turned into one).
    virtual void setTickState(SimpleTreeNode* node, int state) = 0;
    // Drops every node (the outline is emptied).
    virtual void removeAllNodes() = 0;
  };

  static inline const QString kTickColumn = QStringLiteral("RemoteExpandableColumn");
  static inline const QString kNameColumn = QStringLiteral("RemoteNameColumn");
  static inline const QString kSizeColumn = QStringLiteral("RemoteSize");
  static inline const QString kDateColumn = QStringLiteral("RemoteModifiedDate");
  static inline const QString kVersionColumn = QStringLiteral("RemoteFileVersion");
  static constexpr int kVersionColumnMinimumWidth = 65;

  explicit RemoteTreeModel(Source* source, QObject* parent = nullptr);

  const QStringList& columnIdentifiers() const { return columns_; }
  int columnOf(const QString& identifier) const { return int(columns_.indexOf(identifier)); }

  // Changes of the tree, announced by its owner around each change.
  void beginRebuild() { beginResetModel(); }
  void endRebuild() { endResetModel(); }
  void beginRemoveChildren(SimpleTreeNode* node);
  void endRemoveChildren() { endRemoveRows(); }
  // One child row of `node`.
  void beginRemoveChild(SimpleTreeNode* node, int row) { beginRemoveRows(indexForNode(node), row, row); }
  void beginInsertChildren(SimpleTreeNode* node, int count);
  // `count` rows after the node's last child.
  void beginAppendChildren(SimpleTreeNode* node, int count);
  void endInsertChildren() { endInsertRows(); }
  // Tick states changed anywhere: every shown row is redrawn.
  void statesChanged();
  // A classic account's session: the version column goes away.
  void removeVersionColumn();

  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

 Q_SIGNALS:
  // The version column was added (the view gives it its width and uniform resizing).
  void versionColumnAdded(int column);

 private:
  SimpleTreeNode* rootNode() const override { return source_->rootNode(); }
  // Adds the version column when a storage-service account's cell is drawn and it is missing.
  void addVersionColumnIfNeeded();
  // An older account's machine folder ("<NAME>_MAC"): at the top of the account or of a snapshot.
  bool isMachineFolder(SimpleTreeNode* node) const;
  QVariant nameIcon(SimpleTreeNode* node) const;

  Source* source_;
  QStringList columns_;
  QStringList titles_;
  bool versionColumnQueued_ = false;
};
