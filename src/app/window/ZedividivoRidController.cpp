/*
 * Runs the session of the main application: it builds the main window and its menus, turns
 * commands into calls on the session services, and takes the account through log-in, log-out and
 * quitting. Menu items, toolbar buttons and a double click on a log meet in perform(), while
 * validateOnShow() sets what a menu enables from a fresh snapshot. Order matters: init() makes the
 * instance, awakeFromNib() builds the window, applicationDidFinishLaunching() opens the log-in,
 * and onLoginSuccess() fills the window for the account. Log-out and an ordinary quit both pass
 * through shouldQuit(), which can refuse.
 */
#include "app/window/ZedividivoRidController.h"

#include "app/local/LocalBackupSet.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/EventSound.h"
#include "app/views/MainWindow.h"
#include "app/views/WindowEffects.h"
#include "app/views/WindowFrame.h"
#include "app/window/AccountMenus.h"
#include "app/window/DragAndDrop.h"
#include "app/window/MainToolbar.h"
#include "app/window/UserStatusCheck.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/ComputerName.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FrontWindow.h"
#include "platform/LocalNotifications.h"
#include "platform/MountWatcher.h"
#include "platform/Opener.h"
#include "platform/UserDefaults.h"
#include "widgets/Artwork.h"
#include "widgets/KVGradientSelectionOutlineView.h"
#include "widgets/KVGradientSelectionTableView.h"
#include "widgets/KVHeadingView.h"
#include "widgets/KVScrollingMessageView.h"
#include "widgets/VPTimeMachineController.h"
#include "widgets/VudizuvSchedulerController.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QToolBar>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace {

// Set by init() and cleared by the destructor. It is null before init(), so users of
// sharedController() test it first.
ZedividivoRidController* gSharedController = nullptr;

constexpr qint64 kInteractiveTraceLimit = 102400;  // bytes kept; one more and the log goes
constexpr qint64 kInteractiveSessionLogLimit = 204800;

settings::Trace traceTo() {
  return [](const QString& line) { KVLogger::logInteractiveTrace(line); };
}

QStringList yesNo() { return {localizedString(QStringLiteral("Yes")), localizedString(QStringLiteral("No"))}; }

// Takes the untranslated message and looks it up here, while the buttons must come already
// translated. The result is a button code such as kAlertFirstButtonReturn, so its meaning depends
// on the order of `buttons`. `safeButton` is an index into that list: callers pass the place of
// "No", which is 1 for yesNo() and 0 where "No" stands first.
int askUser(const QString& message, const QStringList& buttons,
            platform::AlertRequest::Style style = platform::AlertRequest::Style::Warning, bool sheet = false,
            QObject* window = nullptr, int safeButton = -1) {
  platform::AlertRequest request;
  request.safeButton = safeButton;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(message);
  request.buttons = buttons;
  request.style = style;
  request.sheet = sheet;
  request.window = window;
  return platform::runAlert(request);
}

// A window-modal dialog shows over `window` (a sheet).
bool hasSheet(const QWidget* window) {
  if (!window) return false;
  // findChildren() also reaches dialogs deep in the window's tree. isWindow() leaves out those
  // embedded as plain widgets, and the modality test leaves out dialogs that do not act as a
  // sheet.
  for (const QDialog* dialog : window->findChildren<QDialog*>())
    if (dialog->isVisible() && dialog->isWindow() && dialog->windowModality() == Qt::WindowModal) return true;
  return false;
}

using windowframe::frameFromText;
using windowframe::frameText;

}  // namespace

ZedividivoRidController* ZedividivoRidController::sharedController() { return gSharedController; }

ZedividivoRidController* ZedividivoRidController::init(session::Services services) {
  // A second call returns the existing instance and drops the services passed to it.
  if (gSharedController) return gSharedController;
  gSharedController = new ZedividivoRidController(std::move(services));
  // Published after construction, so session::current() does not give this object while its
  // constructor runs.
  session::setCurrent(gSharedController);
  return gSharedController;
}

void ZedividivoRidController::destroyForTesting() {
  delete gSharedController;
  gSharedController = nullptr;
}

// The tunnel and the local database must already be present in `services`, since they are called
// before the constructor ends. The schedules and the remote part are looked up when a timer fires,
// and the timers start at log-in.
ZedividivoRidController::ZedividivoRidController(session::Services services) : services_(std::move(services)) {
  // Kept as a callable so that the way the program ends can be replaced; exitProgram() does
  // nothing when it is empty.
  exit_ = [](int status) { QCoreApplication::exit(status); };
  interactiveTrace(QStringLiteral("Set to retry counts zero called from init function"), true);
  connect(&displayNextScheduleTimer_, &platform::ClockTimer::timeout, this,
          [this] { services_.schedules->displayNextSchedule(); });
  // The quota view's reload also looks for a changed backup set.
  connect(&quotaUpdateTimer_, &platform::ClockTimer::timeout, this, [this] { services_.remote->reloadQuotaDetails(); });
  // No run of this session exists yet, so a status found here was left by an earlier one. The same
  // two calls are made at log-in and at log-out.
  settings::ApplicationStatus::clearInteractiveBackupStatus(traceTo());
  platform::postDistributedNotification(QStringLiteral("HideRestoreProgress"));
  services_.tunnel->cleanExecutables();
  services_.localDatabase->initLDB();
}

ZedividivoRidController::~ZedividivoRidController() {
  // The timers stop first, because their handlers call into the services that are shut down next.
  displayNextScheduleTimer_.stop();
  quotaUpdateTimer_.stop();
  services_.tunnel->cleanExecutables();
  services_.localDatabase->uninitializeLDB();
  // mainWindow_ is a QPointer: if the window has already been destroyed this deletes null, which
  // is harmless.
  delete mainWindow_.data();
  // Both pointers are cleared only if they still mean this object, so another session installed in
  // the meantime keeps its place.
  if (gSharedController == this) gSharedController = nullptr;
  if (session::current() == this) session::setCurrent(nullptr);
}

// ---- Application files and brand -----------------------------------------------------------

QString ZedividivoRidController::pathForApplicationFile(int id) const {
  // The path depends on the user name held now, so it changes with log-in and log-out and should
  // be asked again instead of being stored. Callers also expect an empty path.
  return appfile::pathForApplicationFile(id, account_.userNameForApplicationFiles());
}

QString ZedividivoRidController::applicationName() { return ::applicationName(); }

bool ZedividivoRidController::isVudizuvApplication() { return ::isVudizuvApplication(); }

QString ZedividivoRidController::loginDetailForKey(const QString& key) { return appfile::loginDetailForKey(key); }

// ---- Start-up ---------------------------------------------------------------------------------

void ZedividivoRidController::awakeFromNib() {
  callInstallationCountScript();
  mainWindow_ = new MainWindow;
  // The main window asks through this handler, while the progress panel and the session-log window
  // ask through eventFilter(). Both ways end in windowShouldClose().
  mainWindow_->setCloseHandler([this] { return windowShouldClose(mainWindow_.data()); });
  mainWindow_->totalSizeField()->clear();
  const bool firstBrand = isVudizuvApplication();
  buildMenus();
  const QString upgrade = firstBrand ? QStringLiteral("Upgrade Account") : QStringLiteral("Firewall Guidance");
  mainWindow_->upgradeButton()->setToolTip(upgrade);
  mainWindow_->upgradeButton()->setText(localizedString(upgrade));
  // The account type is not known yet. launchDerivudWindow() decides again after log-in, when the
  // first brand shows the button to storage-service accounts.
  mainWindow_->shareButton()->setVisible(!firstBrand);
  interactiveTrace(QStringLiteral("Start of awakeFromNib"), false);
  // Order counts for this call and the two after it: buildViews() makes the backup-set table's
  // menu, the backup set then adds its own items, and buildLocalMenu() turns those items into
  // commands.
  buildViews();
  services_.backupSet->awakeFromNib(mainWindow_->localSide(), mainWindow_->backupSetTable());
  buildLocalMenu();

  const QString frame = platform::UserDefaults::standard().stringValue(QStringLiteral("MainWindowPosition"));
  const QRect rect = frameFromText(frame);
  // A missing or unreadable saved frame gives an invalid rectangle, and the window keeps its
  // default geometry.
  if (rect.isValid()) mainWindow_->setGeometry(rect);

  // No link to the program is made on the Desktop: the desktop's menu entry opens it, and a link
  // made unasked in a folder the backup set usually holds would be backed up with it.
  createApplicationFolders();
  // Builds a first menu from the account flags as they stand. setTavUserStatus() builds it again
  // once the account type is known.
  setRemoteMenuItems();
  killPreviousDerivudIntRsyncExecutables();
  observeNotifications();
  interactiveTrace(QStringLiteral("Exit of awakeFromNib"), true);

  const QString remoteTitle = firstBrand ? QStringLiteral("My Vudizuv") : QStringLiteral("My Derivud");
  mainWindow_->setRemoteColumnTitle(QStringLiteral("RemoteNameColumn"), remoteTitle);
  mainWindow_->remoteOutline()->setToolTip(remoteTitle);
  mainWindow_->quotaLevelIndicator()->setEnabled(false);
  mainWindow_->iconView()->setPixmap(
      widgets::artwork(firstBrand ? QStringLiteral("vudizuv") : QStringLiteral("derivud")));
}

