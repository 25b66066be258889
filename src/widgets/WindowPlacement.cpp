#include "widgets/WindowPlacement.h"

#include "widgets/X11Calls.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace widgets {

namespace {

// How long after it is shown, and after the window manager has framed it, a window counts as
// settling: on a busy desktop the frame may come seconds after the window was shown.
constexpr qint64 kSettlingMs = 3000;
const char* const kShownAt = "vzShownAtMs";
const char* const kFramed = "vzFramed";
const char* const kFrameLooksKey = "vzFrameLooks";
// Set while a window that the program did not place still has to be centred.
const char* const kCentre = "vzCentreOnShow";
// Set while the window stands where this filter centred it, until the user moves it.
const char* const kCentredHere = "vzCentredHere";

// True when the X window `id` lies inside another program's window: a tray host embeds its icons'
// windows in its own panel. The window manager puts the windows it manages into frames of its own,
// which carry no WM_STATE; it sets that property on the client windows it manages, so an ancestor
// with WM_STATE is another program's window. Such a window is placed by its host, relative to the
// host's window: moved by the program to a position on the screen, it would leave the host's sight.
bool embeddedInForeignWindow(WId id) {
  void* display = id ? x11::display() : nullptr;
  const x11::Calls* calls = x11::calls();
  if (!display || !calls) return false;
  static const unsigned long wmState = calls->internAtom(display, "WM_STATE", 0);
  unsigned long window = id;
  // A few levels are enough: a host's socket, its panel, the window manager's frame.
  for (int level = 0; level < 8; ++level) {
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!calls->queryTree(display, window, &root, &parent, &children, &count)) return false;
    if (children) calls->free(children);
    if (!parent || parent == root) return false;
    unsigned long type = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    const bool read = calls->getWindowProperty(display, parent, wmState, 0, 0, 0, 0 /* any type */, &type, &format,
                                               &items, &after, &data) == 0;
    if (data) calls->free(data);
    if (read && type != 0) return true;
    window = parent;
  }
  return false;
}

// A window that the window manager frames and places, and so this filter too. Left alone: menus,
// tooltips, splash screens; windows that bypass the window manager (the tray icon's window, which
// the tray host embeds); frameless tool windows, which the program puts where they belong itself
// (a notice in a corner, a panel attached to a control); and windows embedded in another window
// (given a parent window of their own, or, by leftAlone(), taken into another program's window).
bool isPlacedWindow(const QWidget* w) {
  if (!w->isWindow()) return false;
  const Qt::WindowFlags flags = w->windowFlags();
  if (flags.testFlag(Qt::BypassWindowManagerHint)) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
    case Qt::ForeignWindow:
      return false;
    case Qt::Tool:
      if (flags.testFlag(Qt::FramelessWindowHint)) return false;
      break;
    default:
      break;
  }
  const QWindow* handle = w->windowHandle();
  return !handle || !handle->parent();
}

// Asked again before each move (which asks the X server): a tray host may embed the window at any
// time after it was shown.
bool leftAlone(const QWidget* w) { return !isPlacedWindow(w) || embeddedInForeignWindow(w->internalWinId()); }

QRect availableAreaOf(const QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

QPoint frameInside(const QRect& frame, const QRect& available) {
  const int x = frame.width() <= available.width()
                    ? std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width())
                    : available.left();
  const int y = frame.height() <= available.height()
                    ? std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height())
                    : available.top();
  return QPoint(x, y);
}

QSize sizeInside(const QSize& size, const QSize& frameMargins, const QSize& available) {
  return QSize(std::min(size.width(), available.width() - frameMargins.width()),
               std::min(size.height(), available.height() - frameMargins.height()));
}

QPoint frameCentredInside(const QRect& frame, const QRect& over, const QRect& available) {
  QRect centred = frame;
  centred.moveCenter(over.center());
  return frameInside(centred, available);
}

WindowPlacement::WindowPlacement(QObject* parent) : QObject(parent) {}

QWidget* WindowPlacement::centredOn(const QWidget* window) {
  QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  return parent && parent != window && parent->isVisible() && !parent->isMinimized() ? parent : nullptr;
}

