#pragma once
// The schedule banner: the image "vpe_schedule_label" filling the view with a centred line of
// bold dark grey text inset over it. A click anywhere on it, the text included, sends
// scheduleBackup (the main window opens its schedules).
#include <QBasicTimer>
#include <QLabel>
#include <QPointer>
#include <QWidget>

// The banner's text: one centred line that never wraps, not editable and not selectable. A
// click on it goes to the banner beneath. A line wider than the view scrolls through it from
// right to left, resting at its start on each pass, so every word of it can be read; the whole
// line is also the tool tip.
class KVScrollingTextView : public QLabel {
  Q_OBJECT

 public:
  explicit KVScrollingTextView(QWidget* parent = nullptr);

  QString stringValue() const { return text(); }
  void setStringValue(const QString& value) {
    setText(value);
    setToolTip(value);
    restartScrolling();
  }
  // Whether the line is wider than the view and moves through it.
  bool isScrolling() const { return scrollTimer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int lineWidth() const;
  void restartScrolling();

  QBasicTimer scrollTimer_;
  int offset_ = 0;     // how far the line has moved left, in pixels
  int restTicks_ = 0;  // ticks left to rest at the line's start
};

class KVScrollingMessageView : public QWidget {
  Q_OBJECT

 public:
  // The text view's inset from the banner's edges.
  static constexpr int kInsetX = 5;
  static constexpr int kInsetY = 7;

  explicit KVScrollingMessageView(QWidget* parent = nullptr);

  // Shows `message`; the text view is replaced unless it already shows exactly that text.
  void setMessage(const QString& message);
  KVScrollingTextView* textView() const { return scrollingTextview_; }

 Q_SIGNALS:
  void scheduleBackup();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeTextView();

  QPointer<KVScrollingTextView> scrollingTextview_;
};
