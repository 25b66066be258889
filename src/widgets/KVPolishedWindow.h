#pragma once
// A main window whose background is painted from corner and edge artwork: bottom and top strips
// between their corners over a body colour taken from the top-middle piece, rebuilt at every
// resize. The flat look adds left and right edge pieces. A left press or release anywhere in the
// window, children included, first asks the delegate to close its information pop-up.
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class KVPolishedWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The controller behind the window.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void closeInfoWindow(QObject* sender) = 0;
  };

  explicit KVPolishedWindow(bool flat = false, QWidget* parent = nullptr);
  ~KVPolishedWindow() override;

  void setDelegate(Delegate* delegate) { delegate_ = delegate; }
  Delegate* delegate() const { return delegate_; }

  bool flat() const { return flat_; }
  // Switches between the normal and the flat artwork and rebuilds the background at once.
  void setFlat(bool flat);
  // The minimum size, each side raised to at least 150.
  void setMinSize(const QSize& size);

  // The background for a window of `size`: the artwork pieces of the normal or the flat set over
  // the body colour.
  static QImage sizedPolishedBackground(const QSize& size, bool flat);
  // Whether the polished background is built on a system of `version` ("major.minor.patch"): not
  // on "10.7.4" nor on any 10.8 release.
  static bool buildsPolishedBackground(const QString& version);
  // Where the system version comes from (KVUtility::macOsVersionWithBugfix unless replaced).
  static void setSystemVersionSource(std::function<QString()> source);
  // The smallest width the top and bottom strips are built with.
  static constexpr int kMinimumStripWidth = 300;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildBackground();

  Delegate* delegate_ = nullptr;
  bool flat_ = false;
  // The last left press or release passed to the delegate, so that the copies Qt makes of a mouse
  // event while it travels up to the receiver's parents do not ask again.
  QEvent::Type lastClickType_ = QEvent::None;
  quint64 lastClickTime_ = 0;
  QPointer<QWidget> lastClickReceiver_;
};
