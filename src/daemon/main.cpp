#include <QApplication>

#include "common/ProgramStart.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/settings/ApplicationFilePath.h"
#include "daemon/DaemonScriptCommands.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/VudizuvDaemonDelegate.h"
#include "daemon/schedule/DisplayHandover.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "widgets/AlertPresenter.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"
#include "widgets/WindowPlacement.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

struct Ending {
  int status = EXIT_SUCCESS;
  // Set when a display was handed over: the environment to start again with.
  std::optional<QByteArrayList> restartEnvironment;
  QString program;
};

Ending endedWith(int status) {
  Ending ending;
  ending.status = status;
  return ending;
}

Ending runDaemon(int argc, char* argv[], bool windowless) {
  QApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::Daemon);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VudizuvDaemon"));
  if (!info) return endedWith(EXIT_FAILURE);
  widgets::installAlertPresenter();
  // Its windows open whole on the screen, centred where the program did not place them.
  app.installEventFilter(new widgets::WindowPlacement(&app));
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  VudizuvDaemonDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  VudizuvDaemonController controller{VudizuvDaemonController::System{}};
  DisplayHandover handover(windowless, [&controller] {
    const JobState& state = controller.jobState();
    return state.phase() == JobState::Phase::Idle && !state.isContinuousPass();
  });
  DaemonScriptCommands commands(&controller);
  commands.setDisplayHandover(&handover);
  switch (commands.registerOnSessionBus()) {
    case DaemonScriptCommands::Registration::NameTaken:
      // Another daemon serves this state folder (the user unit and the autostart entry may both
      // start one): this one leaves it alone, and gives it this session's display when it has
      // one and the other was started before the desktop was there.
      if (widgets::canShowWindows() && displayhandover::offerToRunningDaemon())
        KVLogger::logDaemonTrace(QStringLiteral("The running daemon took this session's display"));
      platform::setApplicationDelegate(nullptr);
      return endedWith(EXIT_SUCCESS);
    case DaemonScriptCommands::Registration::NoBus:
      KVLogger::logDaemonTrace(QStringLiteral("No session bus: the script commands are not offered"));
      break;
    case DaemonScriptCommands::Registration::Registered:
      break;
  }

  KVLogger::logDaemonTrace(QStringLiteral("Start of VudizuvDaemon (") + info->displayName + QStringLiteral(") for ") +
                           platform::system::currentConsoleUserName());
  controller.awakeFromNib();
  if (widgets::canShowWindows()) {
    // The questions put off while there was no display come again through the due check.
    const QList<VudizuvScheduleItem> again = displayhandover::askAgain(
        displayhandover::putOffPath(controller.context().pathForApplicationFile(daemonfile::ApplicationRootFolderPath)),
        controller.context().pathForApplicationFile(daemonfile::SchedulerSettingsFile), platform::Clock::now());
    for (const VudizuvScheduleItem& job : again)
      KVLogger::logDaemonTrace(
          QStringLiteral("The job of '%1' put off for want of a display is due now").arg(job.vudizuvUserName()));
  }
  Ending ending;
  ending.status = app.exec();
  // The session uploads still queued get a bounded time; what is left stays staged for the next
  // start.
  OnlineLogController::sharedOnlineLogController().finish(OnlineLogController::kFinishWait);
  ending.restartEnvironment = handover.restartEnvironment();
  ending.program = QCoreApplication::applicationFilePath();
  KVLogger::logDaemonTrace(ending.restartEnvironment
                               ? QStringLiteral("Exit of VudizuvDaemon to start again with a display")
                               : QStringLiteral("Exit of VudizuvDaemon"));
  KVBackupProgressLogger::progressLogger().logDaemonTrace(QString(""), true);
  platform::setApplicationDelegate(nullptr);
  return ending;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (common::printedHelp(argc, argv, "VudizuvDaemon",
                          "The backup client's daemon: scheduled and continuous backups, local database upkeep\n"
                          "and reports. Started by the user's service manager or the desktop's autostart.\n"))
    return EXIT_SUCCESS;
  // Started before the desktop is there (by the user's service manager), the daemon has no
  // display to connect to: it runs on the platform without windows then, and puts its questions
  // off until a second daemon hands it the desktop's display.
  const bool windowless = displayhandover::chooseWindowlessPlatform();
  // The arguments as given: the application object takes its own options out of argv.
  std::vector<char*> arguments(argv, argv + argc);
  arguments.push_back(nullptr);
  const Ending ending = runDaemon(argc, argv, windowless);
  if (!ending.restartEnvironment) return ending.status;
  // Everything of the first run is gone (the bus name released, the timers stopped): the same
  // process starts again with the display.
  const QString failure = DisplayHandover::startAgain(ending.program, arguments.data(), *ending.restartEnvironment);
  KVLogger::logDaemonTrace(QStringLiteral("The daemon could not start again with the display: ") + failure);
  return EXIT_FAILURE;
}
