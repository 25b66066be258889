#pragma once
// A desktop of the test's own: an X server (Xvfb) of a given size with a window manager
// (openbox) on it, so windows get frames, title bars and placement as on a user's desktop. Made
// before the test's application object: DISPLAY names the server for the object's life, and
// QT_QPA_PLATFORM is set to xcb. Both programs end with the test, also when it crashes.
//
// It also asks the X server about windows (with the X utilities, as another client would) and
// drives the pointer and keyboard (xdotool), as a person does. Screenshots are the test's own
// (QScreen::grabWindow of the root window, which holds the frames too), or, for a test whose
// application object is not on this server, ImageMagick's (screenshot()).
//
// A tray host can be added: trayer, a panel holding the XEmbed system tray, as a desktop without a
// status-notifier host has it.
//
// The desktop's waits go through waitFor(): a wait that runs out says what the desktop looked like
// (seen()), the windows it was about, whether the X server, the window manager and the tray host
// still run, and the last lines each of them wrote (to files in the test's temporary folder).
// A window manager that ends while the test did not ask it to (killed from outside, or crashed) is
// started again at the next look at the desktop, and the test's output says so: until one runs, a
// window shown meanwhile is never framed.
#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace vztest {

// Starts Xvfb on `server` (with -displayfd, -nolisten tcp and -noreset, then `arguments`), ended with the
// test, and returns the display it names (":N"); "" with the reason in `error` when none came.
// The display number is one no other test desktop of this machine holds, in whatever network
// namespace it runs: Xvfb's own choice looks only at the sockets of its namespace, and two servers
// of one number compile their keymaps into one file, so that one of them ends ("Failed to compile
// keymap"). Each number is claimed by a lock file in /tmp that the server holds open for its life.
// One that ends without naming a display is started again on another number, a few times, and the
// error then says what it said; xvfbSaid() names the file it writes its messages to.
QString startXvfb(QProcess& server, const QStringList& arguments, QString* error);
QString xvfbSaid(const QProcess& server);
// Takes the lock of display number `number` as startXvfb does: the lock file's descriptor, which
// holds the number until it is closed; -1 while another holds it.
int takeDisplayNumber(int number);

class VirtualDesktop {
 public:
  // Without `windowManager` the desktop has none until startWindowManager().
  explicit VirtualDesktop(QSize screen = QSize(1280, 800), bool windowManager = true);
  ~VirtualDesktop();
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;

  // Empty when the server and the window manager run; else what is missing or failed.
  QString error() const { return error_; }
  QString display() const { return display_; }
  QSize screenSize() const { return screen_; }

  // What the X server says of a top-level window (the client window the program made).
  struct WindowState {
    bool found = false;
    bool viewable = false;  // mapped, and so are its ancestors
    QRect client;           // the window's own area, in root coordinates
    QRect frame;            // with the window manager's frame (title bar included)
  };
  WindowState windowState(unsigned long window) const;

  // Waits (bounded, with the event loop running, as vztest::waitUntil) until `condition` holds.
  // When it does not, the result says so with what the desktop looked like at the end: seen() of
  // the windows `windows` names (called then, so it may name windows the condition found).
  ::testing::AssertionResult waitFor(const std::function<bool()>& condition,
                                     const std::function<QList<unsigned long>()>& windows = {},
                                     std::chrono::milliseconds bound = kRunBound) const;
  // Waits until `window`, shown by its program, is mapped and framed by the window manager (its
  // frame reaches beyond it). A window manager that ends unasked may take the window's request to
  // be shown with it: the window is shown again once a new one runs.
  ::testing::AssertionResult waitFramed(unsigned long window, std::chrono::milliseconds bound = kRunBound) const;
  // What the desktop looks like now, for a failure's message: each of `windows` (mapped or not, its
  // area and its frame), the window manager's windows and the program holding the screen as its
  // window manager, whether the X server, the window manager and the tray host run (by their
  // process ids, and how one that ended ended), what happened to them before, and the last lines
  // each of them wrote.
  QString seen(const QList<unsigned long>& windows = {}) const;
  // The window manager's top-level windows, bottom to top, and the one it has activated (0: none).
  QList<unsigned long> stacking() const;
  unsigned long activeWindow() const;
  // The X window the pointer is over (0: none or unknown), for a failure's message.
  unsigned long pointerWindow() const;

  // Starts the window manager on a desktop made without one; empty when it runs, else what failed.
  // It runs once it has taken the screen (the root window names its check window and its process)
  // and has taken in every window shown before (its start-up command has run): a window shown
  // from then on is framed.
  QString startWindowManager();
  // Stops the window manager (SIGSTOP) or lets it go on (SIGCONT), as a desktop starved of time
  // stalls it: meanwhile windows are shown, but not framed, placed or mapped.
  bool pauseWindowManager(bool paused);

  // Starts the tray host (trayer) in a panel at the right end of the screen's `edge` ("bottom" or
  // "top") and waits until its panel is shown: the panel's window, or 0 with the reason in
  // `error`.
  unsigned long startTrayHost(QString* error, const QString& edge = QStringLiteral("bottom"));
  // The windows inside `window` (its children, theirs, ...) named `name`, as xwininfo lists them.
  QList<unsigned long> windowsWithin(unsigned long window, const QString& name) const;
  // The visible windows of the program with process id `pid`.
  QList<unsigned long> windowsOfProcess(qint64 pid) const;
  // The screen's pixels in `area` as the X server shows them, a PNG picture (this library links
  // no Qt GUI: QImage::fromData reads it); empty when that failed.
  QByteArray screenshot(const QRect& area) const;

  // The visible windows whose title matches `title` (an extended regular expression) of any
  // program on the display.
  QList<unsigned long> windowsTitled(const QString& title) const;
  // The window manager brings `window` to the front and gives it the keyboard.
  bool activate(unsigned long window) const;

  // The pointer moves to `at` (root coordinates) and clicks the left button there.
  bool click(QPoint at) const;
  // The same click as a person makes it: the press and the release each on their own.
  bool pressAndRelease(QPoint at) const;
  // Types `text` into whatever has the keyboard focus.
  bool type(const QString& text) const;
  // Presses a key (an X key name such as "Return").
  bool key(const QString& name) const;

 private:
  // Runs an X utility on the desktop; `bound` is how long it may wait for the X server.
  QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr,
              std::chrono::milliseconds bound = kRunBound) const;
  // Starts openbox and waits until it manages the screen; false (with how it ended) when it
  // ended or never did.
  bool startWindowManagerOnce(QString* ended) const;
  // Starts the window manager again when it ended unasked, a few times; notes what happened.
  void keepWindowManager() const;
  void note(const QString& what) const;
  // Moves the pointer to `at` (root coordinates) and waits until it is there.
  bool movePointer(QPoint at) const;

  QSize screen_;
  QProcess server_, trayHost_;
  mutable QProcess windowManager_;
  qint64 serverPid_ = 0, trayHostPid_ = 0;
  QString display_, error_;
  mutable bool windowManagerWanted_ = false;
  mutable bool windowManagerStarting_ = false;
  mutable qint64 windowManagerPid_ = 0;
  mutable int windowManagerRestarts_ = 0;
  mutable QStringList happened_;  // what happened to the desktop's programs, in order
};

}  // namespace vztest
