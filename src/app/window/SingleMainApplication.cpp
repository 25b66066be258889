/*
 * Claims a D-Bus name and a lock file at start and reports through an Outcome whether this start
 * may run. take() tries the bus first, because a copy reached there can be raised, and then the
 * lock. The guard it returns holds both claims, so the caller keeps it for as long as the program
 * runs. Meanwhile it filters the application's events to remember the work window last activated,
 * which BringToFront() prefers when a later start calls it over the bus.
 */
#include "app/window/SingleMainApplication.h"

#include "common/MainApplicationCommands.h"
#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "widgets/WindowActivation.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>

namespace {

// Standard error is added for the two lock failures, where no other window comes forward to show
// that the start was noticed.
void say(const QString& line, bool onStandardError) {
  KVLogger::logInteractiveTrace(line);
  if (onStandardError) std::fprintf(stderr, "ZedividivoRid: %s\n", qPrintable(line));
}

}  // namespace

SingleMainApplication::SingleMainApplication(bool firstBrand, std::unique_ptr<platform::FileLock> lock)
    : firstBrand_(firstBrand), lock_(std::move(lock)) {}

SingleMainApplication::~SingleMainApplication() {
  // qApp is null once the application object is gone. For a guard that take() gave up on, no
  // filter was installed and the removal does nothing.
  if (qApp) qApp->removeEventFilter(this);
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(QString::fromLatin1(mainappcommands::kObjectPath));
  bus.unregisterService(mainappcommands::busName(firstBrand_));
}

// The name differs by brand, so one copy of each brand can run on the same support folder.
QString SingleMainApplication::lockPath(bool firstBrand) {
  return QDir(platform::paths::applicationSupportFolder())
      .filePath(firstBrand ? QStringLiteral("MainApplication.vudizuv.lock")
                           : QStringLiteral("MainApplication.derivud.lock"));
}

std::unique_ptr<SingleMainApplication> SingleMainApplication::take(bool firstBrand, Outcome* outcome,
                                                                   platform::AlertRequest* alert) {
  // The object exists before the lock is taken because the bus needs something to export. On an
  // early return the unique_ptr destroys it.
  std::unique_ptr<SingleMainApplication> guard(new SingleMainApplication(firstBrand, nullptr));
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString name = mainappcommands::busName(firstBrand);
  const QString objectPath = QString::fromLatin1(mainappcommands::kObjectPath);
  if (bus.isConnected() && bus.interface()) {
    // The object first, then the name: a call that comes for the name finds the object.
    bus.registerObject(objectPath, guard.get(), QDBusConnection::ExportAllSlots);
    // Without queueing, the bus answers at once that the name is owned instead of putting this
    // start in line for it, so a valid reply other than ServiceRegistered means that another
    // process has the name.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
      guard->registered_ = true;
    } else {
      // Withdrawn on both paths below. An invalid reply is an error of the bus and not proof of
      // another copy, so that case goes on to the lock.
      bus.unregisterObject(objectPath);
      if (reply.isValid()) {
        // Another main application of this brand and state folder runs: it comes to the front.
        const bool answered = mainappcommands::bringToFront(firstBrand);
        say(answered ? QStringLiteral("Another ZedividivoRid of this state folder runs: it was brought to the front, "
                                      "and this start ends")
                     : QStringLiteral("Another ZedividivoRid of this state folder runs but did not answer: this "
                                      "start ends"),
            false);
        *outcome = Outcome::HandedOver;
        return nullptr;
      }
    }
  }
  if (!guard->registered_)
    say(QStringLiteral("No session bus: one ZedividivoRid per state folder is kept by the lock on %1 alone; a "
                       "second start ends without bringing this one to the front")
            .arg(lockPath(firstBrand)),
        false);
  // The lock also keeps out a copy this bus cannot reach (one started without a session bus, or
  // on another one): two copies never write one account's files at once.
  const QString path = lockPath(firstBrand);
  // With no waiting time a lock held elsewhere is reported at once.
  auto lock = std::make_unique<platform::FileLock>(path, std::chrono::milliseconds(0));
  // Tested before isLocked(), so that a file that cannot be used is not reported as a second copy.
  if (lock->failure() == platform::FileLock::Failure::Unusable) {
    // Nothing tells of another copy here, and a person who started it from the menu would see
    // nothing at all: the start says what stands in its way.
    const QString text =
        localizedString(QStringLiteral("It cannot use its lock file \"%1\": %2. Check that the folder \"%3\" can be "
                                       "written and that \"%1\" is a file you may read and write, then start it "
                                       "again."))
            .arg(path, lock->reason(), QFileInfo(path).absolutePath());
    const QString title = localizedString(QStringLiteral("%1 cannot start")).arg(applicationName());
    say(title + QStringLiteral(": ") + text, true);
    if (alert) {
      alert->style = platform::AlertRequest::Style::Critical;
      alert->title = title;
      alert->text = text;
    }
    *outcome = Outcome::LockUnusable;
    return nullptr;
  }
  if (!lock->isLocked()) {
    say(QStringLiteral("Another ZedividivoRid uses this state folder and cannot be reached to bring it to the "
                       "front (%1): this start ends")
            .arg(lock->error()),
        true);
    *outcome = Outcome::Refused;
    return nullptr;
  }
  guard->lock_ = std::move(lock);
  // Installed once both claims are settled. A filter on the application object sees the events of
  // objects of many kinds, hence the widget test in eventFilter().
  qApp->installEventFilter(guard.get());
  *outcome = Outcome::Sole;
  return guard;
}

bool SingleMainApplication::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // lastActive_ is a QPointer and turns null when the window is destroyed.
    if (widgets::isWorkWindow(widget)) lastActive_ = widget;
  }
  return false;
}

QWidget* SingleMainApplication::frontWindow() const {
  // A modal window goes first because it blocks input to the others: raising one of those would
  // show a window that cannot be used.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (lastActive_ && lastActive_->isVisible()) return lastActive_;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (widgets::isWorkWindow(top) && top->isVisible()) return top;
  return nullptr;
}

// The slot is exported under its C++ name, so renaming it changes the method that other processes
// call.
void SingleMainApplication::BringToFront() {
  QWidget* front = frontWindow();
  KVLogger::logInteractiveTrace(
      front ? QStringLiteral("A second start: the window '%1' comes to the front").arg(front->windowTitle())
            : QStringLiteral("A second start: no window is open to come to the front"));
  if (front) widgets::bringToFront(front);
}
