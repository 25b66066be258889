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
#include <optional>

namespace widgets {

namespace {

// How long after it is shown, and after the window manager has framed it, a window counts as
// settling.
constexpr qint64 kSettlingMs = 3000;
// How long after it is shown a window opened centred waits for the window manager's frame: on a
// busy desktop the frame may come many seconds after the window was shown, and often without an
// event of its own, so it is looked for every kFrameLookMs meanwhile.
constexpr qint64 kFrameWaitMs = 60000;
constexpr int kFrameLookMs = 100;
const char* const kShownAt = "vzShownAtMs";
const char* const kFramed = "vzFramed";
// Set while a window opened centred has not yet been seen in the window manager's frame.
const char* const kAwaitingFrame = "vzAwaitingFrame";
// Set while the next look for the frame is due: one look at a time, however many events come.
const char* const kFrameLookDue = "vzFrameLookDue";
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

// The window manager's frame around the X window `id` as the window manager itself tells it (its
// _NET_FRAME_EXTENTS: left, right, top, bottom), or none while it has not framed the window. Qt
// learns of a frame only when the window's configuration next reaches it, which a window manager
// that frames a window where it already stands may never send.
std::optional<QMargins> frameExtentsOf(WId id) {
  void* display = id ? x11::display() : nullptr;
  const x11::Calls* calls = x11::calls();
  if (!display || !calls) return std::nullopt;
  static const unsigned long extentsAtom = calls->internAtom(display, "_NET_FRAME_EXTENTS", 0);
  constexpr unsigned long kCardinal = 6;
  unsigned long type = 0, items = 0, after = 0;
  int format = 0;
  unsigned char* data = nullptr;
  const bool read = calls->getWindowProperty(display, id, extentsAtom, 0, 4, 0, kCardinal, &type, &format, &items,
                                             &after, &data) == 0;
  std::optional<QMargins> extents;
  if (read && type == kCardinal && format == 32 && items == 4 && data) {
    // Xlib hands items of 32 bits as longs.
    const auto* v = reinterpret_cast<const long*>(data);
    extents = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
  }
  if (data) calls->free(data);
  return extents;
}

// The frame of `window` on the screen, title bar included: as the window manager tells it where it
// does, else as Qt knows it.
QRect frameOf(const QWidget* window) {
  if (const std::optional<QMargins> extents = frameExtentsOf(window->internalWinId()))
    return window->geometry().marginsAdded(*extents);
  return window->frameGeometry();
}

QRect availableAreaOf(const QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// True when the window manager puts `window` in a frame of its own (a title bar above it), which
// this program learns only once the window manager has done so.
bool framedByWindowManager(const QWidget* window) {
  return !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
         QGuiApplication::platformName() == QLatin1String("xcb");
}

// Notes the window manager's frame of `window` the first time it is seen: the settling time starts
// again from then, as the window manager places the framed window. `framed` says whether the frame
// the caller read and acted on (frameOf) was the window manager's: the window manager may frame the
// window between two reads, and a frame noted that the caller did not centre by would end the wait
// for it with the window centred by its own area.
void noteFrame(QWidget* window, bool framed, qint64 now) {
  if (!framed || window->property(kFramed).toBool() || !window->property(kShownAt).isValid()) return;
  window->setProperty(kFramed, true);
  window->setProperty(kAwaitingFrame, false);
  window->setProperty(kShownAt, now);
}

// True while `window` settles at `now`: shortly after it was shown or framed, and for as long as
// the frame of a window opened centred is awaited.
bool isSettling(const QWidget* window, qint64 now) {
  const QVariant shown = window->property(kShownAt);
  if (!shown.isValid()) return false;
  const qint64 since = now - shown.toLongLong();
  return since <= kSettlingMs || (window->property(kAwaitingFrame).toBool() && since <= kFrameWaitMs);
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
  const QRect frame = frameOf(window);
  // A window taller or wider than the area (restored from a larger screen, or laid out larger than
  // this screen) is made to fit, within the least size its contents need.
  const QSize margins = frame.size() - window->size();
  const QSize fitted = sizeInside(window->size(), margins, available.size()).expandedTo(window->minimumSize());
  if (fitted != window->size()) window->resize(fitted);
  const QRect now = frameOf(window);
  const QPoint inside = frameInside(now, available);
  // move() places a window by its frame, which the window manager keeps where it is put.
  if (inside != now.topLeft()) window->move(window->pos() + (inside - now.topLeft()));
}

void WindowPlacement::settle(QWidget* window) {
  if (!window || !window->isVisible() || leftAlone(window)) return;
  if (window->property(kCentre).toBool() && !window->isMaximized() && !window->isFullScreen()) {
    const QRect available = availableAreaOf(window);
    const QWidget* parent = centredOn(window);
    const QRect over = parent ? frameOf(parent) : available;
    const QRect frame = frameOf(window);
    const bool framed = frame != window->geometry();
    const QPoint centred = frameCentredInside(frame, over, available);
    // move() places the frame as Qt knows it, which may still lack the window manager's: the
    // window is moved by how far its frame has to go.
    if (!available.isEmpty() && centred != frame.topLeft()) window->move(window->pos() + (centred - frame.topLeft()));
    window->setProperty(kCentredHere, true);
    // Until the window manager's frame is known the window was centred by its own area, a title
    // bar's height too low: it is looked for again a little later, until it comes.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    noteFrame(window, framed, now);
    if (window->property(kAwaitingFrame).toBool()) {
      if (!isSettling(window, now)) {
        window->setProperty(kAwaitingFrame, false);
      } else if (!window->property(kFrameLookDue).toBool()) {
        window->setProperty(kFrameLookDue, true);
        QTimer::singleShot(kFrameLookMs, window, [window] {
          window->setProperty(kFrameLookDue, false);
          settle(window);
        });
      }
    }
  }
  keepInside(window);
  // Windows still being centred on this one follow it when it settles after them (a question shown
  // as its window is framed and placed).
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() && child->isVisible() && child->property(kCentre).toBool() && isSettling(child, now))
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
    // A position the program gave the window (a frame restored from the last run) is kept; a
    // dialog's own placement on its parent does not count as one (it is made before the window
    // manager has framed either window), nor does this filter's own centring of a window on the
    // window it belongs to when it was shown before: a question asked again opens centred again.
    const bool centredBefore = window->property(kCentredHere).toBool() && centredOn(window);
    const bool centre = !window->testAttribute(Qt::WA_Moved) || centredBefore;
    window->setProperty(kCentre, centre);
    window->setProperty(kAwaitingFrame, centre && framedByWindowManager(window));
  }
  if (type != QEvent::Show) noteFrame(window, frameOf(window) != window->geometry(), now);
  if (!isSettling(window, now)) {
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
