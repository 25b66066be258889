#pragma once
// What the menus' validation and the drag and drop of the main window ask of the two file
// outlines (the local side and the remote tree: MainWindowOutlines is the real one) and of the
// runs a drop starts (InteractiveDropRuns is the real one). The methods are pure: the program
// installs both at start-up; tests install doubles.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;
class QMimeData;
class QModelIndex;

namespace session {

// A row of a file outline as the menus and drops see it.
struct OutlineRow {
  QString path;
  bool isFolder = false;  // a folder row (remote: not a leaf; local: has children or is a folder)
  bool isExcluded = false;
  QString version;
  QString parentPath;  // the folder the row lies in
};

class Outlines {
 public:
  enum class View { Local, Remote };
  // Makes what a drag of `rows` of `view` carries.
  using DragWriter = std::function<QMimeData*(View view, const std::vector<OutlineRow>& rows)>;

  virtual ~Outlines() = default;
  virtual QAbstractItemView* view(View) = 0;
  virtual std::optional<OutlineRow> row(View, const QModelIndex&) = 0;
  // The selected rows (the remote outline has at most one).
  virtual std::vector<OutlineRow> selectedRows(View) = 0;
  virtual void setDragWriter(DragWriter) = 0;
  // The selected entry of the side list of places; empty without a valid selection.
  virtual QString selectedSideListPath() = 0;
  // A drop restore: the restore set becomes `paths` with snapshot folders replaced by their
  // children; answers the set.
  virtual QStringList replaceRestoreSet(const QStringList& paths) = 0;
  // A drop backup: the dropped items are sized, each on a thread of its own.
  virtual void sizeDroppedItems(const QStringList& paths) = 0;
  // The run a drop started is over: the local side forgets the dropped items.
  virtual void forgetDroppedItems() = 0;
  // The backup-set table: selected rows and the first one's path.
  virtual QStringList selectedBackupSetPaths() = 0;
};

class DropRuns {
 public:
  virtual ~DropRuns() = default;
  // Backs up the dropped local items at once.
  virtual void executeBackupOfDroppedItems(const QStringList& paths) = 0;
  // Restores the dropped remote items into `destination`.
  virtual void executeRestoreOfDroppedItems(const QStringList& paths, const QString& destination) = 0;
};

}  // namespace session
