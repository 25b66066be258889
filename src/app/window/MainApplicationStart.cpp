#include "app/window/MainApplicationStart.h"

#include "app/account/LoginController.h"
#include "app/account/LoginTunnel.h"
#include "app/account/SignInNeighbours.h"
#include "app/database/LocalBackupDatabase.h"
#include "app/dialogs/DataTransferRateController.h"
#include "app/dialogs/VPShareController.h"
#include "app/local/LocalBackupSet.h"
#include "app/remote/RemoteSide.h"
#include "app/remote/SearchAndSync.h"
#include "app/remote/tree/RemoteService.h"
#include "app/runs/InteractiveDropRuns.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RestorePlacement.h"
#include "app/schedules/SchedulesWindowService.h"
#include "app/session/AccountFiles.h"
#include "app/settings/PreferenceWindows.h"
#include "app/window/ControllerDeletionHost.h"
#include "app/window/ControllerLDBNeighbours.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/MainWindowOutlines.h"
#include "app/window/SingleMainApplication.h"
#include "app/window/ZedividivoRidController.h"
#include "common/ProgramStart.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "platform/Alerts.h"
#include "platform/FrontWindow.h"
#include "platform/QuitSignals.h"
#include "widgets/AlertPresenter.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"
#include "widgets/WindowActivation.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdlib>

namespace {

bool isProgramWindow(const QObject* object) {
  return object->isWidgetType() && widgets::isWorkWindow(static_cast<const QWidget*>(object));
}

// A shown window of the program's own, not another alert.
QWidget* shownProgramWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (isProgramWindow(top) && top->isVisible() && !qobject_cast<QMessageBox*>(top)) return top;
  return nullptr;
}

}  // namespace

// Runs its action once, from the event loop, as soon as one of the program's windows is shown
// (the login window at once, or the main window after a sign-in made at the start), with that
// window. Nothing runs when the object goes first.
class MainApplicationStart::AfterFirstWindow : public QObject {
 public:
  explicit AfterFirstWindow(std::function<void(QWidget*)> action) : action_(std::move(action)) {
    qApp->installEventFilter(this);
    // A window already shown during the start counts as well, once the event loop runs.
    QMetaObject::invokeMethod(
        qApp, [self = QPointer<AfterFirstWindow>(this)] { runIfShown(self); }, Qt::QueuedConnection);
  }
  ~AfterFirstWindow() override {
    if (qApp) qApp->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && isProgramWindow(watched))
      QMetaObject::invokeMethod(
          qApp, [self = QPointer<AfterFirstWindow>(this)] { runIfShown(self); }, Qt::QueuedConnection);
    return false;
  }

 private:
  static void runIfShown(const QPointer<AfterFirstWindow>& self) {
    if (!self || !self->action_) return;
    QWidget* window = shownProgramWindow();
    if (!window) return;
    qApp->removeEventFilter(self);
    // The action may run an event loop of its own (an alert), in which this object may go.
    const std::function<void(QWidget*)> action = std::move(self->action_);
    self->action_ = nullptr;
    action(window);
  }

  std::function<void(QWidget*)> action_;
};