void ZedividivoRidController::buildViews() {
  MainWindow* w = mainWindow_;
  // The total size shows once the backup set's size is known.
  w->totalSizeLevelIndicator()->setEnabled(false);
  w->totalSizeLabel()->hide();

  // Looks of the default backup-set column.
  const QPixmap headingImage = widgets::artwork(QStringLiteral("vpm_backupset_bg"));
  w->multipleMacHeading()->setBackgroundImage(headingImage);
  w->backupSetHeading()->setBackgroundImage(headingImage);
  w->multipleMacHeading()->setController(this);
  w->backupSetHeading()->setController(this);
  w->multipleMacBackground()->setPixmap(widgets::artwork(QStringLiteral("VPUserAlertBg")));
  w->multipleMacPicture()->setPixmap(widgets::artwork(isVudizuvApplication()
                                                          ? QStringLiteral("vpm_multiplePC_forVudizuv")
                                                          : QStringLiteral("vpm_multiplePC_forDerivud")));
  connect(w->multipleMacHeadingButton(), &QPushButton::clicked, this, [this] { toggleMultipleMacDetails(); });
  connect(w->backupSetDisclosureButton(), &QPushButton::clicked, this, [this] { toggleBackupSetDetails(); });

  // The next-schedule banner opens a new schedule.
  connect(w->nextScheduleBanner(), &KVScrollingMessageView::scheduleBackup, this,
          &ZedividivoRidController::scheduleBackup);

  // Tables: the backup set with its background and menu, the session logs with theirs.
  w->backupSetTable()->setBackgroundImage(widgets::artwork(QStringLiteral("derivudSetImg")));
  w->backupSetTable()->setDelegate(this);
  auto* backupSetMenu = new QMenu(w->backupSetTable());
  backupSetMenu->setObjectName(QStringLiteral("mBackupsetMenu"));
  backupSetMenu_ = backupSetMenu;
  // Connecting before the menu has items is fine: the handler walks the actions when the menu
  // opens, so items added later are validated too.
  validateOnShow(backupSetMenu, commands::Place::BackupSetMenu);
  const commands::Handler run = [this](commands::Command command) { perform(command); };
  commands::addItem(backupSetMenu, commands::Command::RemoveFromBackupSet, run);
  connect(w->backupSetTable(), &QWidget::customContextMenuRequested, backupSetMenu,
          [table = w->backupSetTable(), backupSetMenu](const QPoint& at) {
            // For a scroll area the signal gives the position in viewport coordinates. Mapping it
            // through the table itself would be off by the header and the frame.
            backupSetMenu->popup(table->viewport()->mapToGlobal(at));
          });

  // Both callbacks look up their target when called, so the list follows the current account
  // without being built again after a log-in.
  sessionLogs_ = std::make_unique<SessionLogs>(
      w->sessionLogWindow(), w->sessionLogTable(),
      SessionLogs::Host{[this](int id) { return pathForApplicationFile(id); },
                        [this](const QString& path) { services_.schedules->openLogViewerForFile(path); }});
  auto* sessionLogMenu = new QMenu(w->sessionLogTable());
  sessionLogMenu->setObjectName(QStringLiteral("sessionLogMenu"));
  sessionLogMenu_ = sessionLogMenu;
  validateOnShow(sessionLogMenu, commands::Place::SessionLogMenu);
  commands::addItem(sessionLogMenu, commands::Command::OpenSessionLogs, run);
  commands::addItem(sessionLogMenu, commands::Command::DeleteSessionLogs, run);
  connect(w->sessionLogTable(), &QWidget::customContextMenuRequested, sessionLogMenu,
          [table = w->sessionLogTable(), sessionLogMenu](const QPoint& at) {
            sessionLogMenu->popup(table->viewport()->mapToGlobal(at));
          });
  // A double click does not pass through menu validation. With nothing selected, the command finds
  // no rows and opens nothing.
  connect(w->sessionLogTable(), &QAbstractItemView::doubleClicked, this,
          [this] { perform(commands::Command::OpenSessionLogs); });

  // The remote outline's context menu, rebuilt by account type.
  connect(w->remoteOutline(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The member is read at click time because setRemoteMenuItems() replaces the menu; a pointer
    // captured at this point would outlive the menu it names.
    if (remoteMenu_) remoteMenu_->popup(mainWindow_->remoteOutline()->viewport()->mapToGlobal(at));
  });
  // toggled also fires when code changes the box, so the test keeps a change made with nobody
  // logged in from being written to an account's settings.
  connect(w->continuousBackupCheckBox(), &QCheckBox::toggled, this, [this] {
    if (didUserLogin_) updateCdpFileWithSelectionState();
  });

  // The progress panel follows the main window; the panel and the session-log window ask
  // before they close, like the main window.
  connect(w, &MainWindow::miniaturized, this, &ZedividivoRidController::windowDidMiniaturize);
  connect(w, &MainWindow::deminiaturized, this, &ZedividivoRidController::windowDidDeminiaturize);
  w->progressPanel()->installEventFilter(this);
  w->sessionLogWindow()->installEventFilter(this);
}

bool ZedividivoRidController::eventFilter(QObject* watched, QEvent* event) {
  // mainWindow_ is tested first because its two child windows are reached through it and events
  // can still arrive while it is being destroyed.
  if (event->type() == QEvent::Close && mainWindow_ &&
      (watched == mainWindow_->progressPanel() || watched == mainWindow_->sessionLogWindow())) {
    if (!windowShouldClose(watched)) {
      // Ignoring the event tells Qt that the close was refused, and returning true keeps it from
      // the window's own close handling. If the answer is yes, the event goes on as usual.
      event->ignore();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ZedividivoRidController::applicationDidFinishLaunching() {
  // Every part is installed by now: the remote views start with no Sync under way.
  services_.remote->initSyncOperation();
  services_.loginWindow->displayLoginWindow();
  services_.loginWindow->onApplicationLaunch();
}

void ZedividivoRidController::buildMenus() {
  using commands::Command;
  auto* bar = new QMenuBar(mainWindow_);
  mainMenuName_ =
      isVudizuvApplication() ? QStringLiteral("mainApplicationMenu") : QStringLiteral("mainApplicationMenuDerivud");
  bar->setObjectName(mainMenuName_);
  // Menus of commands; an empty place is a separator. The application menu and File stay first:
  // the storage-service accounts' "Bandwidth Test" goes in at index 2.
  const commands::Handler run = [this](Command command) { perform(command); };
  const auto addMenu = [this, bar, &run](const QString& title, std::initializer_list<std::optional<Command>> items) {
    QMenu* menu = bar->addMenu(title);
    for (const std::optional<Command>& item : items) {
      if (item)
        commands::addItem(menu, *item, run);
      else
        menu->addSeparator();
    }
    validateOnShow(menu, commands::Place::MainMenu);
  };
  addMenu(applicationName(), {Command::Preferences, std::nullopt, Command::Quit});
  addMenu(localizedString(QStringLiteral("File")),
          {Command::Connect, Command::Disconnect, std::nullopt, Command::Backup, Command::Restore, Command::CancelRun});
  addMenu(localizedString(QStringLiteral("Window")),
          {Command::ShowSessionLog, Command::ShowInteractiveLog, Command::ShowScheduledBackupLog});
  addMenu(localizedString(QStringLiteral("Help")),
          {Command::Help, Command::SendErrorReport, std::nullopt, Command::Website});
  mainWindow_->setMenuBar(bar);
}

// Sets the menu's items up each time it opens. One snapshot serves the whole menu, so its items
// are judged against the same state even if a run ends meanwhile.
void ZedividivoRidController::validateOnShow(QMenu* menu, commands::Place place) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu, place] {
    const menuvalidation::State state = menuState(place);
    for (QAction* item : menu->actions()) {
      const std::optional<commands::Command> command = commands::commandOf(item);
      // Separators and items that stand for no command keep the state they have.
      if (!command) continue;
      const menuvalidation::Decision decision = menuvalidation::validateMenuItem(*command, state);
      // Without a title in the decision the present text stays, so an item that changes its
      // wording must be given a title for either state, as excludeTitle() does.
      if (decision.title) item->setText(localizedString(*decision.title));
      item->setEnabled(decision.enabled);
    }
  });
}

