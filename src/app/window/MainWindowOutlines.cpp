/*
 * Presents the local and the remote tree through one row-based interface, so that callers need not
 * know either tree's node types. Rows are copied out of nodes by rowOf, and drags, selections and
 * index lookups all pass through it. The rest forwards drop and restore work to the tree
 * concerned. A missing tree yields an empty result or no action, except that replaceRestoreSet
 * then returns its input.
 */
#include "app/window/MainWindowOutlines.h"

#include "app/local/LocalBackupSet.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <QItemSelectionModel>

MainWindowOutlines::MainWindowOutlines(LocalBackupSet* local, RemoteFileTree* remote)
    : local_(local), remote_(remote) {}

QAbstractItemView* MainWindowOutlines::view(View view) {
  if (view == View::Local) return local_ ? local_->outlineView() : nullptr;
  return remote_ ? remote_->outlineView() : nullptr;
}

std::optional<session::OutlineRow> MainWindowOutlines::rowOf(View view, const SimpleTreeNode* node) const {
  if (!node) return std::nullopt;
  session::OutlineRow row;
  row.path = node->nodePath();
  // A node without data is not a leaf, and so counts as a folder in both views.
  const bool leaf = node->data() && node->data()->isLeaf();
  // Locally one sign is enough: children, a non-leaf node or a folder on disk. Remote rows have
  // only the node to go by.
  if (view == View::Local)
    row.isFolder = node->numberOfChildren() > 0 || !leaf || platform::filenames::isFolder(row.path);
  else
    row.isFolder = !leaf;
  row.isExcluded = node->data() && node->data()->isExcluded();
  row.version = node->fileVersion();
  const SimpleTreeNode* parent = node->parent();
  // A top node has no usable parent path, so the path's own directory is taken: /home/a.txt gives
  // /home.
  row.parentPath = parent && !parent->nodePath().isEmpty() ? parent->nodePath() : QFileInfo(row.path).path();
  return row;
}

std::optional<session::OutlineRow> MainWindowOutlines::row(View view, const QModelIndex& index) {
  if (!index.isValid()) return std::nullopt;
  if (view == View::Local) return local_ ? rowOf(view, local_->model()->nodeForIndex(index)) : std::nullopt;
  return remote_ ? rowOf(view, remote_->model()->nodeForIndex(index)) : std::nullopt;
}

// The local outline may give several rows, the remote one at most one.
std::vector<session::OutlineRow> MainWindowOutlines::selectedRows(View view) {
  std::vector<session::OutlineRow> rows;
  if (view == View::Local) {
    if (local_)
      for (const SimpleTreeNode* node : local_->selectedNodes())
        if (auto row = rowOf(view, node)) rows.push_back(*row);
  } else if (remote_) {
    if (auto row = rowOf(view, remote_->selectedNode())) rows.push_back(*row);
  }
  return rows;
}

void MainWindowOutlines::setDragWriter(DragWriter writer) {
  // Each model gets its own closure that remembers its view, because the model passes only nodes.
  // Nodes without a row are dropped before the writer sees them.
  const auto install = [this, writer](View view) {
    return [this, writer, view](const std::vector<SimpleTreeNode*>& nodes) -> QMimeData* {
      std::vector<session::OutlineRow> rows;
      for (const SimpleTreeNode* node : nodes)
        if (auto row = rowOf(view, node)) rows.push_back(*row);
      return writer ? writer(view, rows) : nullptr;
    };
  };
  if (local_ && local_->model()) local_->model()->setDragWriter(install(View::Local));
  if (remote_ && remote_->model()) remote_->model()->setDragWriter(install(View::Remote));
}

QString MainWindowOutlines::selectedSideListPath() {
  if (!local_) return {};
  // A row below zero or past the end of the list gives an empty path.
  const int row = local_->sideBarRow();
  return row >= 0 && row < local_->sideBarPaths().size() ? local_->sideBarPaths().at(row) : QString();
}

QStringList MainWindowOutlines::replaceRestoreSet(const QStringList& paths) {
  if (!remote_) return paths;
  // The set is replaced first and read back last, after the fetch, so the result is what the
  // remote side then holds and not simply the paths passed in.
  remote_->replaceRestoreSet(paths);
  remote_->fetchChildNodesOfSnapshotFolder();
  return remote_ ? remote_->restoreSelectedFiles() : QStringList();
}

void MainWindowOutlines::sizeDroppedItems(const QStringList& paths) {
  if (!local_) return;
  // The paths are marked as dragged before their size calculations start; forgetDroppedItems takes
  // the mark away.
  local_->setDraggedPaths(true, paths);
  for (const QString& path : paths) local_->backupSetSizes().spawnSizeCalculatorThreadForDraggedFolder(path);
}

void MainWindowOutlines::forgetDroppedItems() {
  if (local_) local_->setDraggedPaths(false, {});
}

QStringList MainWindowOutlines::selectedBackupSetPaths() {
  QStringList paths;
  if (!local_ || !local_->backupSetTable() || !local_->backupSetTable()->selectionModel()) return paths;
  QModelIndexList rows = local_->backupSetTable()->selectionModel()->selectedRows();
  // Qt promises no order for selected rows; sorting returns the paths in table order. Rows beyond
  // the path list are skipped.
  std::sort(rows.begin(), rows.end());
  for (const QModelIndex& index : rows)
    if (index.row() < local_->backupSetPaths().size()) paths << local_->backupSetPaths().at(index.row());
  return paths;
}
