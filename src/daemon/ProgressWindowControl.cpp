// The controller's side of the job's progress window: made once, when the program runs a widget
// application, reset for each job, shown on request; its buttons and throttle controls act
// through the controller.
#include "daemon/VudizuvDaemonController.h"
#include "daemon/launch/Launcher.h"
#include "daemon/windows/DaemonProgressWindow.h"

#include <QCheckBox>

#include <QApplication>

void VudizuvDaemonController::prepareProgressWindow() {
  if (!progressWindow_) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    progressWindow_ = std::make_unique<DaemonProgressWindow>();
    DaemonProgressWindow* window = progressWindow_.get();
    connect(window, &DaemonProgressWindow::pauseClicked, this, [this, window](const QString& title) {
      guarded(QStringLiteral("[LMode]: Statement 15"), [&] { window->setPauseTitle(pauseResume(title)); });
    });
    connect(window, &DaemonProgressWindow::hideClicked, this,
            [this] { guarded(QStringLiteral("[LMode]: Statement 15"), [this] { hideShowProgress(); }); });
    connect(window, &DaemonProgressWindow::throttleToggled, this, [this, window](bool on) {
      window->setThrottleControls(launcher_->enableBandwidthThrottling(on));
    });
    connect(window, &DaemonProgressWindow::throttleValueChosen, this, [this, window](int value) {
      launcher_->throttleValueChosen(value, window->throttleCheckBox()->isChecked());
    });
  }
  progressWindow_->setWindowTitle(mRun.windowTitle);
  progressWindow_->resetForJob(mRun.globalTitle);
  if (const auto controls = launcher_->throttleControls()) progressWindow_->setThrottleControls(*controls);
}

void VudizuvDaemonController::showProgressWindow(const QString& title) {
  trace(QStringLiteral("Show the progress window: %1").arg(title));
  if (!progressWindow_) return;
  progressWindow_->setWindowTitle(title);
  progressWindow_->show();
  progressWindow_->raise();
  progressWindow_->activateWindow();
}

void VudizuvDaemonController::closeBackupProgressWindow() {
  trace(QStringLiteral("Start of closeBackupProgressWindow  "));
  // A failure here leaves the daemon in no state to go on: the records are kept and it ends.
  guarded(QStringLiteral("[LMode]: Statement 1"), [this] {
    if (progressWindow_) progressWindow_->closeAndReset();
    // The throttle refresh belongs to the job's window.
    launcher_->stopThrottleRefresh();
  });
}

bool VudizuvDaemonController::isBandwidthThrottleTimerActive() const { return launcher_->isThrottleRefreshActive(); }

bool VudizuvDaemonController::isProgressWindowVisible() const {
  return progressWindow_ && progressWindow_->isVisible();
}