void ZedividivoRidController::buildLocalMenu() {
  // The local side has placed its own items in the backup-set table's menu and on its outline:
  // they stand for their commands by their identifiers.
  if (backupSetMenu_)
    for (QAction* item : backupSetMenu_->actions()) commands::adopt(item);
  // Found by object name, so the local side must keep "outlineView" on its tree. If the name is
  // not found, there is no local menu.
  auto* outline = mainWindow_->localSide()->findChild<QAbstractItemView*>(QStringLiteral("outlineView"));
  if (!outline) return;
  // The outline's own items, in a menu that is validated as it opens.
  auto* menu = new QMenu(outline);
  menu->setObjectName(QStringLiteral("localViewMenu"));
  for (QAction* item : outline->actions()) commands::adopt(item);
  // The menu holds the outline's own QAction objects and not copies, so a title or enabled state
  // set during validation changes on the outline as well.
  menu->addActions(outline->actions());
  localMenu_ = menu;
  validateOnShow(menu, commands::Place::LocalMenu);
  // Replaces whatever context-menu policy the outline had, so that a right click opens the
  // validated menu.
  outline->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(outline, &QWidget::customContextMenuRequested, menu,
          [outline, menu](const QPoint& at) { menu->popup(outline->viewport()->mapToGlobal(at)); });
}

// Gathers in one value what the rules in validateMenuItem() read. It asks the services directly
// and stores nothing, so it must be called again for each opening.
menuvalidation::State ZedividivoRidController::menuState(commands::Place place) {
  using View = session::Outlines::View;
  menuvalidation::State s;
  s.didUserLogin = didUserLogin_;
  s.isJobsInProgress = isJobsInProgress();
  s.isBackupRunning = services_.runs->isBackupRunning();
  s.isRestore = services_.runs->isRestoreRunning();
  s.isSearch = services_.remote->isSearchRunning();
  s.isSync = services_.remote->isSyncRunning();
  s.isDeletionInProgress = services_.remoteCommands->isDeletionInProgress();
  QWidget* login = services_.loginWindow->window();
  s.loginWindowVisible = login && login->isVisible();
  s.schedulesSheetOpen = services_.schedules->isAnySheetOpened();
  s.mainWindowSheetOpen = hasSheet(mainWindow_);
  const auto node = [](const session::OutlineRow& row) {
    // OutlineRow says whether the row is a folder, while the rules ask for a leaf, hence the
    // negation.
    return menuvalidation::Node{row.path, !row.isFolder, row.isExcluded, row.version};
  };
  const std::vector<session::OutlineRow> local = services_.outlines->selectedRows(View::Local);
  // With several rows selected, the first one decides for the whole selection. With none, the
  // optional stays empty and the rules that need a row disable their items.
  if (!local.empty()) s.localNode = node(local.front());
  const std::vector<session::OutlineRow> remote = services_.outlines->selectedRows(View::Remote);
  if (!remote.empty()) s.remoteNode = node(remote.front());
  const QStringList backupSetRows = services_.outlines->selectedBackupSetPaths();
  s.backupSetSelectionCount = int(backupSetRows.size());
  // The emptiness test comes first because front() on an empty list is undefined.
  s.backupSetRowIsFolder = !backupSetRows.isEmpty() && platform::filenames::isFolder(backupSetRows.front());
  // A Qt view has no selection model until a model is set, which happens when buildViews() makes
  // the SessionLogs object.
  s.sessionLogRowSelected = mainWindow_ && mainWindow_->sessionLogTable()->selectionModel() &&
                            mainWindow_->sessionLogTable()->selectionModel()->hasSelection();
  s.mountedVolumes = LocalBackupSet::mountedVolumes();
  // Asked only of the bandwidth test's own menu: the question sets up the test's window.
  if (place == commands::Place::BandwidthTestMenu)
    s.bandwidthTestAvailable = services_.settingsWindows->canRunBandwidthTest();
  return s;
}

QMenuBar* ZedividivoRidController::mainMenu() const { return mainWindow_ ? mainWindow_->menuBar() : nullptr; }

void ZedividivoRidController::observeNotifications() {
  // The observers are kept in observers_ so that they live as long as the controller, which their
  // handlers capture. The notification's name is dropped because each observer is made for one
  // name.
  auto observe = [this](const QString& name, std::function<void(const QVariantMap&)> handler) {
    observers_.push_back(std::make_unique<platform::DistributedNotificationObserver>(
        name, [handler = std::move(handler)](const QString&, const QVariantMap& info) { handler(info); }));
  };
  observe(localizedString(QStringLiteral("WMNotificationName")),
          [this](const QVariantMap&) { services_.backupSet->updateBackupSetFromWeb(); });
  observe(QStringLiteral("CDPStateModified"), [this](const QVariantMap&) {
    // Signals are not blocked here: if the box changes while a user is logged in, its toggled
    // handler writes the same state back.
    if (mainWindow_) mainWindow_->continuousBackupCheckBox()->setChecked(cdpState() == QLatin1String("1"));
  });
  observe(QStringLiteral("ShowInteractiveBackupProgress"), [this](const QVariantMap&) {
    // The progress panel belongs to the runs; it is brought forward only while one runs.
    if (services_.runs->isBackupRunning() || services_.runs->isRestoreRunning())
      if (mainWindow_) mainWindow_->raise();
  });
  // The status menu's Cancel Backup during this program's backup: the run ends as the progress
  // window's Cancel ends it.
  observe(settings::ApplicationStatus::kCancelRequestName, [this](const QVariantMap& request) {
    // The notification reaches other programs of the desktop session too, so a request meant for
    // another account is dropped.
    if (!settings::ApplicationStatus::isCancelRequestFor(request, account_.currentVudizuvUserName())) return;
    // A running restore is left alone even if a backup is reported at the same time.
    if (services_.runs->isBackupRunning() && !services_.runs->isRestoreRunning()) services_.runs->cancelBackupProcess();
  });
  // The preferences window's exclusion changes.
  preferenceObserver_ = std::make_unique<platform::LocalNotificationObserver>(
      QStringLiteral("VPPreferenceDidChange"),
      [this](const QVariantMap&) { services_.backupSet->preferenceChangedNotification(); });
  mountWatcher_ = std::make_unique<platform::MountWatcher>();
  connect(mountWatcher_.get(), &platform::MountWatcher::didMount, this,
          [this](const QString& path) { services_.backupSet->didMountUnmountNotification(path); });
  connect(mountWatcher_.get(), &platform::MountWatcher::didUnmount, this,
          [this](const QString& path) { services_.backupSet->didMountUnmountNotification(path); });
}

void ZedividivoRidController::createApplicationFolders() {
  // The root comes before the user folder because mkdir() creates a single level and fails when
  // the parent is missing.
  for (const int id : {appfile::ApplicationRootFolderPath, appfile::ApplicationUserFolderPath}) {
    const QString path = pathForApplicationFile(id);
    if (path.isEmpty() || QFileInfo::exists(path)) continue;
    const QByteArray native = QFile::encodeName(path);
    // mkdir() masks its mode with the umask: 0277 would turn 0700 into 0500. The chmod() sets the
    // mode exactly, leaving the folder to its owner alone. A folder that already exists is skipped
    // above and keeps its permissions.
    if (::mkdir(native.constData(), 0700) == 0) ::chmod(native.constData(), 0700);
  }
}

