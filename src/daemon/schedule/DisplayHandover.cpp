/*
 * Lets a daemon that runs without a display start again once one appears, and keeps the jobs that
 * could not be asked about until then. offerToRunningDaemon sends the caller's display variables
 * over the session bus, and take accepts such a map and starts a timer. When checkIdle finds the
 * daemon idle, it prepares the new environment and ends the event loop; startAgain then replaces
 * the process. putOff stores jobs in a separate file, and askAgain moves them back into the
 * schedule as due now.
 */
#include "daemon/schedule/DisplayHandover.h"

#include "common/DaemonCommands.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/ScheduleArchive.h"
#include "daemon/schedule/ScheduleRolls.h"
#include "widgets/AlertPresenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace displayhandover {

// A value that can stand in an environment entry.
static bool isPlainValue(const QString& value) { return !value.isEmpty() && !value.contains(QChar(u'\0')); }

namespace {

const QString kPlatformVariable = QStringLiteral("QT_QPA_PLATFORM");
const QString kPutOffKey = QStringLiteral("JobsAskedWithoutDisplay");
// The second daemon waits this long for the first one's answer.
constexpr int kOfferTimeoutMs = 20000;

// The same job of the same account: what the due check met again on a later tick.
bool sameJob(const VudizuvScheduleItem& a, const VudizuvScheduleItem& b) {
  // Status and frequency are left out, so a job whose status has changed in the meantime still
  // counts as the same one.
  return a.vudizuvUserName() == b.vudizuvUserName() && a.username() == b.username() &&
         a.scheduleTime() == b.scheduleTime() && a.processReferenceFile() == b.processReferenceFile();
}

bool sameAccount(const VudizuvScheduleItem& a, const VudizuvScheduleItem& b) {
  return a.vudizuvUserName() == b.vudizuvUserName() && a.username() == b.username();
}

}  // namespace

const QStringList& displayVariables() {
  static const QStringList names{QStringLiteral("DISPLAY"),          QStringLiteral("WAYLAND_DISPLAY"),
                                 QStringLiteral("XAUTHORITY"),       QStringLiteral("XDG_RUNTIME_DIR"),
                                 QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("XDG_CURRENT_DESKTOP")};
  return names;
}

// Has to run before the application object is created, as Qt picks its platform plugin then. The
// result is true only when the variable was set here; a platform or display that was already given
// is left alone.
bool chooseWindowlessPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return false;
  qputenv("QT_QPA_PLATFORM", "minimal");
  return true;
}

QVariantMap displayEnvironment() {
  QVariantMap environment;
  for (const QString& name : displayVariables()) {
    const QString value = qEnvironmentVariable(name.toLatin1().constData());
    if (!value.isEmpty()) environment.insert(name, value);
  }
  return environment;
}

// Blocks for up to the offer timeout. A missing bus, an error, a timeout and a refusal all give
// false, so only a clear acceptance counts.
bool offerToRunningDaemon() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      daemoncommands::busName(), QString::fromLatin1(daemoncommands::kObjectPath),
      QString::fromLatin1(daemoncommands::kInterface), QString::fromLatin1(kTakeDisplay));
  call << displayEnvironment();
  const QDBusReply<bool> reply = bus.call(call, QDBus::Block, kOfferTimeoutMs);
  return reply.isValid() && reply.value();
}

// Takes over only the names in displayVariables, whatever else was handed over. If only DISPLAY
// arrives, the old DISPLAY entry is replaced and a current XAUTHORITY stays. The old entry is
// dropped before the new one is added, so no name occurs twice. With dropPlatform the windowless
// platform setting goes too, as it would otherwise keep the new process from using the display.
QByteArrayList environmentWithDisplay(const QByteArrayList& current, const QVariantMap& handed, bool dropPlatform) {
  QByteArrayList replaced;
  for (const QString& name : displayVariables())
    if (isPlainValue(handed.value(name).toString())) replaced << name.toLocal8Bit();
  QByteArrayList environment;
  for (const QByteArray& entry : current) {
    const QByteArray name = entry.left(entry.indexOf('='));
    if (replaced.contains(name) || (dropPlatform && name == kPlatformVariable.toLatin1())) continue;
    environment << entry;
  }
  for (const QByteArray& name : replaced)
    environment << name + '=' + handed.value(QString::fromLocal8Bit(name)).toString().toLocal8Bit();
  return environment;
}

QString putOffPath(const QString& rootFolder) { return rootFolder + QStringLiteral("/JobsAskedWithoutDisplay.plist"); }

// Works on its own copy of the job, so the caller's item keeps its status. False means that the
// job was already stored, which lets a caller tell the first time from repeats.
bool putOff(const QString& path, VudizuvScheduleItem job) {
  job.setStatus(VudizuvScheduleItem::Scheduled);
  bool added = false;
  updateArchivedFile(
      path, kPutOffKey,
      [&](QList<VudizuvScheduleItem>& jobs) {
        for (const VudizuvScheduleItem& known : jobs)
          if (sameJob(known, job)) return;
        jobs.append(job);
        added = true;
      },
      &KVLogger::logDaemonTrace);
  return added;
}

