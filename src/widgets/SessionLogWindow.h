#pragma once
// The session-log viewer: the session logs, newest first, in a gradient-selection table with a
// contextual menu holding View and Delete; a double click views.
#include "common/logs/SessionLogList.h"

#include <QList>
#include <QWidget>

class KVGradientTableView;
class QStandardItemModel;

class SessionLogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit SessionLogWindow(QWidget* parent = nullptr);

  void setRecords(const QList<SessionLogRecord>& records);
  // The selected rows, ascending.
  QList<int> selectedRows() const;
  void selectRows(const QList<int>& rows);
  KVGradientTableView* table() const { return table_; }

 Q_SIGNALS:
  void viewRequested();
  void deleteRequested();

 private:
  KVGradientTableView* table_;
  QStandardItemModel* model_;
};