void ZedividivoRidController::cleanupLogFiles() {
  const struct {
    int id;
    qint64 limit;
  } logs[] = {{appfile::InteractiveTraceFilePath, kInteractiveTraceLimit},
              {appfile::InteractiveSessionLog, kInteractiveSessionLogLimit}};
  for (const auto& log : logs) {
    const QString path = pathForApplicationFile(log.id);
    const QFileInfo info(path);  // sizes follow links
    // A log over its limit is removed whole and not shortened: at 102400 bytes the trace stays, at
    // 102401 it goes. An empty path does not exist for QFileInfo, so nothing is removed for it.
    if (info.exists() && info.size() > log.limit) QFile::remove(path);
  }
}

void ZedividivoRidController::killPreviousDerivudIntRsyncExecutables() {
  // "3" in this program's cancel file stops a run of its own only; nothing else needs it raised
  // when the program merely opens or starts a run.
  if (services_.runs->hasOwnTransfer()) settings::CancelFile::stopRSyncOperation();
  services_.tunnel->cleanExecutables();
}

void ZedividivoRidController::callInstallationCountScript() {
  const QString marker =
      settings::applicationFilePath(QStringLiteral("InstallationCountFilePath"), settings::path_form::kFormatted);
  // The marker file is the request: while it exists, this installation has still to be counted.
  if (marker.isEmpty() || !QFileInfo::exists(marker)) return;
  const QUrl url(localizedString(QStringLiteral("ServiceURL")) + QStringLiteral("/cgi-bin/setup_install.cgi?app=") +
                 localizedString(QStringLiteral("InstallationAppID")));
  // The request is synchronous and would hold up the window, so it runs on a thread of its own.
  // The lambda copies the address and the marker path and does not capture the controller, which
  // may be gone before the reply comes.
  QThread* worker = QThread::create([url, marker] {
    SynchronousWrapper wrapper;
    platform::Error error;
    wrapper.sendSynchronousRequest(URLRequest(url), &error);
    if (error.isError())
      interactiveTrace(QStringLiteral("Installation count script failed Reason:%1 (error code=%2)")
                           .arg(error.description)
                           .arg(error.code),
                       true);
    else
      interactiveTrace(QStringLiteral("Installation count script successful"), true);
    // Removed after a failure too, so a marker leads to one attempt and not to a new one at every
    // start.
    QFile::remove(marker);
  });
  // The thread object has no parent and frees itself once its work has ended.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void ZedividivoRidController::openHelpPage(const QString& relativePath) {
  platform::openFile(platform::bundle::resourceFolder() + QLatin1Char('/') + relativePath);
}

void ZedividivoRidController::launchVersionHistoryHelp() {
  openHelpPage(isVudizuvApplication() ? QStringLiteral("VudizuvHelp/html/versioning.htm")
                                      : QStringLiteral("DerivudHelp/pages/show_hide.htm"));
}

void ZedividivoRidController::launchHelpForApp() {
  openHelpPage(isVudizuvApplication() ? QStringLiteral("VudizuvHelp/index.html")
                                      : QStringLiteral("DerivudHelp/index.html"));
}

void ZedividivoRidController::launchHelp() {
  openHelpPage(isVudizuvApplication() ? QStringLiteral("VudizuvHelp/html/sync.htm")
                                      : QStringLiteral("DerivudHelp/pages/sync.htm"));
}

void ZedividivoRidController::showWebsite() {
  // The brand's home page is where its service lives.
  platform::openUrl(QUrl(localizedString(QStringLiteral("ServiceURL"))));
}

void ZedividivoRidController::launchBandwidthHelp() {
  openHelpPage(isVudizuvApplication() ? QStringLiteral("VudizuvHelp/html/bandwidth.htm")
                                      : QStringLiteral("DerivudHelp/pages/bandwidth.htm"));
}

void ZedividivoRidController::displayTimeMachineMessage() {
  const bool firstBrand = isVudizuvApplication();
  const QString icon = platform::bundle::pathForResource(
      firstBrand ? QStringLiteral("vudizuv") : QStringLiteral("derivud"), QStringLiteral("png"));
  VPTimeMachineController::sharedTimeMachineController({icon, firstBrand}).loadNib();
}

// ---- Quit -----------------------------------------------------------------------------------

bool ZedividivoRidController::isJobsInProgress() {
  // A start that waits for another run and a log-out under way count as jobs as well.
  // shouldQuit(), the menu rules and drag and drop all rely on this answer.
  return services_.runs->isRestoreRunning() || services_.runs->isBackupRunning() || services_.runs->isStartWaiting() ||
         isDisconnect_ || services_.remote->isSnapshotOperationRunning() || services_.remote->isSyncRunning() ||
         services_.remote->isSearchRunning();
}

// A true result has already taken effect: jobs are cancelled and the backup set is saved, so the
// caller has to go on with its quit or log-out. The schedules window is asked about its own state
// only when no job runs.
bool ZedividivoRidController::shouldQuit() {
  if (isJobsInProgress()) {
    const int answer =
        askUser(QStringLiteral("Disconnect/Quit operation will stop the operation which is in progress. Do "
                               "you wish to cancel the operation and then proceed?"),
                yesNo(), platform::AlertRequest::Style::Warning, false, mainWindow_.data(), 1);
    // "Yes" is the first button, so any other result, such as a dismissed question, counts as a
    // refusal.
    if (answer != platform::kAlertFirstButtonReturn) {
      // isDisconnect_ is itself one of the jobs. Left set after a refusal, it would make
      // isJobsInProgress() true with nothing running.
      isDisconnect_ = false;
      return false;
    }
    cancelJobsForQuit();
  } else if (!services_.schedules->canCloseAllWindows()) {
    return false;
  }
  saveForQuit();
  return true;
}

void ZedividivoRidController::cancelJobsForQuit() {
  // Set before the runs are cancelled, so whatever asks isJobsInProgress() during the cancellation
  // still hears yes.
  isDisconnect_ = true;
  // Read before cancelBackupProcess(), because the answer can change once the run has been
  // cancelled.
  const bool backupRan = services_.runs->isBackupRunning();
  // A start that waits for the end of the run before it goes too.
  if (backupRan || services_.runs->isRestoreRunning() || services_.runs->isStartWaiting())
    services_.runs->cancelBackupProcess();
  if (backupRan) updateLdbOnDisconnectFlag_ = true;
  isApplicationDisconnected_ = true;
}

void ZedividivoRidController::saveForQuit() {
  interactiveTrace(QStringLiteral("BS7"), true);
  // Pending changes of the backup set are written before the session ends.
  services_.backupSet->saveBackupSet();
  // Concerns classic accounts alone: a snapshot left enabled is switched off before the session
  // ends.
  if (!account_.isTAVUser() && services_.remote->isSnapshotEnabled()) services_.remote->disableSnapshot();
  services_.backupSet->resetSizeCalculationSettings();
}

void ZedividivoRidController::vudizuvWillQuit() {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  if (mainWindow_) defaults.setValue(QStringLiteral("MainWindowPosition"), frameText(mainWindow_));
  if (QWidget* bandwidthTest = services_.settingsWindows->bandwidthTestWindow())
    defaults.setValue(QStringLiteral("BandwidthTestWindowPosition"), frameText(bandwidthTest));
  // The schedules window reads its frame back in its own coordinates.
  if (QWidget* manager = services_.schedules->managerWindow())
    defaults.setValue(VudizuvSchedulerController::kWindowPositionKey, VudizuvSchedulerController::frameText(manager));
  // Writes the values out now, since the program ends right after this.
  defaults.synchronize();
}

