#pragma once
// Drag and drop between the main window's two file outlines and the desktop's file manager.
// Local rows (from the local outline or a file manager) dropped on the remote outline are backed
// up at once; remote rows dropped on the local outline are restored into the folder they were
// dropped on, 2.0 s after the drop.
//
// A drag out of an outline carries kOutlineType (naming the outline and this drag, so a drop
// knows its source even from another process) and the paths as plain text. A file manager's
// drag arrives as text/uri-list, whose file names are decoded to their exact bytes with the
// file-name codec. Promised files (remote rows dropped into a file manager) are not offered.
//
// Main thread only.
#include "app/session/OutlineServices.h"
#include "app/views/OutlineDrag.h"
#include "platform/ClockTimer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

class DragAndDrop : public QObject {
  Q_OBJECT
 public:
  static inline const QString kOutlineType = outlinedrag::kOutlineType;
  static constexpr qint64 kRestoreDelayMs = 2000;
  using View = session::Outlines::View;

  struct Session {
    std::function<bool()> isJobsInProgress;
    std::function<bool()> isBackupCancel;
    std::function<QWidget*()> mainWindow;
  };

  DragAndDrop(session::Outlines& outlines, session::DropRuns& runs, Session session, QObject* parent = nullptr);

  // ---- The outlines' drag and drop ----
  // A drag of `rows` out of `view`: the rows are kept and the drag's data made.
  QMimeData* writeItems(View view, const std::vector<session::OutlineRow>& rows);
  // Whether `data` may be dropped on `destination` (a copy) or not (ignore).
  Qt::DropAction validateDrop(View destination, const QMimeData* data);
  // The drop of `data` on `destination` onto row `target` (invalid: no row).
  bool acceptDrop(View destination, const QMimeData* data, const QModelIndex& target);
  // The drop's paths: nested entries left out, then a restore (destination Local) or a backup.
  void performDropOperation(const QStringList& paths, std::optional<View> destination);
  // The restore timer's end: the restore starts when its folder may be written, else the
  // "Permission denied!" sheet shows.
  void restoreDraggedFiles();

  // The file paths of a text/uri-list (file: URIs only), as exact bytes through the codec.
  static QStringList filesFromUriList(const QByteArray& uriList);

  // ---- State ----
  const QString& restoreFilePath() const { return restoreFilePath_; }
  bool isRowDragged() const { return isRowDragged_; }
  // The run the drop started ended.
  void endDrag();
  const QStringList& draggedFilePaths() const { return draggedFilePaths_; }
  bool shouldExpandRow() const { return shouldExpandRow_; }
  const platform::ClockTimer& restoreDraggedFilesTimer() const { return restoreDraggedFilesTimer_; }

 private:
  enum class Source { Local, Remote, Other };
  Source sourceOf(const QMimeData* data) const;
  bool isJobsInProgress() const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void watch(View view);

  session::Outlines& outlines_;
  session::DropRuns& runs_;
  Session session_;
  // The last drag that started in an outline: its outline, token and rows.
  std::optional<View> dragView_;
  QString dragToken_;
  QStringList draggedNodes_;
  QHash<QString, bool> draggedFolders_;
  QString restoreFilePath_;
  QStringList draggedFilePaths_;
  QStringList restoreSet_;
  platform::ClockTimer restoreDraggedFilesTimer_;
  bool isRowDragged_ = false;
  bool shouldExpandRow_ = true;
};
