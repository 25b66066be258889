#pragma once
// A cell that shows a real progress indicator over itself: right after each painting of the cell
// the indicator joins the view (once), takes the item's value and moves onto the cell.
#include <QPointer>
#include <QProgressBar>
#include <QStyledItemDelegate>

class KVSpinningProgressCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit KVSpinningProgressCell(QObject* parent = nullptr);
  // A cell showing `indicator`.
  explicit KVSpinningProgressCell(QProgressBar* indicator, QObject* parent = nullptr);

  QProgressBar* progressIndicator() const { return progressIndicator_; }
  // Replaces the indicator; a null one is ignored.
  void setProgressIndicator(QProgressBar* indicator);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPointer<QProgressBar> progressIndicator_;
};
