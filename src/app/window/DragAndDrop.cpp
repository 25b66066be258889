/*
 * Turns drags over the two outlines into backups and restores. An event filter on both viewports
 * asks validateDrop at each enter, move and drop; on a drop, acceptDrop settles the paths and, for
 * a restore, the target folder, then calls performDropOperation. From there a backup starts at
 * once, while a restore waits for the timer and starts in restoreDraggedFiles. A drag's rows are
 * read back from the members writeItems filled, not from the dragged data, whose mark only shows
 * whether those members belong to it.
 */
#include "app/window/DragAndDrop.h"

#include "app/runs/RestoreDestination.h"
#include "common/logs/KVLogger.h"
#include "common/text/StringExtensions.h"
#include "platform/FileNames.h"

#include <QAbstractItemView>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUuid>

#include <algorithm>

namespace {

const QString kUriListType = QStringLiteral("text/uri-list");

// Both writeItems and sourceOf build the mark from these names, so a change here changes both
// sides together.
QString viewName(DragAndDrop::View view) {
  return view == DragAndDrop::View::Local ? QStringLiteral("outlineView") : QStringLiteral("remoteOutlineView");
}

}  // namespace

DragAndDrop::DragAndDrop(session::Outlines& outlines, session::DropRuns& runs, Session session, QObject* parent)
    : QObject(parent), outlines_(outlines), runs_(runs), session_(std::move(session)) {
  connect(&restoreDraggedFilesTimer_, &platform::ClockTimer::timeout, this, &DragAndDrop::restoreDraggedFiles);
  outlines_.setDragWriter(
      [this](View view, const std::vector<session::OutlineRow>& rows) { return writeItems(view, rows); });
  // watch returns without effect for an outline that has no view yet, so the views must exist when
  // this object is made.
  watch(View::Local);
  watch(View::Remote);
}

void DragAndDrop::watch(View view) {
  QAbstractItemView* outline = outlines_.view(view);
  if (!outline) return;
  outline->setDragEnabled(true);
  outline->setAcceptDrops(true);
  // Qt delivers drag events of a scroll area to its viewport, so the viewport must accept drops
  // too and is the object that gets the filter.
  outline->viewport()->setAcceptDrops(true);
  outline->setDragDropMode(QAbstractItemView::DragDrop);
  outline->setDefaultDropAction(Qt::CopyAction);
  outline->setDropIndicatorShown(true);
  // eventFilter is handed only the viewport; this number tells it which outline was hit, and a
  // watched object without it is passed over.
  outline->viewport()->setProperty("dropDestination", int(view));
  outline->viewport()->installEventFilter(this);
}

// A callback that was not set counts as no job running.
bool DragAndDrop::isJobsInProgress() const { return session_.isJobsInProgress && session_.isJobsInProgress(); }

// ---- Drags ---------------------------------------------------------------------------------------

QMimeData* DragAndDrop::writeItems(View view, const std::vector<session::OutlineRow>& rows) {
  dragView_ = view;
  // A new token for each drag makes the mark of an earlier drag fail the comparison in sourceOf.
  dragToken_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  draggedNodes_.clear();
  draggedFolders_.clear();
  for (const session::OutlineRow& row : rows) {
    draggedNodes_ << row.path;
    // The kind is kept because a remote path can't be looked up on the local disk;
    // performDropOperation reads it back for restores.
    draggedFolders_.insert(row.path, row.isFolder);
  }
  auto* data = new QMimeData;
  data->setData(kOutlineType, (viewName(view) + QLatin1Char(' ') + dragToken_).toUtf8());
  data->setText(draggedNodes_.join(QLatin1Char('\n')));
  return data;
}

DragAndDrop::Source DragAndDrop::sourceOf(const QMimeData* data) const {
  // dragView_ is empty before the first outline drag and again after a foreign drop on the remote
  // outline; no mark can match then.
  if (!data || !data->hasFormat(kOutlineType) || !dragView_) return Source::Other;
  const QString mark = QString::fromUtf8(data->data(kOutlineType));
  // A drag of another process, or an older drag of this one, is not ours to read rows from.
  if (mark != viewName(*dragView_) + QLatin1Char(' ') + dragToken_) return Source::Other;
  return *dragView_ == View::Local ? Source::Local : Source::Remote;
}

// ---- Drops ---------------------------------------------------------------------------------------

Qt::DropAction DragAndDrop::validateDrop(View destination, const QMimeData* data) {
  // Asked again at each event, so a job that begins while the drag hovers still turns the drop
  // away.
  if (isJobsInProgress() || (session_.isBackupCancel && session_.isBackupCancel())) return Qt::IgnoreAction;
  const Source source = sourceOf(data);
  if (destination == View::Remote) {
    if (source == Source::Remote) return Qt::IgnoreAction;
    // Items of no outline are backed up only when the drag names files.
    if (source == Source::Other && (!data || filesFromUriList(data->data(kUriListType)).isEmpty()))
      return Qt::IgnoreAction;
    shouldExpandRow_ = false;
    return Qt::CopyAction;
  }
  // The local outline takes remote rows only: its own rows and a file manager's files are both
  // refused here.
  return source == Source::Remote ? Qt::CopyAction : Qt::IgnoreAction;
}