std::unique_ptr<MainApplicationStart> MainApplicationStart::start(int* endStatus) {
  int unused = EXIT_FAILURE;
  int& status = endStatus ? *endStatus : unused;
  status = EXIT_FAILURE;
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("ZedividivoRid"));
  if (!info) return nullptr;
  // One main application per brand and state folder: before anything is written, a second start
  // hands over to the running one and ends.
  SingleMainApplication::Outcome outcome = SingleMainApplication::Outcome::Sole;
  platform::AlertRequest lockAlert;
  std::unique_ptr<SingleMainApplication> single = SingleMainApplication::take(info->firstBrand, &outcome, &lockAlert);
  if (outcome == SingleMainApplication::Outcome::LockUnusable) {
    // No other copy runs, yet this one cannot: the person who started it sees why, in an alert
    // like the program's others, and the start ends as failed.
    widgets::installAlertPresenter();
    platform::runAlert(lockAlert);
    platform::setAlertPresenter({});
    return nullptr;
  }
  if (!single) {
    status = EXIT_SUCCESS;
    return nullptr;
  }
  // Plain key files a crash or a kill of an earlier run left behind go before anything else.
  if (const int removed = accountfiles::removePlainKeyCopies())
    KVLogger::logInteractiveTrace(QStringLiteral("Removed %1 plain key file(s) left by an earlier run").arg(removed));
  // So do the hidden staging folders of restores that a kill cut short: no restore of this start
  // owns them, and they hold as much as was being restored.
  const QList<runs::RestorePlacement::CutShort> swept = runs::RestorePlacement::sweepLeftovers([](const QString& line) {
    KVLogger::logInteractiveTrace(line);
    KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
  });
  widgets::installAlertPresenter();
  std::unique_ptr<MainApplicationStart> program(new MainApplicationStart);
  program->single_ = std::move(single);
  program->scrollBarVariantObserver_ = widgets::observeScrollBarVariantChanges();
  platform::setApplicationDelegate(&program->delegate_);

  KVLogger::logInteractiveTrace(QStringLiteral("Start of ZedividivoRid (") + info->displayName + QStringLiteral(")"));
  // The window in front is the active one (the controller's close decisions ask for it).
  platform::setFrontWindowSource([]() -> const QObject* { return QApplication::activeWindow(); });
  session::Services services;
  services.settingsWindows = std::make_unique<PreferenceWindows>();
  services.loginWindow = std::make_unique<LoginController>(std::make_unique<SignInNeighbours>());
  auto localSet = std::make_unique<LocalBackupSet>();
  LocalBackupSet* localBackupSet = localSet.get();
  services.backupSet = std::move(localSet);
  services.tunnel = std::make_unique<LoginTunnel>();
  services.localDatabase = std::make_unique<LocalBackupDatabase>(std::make_unique<ControllerLDBNeighbours>());
  ZedividivoRidController* controller = ZedividivoRidController::init(std::move(services));
  program->controller_ = controller;
  controller->services().schedules = std::make_unique<SchedulesWindowService>(controller);
  auto interactiveRuns =
      std::make_unique<runs::InteractiveRuns>(*controller, std::make_unique<ControllerRunsWindow>(*controller));
  controller->services().dropRuns = std::make_unique<runs::InteractiveDropRuns>(*interactiveRuns);
  runs::InteractiveRuns* runs = interactiveRuns.get();
  controller->services().runs = std::move(interactiveRuns);
  controller->awakeFromNib();
  // A termination signal quits as the menu's Quit does, without its questions.
  platform::setTerminationAction([controller] { controller->terminateForSignal(); });
  auto remote = std::make_unique<RemoteService>(controller, std::make_shared<remote::RemoteTransport>());
  RemoteService* remoteService = remote.get();
  controller->services().remote = std::move(remote);
  RemoteFileTree* remoteTree = remoteside::install(controller, remoteService->treeListing()).tree;
  remoteService->setTree(remoteTree);
  controller->services().outlines = std::make_unique<MainWindowOutlines>(localBackupSet, remoteTree);
  controller->setupDragAndDrop();
  RemoteFileCommands* remoteCommands = remotecommands::install(controller, remoteService, remoteTree);
  const searchandsync::Installed searchAndSync = searchandsync::install(controller, remoteService, remoteTree);
  remotecommands::connectDeletion(remoteCommands, searchAndSync);
  runs->connectRemoteSide(remoteTree, searchAndSync.window, searchAndSync.sync);
  searchandsync::setRestoreCommands(runs->restoreSearchCommands());
  // A part left out would be a null the first command reaches: stop here, saying which.
  const QStringList missing = controller->services().missing();
  if (!missing.isEmpty()) {
    KVLogger::logInteractiveTrace(QStringLiteral("Parts not installed: ") + missing.join(QStringLiteral(", ")));
    qFatal("ZedividivoRid: parts not installed: %s", qPrintable(missing.join(QStringLiteral(", "))));
  }
  controller->applicationDidFinishLaunching();
  // The person who ran those restores learns that they did not finish, without holding up the
  // start: once the program's first window is up.
  if (!swept.isEmpty())
    program->cutShortNotice_ = std::make_unique<AfterFirstWindow>(
        [swept](QWidget* window) { runs::RestorePlacement::tellCutShort(swept, window); });
  return program;
}

MainApplicationStart::~MainApplicationStart() {
  cutShortNotice_.reset();
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of ZedividivoRid"));
  platform::setTerminationAction({});
  DataTransferRateController::release();  // a running test's tool is stopped and waited for
  VPShareController::releaseSharedController();
  delete controller_;
  // No plain key outlives the program, whichever command made it.
  accountfiles::removePlainKeyCopies();
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QString(), true);
  platform::setFrontWindowSource({});
  platform::setAlertPresenter({});
  platform::setApplicationDelegate(nullptr);
}
