/*
 * Shows session-log records in a read-only, two-column table and passes on what the user asks for.
 * setRecords fills the model in list order, so a row number is also the record's index, and
 * selectedRows and selectRows use those same numbers. Viewing and deleting are only signalled; no
 * file is touched here.
 */
#include "widgets/SessionLogWindow.h"

#include "widgets/KVGradientTableView.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

SessionLogWindow::SessionLogWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), table_(new KVGradientTableView(this)), model_(new QStandardItemModel(this)) {
  setWindowTitle(QStringLiteral("Session Logs"));
  model_->setHorizontalHeaderLabels({QStringLiteral("Operation"), QStringLiteral("Start Time")});
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* view = new QAction(QStringLiteral("View"), table_);
  auto* remove = new QAction(QStringLiteral("Delete"), table_);
  table_->addAction(view);
  table_->addAction(remove);
  // The signals carry no row, and a double click drops its index too, so a receiver has to ask
  // selectedRows().
  connect(view, &QAction::triggered, this, &SessionLogWindow::viewRequested);
  connect(remove, &QAction::triggered, this, &SessionLogWindow::deleteRequested);
  connect(table_, &QAbstractItemView::doubleClicked, this, &SessionLogWindow::viewRequested);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  resize(520, 360);
}

void SessionLogWindow::setRecords(const QList<SessionLogRecord>& records) {
  // Removing the rows keeps the header labels, which clear() would drop as well.
  model_->removeRows(0, model_->rowCount());
  for (const SessionLogRecord& record : records) {
    model_->appendRow({new QStandardItem(record.description), new QStandardItem(record.startTimeText())});
  }
}

QList<int> SessionLogWindow::selectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
  // The selection model promises no order: rows picked as 5, then 2 are returned as 2, 5.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void SessionLogWindow::selectRows(const QList<int>& rows) {
  QItemSelection selection;
  for (int row : rows) {
    if (row < 0 || row >= model_->rowCount()) continue;
    // The range spans all columns because selectedRows() reports only rows selected in full.
    selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}
