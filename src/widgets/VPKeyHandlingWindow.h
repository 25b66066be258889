#pragma once
// The window of the key-entry fields. Every event for the window or a widget inside it is first
// handed to the delegate's handleEvent: when that answers nullptr the event is dropped, otherwise
// the answered event is delivered. The window shows no context menu, and closing it ends its
// modal session (it is always allowed to close).
#include <QDialog>

class VPKeyHandlingWindow : public QDialog {
  Q_OBJECT

 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The event to deliver instead of `event` (usually `event` itself), or nullptr to drop it.
    virtual QEvent* handleEvent(QEvent* event) = 0;
  };

  explicit VPKeyHandlingWindow(QWidget* parent = nullptr);
  ~VPKeyHandlingWindow() override;

  // Not owned; without a delegate every event is delivered.
  void setDelegate(Delegate* delegate) { delegate_ = delegate; }
  Delegate* delegate() const { return delegate_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Delegate* delegate_ = nullptr;
};
