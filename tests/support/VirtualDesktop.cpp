#include "VirtualDesktop.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vztest {

namespace {

void endWithUs(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Polls `condition` (no event loop is needed: the application object may not exist yet).
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QThread::msleep(50);
  }
  return true;
}

int number(const QString& text, const QString& label) {
  const QRegularExpressionMatch m =
      QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)")).match(text);
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The last `count` lines of the file at `path`, each indented; what is missing when there is none.
QString lastLines(const QString& path, int count = 15) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("    (no file %1)").arg(path);
  QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return QStringLiteral("    (nothing, in %1)").arg(path);
  QStringList shown;
  for (const QString& line : lines.mid(std::max<qsizetype>(0, lines.size() - count))) shown << u"    " + line;
  return shown.join(u'\n');
}

// How a program of the desktop is: running (with the kernel's word for its state: stopped by a
// signal, a zombie not yet reaped) or ended, and how.
QString processText(const QString& name, const QProcess& process, qint64 pid) {
  if (process.state() != QProcess::NotRunning && pid > 0) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QString state;
    if (stat.open(QIODevice::ReadOnly)) {
      // "pid (name) S ...": the state follows the name's closing parenthesis.
      const QString text = QString::fromLatin1(stat.readAll());
      state = text.mid(text.lastIndexOf(u')') + 2, 1);
    }
    const QString word = state == u"T"     ? QStringLiteral("stopped (SIGSTOP)")
                         : state == u"Z"   ? QStringLiteral("ended, not yet reaped")
                         : state.isEmpty() ? QStringLiteral("gone from /proc")
                                           : QStringLiteral("running (state %1)").arg(state);
    return QStringLiteral("%1 (pid %2): %3").arg(name).arg(pid).arg(word);
  }
  if (pid <= 0) return QStringLiteral("%1: not started").arg(name);
  return QStringLiteral("%1 (pid %2): ended, %3")
      .arg(name)
      .arg(pid)
      .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral("killed by signal %1").arg(process.exitCode())
                                                       : QStringLiteral("exit status %1").arg(process.exitCode()));
}

QString rectText(const QRect& r) {
  return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Test desktops take display numbers from here on, far from the ones people and CI use.
constexpr int kFirstDisplay = 200, kLastDisplay = 999;

// Claims the first free display number from `from`: returns it with the lock file's descriptor,
// which the caller hands to the server (not closed on exec) and then closes itself; -1 when all
// are held. A number whose lock file is another user's counts as held.
std::pair<int, int> claimDisplay(int from) {
  for (int number = from; number <= kLastDisplay; ++number) {
    if (const int fd = takeDisplayNumber(number); fd >= 0) return {number, fd};
  }
  return {-1, -1};
}

}  // namespace

