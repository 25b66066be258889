/*
 * Lays out the dialog that shows the Sync messages in a table with a narrow bullet column and a
 * wrapped text column. The model is filled from the selection first, because its row count and
 * fixed row heights then determine the table's minimum height and the dialog's size. A private
 * delegate aligns the cells and suppresses tool tips. The buttons end the dialog through accept or
 * reject, so the caller learns the choice from the dialog result.
 */
#include "app/remote/sync/SyncAlertWindow.h"

#include "common/text/KVLocalizedString.h"
#include "widgets/Artwork.h"
#include "widgets/KVTableView.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kBulletColumnWidth = 24;
constexpr int kMessageFontSize = 12;

// The bullet sits in the top right corner of its cell, beside the first line of its message; the
// message is left aligned, wrapped, in the system font at 12 points, and never a tool tip.
class SyncAlertCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base call comes first because it fills the option from the model and would overwrite the
    // settings below.
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == 0) {
      option->decorationAlignment = Qt::AlignTop | Qt::AlignRight;
      option->decorationPosition = QStyleOptionViewItem::Right;
      option->displayAlignment = Qt::AlignTop | Qt::AlignRight;
    } else {
      option->displayAlignment = Qt::AlignTop | Qt::AlignLeft;
      option->features |= QStyleOptionViewItem::WrapText;
      option->font.setPixelSize(kMessageFontSize);
      // Changing the font leaves the option's metrics as they were, so they are rebuilt to measure
      // the text at the new size.
      option->fontMetrics = QFontMetrics(option->font);
    }
  }
  bool helpEvent(QHelpEvent*, QAbstractItemView*, const QStyleOptionViewItem&, const QModelIndex&) override {
    return false;
  }
};

}  // namespace

SyncAlertWindow::SyncAlertWindow(const mainwindowtables::SyncAlertTableModel::Selection& selection,
                                 bool continueOffered, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(localizedString(QStringLiteral("Sync")));
  model_.setSelection(selection);
  auto* layout = new QVBoxLayout(this);

  table_ = new KVTableView(this);
  table_->setObjectName(QStringLiteral("mSyncAlertMessageTableView"));
  // The view does not own its model; the dialog's member does.
  table_->setModel(&model_);
  // setItemDelegate takes no ownership, so the table is given as the parent that deletes the
  // delegate.
  table_->setItemDelegate(new SyncAlertCells(table_));
  table_->setBackgroundImage(widgets::artwork(QStringLiteral("VPUserAlertBg")));
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setShowGrid(false);
  table_->setWordWrap(true);
  table_->horizontalHeader()->hide();
  table_->verticalHeader()->hide();
  // Must follow setModel, since a single section's mode can be set only once that section exists.
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  table_->setColumnWidth(0, kBulletColumnWidth);
  // The message column takes the remaining width, which is what its text wraps to.
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  int height = 0;
  for (int row = 0; row < model_.rowCount(); ++row) {
    // Heights come from the model by row number and are not measured from the text, so a longer
    // message needs a larger height there.
    table_->setRowHeight(row, mainwindowtables::SyncAlertTableModel::heightOfRow(row));
    height += mainwindowtables::SyncAlertTableModel::heightOfRow(row);
  }
  // The frame counts at top and bottom: rows totalling 120 with a frame of 1 need 122.
  table_->setMinimumHeight(height + 2 * table_->frameWidth());
  layout->addWidget(table_, 1);

  auto* buttons = new QDialogButtonBox(this);
  // Otherwise continue_ stays null and only Close is shown.
  if (continueOffered) {
    continue_ = buttons->addButton(localizedString(QStringLiteral("Continue")), QDialogButtonBox::AcceptRole);
    connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
  }
  close_ = buttons->addButton(localizedString(QStringLiteral("Close")), QDialogButtonBox::RejectRole);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(460, height + 80);
}
