#pragma once
// An outline that paints its selected rows with a stretched image instead of the style's colour:
// light blue while the outline is its window's focus widget, grey otherwise. It paints every
// selected row, never expands children along with an item, and drags several rows with a badge
// that shows their count. The daemon's outline paints only selectedItem()'s row, expands children
// when asked and drags with the standard image.
#include <QPixmap>
#include <QPointF>

#include "widgets/KVOutlineView.h"

class KVGradientSelectionOutlineView : public KVOutlineView {
  Q_OBJECT

 public:
  // The model role under which the file trees keep an item's file path; a drag of one row shows
  // that file's icon.
  static constexpr int kNodePathRole = Qt::UserRole + 1;

  explicit KVGradientSelectionOutlineView(QWidget* parent = nullptr);

  void expandItem(const QModelIndex& item, bool expandChildren) override;

  // The image the selection is painted with now (null when its artwork is missing).
  QPixmap selectionImage() const;
  // The row's rectangle in the viewport: all columns wide.
  QRect rectOfItem(const QModelIndex& item) const;

  // The drag image for `rows` (their column-0 items): the file icon for one row, a count badge for
  // several; `offset` receives the image's offset from the pointer (y growing upwards).
  QPixmap dragImageForRows(const QModelIndexList& rows, QPointF* offset);
  // The last badge made for a drag of several rows.
  const QPixmap& customizedDragImage() const { return customizedDragImage_; }

  // The badge artwork for a drag of `count` rows and the point (from the badge's lower-left
  // corner, y growing upwards) at which the count is written.
  static QString dragBadgeName(int count);
  static QPointF dragTextPoint(int count);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  QPixmap badgeImage(int count) const;

  QPixmap gradientBlueImage_;
  QPixmap gradientGreyImage_;
  QPixmap customizedDragImage_;
};
