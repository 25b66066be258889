#pragma once
// A column header painted from the "metal_column_header" artwork, its title engraved: drawn in
// translucent white and again in black half a pixel up and to the right. A column without a title
// shows "Folders/Files with partial name".
#include <QHeaderView>
#include <QPixmap>

class TableColumnHeaderCell : public QHeaderView {
  Q_OBJECT

 public:
  explicit TableColumnHeaderCell(QWidget* parent = nullptr);

  // The title a column shows: its own, or the default one when it has none.
  static QString titleFor(const QString& title);
  QString sectionTitle(int logicalIndex) const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  QPixmap metalBg_;
};
