#pragma once
// The main window's two file outlines as the menus and the drag and drop see them: the local
// side (LocalBackupSet) and the remote tree (RemoteFileTree).
//
// Main thread only.
#include "app/session/OutlineServices.h"

#include <QPointer>

class LocalBackupSet;
class RemoteFileTree;
class SimpleTreeNode;

class MainWindowOutlines : public session::Outlines {
 public:
  MainWindowOutlines(LocalBackupSet* local, RemoteFileTree* remote);

  QAbstractItemView* view(View view) override;
  std::optional<session::OutlineRow> row(View view, const QModelIndex& index) override;
  std::vector<session::OutlineRow> selectedRows(View view) override;
  void setDragWriter(DragWriter writer) override;
  QString selectedSideListPath() override;
  QStringList replaceRestoreSet(const QStringList& paths) override;
  void sizeDroppedItems(const QStringList& paths) override;
  void forgetDroppedItems() override;
  QStringList selectedBackupSetPaths() override;

 private:
  std::optional<session::OutlineRow> rowOf(View view, const SimpleTreeNode* node) const;

  QPointer<LocalBackupSet> local_;
  QPointer<RemoteFileTree> remote_;
};
