#pragma once
// The main window's logs: the session-log window's list of past operations (newest first), which
// opens and deletes the selected logs, and the interactive and scheduled-backup logs. A log opens
// in the desktop's text editor, else in the schedules window's log viewer.
#include "common/logs/SessionLogList.h"

#include <QString>

#include <functional>

class KVTableView;
class QStandardItemModel;
class QWidget;

class SessionLogs {
 public:
  struct Host {
    // The application file `id` (app/session/ApplicationFileTable.h) of the signed-in account.
    std::function<QString(int id)> applicationFile;
    std::function<void(const QString& path)> openLogViewerForFile;
  };

  // Shows the list in `table` of the session-log `window`.
  SessionLogs(QWidget* window, KVTableView* table, Host host);

  // Reloads the list and brings the window to the front, centred.
  void showSessionLog();
  // Rebuilds the list from the session-log folder.
  void reloadSessionLogs();
  void openSelectedSessionLogs();
  // Deletes the selected logs; a log that cannot be removed keeps its row.
  void deleteSelectedSessionLogs();
  // Open the log, or say that it has not been created.
  void showInteractiveLog();
  void showScheduledBackupLog();

  const QList<SessionLogRecord>& sessionLogArray() const { return list_.records(); }

 private:
  void showRecords();
  QList<int> selectedRows() const;
  void openLog(const QString& path);
  void openLogOrSayMissing(int id, const QString& missingText);

  QWidget* window_;
  KVTableView* table_;
  QStandardItemModel* model_;
  Host host_;
  SessionLogList list_;
};
