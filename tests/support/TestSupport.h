#pragma once
// Helpers shared by the tests.
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

// GoogleTest prints QStrings in failure messages as their text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vztest {

// Gives the test a state root of its own: VUDIZUV_ROOT points into a fresh temporary folder for
// the fixture's life, and the clock is real again afterwards.
class ScopedStateRoot {
 public:
  ScopedStateRoot();
  ~ScopedStateRoot();
  QString path() const { return dir_.path(); }
  QString supportFolder() const;
  QString homeFolder() const;

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
  bool hadPrevious_ = false;
};

// Sets an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value);
  ~ScopedEnv();

 private:
  QByteArray name_, previous_;
  bool hadPrevious_;
};

// How long a test waits for a program's whole run, a step of it or a helper process on a busy
// machine (a build and other suites on the same two cores; two whole rounds of sixteen jobs on
// two cores end with the end-to-end tests alone, where a scheduled run of four chunks took over
// five minutes): every wait is for a condition that comes, so a passing test takes no longer for it.
inline constexpr std::chrono::seconds kRunBound{600};
inline constexpr int kRunBoundMs = int(std::chrono::milliseconds(kRunBound).count());  // for QProcess

// Runs the event loop until `condition` holds or `timeout` passes; true when it held. The default
// bound is only for a condition that never comes: a step that takes a moment on an idle machine
// can take minutes on a busy one. A wait that expects the condition not to come gives its own
// short bound.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kRunBound);

QString readText(const QString& path);
void writeText(const QString& path, const QString& text);
// Unix permission bits of a file or folder (e.g. 0600).
int modeOf(const QString& path);

// For the scope, file modes stop the calling thread as they stop an ordinary user: as root, whom
// modes do not stop, it gives up its rights to read, write and search past them (threads it starts
// meanwhile inherit that), and takes them back at the end. Elsewhere it changes nothing.
class ScopedFileModesObeyed {
 public:
  ScopedFileModesObeyed();
  ~ScopedFileModesObeyed();
  ScopedFileModesObeyed(const ScopedFileModesObeyed&) = delete;
  ScopedFileModesObeyed& operator=(const ScopedFileModesObeyed&) = delete;

 private:
  bool dropped_ = false;
};

// Makes `folder` unreadable for the scope: mode 000, and file modes obeyed by the calling thread.
// Both come back at the end.
class ScopedUnreadableFolder {
 public:
  explicit ScopedUnreadableFolder(const QString& folder);
  ~ScopedUnreadableFolder();
  ScopedUnreadableFolder(const ScopedUnreadableFolder&) = delete;
  ScopedUnreadableFolder& operator=(const ScopedUnreadableFolder&) = delete;

 private:
  QString folder_;
  ScopedFileModesObeyed obeyed_;
};

// A small disk of its own on `folder` (a tmpfs of `bytes`) for the scope, which fill() fills up
// and free() empties again. It is mounted in a mount namespace that only the calling thread
// (and the threads and processes it starts from then on) enters, so the machine never sees it.
// Needs root; available() is false elsewhere, with why().
class ScopedSmallDisk {
 public:
  ScopedSmallDisk(const QString& folder, qint64 bytes);
  ~ScopedSmallDisk();
  ScopedSmallDisk(const ScopedSmallDisk&) = delete;
  ScopedSmallDisk& operator=(const ScopedSmallDisk&) = delete;
  bool available() const { return why_.isEmpty(); }
  const QString& why() const { return why_; }
  // Fills the disk with a file of its own until not one more byte fits, then gives `leaveFree`
  // bytes of it back.
  void fill(qint64 leaveFree = 0);
  void free();

 private:
  QString folder_, why_;
};

// A fixed moment the tests stamp their records with: 2024-05-01 10:20:30 UTC.
inline constexpr qint64 kFixedTime = 1714558830;

// A moment of December 2026 on the local clock; day 14 is a Monday.
inline QDateTime at(int h, int min, int s = 0, int day = 14) {
  return QDateTime(QDate(2026, 12, day), QTime(h, min, s));
}

// The scheduling scenarios' pinned clock starts here (a Tuesday of 2030).
inline const QDateTime kScheduleStart(QDate(2030, 1, 15), QTime(10, 0));

// The scripted child process the process tests start (see support/ScriptedChild.cpp).
QString scriptedChildPath();

}  // namespace vztest