int takeDisplayNumber(int number) {
  const QByteArray path = QFile::encodeName(QStringLiteral("/tmp/vz-test-display-%1.lock").arg(number));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

QString xvfbSaid(const QProcess& server) { return server.property("vzSaid").toString(); }

QString startXvfb(QProcess& server, const QStringList& arguments, QString* error) {
  static std::atomic<int> started{0};
  const QString said = QDir::temp().filePath(
      QStringLiteral("Xvfb-%1-%2.err").arg(QCoreApplication::applicationPid()).arg(started.fetch_add(1)));
  server.setProperty("vzSaid", said);
  int from = kFirstDisplay;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto [number, lock] = claimDisplay(from);
    if (number < 0) {
      *error = QStringLiteral("every test display number from %1 to %2 is held").arg(kFirstDisplay).arg(kLastDisplay);
      return {};
    }
    from = number + 1;  // a number whose server ended is not tried again
    endWithUs(server);
    server.setStandardErrorFile(said);
    // The server inherits the lock (flock's lock belongs to the open file, shared across fork and
    // exec) and holds the number until it ends, however the test ends. It never resets: by default
    // it does when its last client leaves (a test's X utility, before any program or window
    // manager holds on), and a program connecting meanwhile is turned away ("could not connect to
    // display").
    server.start(QStringLiteral("Xvfb"),
                 QStringList{u':' + QString::number(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")} +
                     arguments);
    ::close(lock);
    if (!server.waitForStarted(vztest::kRunBoundMs)) {
      *error = QStringLiteral("Xvfb did not start: ") + server.errorString();
      return {};
    }
    // A busy machine may take its time: the display's number comes when the server is ready, or
    // the server ends.
    pollUntil(
        [&server] {
          server.waitForReadyRead(50);
          return server.canReadLine() || server.state() == QProcess::NotRunning;
        },
        std::chrono::minutes(3));
    const QString named = QString::fromLatin1(server.readLine().trimmed());
    if (!named.isEmpty()) {
      error->clear();
      return u':' + named;
    }
    if (server.state() != QProcess::NotRunning) {
      *error = QStringLiteral("Xvfb named no display within three minutes");
      return {};
    }
    QFile file(said);
    *error = QStringLiteral("Xvfb ended without naming display :%1: ").arg(number) +
             (file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed().right(500) : QString());
  }
  return {};
}

VirtualDesktop::VirtualDesktop(QSize screen, bool windowManager) : screen_(screen) {
  for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      error_ = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(QLatin1String(tool));
      return;
    }
  }
  display_ = startXvfb(server_,
                       {QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height()),
                        // No key repeats: a key whose release comes late on a busy machine must
                        // not type itself again.
                        QStringLiteral("-ardelay"), QStringLiteral("30000")},
                       &error_);
  if (display_.isEmpty()) return;
  serverPid_ = server_.processId();
  qputenv("DISPLAY", display_.toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (windowManager) error_ = startWindowManager();
}

QString VirtualDesktop::startWindowManager() {
  // One that ends before it runs (it lost the connection, or did not come up at all) is started
  // again, a few times: the error then says how it ended and what it said.
  windowManagerWanted_ = true;
  QString ended;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (startWindowManagerOnce(&ended)) return {};
    if (server_.state() == QProcess::NotRunning || server_.waitForFinished(0)) {
      windowManagerWanted_ = false;
      QFile file(xvfbSaid(server_));
      return QStringLiteral("Xvfb ended while openbox started (%1); Xvfb said: %2")
          .arg(ended, file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed().right(500)
                                                     : QString());
    }
  }
  windowManagerWanted_ = false;
  return QStringLiteral("openbox did not take the screen (%1)").arg(ended);
}

bool VirtualDesktop::startWindowManagerOnce(QString* ended) const {
  windowManagerStarting_ = true;
  if (windowManager_.state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(windowManager_.processId()), SIGCONT);  // a stopped one would not end
    windowManager_.kill();
    windowManager_.waitForFinished(10000);
  }
  // What it says goes to a file of the test's temporary folder (a pipe nobody reads would fill and
  // stop it), kept over its starts and read when a wait fails.
  const QString said = QDir::temp().filePath(QStringLiteral("openbox-%1.out").arg(display_.mid(1)));
  // Its start-up command runs once it has taken the screen and every window already shown, right
  // before it waits for events: it makes this file.
  const QString ready = QDir::temp().filePath(QStringLiteral("openbox-%1.ready").arg(display_.mid(1)));
  QFile::remove(ready);
  endWithUs(windowManager_);
  windowManager_.setProcessChannelMode(QProcess::MergedChannels);
  windowManager_.setStandardOutputFile(said, QIODevice::Append);
  windowManager_.start(QStringLiteral("openbox"),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), u"touch '" + ready + u'\''});
  if (!windowManager_.waitForStarted(vztest::kRunBoundMs)) {
    *ended = QStringLiteral("it did not start: ") + windowManager_.errorString();
    windowManagerStarting_ = false;
    return false;
  }
  windowManagerPid_ = windowManager_.processId();
  note(QStringLiteral("openbox started (pid %1)").arg(windowManagerPid_));
  // The root window keeps the properties of a window manager that ended: the screen is this one's
  // when they name its process, and its check window names itself (it exists).
  const QString ownPid = QStringLiteral("_OPENBOX_PID(CARDINAL) = %1").arg(windowManagerPid_);
  static const QRegularExpression checkWindow(
      QStringLiteral("_NET_SUPPORTING_WM_CHECK\\(WINDOW\\): window id # (0x[0-9a-f]+)"));
  bool exited = false;
  const bool taken = pollUntil(
      [&] {
        // Without an event loop an exit is only seen by asking: waitForFinished(0) reaps it.
        if (windowManager_.state() == QProcess::NotRunning || windowManager_.waitForFinished(0)) {
          exited = true;
          return true;
        }
        if (!QFile::exists(ready)) return false;
        const QString root = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OPENBOX_PID"),
                                                           QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        const QRegularExpressionMatch check = checkWindow.match(root);
        if (!root.contains(ownPid) || !check.hasMatch()) return false;
        return run(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), check.captured(1), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(check.captured(1));
      },
      vztest::kRunBound);
  windowManagerStarting_ = false;
  // One that ended just after its check is not running either.
  if (windowManager_.state() == QProcess::NotRunning || windowManager_.waitForFinished(0)) exited = true;
  if (taken && !exited) return true;
  const QString text = lastLines(said).trimmed();
  *ended = exited
               ? processText(QStringLiteral("openbox"), windowManager_, windowManagerPid_) + QStringLiteral(": ") + text
               : QStringLiteral("it did not take the screen within %1 s: %2").arg(vztest::kRunBound.count()).arg(text);
  note(QStringLiteral("openbox (pid %1) did not come up: %2").arg(windowManagerPid_).arg(*ended));
  return false;
}