QList<VudizuvScheduleItem> putOffJobs(const QString& path) {
  return initWithContentsOfArchivedFile(path, kPutOffKey, &KVLogger::logDaemonTrace)
      .value_or(QList<VudizuvScheduleItem>{});
}

// Empties the store and puts its jobs into the schedule archive. The result holds only the jobs
// that were added, not those skipped because their account has a due job anyway.
QList<VudizuvScheduleItem> askAgain(const QString& path, const QString& archivePath, const QDateTime& now) {
  QList<VudizuvScheduleItem> jobs;
  updateArchivedFile(
      path, kPutOffKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        jobs = stored;
        stored.clear();
      },
      &KVLogger::logDaemonTrace);
  if (jobs.isEmpty()) return {};
  QList<VudizuvScheduleItem> putBack;
  updateArchivedFile(
      archivePath, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& schedules) {
        for (const VudizuvScheduleItem& job : jobs) {
          // A job of the account that is due anyway brings the question on the next tick by itself.
          bool due = false;
          // The list grows during the outer loop, so a job just added for an account is tested too
          // when the next stored job of that account comes up.
          for (const VudizuvScheduleItem& other : schedules)
            due = due || (sameAccount(other, job) && schedulerolls::isDue(other, now));
          if (due) continue;
          // A one-off copy is added, so a recurring entry already in the schedule keeps its own
          // time and frequency.
          VudizuvScheduleItem again = job;
          again.setFrequency(VudizuvScheduleItem::Once);
          again.setScheduleTime(now);
          again.setStatus(VudizuvScheduleItem::Scheduled);
          schedules.append(again);
          putBack.append(again);
        }
      },
      &KVLogger::logDaemonTrace);
  return putBack;
}

}  // namespace displayhandover

DisplayHandover::DisplayHandover(bool platformChosenHere, std::function<bool()> isIdle, QObject* parent)
    : QObject(parent), platformChosenHere_(platformChosenHere), isIdle_(std::move(isIdle)) {
  idleCheck_.setInterval(1000);
  connect(&idleCheck_, &QTimer::timeout, this, &DisplayHandover::checkIdle);
}

// Accepts one display at most: once a map is held, later offers are refused. Either an X11 or a
// Wayland value is enough. True promises a restart after the current work, not at once.
bool DisplayHandover::take(const QVariantMap& environment) {
  // A platform chosen from outside is kept on a start again, so a display would not be used.
  if (!platformChosenHere_ || widgets::canShowWindows() || !handed_.isEmpty()) return false;
  const QString display = environment.value(QStringLiteral("DISPLAY")).toString();
  const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY")).toString();
  if (!displayhandover::isPlainValue(display) && !displayhandover::isPlainValue(wayland)) return false;
  // The map is kept unfiltered; environmentWithDisplay picks out the usable entries at the
  // restart.
  handed_ = environment;
  KVLogger::logDaemonTrace(
      QStringLiteral("A display is there (%1): the daemon starts again with it once no job is in hand")
          .arg(displayhandover::isPlainValue(display) ? display : wayland));
  // The answer goes out first; the next check ends the loop once the daemon is idle.
  idleCheck_.start();
  return true;
}

// Runs on each timer tick until the daemon is idle; without an isIdle function it counts as idle.
// A loop level of 1 is the main loop alone, 2 or more means that a nested wait is running.
void DisplayHandover::checkIdle() {
  // Not from inside a wait of the daemon's own (a blocking request runs a nested event loop):
  // ending the loops would cut it short.
  if (restart_ || QThread::currentThread()->loopLevel() > 1 || (isIdle_ && !isIdle_())) return;
  idleCheck_.stop();
  QByteArrayList current;
  // Each entry is copied, so the list does not depend on the process environment staying unchanged
  // until the restart.
  for (char** entry = environ; entry && *entry; ++entry) current << QByteArray(*entry);
  restart_ = displayhandover::environmentWithDisplay(current, handed_, platformChosenHere_);
  // This only leaves the event loop; the prepared environment stays in restart_ for the start that
  // follows.
  QCoreApplication::exit(0);
}

// Returns only on failure, with the system's error text. On success the process image is replaced
// under the same process ID and no destructors run, so whatever must be saved or closed has to be
// done before the call.
QString DisplayHandover::startAgain(const QString& program, char** arguments, const QByteArrayList& environment) {
  QByteArrayList entries = environment;
  std::vector<char*> envp;
  // The pointers lead into the byte arrays of the local copy, so that copy must stay alive and
  // unchanged until execve.
  for (QByteArray& entry : entries) envp.push_back(entry.data());
  // execve finds the end of the list by this null pointer.
  envp.push_back(nullptr);
  const QByteArray path = program.toLocal8Bit();
  ::execve(path.constData(), arguments, envp.data());
  return QString::fromLocal8Bit(std::strerror(errno));
}
