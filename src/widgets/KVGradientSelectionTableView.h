#pragma once
// A table that paints its selected row with a stretched image instead of the style's colour: blue
// while the table is its window's focus widget, grey otherwise. Only one row is painted, the one
// selectedRow() names, however many are selected. In the daemon both images are the grey one.
#include <QPixmap>
#include <QTableView>

class KVGradientSelectionTableView : public QTableView {
  Q_OBJECT

 public:
  explicit KVGradientSelectionTableView(QWidget* parent = nullptr);

  // The current row when it is selected, else the highest selected row; -1 without a selection.
  int selectedRow() const;
  // The image the selection is painted with now (null when its artwork is missing).
  QPixmap selectionImage() const;
  // The row's rectangle in the viewport: all columns wide.
  QRect rectOfRow(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  QPixmap gradientBlueImage_;
  QPixmap gradientGreyImage_;
};
