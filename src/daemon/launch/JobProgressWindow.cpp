/*
 * Keeps the one progress window of the scheduled jobs and connects it to the launcher. The first
 * prepare makes the window and its button connections; a later one only sets titles, figures and
 * throttle controls again for its job. Clicks go out to the launcher, and what it answers, a new
 * pause title or new controls, goes back into the window. Show and close still write their trace
 * lines when no window was made.
 */
#include "daemon/launch/JobProgressWindow.h"

#include "daemon/system/DaemonLife.h"

#include "common/logs/KVLogger.h"
#include "daemon/job/RunBook.h"
#include "daemon/windows/DaemonProgressWindow.h"

#include <QApplication>
#include <QCheckBox>

namespace launch {

JobProgressWindow::JobProgressWindow(Launcher& launcher, DaemonLife& life) : launcher_(launcher), life_(life) {}

// Defined here because the header only forward-declares DaemonProgressWindow, and unique_ptr needs
// the full type to delete it.
JobProgressWindow::~JobProgressWindow() = default;

void JobProgressWindow::prepare(const RunBook& run) {
  if (!window_) {
    // Widgets need a QApplication; with a plain QCoreApplication the cast gives null, window_
    // stays empty and the other methods do without it.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    window_ = std::make_unique<DaemonProgressWindow>();
    DaemonProgressWindow* window = window_.get();
    // The window is the receiver: no button reaches a launcher after the window is gone.
    QObject::connect(window, &DaemonProgressWindow::pauseClicked, window, [this, window](const QString& title) {
      life_.guarded(QStringLiteral("[LMode]: Statement 15"),
                    [&] { window->setPauseTitle(launcher_.pauseResume(title)); });
    });
    QObject::connect(window, &DaemonProgressWindow::hideClicked, window, [this] {
      life_.guarded(QStringLiteral("[LMode]: Statement 15"), [this] { launcher_.hideShowProgress(); });
    });
    QObject::connect(window, &DaemonProgressWindow::throttleToggled, window,
                     [this, window](bool on) { window->setThrottleControls(launcher_.enableBandwidthThrottling(on)); });
    QObject::connect(window, &DaemonProgressWindow::throttleValueChosen, window, [this, window](int value) {
      launcher_.throttleValueChosen(value, window->throttleCheckBox()->isChecked());
    });
  }
  window_->setWindowTitle(run.windowTitle);
  window_->resetForJob(run.globalTitle);
  if (const auto controls = launcher_.throttleControls()) window_->setThrottleControls(*controls);
}

void JobProgressWindow::show(const QString& title) {
  KVLogger::logDaemonTrace(QStringLiteral("Show the progress window: %1").arg(title));
  if (!window_) return;
  window_->setWindowTitle(title);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void JobProgressWindow::close() {
  KVLogger::logDaemonTrace(QStringLiteral("Start of closeBackupProgressWindow  "));
  // A failure here leaves the daemon in no state to go on: the records are kept and it ends.
  life_.guarded(QStringLiteral("[LMode]: Statement 1"), [this] {
    if (window_) window_->closeAndReset();
    // Stopped even without a window: loadBackupDefaults starts the refresh whether or not there is
    // one.
    launcher_.stopThrottleRefresh();
  });
}

bool JobProgressWindow::isVisible() const { return window_ && window_->isVisible(); }

}  // namespace launch