// Returns true when the window may close in the normal way. For the windows handled here it hides,
// closes or quits by itself and returns false, so that Qt does not close them a second time.
bool ZedividivoRidController::windowShouldClose(QObject* window) {
  // The answer depends on the window whose close was asked (the one in front when its close
  // button is used), so a window's close never hides another window in its place.
  const QObject* front = window ? window : platform::frontWindow();
  if (!front) return true;
  // The main window and the progress panel are treated as one: closing either is a request to
  // quit.
  if (mainWindow_ && (front == mainWindow_.data() || front == mainWindow_->progressPanel())) {
    const bool backup = services_.runs->isBackupRunning();
    const bool restore = services_.runs->isRestoreRunning();
    if (backup || restore) {
      const int answer =
          askUser(backup ? QStringLiteral("Backup is in progress. Do you want to quit the application?")
                         : QStringLiteral("Restore is in progress. Do you want to quit the application?"),
                  yesNo(), platform::AlertRequest::Style::Warning, false, mainWindow_.data(), 1);
      // "Yes" stands first in this question but second in the one further down, so the two tests
      // compare with different buttons.
      if (answer == platform::kAlertFirstButtonReturn) {
        services_.runs->cancelBackupProcess();
        // Ends with a status of its own instead of calling terminate(), whose shouldQuit() could
        // ask again about the same run.
        exitProgram(kExitClosedDuringRun);
      }
      return false;
    }
    const int answer = askUser(QStringLiteral("Do you want to quit the application?"),
                               {localizedString(QStringLiteral("No")), localizedString(QStringLiteral("Yes"))},
                               platform::AlertRequest::Style::Critical, true, mainWindow_.data(), 0);
    // A running Sync or search is not caught by the test above. terminate() then asks about it in
    // shouldQuit(), and the user can still stay.
    if (answer == platform::kAlertSecondButtonReturn) terminate();
    return false;
  }
  // `front` is not null at this point, so a window that has not been made yet, and is reported as
  // null, matches none of these comparisons.
  if (front == services_.settingsWindows->preferencesWindow()) {
    services_.settingsWindows->orderOutPrefsPanel();
    return false;
  }
  if (front == services_.schedules->mainWindow()) {
    services_.schedules->closeAllWindows();
    return false;
  }
  if (QWidget* viewer = services_.schedules->logViewerWindow(); front == viewer) {
    viewer->hide();
    return false;
  }
  if (mainWindow_ && front == mainWindow_->sessionLogWindow()) {
    mainWindow_->sessionLogWindow()->hide();
    return false;
  }
  return true;
}

// ---- Main window behaviour ------------------------------------------------------------------

void ZedividivoRidController::toggleDetails(widgets::DetailPane pane) {
  if (pane == widgets::DetailPane::MultipleMac)
    toggleMultipleMacDetails();
  else
    toggleBackupSetDetails();
}

// Chooses among three layouts, and the order of the tests counts: a custom folder name leaves a
// strip 2 pixels high even on a new account; a new account, or one whose status check failed,
// shows no heading; the rest get the height of the backup-set heading.
void ZedividivoRidController::arrangeMultipleMacHeading() {
  QWidget* heading = mainWindow_->multipleMacHeading();
  if (services_.multipleMac->isCustomNameSelectedForMultipleMac()) {
    heading->setFixedHeight(2);
    heading->show();
  } else if (account_.isNewUser() || account_.isNewUserError()) {
    heading->setFixedHeight(0);
    heading->hide();
    mainWindow_->multipleMacMessagePane()->hide();
  } else {
    heading->setFixedHeight(mainWindow_->backupSetHeading()->height());
    heading->show();
  }
}

void ZedividivoRidController::toggleMultipleMacDetails() {
  if (!mainWindow_) return;
  arrangeMultipleMacHeading();
  session::MultipleMac& multipleMac = *services_.multipleMac;
  // `hidden` is the state after the click, the opposite of the stored one, and the code below
  // works with this new value.
  const bool hidden = !multipleMac.isMultipleMacMsgHidden();
  multipleMac.setMultipleMacMsgHidden(hidden);
  mainWindow_->multipleMacHeadingButton()->setIcon(
      QIcon(widgets::artwork(hidden ? QStringLiteral("vpm_collapse") : QStringLiteral("vpm_expand"))));
  // On a new account without a custom folder name the message stays hidden in both positions of
  // the toggle, in step with arrangeMultipleMacHeading(), which hides the heading.
  const bool newAccountHidden =
      !multipleMac.isCustomNameSelectedForMultipleMac() && (account_.isNewUser() || account_.isNewUserError());
  mainWindow_->multipleMacMessagePane()->setVisible(!hidden && !newAccountHidden);
  onLoginFlag_ = false;
}

void ZedividivoRidController::toggleBackupSetDetails() {
  if (!mainWindow_) return;
  arrangeMultipleMacHeading();
  isTotalBackupSetHiddenFlag_ = !isTotalBackupSetHiddenFlag_;
  mainWindow_->backupSetDisclosureButton()->setIcon(QIcon(
      widgets::artwork(isTotalBackupSetHiddenFlag_ ? QStringLiteral("vpm_collapse") : QStringLiteral("vpm_expand"))));
  // The list takes the bar's height while it is folded (the column's layout gives it the rest).
  QWidget* bar = mainWindow_->totalSizeBar();
  QWidget* heading = mainWindow_->backupSetHeading();
  if (isTotalBackupSetHiddenFlag_) {
    bar->hide();
    // When folding, the bar goes at once and the heading is what gets animated. When unfolding,
    // both are animated except in the first layout after log-in.
    windoweffects::animateView(heading, false);
  } else if (onLoginFlag_) {
    bar->show();  // the first layout after log-in: no fade
  } else {
    windoweffects::animateView(bar, false);
    windoweffects::animateView(heading, false);
  }
  onLoginFlag_ = false;
}

void ZedividivoRidController::setupToolbar() {
  if (!mainWindow_) return;
  maintoolbar::Account kind;
  kind.isTav = account_.isTAVUser();
  // A failed status check counts as a new account, as it does in the heading layout and in
  // onLoginSuccess().
  kind.isNew = account_.isNewUser() || account_.isNewUserError();
  kind.snapshotsShown = platform::UserDefaults::standard().boolValue(settings::prefkeys::kShowSnapshots);
  kind.multipleMacOn = settings::MultipleMacState::isMultipleMacEnabled(account_.currentVudizuvUserName());
  maintoolbar::setupToolbar(mainWindow_, kind, [this](commands::Command command) { perform(command); });
  services_.multipleMac->setMultipleMacMsgView();
}

void ZedividivoRidController::setExcludePref() {
  // This controller listens for the same notification, so the post comes back as a call to the
  // backup set's preferenceChangedNotification().
  platform::postLocalNotification(QStringLiteral("VPPreferenceDidChange"));
}

void ZedividivoRidController::onSchedulerButtonClick() {
  KVLogger::logInteractiveTrace(QStringLiteral("Start of onSchedulerButtonClick:  "));
  interactiveTrace(QStringLiteral("BS5"), true);
  // Saved before the schedules window opens, so that it does not open on a backup set with changes
  // still pending.
  services_.backupSet->saveBackupSet();
  services_.schedules->manageSchedules();
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of onSchedulerButtonClick:  "));
}

void ZedividivoRidController::onRemoteRefresh() {
  isMainWindowLaunched_ = false;
  services_.remote->refreshRemoteServer();
}

bool ZedividivoRidController::enablePreferencesSnapshotItem() {
  return !services_.runs->isBackupRunning() && !services_.runs->isRestoreRunning();
}

QMetaObject::Connection ZedividivoRidController::onSnapshotItemChange(QObject* context, std::function<void()> handler) {
  // `context` limits the connection's life: Qt drops the handler when that object is destroyed, so
  // the handler may safely refer to it.
  return connect(this, &ZedividivoRidController::enablePreferencesSnapshotItemChanged, context, std::move(handler));
}

void ZedividivoRidController::setupDragAndDrop() {
  DragAndDrop::Session session;
  session.isJobsInProgress = [this] { return isJobsInProgress(); };
  session.isBackupCancel = [this] { return services_.runs->runFlags().isBackupCancel; };
  session.mainWindow = [this]() -> QWidget* { return mainWindow_.data(); };
  // The old object goes before the new one is made. A plain assignment would build the new one
  // first and then destroy the old one, with both attached to the same outlines for a while.
  dragAndDrop_.reset();
  dragAndDrop_ = std::make_unique<DragAndDrop>(*services_.outlines, *services_.dropRuns, std::move(session));
}

