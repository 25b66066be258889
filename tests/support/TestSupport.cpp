/*
 * Changes state around a test and puts it back, beside helpers for waiting and for files. The
 * scoped types act in their constructors and undo in their destructors, so nested ones have to end
 * in reverse order. Dropped rights and the small disk's mount belong to the calling thread, which
 * therefore has to destroy those objects itself.
 */
#include "TestSupport.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vztest {

ScopedStateRoot::ScopedStateRoot() {
  // The flag tells an unset variable from one set to nothing, as qgetenv gives an empty array for
  // both.
  hadPrevious_ = qEnvironmentVariableIsSet(platform::paths::kRootVariable);
  previous_ = qgetenv(platform::paths::kRootVariable);
  qputenv(platform::paths::kRootVariable, QFile::encodeName(dir_.path()));
}

ScopedStateRoot::~ScopedStateRoot() {
  if (hadPrevious_)
    qputenv(platform::paths::kRootVariable, previous_);
  else
    qunsetenv(platform::paths::kRootVariable);
  platform::Clock::reset();
}

QString ScopedStateRoot::supportFolder() const { return platform::paths::applicationSupportFolder(); }
QString ScopedStateRoot::homeFolder() const { return platform::paths::homeFolder(); }

ScopedEnv::ScopedEnv(const char* name, const QString& value)
    : name_(name), previous_(qgetenv(name)), hadPrevious_(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_)
    qputenv(name_.constData(), previous_);
  else
    qunsetenv(name_.constData());
}

// The condition is checked before the deadline, so one that already holds gives true even with a
// zero timeout, and it is checked once more after the last pause.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  // Between two checks the thread sleeps in its event loop, handling whatever comes meanwhile; the
  // pause grows from 1 ms to kLongestPause. Many conditions ask another process (a file it writes,
  // the stand-in service over HTTP): asked every 2 ms, a waiting test would keep a core busy
  // asking, beside the very programs it waits for.
  constexpr std::chrono::milliseconds kLongestPause{16};
  QDeadlineTimer deadline(timeout);
  QTimer pauseEnd;
  pauseEnd.setSingleShot(true);
  pauseEnd.setTimerType(Qt::PreciseTimer);
  bool paused = false;
  QObject::connect(&pauseEnd, &QTimer::timeout, [&paused] { paused = false; });
  std::chrono::milliseconds pause{1};
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    // The last pause is cut to the time left: a 5 ms timeout gives pauses of about 1, 2 and 2 ms,
    // not 1, 2 and 4.
    const std::chrono::milliseconds next = std::min(pause, std::max(left, std::chrono::milliseconds(0)));
    if (QAbstractEventDispatcher::instance() == nullptr) {
      QThread::msleep(static_cast<unsigned long>(next.count()));  // no event loop in this thread (yet)
    } else {
      // Any event ends the blocking call, so the loop goes on until the timer clears the flag; the
      // timer also ensures a wake-up when nothing else happens.
      paused = true;
      pauseEnd.start(next);
      while (paused) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    pause = std::min(pause * 2, kLongestPause);
  }
  return true;
}

QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void writeText(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}

int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

namespace {

// Raises or lowers the calling thread's effective rights to read, write and search past file modes.
bool setModeOverride(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Rights are raised only from the permitted set, which lowering leaves alone; that is what lets
  // the thread take them back later.
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const unsigned bit = 1u << (cap % 32);
    if (on)
      data[cap / 32].effective |= (data[cap / 32].permitted & bit);
    else
      data[cap / 32].effective &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ScopedFileModesObeyed::ScopedFileModesObeyed() {
  if (::geteuid() == 0) dropped_ = setModeOverride(false);
}

ScopedFileModesObeyed::~ScopedFileModesObeyed() {
  if (dropped_) setModeOverride(true);
}

// obeyed_ is built before this body and destroyed after the destructor's chmod; both chmod calls
// go by ownership of the folder, not by the rights given up.
ScopedUnreadableFolder::ScopedUnreadableFolder(const QString& folder) : folder_(folder) {
  ::chmod(QFile::encodeName(folder_).constData(), 0);
}

ScopedUnreadableFolder::~ScopedUnreadableFolder() { ::chmod(QFile::encodeName(folder_).constData(), 0700); }

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The calling thread's own mount namespace, whose mounts reach no other namespace; made once.
bool ownMountNamespace(QString* why) {
  // unshare moves only the calling thread, so the flag is per thread; a failure is not remembered,
  // and the next call tries again.
  static thread_local bool made = false;
  if (made) return true;
  if (::geteuid() != 0) {
    *why = QStringLiteral("mounting a small disk needs root");
    return false;
  }
  // The new namespace starts with copies of mounts that may still be shared with the old one;
  // making them private from the root down keeps later mounts from spreading back.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = QStringLiteral("no mount namespace here: ") + errnoText();
    return false;
  }
  made = true;
  return true;
}

}  // namespace

ScopedSmallDisk::ScopedSmallDisk(const QString& folder, qint64 bytes) : folder_(folder) {
  if (!ownMountNamespace(&why_)) return;
  QDir().mkpath(folder_);
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
  if (::mount("vz-small-disk", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.constData()) != 0)
    why_ = QStringLiteral("cannot mount a small disk: ") + errnoText();
}

ScopedSmallDisk::~ScopedSmallDisk() {
  // MNT_DETACH takes the disk out of the tree even while a file on it is still open.
  if (available()) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

// Call it only when available() is true, or the filler grows on whatever disk holds the folder.
void ScopedSmallDisk::fill(qint64 leaveFree) {
  QFile filler(folder_ + QStringLiteral("/.filler"));
  // Unbuffered, so that a full disk shows in the write itself and not at a later flush.
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
  // Large pieces first, then smaller ones, down to single bytes.
  for (qint64 piece = 1 << 20; piece >= 1; piece /= 2) {
    const QByteArray block(piece, 'f');
    while (filler.write(block) == piece) {
    }
    filler.unsetError();
  }
  // With a filler of 65536 bytes, a leaveFree of 4096 cuts it to 61440; asking for more than it
  // holds empties it.
  if (leaveFree > 0) filler.resize(std::max<qint64>(0, filler.size() - leaveFree));
}

void ScopedSmallDisk::free() { QFile::remove(folder_ + QStringLiteral("/.filler")); }

QString scriptedChildPath() { return QStringLiteral(VZ_BIN_DIR "/vz-scripted-child"); }

}  // namespace vztest
