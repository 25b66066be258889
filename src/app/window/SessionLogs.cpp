/*
 * Fills a two-column table from the records of a SessionLogList and acts on the rows the user has
 * selected. Row numbers tie the two together: showRecords() rebuilds the model in the order of
 * records() after a reload or a deletion, so a table row is also the index of its record. The
 * account's folder and log paths are asked of the host at the time of use and not kept.
 */
#include "app/window/SessionLogs.h"

#include "app/session/ApplicationFileTable.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Opener.h"
#include "widgets/KVTableView.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScreen>
#include <QStandardItemModel>

#include <algorithm>

// The model is a child of the table, so Qt frees it with the table. The window and the table are
// borrowed and must outlive the calls made here.
SessionLogs::SessionLogs(QWidget* window, KVTableView* table, Host host)
    : window_(window), table_(table), model_(new QStandardItemModel(table)), host_(std::move(host)) {
  model_->setHorizontalHeaderLabels(
      {localizedString(QStringLiteral("Operation")), localizedString(QStringLiteral("Start Time"))});
  table_->setModel(model_);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
}

void SessionLogs::showSessionLog() {
  reloadSessionLogs();
  if (const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void SessionLogs::reloadSessionLogs() {
  list_.reload(host_.applicationFile(appfile::SessionLogsFolderPath));
  showRecords();
}

void SessionLogs::showRecords() {
  // removeRows() keeps the header labels set in the constructor; clear() would drop them too.
  model_->removeRows(0, model_->rowCount());
  for (const SessionLogRecord& record : list_.records()) {
    model_->appendRow({new QStandardItem(record.description), new QStandardItem(record.startTimeText())});
  }
}

QList<int> SessionLogs::selectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
  // The selection model gives the rows in no promised order; sorted, logs open from the top of the
  // list down.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void SessionLogs::openLog(const QString& path) {
  if (platform::openFile(path)) return;
  if (host_.openLogViewerForFile) host_.openLogViewerForFile(path);
}

void SessionLogs::openSelectedSessionLogs() {
  for (int row : selectedRows()) {
    // value() returns a default record when the row has none, and a record without a path is
    // skipped.
    const QString path = list_.records().value(row).filePath;
    if (!path.isEmpty()) openLog(path);
  }
}

void SessionLogs::deleteSelectedSessionLogs() {
  list_.remove(selectedRows());
  showRecords();
}

void SessionLogs::openLogOrSayMissing(int id, const QString& missingText) {
  const QString path = host_.applicationFile(id);
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    openLog(path);
    return;
  }
  platform::runAlert(localizedString(QStringLiteral("ApplicationName")), localizedString(missingText),
                     {localizedString(QStringLiteral("OK"))});
}

void SessionLogs::showInteractiveLog() {
  openLogOrSayMissing(appfile::InteractiveSessionLog,
                      QStringLiteral(" Interactive Backup/Restore Log has not been created "));
}

void SessionLogs::showScheduledBackupLog() {
  openLogOrSayMissing(appfile::ScheduledBackupLog, QStringLiteral(" Scheduled Backup Log has not been created "));
}