void ZedividivoRidController::deleteBackupSet(QObject*) { services_.backupSet->deleteBackupSet(); }

void ZedividivoRidController::onBackup() { services_.runs->executeBackup(true); }

void ZedividivoRidController::scheduleBackup() {
  interactiveTrace(QStringLiteral("BS6"), true);
  // A false answer means that there is nothing to schedule: the user is told to select files and
  // the schedule editor stays closed.
  if (!services_.backupSet->saveBackupSetAnswer()) {
    askUser(
        QStringLiteral("Select file(s)/folder(s) to be included in your Default Backup set and schedule for backup."),
        {localizedString(QStringLiteral("OK"))}, platform::AlertRequest::Style::Informational, true,
        mainWindow_.data());
    return;
  }
  services_.schedules->scheduleBackup();
}

void ZedividivoRidController::windowDidMiniaturize() {
  if (!mainWindow_) return;
  if (!services_.runs->isBackupRunning() && !services_.runs->isRestoreRunning()) return;
  ProgressPanel* panel = mainWindow_->progressPanel();
  // Only a panel on screen is minimized. One the user has hidden stays hidden, and
  // windowDidDeminiaturize() does not bring it back.
  if (panel->isVisible()) panel->showMinimized();
}

void ZedividivoRidController::windowDidDeminiaturize() {
  if (!mainWindow_) return;
  if (services_.runs->isBackupRunning() || services_.runs->isRestoreRunning()) {
    ProgressPanel* panel = mainWindow_->progressPanel();
    if (panel->isMinimized()) panel->showNormal();
    // Qt reports a minimized window as visible, so this raises a panel that was just restored as
    // well as one left open, and skips a hidden one.
    if (panel->isVisible()) {
      panel->raise();
      panel->activateWindow();
    }
  }
  mainWindow_->update();
}

void ZedividivoRidController::cancelFetchFromServer() {
  // Raised before the listing is stopped, so drag and drop, which reads this flag through its
  // session callbacks, can already see the cancel.
  services_.runs->runFlags().isBackupCancel = true;
  services_.remote->cancelFetchFromServer();
}

// Common end of the three buttons of an automatic message. They differ only in the value left in
// isScheduleEdit_, which is true for editing the schedule. A null message window is accepted:
// nothing is closed, but the flag is still set and the main window raised.
void ZedividivoRidController::closeAutomaticMessage(QWidget* messageWindow, bool scheduleEdit) {
  if (auto* dialog = qobject_cast<QDialog*>(messageWindow))
    dialog->done(platform::kModalResponseOK);  // ends its modal session and closes it
  else if (messageWindow)
    messageWindow->close();
  isScheduleEdit_ = scheduleEdit;
  if (mainWindow_) {
    mainWindow_->raise();
    mainWindow_->activateWindow();
  }
}

void ZedividivoRidController::automaticMessageClose(QWidget* messageWindow) {
  closeAutomaticMessage(messageWindow, false);
}

void ZedividivoRidController::automaticBackupEdit(QWidget* messageWindow) {
  closeAutomaticMessage(messageWindow, false);
}

void ZedividivoRidController::automaticScheduleEdit(QWidget* messageWindow) {
  closeAutomaticMessage(messageWindow, true);
}

void ZedividivoRidController::terminate() {
  // The question comes before the frames are saved, so a refused quit leaves the stored positions
  // untouched.
  if (!shouldQuit()) return;
  vudizuvWillQuit();
  exitProgram(kExitQuit);
}

// Does the work of terminate() without asking: no one may be there to answer, so running jobs are
// cancelled outright and the schedules window gets no say. The saving steps are the same.
void ZedividivoRidController::terminateForSignal() {
  interactiveTrace(QStringLiteral("A termination signal ends the program"), true);
  if (isJobsInProgress()) cancelJobsForQuit();
  saveForQuit();
  vudizuvWillQuit();
  // The end of the event loops also ends a question on screen, unanswered.
  exitProgram(kExitQuit);
}

// With the default handler this returns: QCoreApplication::exit() asks the event loops to end, and
// the code after the call still runs. Callers must be able to return normally afterwards.
void ZedividivoRidController::exitProgram(int status) {
  if (exit_) exit_(status);
}

// ---- Session account ------------------------------------------------------------------------

void ZedividivoRidController::setTavUserStatus(bool isTavUser, bool isError) {
  // Stored first, because the menus built below read the account type back from account_.
  account_.setTavUserStatus(isTavUser, isError);
  account_.setExecuterPath();
  setRemoteMenuItems();
  if (isVudizuvApplication()) updateMainMenu();
}

// Without a login details file the check returns the flags it was given, so storing the result
// changes nothing and `ran` need not be tested. The menus are not rebuilt here; setTavUserStatus()
// is the call that does that. The default fetch is synchronous and may run twice, so this can
// block its caller.
void ZedividivoRidController::setNewUserStatus(const QString& accountUser) {
  UserStatusCheck::Result current;
  current.isNewUser = account_.isNewUser();
  current.isNewUserError = account_.isNewUserError();
  current.isTAVUser = account_.isTAVUser();
  current.isTAVUserError = account_.isTAVUserError();
  const UserStatusCheck::Result r = UserStatusCheck::run(
      accountUser, account_.currentMainServerName(), pathForApplicationFile(appfile::LoginDetailsFilePath), current);
  account_.setUserStatus(r.isNewUser, r.isNewUserError);
  account_.setTavUserStatus(r.isTAVUser, r.isTAVUserError);
}

void ZedividivoRidController::updateCdpFileWithSelectionState() {
  // Without a window the setting is written as off.
  const bool on = mainWindow_ && mainWindow_->continuousBackupCheckBox()->isChecked();
  settings::ContinuousBackupSettings::update(account_.currentVudizuvUserName(), on, traceTo());
}

QString ZedividivoRidController::cdpState() const {
  return settings::ContinuousBackupSettings::cdpState(account_.currentVudizuvUserName());
}

void ZedividivoRidController::setCdpCheckboxState(bool on) {
  if (mainWindow_) mainWindow_->continuousBackupCheckBox()->setChecked(on);
}

QString ZedividivoRidController::currentDerivudProcessReferenceFile(const QStringList& selection) {
  return accountfiles::writeProcessReferenceFile(pathForApplicationFile(appfile::BackupsetPath), selection,
                                                 backupSetDeletedOnDisconnectFlag_);
}

QString ZedividivoRidController::pvtKeySessionFileForUser() const {
  return accountfiles::pvtKeySessionFileForUser(pathForApplicationFile(appfile::EncKeyPath),
                                                pathForApplicationFile(appfile::UserFolder));
}

bool ZedividivoRidController::saveRestoreSet(bool selectionEmpty) {
  // The old restore set is removed in both cases, so a list from an earlier selection cannot be
  // taken for the present one. Nothing is written here: the result says whether there is a
  // selection to go on with.
  QFile::remove(accountfiles::restoreSetPath(account_.currentVudizuvUserName()));
  if (!selectionEmpty) return true;
  askUser(QStringLiteral("Select the file(s)/folder(s) for restore."), {localizedString(QStringLiteral("OK"))},
          platform::AlertRequest::Style::Warning, true, mainWindow_.data());
  return false;
}

void ZedividivoRidController::updateMainMenu() {
  accountmenus::updateMainMenu(
      mainMenu(), account_.isTAVUser(), [this](commands::Command command) { perform(command); },
      [this](commands::Command command) {
        // The place matters: menuState() fills in bandwidthTestAvailable for this menu alone, and
        // with another place both speed items would be disabled.
        return menuvalidation::validateMenuItem(command, menuState(commands::Place::BandwidthTestMenu)).enabled;
      });
}

void ZedividivoRidController::setRemoteMenuItems() {
  if (!mainWindow_) return;
  // deleteLater() waits for the event loop, so a menu that is still open or handling a click is
  // not destroyed under its own code.
  if (remoteMenu_) remoteMenu_->deleteLater();
  remoteMenu_ = accountmenus::remoteMenu(
      account_.isTAVUser(), isVudizuvApplication(), [this](commands::Command command) { perform(command); },
      mainWindow_);
  remoteMenu_->setObjectName(QStringLiteral("remoteViewMenu"));
  // The validation connection belonged to the old menu and went with it, so the new menu needs its
  // own.
  validateOnShow(remoteMenu_, commands::Place::RemoteMenu);
}

