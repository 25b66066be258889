#pragma once
// The kit's table: an optional background image fixed in, and stretched to, the visible area; the
// standard selection in slate grey; Backspace and Delete ask the delegate to delete the selected
// backup-set entries; Ctrl+A selects every row and still travels on to the parent.
#include <QPixmap>
#include <QTableView>

class KVTableView : public QTableView {
  Q_OBJECT

 public:
  // The controller behind the table.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void deleteBackupSet(QObject* sender) = 0;
  };

  explicit KVTableView(QWidget* parent = nullptr);

  void setDelegate(Delegate* delegate) { delegate_ = delegate; }
  Delegate* delegate() const { return delegate_; }

  void setBackgroundImage(const QPixmap& image);
  void clearBackgroundImage();
  const QPixmap& backgroundImage() const { return backgroundImage_; }
  // Lays the rows out again from the model and repaints.
  void reloadData();

  // The colour selected cells are highlighted with.
  static QColor highlightColor();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void drawBackgroundImage();

  Delegate* delegate_ = nullptr;
  QPixmap backgroundImage_;
};