void VirtualDesktop::note(const QString& what) const {
  happened_ << what;
  // In the test's output as it happens, whether the test passes or not.
  std::fprintf(stderr, "[desktop %s] %s\n", qPrintable(display_), qPrintable(what));
}

void VirtualDesktop::keepWindowManager() const {
  if (!windowManagerWanted_ || windowManagerStarting_ || windowManagerPid_ <= 0) return;
  if (windowManager_.state() != QProcess::NotRunning && !windowManager_.waitForFinished(0)) return;
  // It ended while the test did not ask it to: killed from outside (another program on the machine
  // that ends window managers by name) or crashed. Windows it framed are back on the root window,
  // unframed, and stay so until a window manager takes them.
  // A neighbour that stops its own demo desktops by name may do so several times during a long
  // walk-through; one that ends at once on each start fails the test by its bound, saying so.
  constexpr int kRestarts = 10;
  note(processText(QStringLiteral("openbox"), windowManager_, windowManagerPid_) +
       QStringLiteral(" while the test ran"));
  if (windowManagerRestarts_ >= kRestarts || server_.state() == QProcess::NotRunning) {
    note(QStringLiteral("openbox not started again: it was started again %1 times already, Xvfb %2")
             .arg(windowManagerRestarts_)
             .arg(server_.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("runs")));
    windowManagerWanted_ = false;
    return;
  }
  ++windowManagerRestarts_;
  QString ended;
  if (startWindowManagerOnce(&ended)) {
    note(QStringLiteral("openbox started again (pid %1), start %2 of at most %3 after an unasked end")
             .arg(windowManagerPid_)
             .arg(windowManagerRestarts_)
             .arg(kRestarts));
  } else {
    windowManagerWanted_ = false;  // seen() tells how it went
  }
}

bool VirtualDesktop::pauseWindowManager(bool paused) {
  keepWindowManager();
  const qint64 pid = windowManager_.processId();
  return pid > 0 && ::kill(static_cast<pid_t>(pid), paused ? SIGSTOP : SIGCONT) == 0;
}

VirtualDesktop::~VirtualDesktop() {
  windowManagerWanted_ = false;
  pauseWindowManager(false);  // a stopped one would not end on SIGTERM
  for (QProcess* p : {&trayHost_, &windowManager_, &server_}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(10000)) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
}

QString VirtualDesktop::run(const QString& program, const QStringList& arguments, bool* ok,
                            std::chrono::milliseconds bound) const {
  keepWindowManager();
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  // An X utility waits for the server, which a busy machine gives little time.
  const bool finished = p.waitForFinished(int(bound.count()));
  if (!finished) {
    // The X server did not answer in minutes: say which call, so that a hung desktop is told apart
    // from a slow one.
    qWarning("%s %s: no answer from the X server of %s within %lld s", qPrintable(program),
             qPrintable(arguments.join(u' ')), qPrintable(display_),
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
    p.kill();
    p.waitForFinished(5000);
  }
  const bool done = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok) *ok = done;
  return QString::fromLocal8Bit(p.readAll());
}