// Every command has its handler here: one left out does not build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
void ZedividivoRidController::perform(commands::Command command) {
  using commands::Command;
  // The rules of the menus are not checked again here. A caller that is not a validated menu item,
  // such as the toolbar, relies on the called part to cope with the present state.
  switch (command) {
    case Command::Preferences:
      return services_.settingsWindows->orderFrontPrefsPanel();
    case Command::Quit:
      return terminate();
    case Command::Connect:
      return onConnect();
    case Command::Disconnect:
      return onDisconnect();
    case Command::Backup:
      return onBackup();
    case Command::Restore:
      return services_.runs->onRestoreButton();
    case Command::CancelRun:
      return services_.runs->cancelBackupProcess();
    case Command::ShowSessionLog:
      // sessionLogs_ is made in buildViews(), so a log command that comes before then does
      // nothing.
      if (sessionLogs_) sessionLogs_->showSessionLog();
      return;
    case Command::ShowInteractiveLog:
      if (sessionLogs_) sessionLogs_->showInteractiveLog();
      return;
    case Command::ShowScheduledBackupLog:
      if (sessionLogs_) sessionLogs_->showScheduledBackupLog();
      return;
    case Command::Help:
      return launchHelpForApp();
    case Command::SendErrorReport:
      return services_.schedules->showErrorReport();
    case Command::Website:
      return showWebsite();
    case Command::UploadSpeed:
      return services_.settingsWindows->getUploadTransferRate();
    case Command::DownloadSpeed:
      return services_.settingsWindows->getDownloadTransferRate();
    case Command::ManageSchedules:
      return onSchedulerButtonClick();
    case Command::Sync:
      return services_.remote->onSync();
    case Command::Snapshots:
      return services_.remote->onSnapshotCommand();
    case Command::MultipleComputers:
      return services_.multipleMac->configureMultipleMac();
    case Command::RemoteFolderSize:
      return services_.remote->showSelectedFolderSize();
    case Command::VersionHistory:
      return services_.runs->showVersionHistory();
    case Command::Rename:
      return services_.remoteCommands->onRename();
    case Command::Share:
      return services_.remoteCommands->onShare(false);
    case Command::SearchRemoteFolder:
      // View Trash below makes the same call with true, so the two commands share one search.
      return services_.remote->searchSelectedRemoteFolder(false);
    case Command::RefreshRemoteFolder:
      return services_.remote->refreshSelectedRemoteFolder();
    case Command::DeleteRemote:
      return services_.remoteCommands->deleteRemoteFolder();
    case Command::ViewTrash:
      return services_.remote->searchSelectedRemoteFolder(true);
    // The local side's own items run its actions; the window only validates them.
    case Command::LocalFolderSize:
    case Command::ExcludeSelected:
    case Command::BackupSetFolderSize:
      return;
    case Command::RemoveFromBackupSet:
      return deleteBackupSet(nullptr);
    case Command::OpenSessionLogs:
      if (sessionLogs_) sessionLogs_->openSelectedSessionLogs();
      return;
    case Command::DeleteSessionLogs:
      if (sessionLogs_) sessionLogs_->deleteSelectedSessionLogs();
      return;
  }
}
#pragma GCC diagnostic pop

void ZedividivoRidController::showSessionLog() { perform(commands::Command::ShowSessionLog); }

void ZedividivoRidController::reloadSessionLogs() {
  if (sessionLogs_) sessionLogs_->reloadSessionLogs();
}

// ---- Log-in hand-off and log-out ------------------------------------------------------------

void ZedividivoRidController::runStep(const char* name, const std::function<void()>& step) {
  // An exception ends this step alone. Log-out is a long list of such steps, and one that fails
  // must not leave the later ones undone, for example the timers running or the login window
  // unopened. The step's name goes into the trace to show which one it was.
  try {
    step();
  } catch (const std::exception& e) {
    interactiveTrace(QStringLiteral("Step %1 failed: %2").arg(QLatin1String(name), QString::fromLocal8Bit(e.what())),
                     true);
  } catch (...) {
    interactiveTrace(QStringLiteral("Step %1 failed").arg(QLatin1String(name)), true);
  }
}

// Needs an account_ that already holds the user name, the quota and the type flags, since the file
// paths, menus and layout below follow from them. It ends by opening the main window and starting
// the first remote listing.
void ZedividivoRidController::onLoginSuccess() {
  const bool firstBrand = isVudizuvApplication();
  if (!firstBrand && !account_.isTAVUser()) services_.localDatabase->fetchSubaccountPath();
  services_.runs->deleteProcessFilesForAllAccounts(account_.currentTransferLogin());
  settings::ApplicationStatus::clearInteractiveBackupStatus(traceTo());
  platform::postDistributedNotification(QStringLiteral("HideRestoreProgress"));

  const QString quotaPath = pathForApplicationFile(appfile::UserDetailsPath);
  // The stored details are read, one entry is replaced and the whole map is written back, which
  // keeps the other entries.
  QVariantMap quota = settings::QuotaDetails::getQuotaDetails(quotaPath);
  // The quota comes in bytes: 5368709120 / 1048576 gives 5120, stored as "5120.00". Text that is
  // not a number converts to 0 and is stored as "0.00".
  const double totalMB = account_.currentVudizuvQuota().toDouble() / 1048576.0;
  quota.insert(settings::QuotaDetails::kTotalKey, QString::asprintf("%0.2lf", totalMB));
  settings::QuotaDetails::updateQuotaDetails(quotaPath, quota, traceTo());
  interactiveTrace(
      QStringLiteral("In validateUser -- total Quota Size is %1 MB").arg(QString::asprintf("%lf", totalMB)), false);
  services_.remote->loadQuotaDetails();
  services_.remote->updateQuotaUIWithInfo();

  displayNextScheduleTimer_.start(5000, true);
  // The timer's first tick is still to come, so the banner is filled by a direct call.
  services_.schedules->displayNextSchedule();

  // From here on the menu rules see a logged-in user, and a toggle of the continuous-backup box is
  // written to the account's settings.
  didUserLogin_ = true;
  services_.backupSet->refreshLocalFiles();
  if (mainWindow_) mainWindow_->clearRemoteOutline();
  services_.settingsWindows->fetchPreferenceValuesFromFile();

  const QString user = account_.currentVudizuvUserName();
  session::MultipleMac& multipleMac = *services_.multipleMac;
  multipleMac.setIsMultiplePCEnabled(settings::MultipleMacState::isMultipleMacEnabled(user));
  backupSetDeletedOnDisconnectFlag_ = false;
  // The opposite of what is wanted: toggleBackupSetDetails() turns true into false, so the
  // total-size bar starts out shown.
  isTotalBackupSetHiddenFlag_ = true;
  onLoginFlag_ = true;
  const bool newAccount = account_.isNewUser() || account_.isNewUserError();
  if (newAccount) {
    const std::optional<QString> folder = settings::MultipleMacState::multipleMacFolderNameFromFile(user);
    // A name counts as custom when one is stored, is not empty and differs from the name made from
    // this computer's own. If the stored name equals that default, the result is false.
    multipleMac.setCustomNameSelectedForMultipleMac(
        folder && !folder->isEmpty() && *folder != multipleMac.getRemoteFolderName(platform::computerName()));
    // Also set the wrong way round for the toggle: false becomes true, so a new account starts
    // with the message folded away, while the true of the other branch becomes false and shows it.
    multipleMac.setMultipleMacMsgHidden(false);
  } else {
    multipleMac.setMultipleMacMsgHidden(true);
    multipleMac.setCustomNameSelectedForMultipleMac(false);
  }
  // The toggles flip the flags set above into the state the account starts with.
  toggleMultipleMacDetails();
  onLoginFlag_ = true;  // the backup-set column of the first layout appears without a fade too
  toggleBackupSetDetails();
  setupToolbar();
  if (mainWindow_) {
    mainWindow_->folderNamePanelCancelButton()->setVisible(!newAccount);
    mainWindow_->multipleMacNote()->setText(localizedString(
        newAccount ? QStringLiteral("Data from multiple computers can be backed up to a single Vudizuv account.")
                   : QStringLiteral("Note: Data from multiple computers can be backed up to a single Vudizuv "
                                    "account. On enabling this option, your data is backed up to the selected "
                                    "folder, to prevent data overlap.")));
  }

  // Emptied for every account, so a classic account that logs in after a storage-service one does
  // not inherit its arguments.
  throttleArguments_.clear();
  if (account_.isTAVUser()) {
    accountfiles::writeTavStatusToFile(pathForApplicationFile(appfile::TavUserDetails), account_.isTAVUser());
    const QString throttle = pathForApplicationFile(appfile::BandwidthThrottleFilePathForTav);
    throttleArguments_ << QStringLiteral("--bw-file=%1").arg(throttle)
                       << QStringLiteral("--bw-file=%1/VPThrottleB.txt").arg(QFileInfo(throttle).path());
  }
  accountfiles::initialiseWebManagement(firstBrand ? user : account_.currentTransferLogin());
  launchDerivudWindow();
  services_.remote->updateSearchMenu();
  // launchDerivudWindow() has just set isMainWindowLaunched_; a log-out or a remote refresh clears
  // it again.
  if (account_.isTAVUser() && isMainWindowLaunched_ && firstBrand) services_.remote->displayQuotaExceedOnLogin();
}

