#pragma once
// The monitor's table view: a white table that paints its selected row with a stretched image,
// looked up by name at every paint: "selectionGradientBlue" while the table's window is the
// active window, "selectionGradientGrey" otherwise. Only one row is painted (the current row when
// selected, else the highest selected row); cells draw no selection colour of their own.
#include <QTableView>

class KVGradientTableView : public QTableView {
  Q_OBJECT
 public:
  explicit KVGradientTableView(QWidget* parent = nullptr);

  // The row painted as selected; -1 without a selection.
  int selectedRow() const;
  // The name of the image the selection is painted with now.
  QString selectionImageName() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