VirtualDesktop::WindowState VirtualDesktop::windowState(unsigned long window) const {
  WindowState state;
  bool ok = false;
  const QString id = QStringLiteral("0x%1").arg(window, 0, 16);
  const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &ok);
  if (!ok) return state;
  state.found = true;
  state.viewable = info.contains(QLatin1String("Map State: IsViewable"));
  state.client = QRect(number(info, QStringLiteral("Absolute upper-left X")),
                       number(info, QStringLiteral("Absolute upper-left Y")), number(info, QStringLiteral("Width")),
                       number(info, QStringLiteral("Height")));
  // The window manager says how far its frame reaches out: left, right, top, bottom.
  const QString extents =
      run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
  state.frame = m.hasMatch() ? state.client.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(),
                                                     m.captured(2).toInt(), m.captured(4).toInt())
                             : state.client;
  return state;
}

::testing::AssertionResult VirtualDesktop::waitFor(const std::function<bool()>& condition,
                                                   const std::function<QList<unsigned long>()>& windows,
                                                   std::chrono::milliseconds bound) const {
  if (vztest::waitUntil(
          [&] {
            keepWindowManager();
            return condition();
          },
          bound))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not so within "
                                       << std::chrono::duration_cast<std::chrono::seconds>(bound).count() << " s; "
                                       << seen(windows ? windows() : QList<unsigned long>()).toStdString();
}

::testing::AssertionResult VirtualDesktop::waitFramed(unsigned long window, std::chrono::milliseconds bound) const {
  // A window manager's start before this wait counts too: the window may have been shown then.
  int restartsSeen = 0;
  std::optional<std::chrono::steady_clock::time_point> unmappedSince;
  const ::testing::AssertionResult framed = waitFor(
      [&] {
        const WindowState state = windowState(window);
        if (!state.found || state.viewable) {
          unmappedSince.reset();
        } else if (windowManagerRestarts_ != restartsSeen) {
          // The window manager that ended may have taken the window's request to be shown with it
          // (one it had not yet handled): the window would wait unmapped for good. Once it has
          // stayed so for a while (a running one maps a window at once), it is shown again, and the
          // new window manager takes it.
          const auto now = std::chrono::steady_clock::now();
          if (!unmappedSince) unmappedSince = now;
          if (now - *unmappedSince >= std::chrono::seconds(5)) {
            restartsSeen = windowManagerRestarts_;
            note(QStringLiteral("window 0x%1 shown again after the window manager's new start").arg(window, 0, 16));
            run(QStringLiteral("xdotool"), {QStringLiteral("windowmap"), QString::number(window)});
          }
        }
        return state.viewable && state.frame != state.client;
      },
      [window] { return QList<unsigned long>{window}; }, bound);
  if (framed) return framed;
  return ::testing::AssertionFailure() << QStringLiteral(
                                              "the window 0x%1 was not mapped and framed by the window manager: ")
                                              .arg(window, 0, 16)
                                              .toStdString()
                                       << framed.message();
}

