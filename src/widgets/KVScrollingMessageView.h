#pragma once
// The schedule banner: the image "vpe_schedule_label" filling the view with a centred line of
// bold dark grey text inset over it. A click anywhere on it, the text included, sends
// scheduleBackup (the main window opens its schedules).
#include <QLabel>
#include <QPointer>
#include <QWidget>

// The banner's text: one centred line that never wraps, not editable and not selectable. A
// click on it goes to the banner beneath. A line wider than the view loses its start, not its
// end, so the time at the end of the next-schedule line stays readable; the whole line is the
// tool tip.
class KVScrollinTextView : public QLabel {
  Q_OBJECT

 public:
  explicit KVScrollinTextView(QWidget* parent = nullptr);

  QString stringValue() const { return text(); }
  void setStringValue(const QString& value) {
    setText(value);
    setToolTip(value);
  }
  // The line as drawn at the view's present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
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
  KVScrollinTextView* textView() const { return scrollingTextview; }

 Q_SIGNALS:
  void scheduleBackup();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeTextView();

  QPointer<KVScrollinTextView> scrollingTextview;
};
