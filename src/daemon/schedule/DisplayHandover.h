#pragma once
// A daemon started before the desktop is up (by the user's service manager) has no display: it
// runs on the platform without windows, shows no window and can ask nobody. It learns of a
// display when the desktop's autostart entry starts a second daemon: that one finds the bus name
// taken and hands its display variables to the running daemon over the bus before it exits. The
// running daemon then starts itself again in place (the same process, so the service manager
// keeps tracking it) with that display, at the first moment no job is in hand.
//
// A question the daemon could not ask for want of a display is put off: its job is neither
// started nor changed, and it is remembered in an owner-only file. A daemon with a display puts
// each remembered job back as a job due at once, so its due check asks the question again, on
// screen, and a Yes runs the job as a Backup Now does.
#include "common/schedules/VudizuvScheduleItem.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace displayhandover {

// The D-Bus method of the daemon's object that takes a display: a{sv} in, b out.
inline constexpr const char* kTakeDisplay = "TakeDisplay";

// The variables that tell a program where the user's display is.
const QStringList& displayVariables();

// Before the application object: with no display named and no platform chosen, chooses the
// platform without windows. True when it did (the platform is then this program's own choice,
// and a display handed over later replaces it).
bool chooseWindowlessPlatform();

// This process's display variables that are set.
QVariantMap displayEnvironment();

// The second daemon's side: hands this process's display to the daemon that owns the bus name.
// True when that daemon took it (it had none).
bool offerToRunningDaemon();

// `current` (KEY=VALUE entries) with the display variables of `handed` and without the platform
// choice when `dropPlatform`. Anything in `handed` that is not a display variable is ignored.
QByteArrayList environmentWithDisplay(const QByteArrayList& current, const QVariantMap& handed, bool dropPlatform);

// The file of the jobs put off, in the daemon's state folder `rootFolder`.
QString putOffPath(const QString& rootFolder);
// Remembers `job`; false when it was remembered already (the due check meets a due job on every
// tick).
bool putOff(const QString& path, VudizuvScheduleItem job);
// The jobs remembered.
QList<VudizuvScheduleItem> putOffJobs(const QString& path);
// Puts each remembered job back into the schedules archive at `archivePath` as a once job due at
// `now`, unless a job of the same account is due anyway, and forgets them. Returns the jobs put
// back.
QList<VudizuvScheduleItem> askAgain(const QString& path, const QString& archivePath, const QDateTime& now);

}  // namespace displayhandover

// The running daemon's side of a handover.
class DisplayHandover : public QObject {
  Q_OBJECT
 public:
  // `platformChosenHere`: chooseWindowlessPlatform() chose the platform. `isIdle`: no job is in
  // hand, so the daemon may end its event loop and start again.
  DisplayHandover(bool platformChosenHere, std::function<bool()> isIdle, QObject* parent = nullptr);

  // Takes the display named by `environment` when this daemon has none because it chose the
  // platform without windows itself; the event loop ends at the first moment the daemon is idle,
  // and restartEnvironment() is then set.
  bool take(const QVariantMap& environment);

  // The environment to start again with, once a handed display ended the event loop.
  std::optional<QByteArrayList> restartEnvironment() const { return restart_; }

  // Replaces this process by `program` with `arguments` and `environment`: the same process id.
  // Returns only when that failed, with the reason.
  static QString startAgain(const QString& program, char** arguments, const QByteArrayList& environment);

 private:
  void checkIdle();

  bool platformChosenHere_;
  std::function<bool()> isIdle_;
  QVariantMap handed_;
  std::optional<QByteArrayList> restart_;
  QTimer idleCheck_;
};