QString VirtualDesktop::seen(const QList<unsigned long>& windows) const {
  // Each look at a hung X server waits this long, not the whole bound of a wait.
  constexpr std::chrono::milliseconds kLook = std::chrono::seconds(30);
  QStringList lines;
  lines << QStringLiteral("the desktop %1 (%2x%3) as seen at the end:")
               .arg(display_)
               .arg(screen_.width())
               .arg(screen_.height());
  for (const unsigned long window : windows) {
    const QString id = QStringLiteral("0x%1").arg(window, 0, 16);
    bool ok = false;
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &ok, kLook);
    if (!ok) {
      lines << QStringLiteral("  window %1: not known to the X server (%2)").arg(id, info.trimmed().left(200));
      continue;
    }
    const QRegularExpressionMatch mapState = QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(info);
    const QRect client(number(info, QStringLiteral("Absolute upper-left X")),
                       number(info, QStringLiteral("Absolute upper-left Y")), number(info, QStringLiteral("Width")),
                       number(info, QStringLiteral("Height")));
    const QString extents = run(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS"),
                                 QStringLiteral("WM_STATE"), QStringLiteral("_NET_WM_STATE")},
                                nullptr, kLook)
                                .simplified();
    lines << QStringLiteral("  window %1: %2, its area %3; %4")
                 .arg(id, mapState.hasMatch() ? mapState.captured(1) : QStringLiteral("map state unknown"),
                      rectText(client), extents);
  }
  bool ok = false;
  const QString root = run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST"), QStringLiteral("_OPENBOX_PID"),
                            QStringLiteral("_NET_SUPPORTING_WM_CHECK"), QStringLiteral("_NET_ACTIVE_WINDOW")},
                           &ok, kLook);
  lines << QStringLiteral("  the root window: %1")
               .arg(ok ? root.simplified() : QStringLiteral("no answer: ") + root.simplified());
  lines << u"  " + processText(QStringLiteral("Xvfb"), server_, serverPid_);
  lines << u"  " + processText(QStringLiteral("openbox"), windowManager_, windowManagerPid_);
  if (trayHostPid_ > 0) lines << u"  " + processText(QStringLiteral("trayer"), trayHost_, trayHostPid_);
  if (!happened_.isEmpty()) lines << QStringLiteral("  what happened: ") + happened_.join(QStringLiteral("; "));
  lines << QStringLiteral("  Xvfb's last lines:") << lastLines(xvfbSaid(server_));
  if (windowManagerPid_ > 0)
    lines << QStringLiteral("  openbox's last lines:")
          << lastLines(QDir::temp().filePath(QStringLiteral("openbox-%1.out").arg(display_.mid(1))));
  if (trayHostPid_ > 0)
    lines << QStringLiteral("  trayer's last lines:")
          << lastLines(QDir::temp().filePath(QStringLiteral("trayer-%1.out").arg(display_.mid(1))));
  return lines.join(u'\n');
}

namespace {

// The window ids of a root window property of type WINDOW, in their order.
QList<unsigned long> windowIds(const QString& xprop) {
  QList<unsigned long> ids;
  const qsizetype hash = xprop.indexOf(u'#');
  if (hash < 0) return ids;
  for (const QString& word : xprop.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const unsigned long id = word.trimmed().toULong(&ok, 0);
    if (ok) ids << id;
  }
  return ids;
}

}  // namespace

QList<unsigned long> VirtualDesktop::stacking() const {
  return windowIds(
      run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
}

unsigned long VirtualDesktop::activeWindow() const {
  return windowIds(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}))
      .value(0);
}

unsigned long VirtualDesktop::pointerWindow() const {
  const QString location =
      run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
  for (const QString& line : location.split(u'\n', Qt::SkipEmptyParts))
    if (line.startsWith(QLatin1String("WINDOW="))) return line.mid(7).trimmed().toULong();
  return 0;
}

unsigned long VirtualDesktop::startTrayHost(QString* error, const QString& edge) {
  if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
    *error = QStringLiteral("trayer is not installed (scripts/install-deps installs it)");
    return 0;
  }
  const QString said = QDir::temp().filePath(QStringLiteral("trayer-%1.out").arg(display_.mid(1)));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  trayHost_.setProcessEnvironment(env);
  // A trayer that ends or shows no panel on a very busy machine is started once more. One that
  // lives on with its panel made but never mapped was seen there too: the first start is given a
  // minute (it takes seconds), the second the whole bound.
  const std::chrono::milliseconds bounds[] = {std::chrono::minutes(1), vztest::kRunBound};
  unsigned long panel = 0;
  for (int attempt = 0; attempt < 2 && !panel; ++attempt) {
    if (trayHost_.state() != QProcess::NotRunning) {
      trayHost_.kill();
      trayHost_.waitForFinished(10000);
    }
    endWithUs(trayHost_);
    trayHost_.setProcessChannelMode(QProcess::MergedChannels);
    trayHost_.setStandardOutputFile(said, QIODevice::Append);
    // An opaque panel of its own colour (no pseudo-transparency), as wide as its icons.
    trayHost_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), edge, QStringLiteral("--align"), QStringLiteral("right"),
                     QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                     QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                     QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!trayHost_.waitForStarted(vztest::kRunBoundMs)) {
      *error = QStringLiteral("trayer did not start: ") + trayHost_.errorString();
      return 0;
    }
    trayHostPid_ = trayHost_.processId();
    note(QStringLiteral("trayer started (pid %1)").arg(trayHostPid_));
    pollUntil(
        [&] {
          if (trayHost_.state() == QProcess::NotRunning || trayHost_.waitForFinished(0)) return true;
          const QList<unsigned long> panels = windowsTitled(QStringLiteral("^panel$"));
          panel = panels.isEmpty() ? 0 : panels.first();
          return panel != 0;
        },
        bounds[attempt]);
  }
  if (!panel)
    *error =
        QStringLiteral("trayer showed no panel in two starts, the second given %1 s\n").arg(vztest::kRunBound.count()) +
        seen();
  return panel;
}

