// The main application as `main` creates it, for the tests of how it ends:
//   MainWindowQuitTool quit              quits through the menu (exit status 0)
//   MainWindowQuitTool close-run yes|no  closes the main window during a backup and answers the
//                                        question; "no" keeps the window and ends with 7
#include "IdleServices.h"
#include "app/views/MainWindow.h"
#include "app/window/ZedividivoRidApplication.h"
#include "app/window/ZedividivoRidController.h"
#include "platform/Alerts.h"

#include <QMenuBar>
#include <QTimer>

#include <cstdio>

namespace {

struct RunningBackup : vztest::IdleRuns {
  bool running = true;
  bool isBackupRunning() override { return running; }
  void cancelBackupProcess() override {
    running = false;
    std::printf("cancelled\n");
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ZedividivoRidApplication app(argc, argv);
  const QByteArray mode = argc > 1 ? argv[1] : "";
  const bool yes = argc > 2 && QByteArray(argv[2]) == "yes";
  platform::setAlertResponder([yes](const platform::AlertRequest&) {
    return yes ? platform::kAlertFirstButtonReturn : platform::kAlertSecondButtonReturn;
  });
  session::Services services = vztest::idleServices();
  if (mode == "close-run") services.runs = std::make_unique<RunningBackup>();
  ZedividivoRidController* controller = ZedividivoRidController::init(std::move(services));
  controller->awakeFromNib();
  controller->mainWindow()->show();

  QTimer::singleShot(0, [&] {
    if (mode == "quit") {
      controller->mainMenu()->findChild<QAction*>(QStringLiteral("terminate:"))->trigger();
      return;
    }
    controller->mainWindow()->close();
    // Still here: the window stayed open.
    QTimer::singleShot(0, [&] { app.exit(controller->mainWindow()->isVisible() ? 7 : 8); });
  });
  const int status = app.exec();
  delete controller;
  return status;
}