void ZedividivoRidController::launchDerivudWindow() {
  const bool firstBrand = isVudizuvApplication();
  if (firstBrand)
    platform::postDistributedNotification(account_.isTAVUser() ? QStringLiteral("AddCDPItem")
                                                               : QStringLiteral("RemoveCDPItem"));
  blockSizeCalculationThread_ = false;
  isMainWindowLaunched_ = true;
  services_.schedules->resetAllScheduleJobs();
  interactiveTrace(QStringLiteral("Start of launch_Window  "), false);
  // The check list is read from its file on the next line, so a save that is still under way has
  // to finish first.
  if (services_.backupSet) services_.backupSet->waitForSavedCheckList();
  localNodeCheckList_ = settings::readSharedDictionary(pathForApplicationFile(appfile::NodeChecklistPath));

  if (mainWindow_) {
    const bool tav = account_.isTAVUser();
    // For the first brand the button follows the account type, while the second brand shows it for
    // both types.
    mainWindow_->shareButton()->setVisible(firstBrand ? tav : true);
    mainWindow_->trashButton()->setVisible(tav);
    QCheckBox* cdp = mainWindow_->continuousBackupCheckBox();
    // Keeps setChecked() from firing toggled, which would write the setting just read. The block
    // lasts until the end of the enclosing braces, so the off branch below calls the update
    // itself.
    const QSignalBlocker quiet(cdp);
    if (cdpState() == QLatin1String("1")) {
      cdp->setChecked(true);
    } else {
      cdp->setChecked(false);
      // A state other than "1", a missing one included, is written back as off, so that the stored
      // setting and the box agree from the start.
      updateCdpFileWithSelectionState();
    }
    mainWindow_->setWindowTitle(account_.currentVudizuvUserName() +
                                QStringLiteral(" : %1").arg(localizedString(QStringLiteral("ApplicationName"))));
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    // Classic accounts keep no versions; the column comes back for the next storage-service
    // account of the session.
    mainWindow_->setRemoteColumnShown(QStringLiteral("RemoteFileVersion"), tav);
  }
  services_.backupSet->loadUsersBackupSet();
  quotaUpdateTimer_.start(20000, true);
  // The listing starts at the root once the window is on screen and its columns suit the account
  // type.
  services_.remote->fetchFilesFromServer(QStringLiteral("/"));
  // Tells the daemon whether this account goes through the tunnel.
  settings::DaemonPreferences::setUseSSLTunnel(account_.isSSL(), traceTo());
  interactiveTrace(QStringLiteral("Exit of launch_Window  "), false);
}

void ZedividivoRidController::onConnect() { services_.loginWindow->performLogin(); }

void ZedividivoRidController::launchStunnel() {
  // Storage-service accounts get no tunnel from this call; it returns without doing anything for
  // them.
  if (!account_.isTAVUser()) services_.tunnel->launchStunnel();
}

void ZedividivoRidController::onDisconnect() {
  // Runs before the question, so the test window is closed even when the user then decides to stay
  // logged in.
  runStep("bandwidth test", [this] { services_.settingsWindows->closeBandwidthTestWindow(); });
  if (!shouldQuit()) return;
  // shouldQuit() sets this only when it had jobs to cancel; here it is set for a log-out from an
  // idle session too.
  isDisconnect_ = true;
  // A listing still running is stopped with its indicator and sheet.
  runStep("remote listing", [this] { services_.remote->cancelFetchFromServer(); });
  runStep("selection", [this] {
    // Noted before the selection is cleared, because afterwards hasSelection() could no longer
    // tell. The flag is reset at the next log-in.
    if (services_.backupSet->hasSelection()) backupSetDeletedOnDisconnectFlag_ = true;
    // The flag is up only while the selection is being emptied. The check-list step further down
    // brackets its clear() in the same way.
    blockSizeCalculationThread_ = true;
    services_.backupSet->clearSelection();
    blockSizeCalculationThread_ = false;
  });
  runStep("account type", [this] {
    shouldEnableMmbForFirstLogin_ = true;
    account_.clearAccountTypeFlags();
    services_.multipleMac->setCustomNameSelectedForMultipleMac(false);
  });
  runStep("requests", [this] { services_.remote->endSessionRequests(); });
  runStep("progress panel", [this] {
    if (mainWindow_ && mainWindow_->progressPanel()->isVisible()) {
      mainWindow_->progressPanel()->hide();
      services_.runs->stopBandwidthThrottleTimer();
    }
  });
  runStep("status", [] { settings::ApplicationStatus::clearInteractiveBackupStatus(traceTo()); });
  runStep("tunnel", [this] { services_.tunnel->cleanExecutables(); });
  runStep("notification", [] { platform::postDistributedNotification(QStringLiteral("HideRestoreProgress")); });
  runStep("windows", [this] {
    services_.settingsWindows->closeShareWindow();
    if (mainWindow_) mainWindow_->hide();
    // Preferences are put away only if they are on screen; a window that was never made is null
    // and is skipped.
    if (QWidget* preferences = services_.settingsWindows->preferencesWindow(); preferences && preferences->isVisible())
      services_.settingsWindows->orderOutPrefsPanel();
    if (mainWindow_) mainWindow_->sessionLogWindow()->hide();
    services_.schedules->closeAllWindows();
  });
  // The logged-in flag falls here, after the windows have been hidden. The steps before it still
  // run with didUserLogin_ set.
  runStep("defaults", [this] { loginWindowDefaults(); });
  runStep("check lists", [this] {
    blockSizeCalculationThread_ = true;
    localNodeCheckList_.clear();
    blockSizeCalculationThread_ = false;
  });
  runStep("sound", [] { eventsound::play(eventsound::kLogout); });
  runStep("run defaults", [this] {
    services_.runs->loadBackupDefaults();
    services_.runs->loadRestoreDefaults();
  });
  // Both session timers stop: the quota refresh would otherwise poll files named with no user.
  runStep("timers", [this] {
    displayNextScheduleTimer_.stop();
    quotaUpdateTimer_.stop();
  });
  runStep("log-out line", [this] {
    logoutLine_.reset();
    // The line is written under the account's user name, so no earlier step may clear that name.
    logoutLine_.write(account_.currentVudizuvUserName(), QString());
  });
  isMainWindowLaunched_ = false;
  // The login window comes last, so a new log-in meets hidden windows, stopped timers and reset
  // flags.
  runStep("login window", [this] { services_.loginWindow->onDisconnect(); });
}

void ZedividivoRidController::loginWindowDefaults() {
  didUserLogin_ = false;
  interactiveTrace(QStringLiteral("Set to retry counts zero called from login window defaults function"), true);
  // Assigning a fresh value through the reference resets the run flags together, the cancel flag
  // included, so a cancelled run does not mark the next session's runs as cancelled.
  services_.runs->runFlags() = session::RunFlags();
  if (mainWindow_) {
    mainWindow_->progressPanel()->engineOneRetryField()->clear();
    mainWindow_->progressPanel()->engineTwoFileNameField()->clear();
  }
}