QList<unsigned long> VirtualDesktop::windowsWithin(unsigned long window, const QString& name) const {
  QList<unsigned long> found;
  const QString tree = run(QStringLiteral("xwininfo"),
                           {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window, 0, 16), QStringLiteral("-tree")});
  // Each window below it is a line "   0x600006 "name": ("instance" "class")  22x30+0+0  +1+1".
  static const QRegularExpression line(QStringLiteral("^\\s+(0x[0-9a-f]+) \"([^\"]*)\""),
                                       QRegularExpression::MultilineOption);
  for (const QRegularExpressionMatch& m : line.globalMatch(tree)) {
    if (m.captured(2) != name) continue;
    bool ok = false;
    const unsigned long id = m.captured(1).toULong(&ok, 16);
    if (ok && id != window) found << id;
  }
  return found;
}

QList<unsigned long> VirtualDesktop::windowsOfProcess(qint64 pid) const {
  QList<unsigned long> windows;
  const QString ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--pid"), QString::number(pid)});
  for (const QString& line : ids.split(u'\n', Qt::SkipEmptyParts)) {
    bool ok = false;
    const unsigned long id = line.trimmed().toULong(&ok);
    if (ok) windows << id;
  }
  return windows;
}

QByteArray VirtualDesktop::screenshot(const QRect& area) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("import"),
          {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
           QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
           QStringLiteral("+repage"), QStringLiteral("png:-")});
  if (!p.waitForFinished(vztest::kRunBoundMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

QList<unsigned long> VirtualDesktop::windowsTitled(const QString& title) const {
  QList<unsigned long> windows;
  const QString ids = run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
  for (const QString& line : ids.split(u'\n', Qt::SkipEmptyParts)) {
    bool ok = false;
    const unsigned long id = line.trimmed().toULong(&ok);
    if (ok) windows << id;
  }
  return windows;
}

bool VirtualDesktop::activate(unsigned long window) const {
  bool ok = false;
  run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)},
      &ok);
  return ok;
}

bool VirtualDesktop::movePointer(QPoint at) const {
  // A move to where the pointer already is never ends with --sync (it waits for a motion that
  // does not come): the pointer moves only when it is elsewhere.
  const QString location =
      run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
  if (location.contains(QStringLiteral("X=%1\n").arg(at.x())) &&
      location.contains(QStringLiteral("Y=%1\n").arg(at.y())))
    return true;
  bool moved = false;
  run(QStringLiteral("xdotool"),
      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())},
      &moved);
  return moved;
}

bool VirtualDesktop::click(QPoint at) const {
  if (!movePointer(at)) return false;
  bool ok = false;
  run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}, &ok);
  return ok;
}

bool VirtualDesktop::pressAndRelease(QPoint at) const {
  const bool moved = movePointer(at);
  bool pressed = false, released = false;
  run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")}, &pressed);
  run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}, &released);
  return moved && pressed && released;
}

bool VirtualDesktop::type(const QString& text) const {
  bool ok = false;
  run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, &ok);
  return ok;
}

bool VirtualDesktop::key(const QString& name) const {
  bool ok = false;
  run(QStringLiteral("xdotool"), {QStringLiteral("key"), name}, &ok);
  return ok;
}

}  // namespace vztest