bool DragAndDrop::acceptDrop(View destination, const QMimeData* data, const QModelIndex& target) {
  const Source source = sourceOf(data);
  if (destination == View::Local) {
    // A folder row is the target itself, a file row stands for the folder around it: a drop on
    // /a/b.txt restores into /a. With no row under the pointer the side list's selection is used,
    // which may be empty; restoreDraggedFiles deals with that.
    if (const std::optional<session::OutlineRow> row = outlines_.row(View::Local, target))
      restoreFilePath_ = row->isFolder ? row->path : row->parentPath;
    else
      restoreFilePath_ = outlines_.selectedSideListPath();
  }
  // Files from elsewhere end the stored outline drag, so its rows can't be taken for the source of
  // a later drop.
  if (destination == View::Remote && source != Source::Local) {
    dragView_.reset();
    draggedNodes_.clear();
  }
  const QStringList paths =
      source != Source::Other ? draggedNodes_ : filesFromUriList(data ? data->data(kUriListType) : QByteArray());
  performDropOperation(paths, destination);
  return true;
}

void DragAndDrop::performDropOperation(const QStringList& paths, std::optional<View> destination) {
  if (isJobsInProgress()) return;
  isRowDragged_ = false;
  // An empty destination counts as a restore, since only Remote means backup.
  const bool restore = destination != View::Remote;
  // A restore's paths are remote rows (their kind is known from the drag); a backup's are local.
  const auto isFolder = [&](const QString& path) {
    return restore ? draggedFolders_.value(path, false) : platform::filenames::isFolder(path);
  };
  // The folders are gathered in a first pass so that order doesn't matter: with /a/b.txt listed
  // before /a, the file is still left out as part of /a. The second pass also drops repeated
  // paths.
  QStringList folders;
  for (const QString& path : paths)
    if (isFolder(path)) folders << path;
  draggedFilePaths_.clear();
  for (const QString& path : paths) {
    const bool nested = std::any_of(folders.cbegin(), folders.cend(),
                                    [&](const QString& folder) { return isChildOfFolder(folder, path); });
    if (!nested && !draggedFilePaths_.contains(path)) draggedFilePaths_ << path;
  }
  if (draggedFilePaths_.isEmpty()) return;
  // Stays set after this method returns, until endDrag or the next drop's start clears it.
  isRowDragged_ = true;
  if (restore) {
    // The restore uses the list the outlines give back, not the dropped paths, so it is kept until
    // the timer fires.
    restoreSet_ = outlines_.replaceRestoreSet(draggedFilePaths_);
    restoreDraggedFilesTimer_.start(kRestoreDelayMs, false);
    return;
  }
  KVLogger::logInteractiveTrace(QStringLiteral("Backup of %1 dropped item(s)").arg(draggedFilePaths_.size()));
  outlines_.sizeDroppedItems(draggedFilePaths_);
  runs_.executeBackupOfDroppedItems(draggedFilePaths_);
}

void DragAndDrop::endDrag() {
  isRowDragged_ = false;
  outlines_.forgetDroppedItems();
}

void DragAndDrop::restoreDraggedFiles() {
  restoreDraggedFilesTimer_.stop();
  // An empty folder, from a drop beside the rows with nothing selected in the side list, ends in
  // the same sheet as a folder that can't be written.
  if (!restoreFilePath_.isEmpty() && runs::isWritableRestoreFolder(restoreFilePath_)) {
    runs_.executeRestoreOfDroppedItems(restoreSet_, restoreFilePath_);
    return;
  }
  runs::showPermissionDeniedSheet(session_.mainWindow ? session_.mainWindow() : nullptr);
}

// Returning true keeps the view's own drag handling from running as well; other events, drag-leave
// among them, go on to the view.
bool DragAndDrop::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  const QVariant destinationValue = watched->property("dropDestination");
  if (!destinationValue.isValid()) return false;
  const View destination = View(destinationValue.toInt());
  // Qt's enter and move events derive from QDropEvent, so this cast holds for the three types let
  // through above.
  auto* drop = static_cast<QDropEvent*>(event);
  if (validateDrop(destination, drop->mimeData()) == Qt::IgnoreAction) {
    drop->ignore();
    return true;
  }
  // The action is forced to copy, whatever was proposed, because a source that is told "move" may
  // remove its originals.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) {
    QAbstractItemView* outline = outlines_.view(destination);
    // The event was sent to the viewport, so its position is already in the coordinates indexAt
    // expects. Empty space gives an invalid index, which acceptDrop reads as no row.
    const QModelIndex target = outline ? outline->indexAt(drop->position().toPoint()) : QModelIndex();
    acceptDrop(destination, drop->mimeData(), target);
  }
  return true;
}

// ---- File names from a file manager ----------------------------------------------------------

QStringList DragAndDrop::filesFromUriList(const QByteArray& uriList) {
  QStringList files;
  for (QByteArray line : uriList.split('\n')) {
    // Lines of a URI list end in CR LF; splitting at LF leaves the CR, which trimming removes.
    // Lines starting with # are comments.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (!line.toLower().startsWith("file:")) continue;
    QByteArray rest = line.mid(5);
    if (rest.startsWith("//")) {
      rest = rest.mid(2);
      const qsizetype slash = rest.indexOf('/');
      if (slash < 0) continue;
      const QByteArray host = rest.left(slash).toLower();
      // Files of another computer are not local paths.
      if (!host.isEmpty() && host != "localhost") continue;
      rest = rest.mid(slash);
    }
    // Fragment and query are cut before decoding, so a name's own # or ?, written as %23 or %3F,
    // survives.
    if (const qsizetype end = rest.indexOf('#'); end >= 0) rest.truncate(end);
    if (const qsizetype end = rest.indexOf('?'); end >= 0) rest.truncate(end);
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest);
    // A name with a NUL byte cannot name a file: such an entry is left out.
    if (!bytes.startsWith('/') || bytes.contains('\0')) continue;
    files << platform::filenames::toText(bytes);
  }
  return files;
}
