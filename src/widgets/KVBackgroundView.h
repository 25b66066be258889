#pragma once
// A plain view filled with the windows' light blue-grey, RGB (221, 226, 234).
#include <QWidget>

class KVBackgroundView : public QWidget {
  Q_OBJECT

 public:
  static inline const QColor kColor = QColor(221, 226, 234);

  explicit KVBackgroundView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