void WindowPlacement::keepInside(QWidget* window) {
  if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen() || leftAlone(window)) return;
  const QRect available = availableAreaOf(window);
  if (available.isEmpty()) return;
  const QRect frame = window->frameGeometry();
  // A window taller or wider than the area (restored from a larger screen, or laid out larger than
  // this screen) is made to fit, within the least size its contents need.
  const QSize margins = frame.size() - window->size();
  const QSize fitted = sizeInside(window->size(), margins, available.size()).expandedTo(window->minimumSize());
  if (fitted != window->size()) window->resize(fitted);
  const QRect now = window->frameGeometry();
  const QPoint inside = frameInside(now, available);
  // move() places a window by its frame, which the window manager keeps where it is put.
  if (inside != now.topLeft()) window->move(inside);
}

void WindowPlacement::settle(QWidget* window) {
  if (!window || !window->isVisible() || leftAlone(window)) return;
  if (window->property(kCentre).toBool() && !window->isMaximized() && !window->isFullScreen()) {
    const QRect available = availableAreaOf(window);
    const QWidget* parent = centredOn(window);
    const QRect over = parent ? parent->frameGeometry() : available;
    const QRect frame = window->frameGeometry();
    const QPoint centred = frameCentredInside(frame, over, available);
    if (!available.isEmpty() && centred != frame.topLeft()) window->move(centred);
    window->setProperty(kCentredHere, true);
    // Until the window manager's frame is known the window was centred by its own area, a title
    // bar's height too low; the frame may come without an event of its own on a busy desktop, so
    // it is looked for again a little later.
    constexpr int kMostFrameLooks = 50;
    const int looks = window->property(kFrameLooksKey).toInt();
    if (frame == window->geometry() && !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
        QGuiApplication::platformName() == QLatin1String("xcb") && looks < kMostFrameLooks) {
      window->setProperty(kFrameLooksKey, looks + 1);
      QTimer::singleShot(100, window, [window] { settle(window); });
    }
  }
  keepInside(window);
  // Windows still being centred on this one follow it when it settles after them (a question shown
  // as its window is framed and placed).
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant shown = child->property(kShownAt);
    if (child->isWindow() && child->isVisible() && child->property(kCentre).toBool() && shown.isValid() &&
        now - shown.toLongLong() <= kSettlingMs)
      QTimer::singleShot(0, child, [child] { settle(child); });
  }
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
  auto* window = qobject_cast<QWidget*>(watched);
  if (!window || !isPlacedWindow(window)) return false;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (type == QEvent::Show) {
    window->setProperty(kShownAt, now);
    window->setProperty(kFramed, false);
    window->setProperty(kFrameLooksKey, 0);
    // A position the program gave the window (a frame restored from the last run) is kept; a
    // dialog's own placement on its parent does not count as one (it is made before the window
    // manager has framed either window), nor does this filter's own centring of a window on the
    // window it belongs to when it was shown before: a question asked again opens centred again.
    const bool centredBefore = window->property(kCentredHere).toBool() && centredOn(window);
    window->setProperty(kCentre, !window->testAttribute(Qt::WA_Moved) || centredBefore);
  }
  if (type != QEvent::Show && !window->property(kFramed).toBool() && window->property(kShownAt).isValid() &&
      window->frameGeometry() != window->geometry()) {
    // The first event with the window manager's frame: the settling time starts again from here.
    window->setProperty(kFramed, true);
    window->setProperty(kShownAt, now);
  }
  const QVariant shown = window->property(kShownAt);
  if (!shown.isValid() || now - shown.toLongLong() > kSettlingMs) {
    window->setProperty(kCentre, false);
    // A move after the window settled is the user's: the place is theirs from now on.
    if (type == QEvent::Move && window->isVisible()) window->setProperty(kCentredHere, false);
    return false;
  }
  // After the event is handled: the window manager's frame and position are known by then.
  QTimer::singleShot(0, window, [window] { settle(window); });
  return false;
}

}  // namespace widgets
