#pragma once
// The Sync alert window: what Sync is about to do, as bulleted messages in a table over the alert
// background (the main window's Sync alert rows: three, or four when the selection cannot be
// synced and the last row says why), with Continue only when it can go on, and Close.
#include "app/views/MainWindowTables.h"

#include <QDialog>

class KVTableView;
class QPushButton;

class SyncAlertWindow : public QDialog {
  Q_OBJECT
 public:
  SyncAlertWindow(const mainwindowtables::SyncAlertTableModel::Selection& selection, bool continueOffered,
                  QWidget* parent = nullptr);

  KVTableView* messageTable() const { return table_; }
  const mainwindowtables::SyncAlertTableModel& model() const { return model_; }
  QStringList messages() const { return model_.messages(); }
  // Null when Continue is not offered.
  QPushButton* continueButton() const { return continue_; }
  QPushButton* closeButton() const { return close_; }

 private:
  mainwindowtables::SyncAlertTableModel model_;
  KVTableView* table_ = nullptr;
  QPushButton* continue_ = nullptr;
  QPushButton* close_ = nullptr;
};
