#pragma once
// The daemon's two window looks, drawn by the windows themselves in frameless top-level widgets:
// a dark translucent heads-up panel with a 19-point title bar and a small close button
// (NFHUDWindow), and a light grey window with a 25-point gradient title bar and optional middle
// and bottom bars (NFIWindow). CustomBox is a box filled grey (the panel's separator line).
// The content goes into contentArea(), placed in the window's content rectangle.
#include <QWidget>

class QPushButton;

class CustomBox : public QWidget {
  Q_OBJECT
 public:
  explicit CustomBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class NFHUDWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTitleBarHeight = 19;
  static constexpr qreal kCornerRadius = 6.5;

  explicit NFHUDWindow(bool resizable = false, QWidget* parent = nullptr);

  // The content rectangle of a frame: 1 point in from the left, 2 narrower, below the title bar.
  static QRect contentRectForFrameRect(const QRect& frame);
  static QRect frameRectForContentRect(const QRect& content);
  QWidget* contentArea() const { return content_; }
  QPushButton* closeButton() const { return closeButton_; }
  bool showsResizeIndicator() const { return resizable_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool resizable_;
  QWidget* content_;
  QPushButton* closeButton_;
};

class NFIWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr qreal kCornerRadius = 5.0;
  // The frame's fixed allowance above the content, whatever the title bar's height.
  static constexpr int kFrameTitleHeight = 25;

  explicit NFIWindow(QWidget* parent = nullptr);

  static QRect contentRectForFrameRect(const QRect& frame);
  static QRect frameRectForContentRect(const QRect& content);
  QWidget* contentArea() const { return content_; }

  qreal titleBarHeight() const { return titleBarHeight_; }
  void setTitleBarHeight(qreal height);
  qreal bottomBarHeight() const { return bottomBarHeight_; }
  void setBottomBarHeight(qreal height);
  qreal midBarHeight() const { return midBarHeight_; }
  qreal midBarOriginY() const { return midBarOriginY_; }
  void setMidBarHeight(qreal height, qreal originY);
  // Black at 0.9 for the active window, else at 0.5.
  QColor titleColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  qreal titleBarHeight_ = 25.0, bottomBarHeight_ = 0, midBarHeight_ = 0, midBarOriginY_ = 0;
  QWidget* content_;
};
