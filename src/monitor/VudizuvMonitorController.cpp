/*
 * Runs the monitor's status menu: it shows the state of backups, quota, web management and
 * continuous backup, and passes the user's commands on. State comes from files shared with other
 * programs, which a timer reads again at each poll. Commands go out as changes to such files, as
 * distributed notifications or as daemon commands. The constructor only builds the menus;
 * awakeFromNib has to follow, since it finds the account, starts the poll and registers the
 * observers. previouslyLoggedInUser_ holds the account that the web management and continuous
 * backup steps work on, so it must be brought up to date before they run.
 */
#include "monitor/VudizuvMonitorController.h"

#include "common/DaemonCommands.h"
#include "common/MainApplicationCommands.h"
#include "common/desktop/UKLoginItemRegistry.h"
#include "common/logs/KVLogger.h"
#include "common/network/SynchronousWrapper.h"
#include "common/schedules/ScheduleJobList.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "monitor/ImmediateBackupItem.h"
#include "monitor/MonitorFileTable.h"
#include "monitor/MonitorMessageWindow.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileSystem.h"
#include "platform/Opener.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"
#include "widgets/SessionLogWindow.h"
#include "widgets/VudizuvSchedulerController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <unistd.h>

namespace {

const QString kUserStateKey = QStringLiteral("User_State");
const QString kViewScheduleDetailsKey = QStringLiteral("ViewScheduleDetails");
const QString kUpgradeImage = QStringLiteral("VudizuvUpgradeMenuIcon");
const QString kPauseImage = QStringLiteral("VudizuvPauseMenuIcon");
const QString kQuotaExceededToolTip = QStringLiteral(
    "You have exceeded the allocated quota limit. For further backups you have to upgrade your account. Click the "
    "'Upgrade Account' menu item to upgrade your Vudizuv account");

bool firstBrand() { return isVudizuvApplication(); }

QString brandTitle() { return firstBrand() ? QStringLiteral("Diviviz era Zid") : QStringLiteral("Darudor oru Var"); }

QString monitorToolTip() {
  return firstBrand() ? QStringLiteral("Vudizuv Monitor") : QStringLiteral("Derivud Monitor");
}

QVariantMap lastLoginDetails(bool* exists = nullptr) {
  const QString path = monitorfile::pathForApplicationFile(monitorfile::LastUserLoginDetailsFilePath);
  settings::ReadState state = settings::ReadState::Missing;
  QVariantMap map = settings::readSharedDictionary(path, &state);
  // Only a successful read counts as existing; with any other read state the caller is told that
  // there are no details.
  if (exists) *exists = state == settings::ReadState::Read;
  return map;
}

bool writeUtf8Text(const QString& path, const QString& text) {
  // An empty path is what the file table gives for an id it does not list, so it is refused before
  // the write is tried.
  return !path.isEmpty() && platform::writeFileAtomically(path, text.toUtf8());
}

// Fills the first "%@" of a URL template with `value`, percent-encoded for a query.
QString fillUrlTemplate(const QString& pattern, const QString& value) {
  QString filled = pattern;
  const qsizetype at = filled.indexOf(QStringLiteral("%@"));
  // Reserved characters are escaped too, so the value cannot end or split the query: "a+b@c" goes
  // in as "a%2Bb%40c". A pattern without "%@" comes back unchanged.
  if (at >= 0) filled.replace(at, 2, QString::fromLatin1(QUrl::toPercentEncoding(value)));
  return filled;
}

// Blocks the caller until the request has ended. A network error gives nullopt, which is kept
// apart from a reply that is merely empty.
std::optional<QByteArray> fetchOverNetwork(const QUrl& url) {
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray reply = wrapper.sendSynchronousRequest(URLRequest(url), &error);
  if (error.isError()) return std::nullopt;
  return reply;
}

}  // namespace

// The network fetch is held in a member, so another function can be put in its place;
// updateSoftware calls whatever is there. The menus exist from here on, before awakeFromNib.
VudizuvMonitorController::VudizuvMonitorController(QObject* parent) : QObject(parent), fetch_(fetchOverNetwork) {
  buildMenus();
}

VudizuvMonitorController::~VudizuvMonitorController() {
  // These windows are created without a parent, so Qt does not delete them with the controller.
  // Deleting a pointer that is still null, for a window that was not opened, does nothing.
  delete messageWindow_;
  delete cdpOnPrompt_;
  delete cdpOffPrompt_;
  delete updatePrompt_;
  delete sessionLogWindow_;
}

void VudizuvMonitorController::trace(const QString& line) const { KVLogger::logMonitorTrace(line); }

// The two brands' menus. The first brand's holds the continuous-backup item at index 5 (the main
// application removes and adds it with "RemoveCDPItem" and "AddCDPItem"); the progress item goes
// in at index 8 (7 for a restore), 6 (5) on the second brand.
void VudizuvMonitorController::buildMenus() {
  kvMenu_ = std::make_unique<QMenu>();
  kvMenu1_ = std::make_unique<QMenu>();
  // Both menus are filled whatever the brand, and statusMenu picks the one in use. Separators take
  // an index too. The first menu starts: 0 Open, 1 separator, 2 Backup Now, 3 Pause, 4 Cancel
  // Backup, 5 continuous backup, 6 Web Management, 7 Manage Schedules, 8 View Logs. The second has
  // no continuous backup item, so from Web Management on its indexes are one lower. Adding or
  // moving an item here means checking the fixed indexes used in setHide, enableShowProgress and
  // addCdpItem.
  for (QMenu* menu : {kvMenu_.get(), kvMenu1_.get()}) {
    const bool first = menu == kvMenu_.get();
    addItem(menu, first ? QStringLiteral("Open Diviviz era Zid") : QStringLiteral("Open Darudor oru Var"),
            &VudizuvMonitorController::launchApplication);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Backup Now"), &VudizuvMonitorController::backupNow);
    // Made without an action, because pauseResume needs the item itself: it reads the label to
    // choose between pause and resume. The lambda hands it over.
    QAction* pause = makeItem(kPauseTitle, kPauseTag, nullptr);
    connect(pause, &QAction::triggered, this, [this, pause] { pauseResume(pause); });
    menu->addAction(pause);
    addItem(menu, QStringLiteral("Cancel Backup"), &VudizuvMonitorController::cancelBackup, kCancelTag);
    // What the menu offers is brought up to date each time it opens, not only on the poll.
    connect(menu, &QMenu::aboutToShow, this, &VudizuvMonitorController::updateRunItems);
    if (first) {
      addItem(menu, kContinuousBackupTitle, &VudizuvMonitorController::continuousDataProtectionSelected,
              kContinuousBackupTag)
          ->setCheckable(true);
    }
    addItem(menu, QStringLiteral("Web Management"), &VudizuvMonitorController::webManagement, kWebManagementTag)
        ->setCheckable(true);
    addItem(menu, QStringLiteral("Manage Schedules..."), &VudizuvMonitorController::manageSchedules);
    addItem(menu, QStringLiteral("View Logs..."), &VudizuvMonitorController::viewLog);
    menu->addSeparator();
    addItem(menu, QStringLiteral("Report a Problem..."), &VudizuvMonitorController::showErrorReport);
    addItem(menu, QStringLiteral("Check for Updates..."), &VudizuvMonitorController::updateSoftware);
    addItem(menu, QStringLiteral("Upgrade Account..."), &VudizuvMonitorController::upgradeAccount);
    addItem(menu, QStringLiteral("Help"), &VudizuvMonitorController::launchHelpForApp);
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
  }
}

QAction* VudizuvMonitorController::makeItem(const QString& title, int tag, void (VudizuvMonitorController::*action)()) {
  // The controller is the parent, as a menu does not take ownership of an action added to it.
  // Taking an item out of a menu therefore does not free it, and the methods that remove one also
  // call deleteLater.
  auto* item = new QAction(title, this);
  // Tag 0 stands for no tag. Items without data read as 0 as well, separators included, so
  // itemWithTag has to be asked for a nonzero tag to find a particular item.
  if (tag) item->setData(tag);
  if (action) connect(item, &QAction::triggered, this, action);
  return item;
}

QAction* VudizuvMonitorController::addItem(QMenu* menu, const QString& title,
                                           void (VudizuvMonitorController::*action)(), int tag) {
  QAction* item = makeItem(title, tag, action);
  menu->addAction(item);
  return item;
}

// Lookups by tag without a menu go through this one, so they see the current brand's menu and
// leave the other as it was built.
QMenu* VudizuvMonitorController::statusMenu() const { return firstBrand() ? kvMenu_.get() : kvMenu1_.get(); }

QAction* VudizuvMonitorController::itemWithTag(const QMenu* menu, int tag) {
  if (!menu) return nullptr;
  for (QAction* item : menu->actions())
    if (item->data().toInt() == tag) return item;
  return nullptr;
}

QAction* VudizuvMonitorController::itemWithTag(int tag) const { return itemWithTag(statusMenu(), tag); }

void VudizuvMonitorController::setStatusItem(const QString& image, const QString& alternate, const QString& toolTip) {
  // The poll sets the image again and again; the signal goes out only when one of the three values
  // differs from what is already set.
  if (image == statusImage_ && alternate == alternateImage_ && toolTip == toolTip_) return;
  statusImage_ = image;
  alternateImage_ = alternate;
  toolTip_ = toolTip;
  Q_EMIT statusItemChanged();
}

void VudizuvMonitorController::setNormalImage() {
  setStatusItem(localizedString(QStringLiteral("ApplicationIcon")),
                localizedString(QStringLiteral("ApplicationAlternateIcon")), monitorToolTip());
}

// The key passed in matters to the second brand alone. Missing details or a missing key give an
// empty string, which upgradeAccount, for one, takes as nobody signed in.
QString VudizuvMonitorController::lastLoginName(const QString& secondBrandKey) {
  return lastLoginDetails().value(firstBrand() ? QStringLiteral("VudizuvUsername") : secondBrandKey).toString();
}

QString VudizuvMonitorController::webManagementStatePath() {
  return settings::applicationFilePath(QStringLiteral("WebmanagementFilePath"), settings::path_form::kStandardized);
}

// ---- Start-up ----

void VudizuvMonitorController::awakeFromNib() {
  trace(QStringLiteral("Start of awakeFromNib"));
  setNormalImage();
  // Comes before checkWebmanagementState, which looks up its entries under this name. The name
  // stays empty when no sign-in details can be read.
  previouslyLoggedInUser_ = setWebManagementState();
  // Has to be false before setHide(true), which leaves the progress item in place while a restore
  // is marked as running.
  isRestoreProgress_ = false;
  setHide(true);
  schedulerController_ = std::make_unique<VudizuvSchedulerController>(&schedulerHost_, SchedulerFlavour::Monitor);
  UKLoginItemRegistry::addLoginItemWithPath(QCoreApplication::applicationFilePath(), false);
  trace(QStringLiteral("Exit of awakeFromNib"));
  checkWebmanagementState();
  updateRunItems();

  // The first timeout comes a whole interval after the start, which is why the web management and
  // run items are set directly above and do not wait for the poll.
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(kPollIntervalMs);
  connect(pollTimer_, &QTimer::timeout, this, &VudizuvMonitorController::checkForTotalQuota);
  pollTimer_->start();

  // These four arrive from outside the poll and change the menu as soon as they are delivered.
  // ShowRestoreProgress and HideRestoreProgress are the pair that sets and clears the restore
  // flag.
  observe(QStringLiteral("AddCDPItem"), &VudizuvMonitorController::addCdpItem);
  observe(QStringLiteral("RemoveCDPItem"), &VudizuvMonitorController::removeCdpItem);
  observe(QStringLiteral("ShowRestoreProgress"), &VudizuvMonitorController::enableShowProgress);
  observe(QStringLiteral("HideRestoreProgress"), &VudizuvMonitorController::hideShowProgress);
}

void VudizuvMonitorController::observe(const QString& name, void (VudizuvMonitorController::*handler)()) {
  // Name and payload of the notification are dropped, as the handlers take no arguments. The
  // observer is a child of the controller, so it does not outlive the object its lambda captures.
  auto* observer = new platform::DistributedNotificationObserver(
      name, [this, handler](const QString&, const QVariantMap&) { (this->*handler)(); }, this);
  // The flag is read as each observer is made, so it has to be set before awakeFromNib; setting it
  // later does not reach observers that already exist.
  if (observeOnlyThisProcess_) observer->observeOnlyThisProcess();
  observers_.append(observer);
}

// ---- The poll ----

void VudizuvMonitorController::checkForTotalQuota() {
  // The order of the poll matters. The account is settled in the middle, before the web management
  // and continuous backup steps that read the member, and the run items come last.
  updateQuotaImage();
  displayScheduleDetails();

  const QString name = setWebManagementState();
  const bool sameAccount = !name.isEmpty() && name == previouslyLoggedInUser_;
  // Replaced before webManagementQuit runs, because that method reads the member. When the sign-in
  // changes from "a" to "b", the check is already made for "b". When the details give no name, the
  // member keeps "a" and the check is made for "a".
  if (!name.isEmpty() && name != previouslyLoggedInUser_) previouslyLoggedInUser_ = name;
  if (!sameAccount) webManagementQuit(true, false);

  checkWebmanagementState();
  triggerCutOffBackup();
  checkAndUpdateCDPState();
  updatePauseStatus();
}

// The upgrade image once less than 10 MB (rounded) of the quota is left; the second brand's
// image is never changed here.
void VudizuvMonitorController::updateQuotaImage() {
  if (!firstBrand()) return;
  const QString path = monitorfile::userFilePath(monitorfile::UserDetailsPath, lastLoginName());
  // Without a quota file nothing is known about the space left, so the image stays as it is.
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(path);
  const double total = quota.value(settings::QuotaDetails::kTotalKey).toDouble();
  const double used = quota.value(settings::QuotaDetails::kUsedKey).toDouble();
  // A remainder that rounds to 10 already counts as used up. With 100 in total and 89.6 used, 10.4
  // rounds to 10, left is 0 and the upgrade image is set. With 89.5 used, 10.5 rounds to 11, left
  // is 1 and the normal image is set.
  const double left = double(std::lround(total - used)) - 10.0;
  if (left > 0 || std::isnan(left))
    setNormalImage();
  else
    setStatusItem(kUpgradeImage, localizedString(QStringLiteral("ApplicationAlternateIcon")),
                  localizedString(kQuotaExceededToolTip));
}

void VudizuvMonitorController::displayScheduleDetails() {
  const QString path =
      monitorfile::userFilePath(monitorfile::BackupFailCountFilePath, lastLoginName(QStringLiteral("DerivudUserName")));
  if (path.isEmpty()) return;
  settings::ReadState state = settings::ReadState::Missing;
  const QVariantMap counts = settings::readSharedDictionary(path, &state);
  // The flag in the file is a request to open the schedules window. It is cleared after the window
  // is shown; left at true, it would open the window again at each poll.
  if (state != settings::ReadState::Read || !counts.value(kViewScheduleDetailsKey).toBool()) return;
  manageSchedules();
  // Locked: the daemon writes the failure counts of the same file.
  settings::updateSharedDictionary(
      path,
      [](QVariantMap& map) {
        // The change is made to the map handed to this function, not to the copy read above, so
        // counts written between the two reads are kept.
        map.insert(kViewScheduleDetailsKey, false);
        return true;
      },
      [this](const QString& line) { trace(line); });
}

void VudizuvMonitorController::triggerCutOffBackup() {
  // The cut-off belongs to the account of the running scheduled job, which need not be the one
  // that last signed in.
  const QString account = usernameOfJobInProgress();
  if (account.isEmpty()) return;
  const QString prefsPath =
      QDir::cleanPath(monitorfile::pathForApplicationFile(monitorfile::ApplicationPreferenceFile));
  // The preferences hold one dictionary per account. An account without an entry gives an empty
  // map, so the switch below reads as false and nothing is stopped.
  const QVariantMap entry = platform::plist::readDictionary(prefsPath).value(account).toMap();
  if (!entry.value(QStringLiteral("EnableCutoffTimeKey")).toBool()) return;
  const QDateTime cutOff = entry.value(QStringLiteral("CutoffTimeKey")).toDateTime().toLocalTime();
  const QDateTime now = platform::Clock::now().toLocalTime();
  // Only hour and minute in local time are compared; the stored date plays no part. A cut-off of
  // 22:30 matches on any day from 22:30:00 to 22:30:59. The poll must therefore run more often
  // than once a minute, or it can step over the matching minute.
  if (!cutOff.isValid() || cutOff.time().hour() != now.time().hour() || cutOff.time().minute() != now.time().minute())
    return;
  // The present state is ignored and replaced by "5" whatever it was. Several polls within the
  // same minute simply write the same value again.
  SchedulerState::update([](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("5")); },
                         monitorfile::pathForApplicationFile(monitorfile::SchedulerState));
}

void VudizuvMonitorController::checkAndUpdateCDPState() {
  const QString path = monitorfile::userFilePath(monitorfile::CDPFilePath, previouslyLoggedInUser_);
  if (path.isEmpty()) return;
  settings::ReadState state = settings::ReadState::Missing;
  const QVariantMap map = settings::readSharedDictionary(path, &state);
  // A missing key has to be told apart from 0, since toInt gives 0 for both and the item would
  // lose its tick without anybody having turned the feature off.
  if (state != settings::ReadState::Read || !map.contains(QStringLiteral("Enabled"))) return;
  if (map.value(QStringLiteral("Enabled")).toInt() != 0) return;
  // This step only takes the tick away. Setting it is left to checkWebmanagementState, which the
  // poll runs earlier.
  if (QAction* item = itemWithTag(kContinuousBackupTag)) item->setChecked(false);
}

void VudizuvMonitorController::updatePauseStatus() {
  // The progress item follows the backup here: it is put in while one runs and taken out
  // afterwards, unless a restore still needs it.
  setHide(!isBackupInProgress());
  updateRunItems();
}

void VudizuvMonitorController::updateRunItems() {
  const bool running = isBackupInProgress();
  const bool canceling = running && isBackupBeingCanceled();
  // Must come before the label is tested below, because it may change that label to match the
  // pause file.
  followPauseFile();
  // Resume stays available without a run, so that a pause left behind can be lifted. With no run
  // and no pause the item is disabled; with no run and a pause it reads as Resume and is enabled.
  // While a run is being canceled, this item and Cancel Backup are both disabled.
  if (QAction* pause = itemWithTag(kPauseTag))
    pause->setEnabled(!canceling && (running || pause->text() == kResumeTitle));
  if (QAction* cancel = itemWithTag(kCancelTag)) cancel->setEnabled(running && !canceling);
}

void VudizuvMonitorController::followPauseFile() {
  QAction* item = itemWithTag(kPauseTag);
  if (!item) return;
  const settings::PauseFiles files(lastLoginName());
  // The label is left alone when there is no pause file path to follow.
  if (files.pausePath().isEmpty()) return;
  // The pause file is shared: a pause or resume made in the main application (or by the daemon)
  // shows here as one made from this menu.
  const bool paused = files.isPaused();
  // The label itself is the record of the state last shown. If it agrees with the file there is
  // nothing to do, so label and image change only when the pause state does.
  if (paused == (item->text() == kResumeTitle)) return;
  item->setText(paused ? kResumeTitle : kPauseTitle);
  // The alternate image and the tool tip are passed back as they stand, so a change of pause state
  // replaces the main image alone.
  setStatusItem(paused ? kPauseImage : localizedString(QStringLiteral("ApplicationIcon")), alternateImage_, toolTip_);
}

// Safe to repeat with the same argument: an item already there is not added twice, and one already
// gone is not looked for further. A restore holds the item in place until hideShowProgress.
void VudizuvMonitorController::setHide(bool hide) {
  QMenu* menu = statusMenu();
  QAction* item = itemWithTag(menu, kProgressTag);
  if (hide && item && !isRestoreProgress_) {
    menu->removeAction(item);
    // Deleted later, not at once, since the call can come while a signal of this very item is
    // still being handled.
    item->deleteLater();
  } else if (!hide && !item) {
    // In the menus as built, 8 is the place of View Logs on the first brand and 6 that of Manage
    // Schedules on the second; the progress item goes in before it. In a shorter menu insertAction
    // gets null and appends the item.
    const int index = firstBrand() ? 8 : 6;
    QAction* progress = makeItem(kShowProgressTitle, kProgressTag, &VudizuvMonitorController::showProgress);
    const QList<QAction*> items = menu->actions();
    menu->insertAction(index < items.size() ? items.at(index) : nullptr, progress);
  }
}

// ---- Web management ----

QString VudizuvMonitorController::setWebManagementState() {
  bool exists = false;
  const QVariantMap details = lastLoginDetails(&exists);
  const QString name =
      details.value(firstBrand() ? QStringLiteral("VudizuvUsername") : QStringLiteral("DerivudUserName")).toString();
  QAction* item = itemWithTag(kWebManagementTag);
  const bool known = exists && !name.isEmpty();
  if (item) item->setEnabled(known);
  return known ? name : QString();
}

void VudizuvMonitorController::checkWebmanagementState() {
  settings::ReadState state = settings::ReadState::Missing;
  const QVariantMap states = settings::readSharedDictionary(webManagementStatePath(), &state);
  QAction* item = itemWithTag(kWebManagementTag);
  // Three cases follow. No entry for the account clears the tick. An entry "1" sets it, unless
  // webManagementQuit says no or the magic file exists. An entry with another value leaves the
  // tick as it was.
  if (!states.contains(previouslyLoggedInUser_)) {
    webManagementQuit(true, false);
    if (item) item->setChecked(false);
  } else if (states.value(previouslyLoggedInUser_).toString() == QLatin1String("1")) {
    const bool running = webManagementQuit(false, true);
    if (!running) {
      if (item) item->setChecked(false);
    } else if (!isMagicFileExists()) {
      if (item) item->setChecked(true);
    }
  }
  // The continuous backup tick is brought up to date here as well, from the stored state of the
  // same account, so a change made elsewhere shows at the next poll.
  if (QAction* cdp = itemWithTag(kContinuousBackupTag))
    cdp->setChecked(settings::ContinuousBackupSettings::cdpState(previouslyLoggedInUser_) == QLatin1String("1"));
}

// The agent's temporary state for the monitor's account decides: "3" and "4" (the agent refused
// the account) remove its entry; "2" (the agent's sign-in failed) removes an entry "1" and says
// so. Otherwise the answer is `launch`: the monitor never starts or stops the agent.
bool VudizuvMonitorController::webManagementQuit(bool /*quit*/, bool launch) {
  const QString user = previouslyLoggedInUser_;
  const QString tempPath =
      settings::applicationFilePath(QStringLiteral("WebmanagementFilePathTemp"), settings::path_form::kStandardized);
  const QString userState =
      settings::readSharedDictionary(tempPath).value(user).toMap().value(kUserStateKey).toString();
  if (!user.isEmpty() && (userState == QLatin1String("3") || userState == QLatin1String("4"))) {
    writeWebManagementState(false, user);
    return false;
  }
  // The stored "1" is required so that the message comes once: the entry is removed along with the
  // warning, and the next poll no longer finds it even if the agent still reports "2".
  if (!user.isEmpty() && userState == QLatin1String("2") &&
      settings::readSharedDictionary(webManagementStatePath()).value(user).toString() == QLatin1String("1")) {
    writeWebManagementState(false, user);
    displayWindowWithAlertMsg(localizedString(
        QStringLiteral("Authentication failed. Login to Diviviz era Zid with your updated credentials.")));
    return false;
  }
  // Reached only when the agent reported nothing against the account. The poll passes false for a
  // new or unknown account, just to have the two checks above made.
  if (!launch) return false;
  isApplicationRunning(localizedPath(QStringLiteral("WebManagementExecPath")));
  return true;
}

// Off is stored as a missing entry, not as another value, which is what checkWebmanagementState
// tests for with contains.
bool VudizuvMonitorController::writeWebManagementState(bool on, const QString& user) {
  if (user.isEmpty()) return false;
  return settings::updateSharedDictionary(
      webManagementStatePath(),
      [&](QVariantMap& map) {
        if (on) {
          map.insert(user, QStringLiteral("1"));
          return true;
        }
        // Tells the updater whether the map was changed: false when the account had no entry to
        // remove.
        return map.remove(user) > 0;
      },
      [this](const QString& line) { trace(line); });
}

// Counted from /proc: the user's own processes whose executable is the agent's.
int VudizuvMonitorController::isApplicationRunning(const QString& path) const {
  const QString name = QFileInfo(path).fileName();
  // A path without a file name, such as "/usr/bin/", gives -1. That differs from 0, no process
  // found, so the result must not be used as a plain yes or no.
  if (name.isEmpty()) return -1;
  return int(platform::processIDsWithNameOfUser(name, geteuid()).size());
}

bool VudizuvMonitorController::isMagicFileExists() const {
  const QString path = localizedPath(QStringLiteral("MagicFile"));
  return !path.isEmpty() && QFileInfo::exists(path);
}

// ---- Queries ----

bool VudizuvMonitorController::isBackupInProgress() const {
  const QString name = lastLoginName();
  const QVariantMap status = settings::readSharedDictionary(settings::ApplicationStatus::path());
  // The contains test is needed because a missing entry reads as an empty string, which would
  // equal the name when nobody is signed in and report a backup that does not exist.
  if (status.contains(QStringLiteral("Interactive")) && status.value(QStringLiteral("Interactive")).toString() == name)
    return true;
  if (!status.contains(QStringLiteral("Schedule"))) return false;
  const QString scheduled = status.value(QStringLiteral("Schedule")).toString();
  // A scheduled run counts for whichever account it belongs to, as long as the job list still
  // holds a job of that account. An entry whose account has no job left is not taken for a running
  // backup.
  for (const VudizuvScheduleItem& job : ScheduleJobList().readAll())
    if (job.vudizuvUserName() == scheduled) return true;
  return false;
}

bool VudizuvMonitorController::isBackupBeingCanceled() const {
  const QString name = lastLoginName();
  const QVariantMap status = settings::readSharedDictionary(settings::ApplicationStatus::path());
  const QString stop = QStringLiteral("3");  // the cancel files' stop request
  // The two kinds of run have separate stop marks. For an interactive run of this account the
  // cancel file decides; for a scheduled one it is the scheduler state or the scheduled cancel
  // file, and either is enough.
  if (!name.isEmpty() && status.value(QStringLiteral("Interactive")).toString() == name &&
      settings::CancelFile::contents() == stop)
    return true;
  if (!status.contains(QStringLiteral("Schedule"))) return false;
  return SchedulerState::read(monitorfile::pathForApplicationFile(monitorfile::SchedulerState)) ==
             SchedulerState::kStop ||
         settings::ScheduledCancelFile::contents() == stop;
}

// Gives the account of the first job in list order that is marked as in progress, or an empty
// string when there is none.
QString VudizuvMonitorController::usernameOfJobInProgress() const {
  for (const VudizuvScheduleItem& job : ScheduleJobList().readAll())
    if (job.status() == VudizuvScheduleItem::InProgress) return job.vudizuvUserName();
  return QString();
}

// ---- Notifications ----

void VudizuvMonitorController::addCdpItem() {
  const QList<QAction*> items = kvMenu_->actions();
  // Keeps a repeated AddCDPItem from adding a second item. It looks at index 5 alone, the place
  // between Cancel Backup and Web Management, so the items before it must keep their number.
  if (items.size() > 5 && items.at(5)->text() == kContinuousBackupTitle) return;
  // The new item starts without a tick; the next poll sets it from the stored state.
  QAction* item = makeItem(kContinuousBackupTitle, kContinuousBackupTag,
                           &VudizuvMonitorController::continuousDataProtectionSelected);
  item->setCheckable(true);
  kvMenu_->insertAction(items.size() > 5 ? items.at(5) : nullptr, item);
}

void VudizuvMonitorController::removeCdpItem() {
  // Works on the first brand's menu directly, whichever brand runs. A RemoveCDPItem that arrives
  // twice finds no item the second time and does nothing.
  if (QAction* item = itemWithTag(kvMenu_.get(), kContinuousBackupTag)) {
    kvMenu_->removeAction(item);
    item->deleteLater();
  }
}

void VudizuvMonitorController::enableShowProgress() {
  // Set before the early return below, so that an item already there for a backup is also kept for
  // the restore: setHide(true) leaves it alone while this is true.
  isRestoreProgress_ = true;
  QMenu* menu = statusMenu();
  if (itemWithTag(menu, kProgressTag)) return;
  // One place earlier than for a backup: in the menus as built, before Manage Schedules on the
  // first brand and before Web Management on the second.
  const int index = firstBrand() ? 7 : 5;
  QAction* progress = makeItem(kShowProgressTitle, kProgressTag, &VudizuvMonitorController::showProgress);
  const QList<QAction*> items = menu->actions();
  menu->insertAction(index < items.size() ? items.at(index) : nullptr, progress);
}

void VudizuvMonitorController::hideShowProgress() {
  // If a backup is still running, the next poll puts the item back through updatePauseStatus.
  isRestoreProgress_ = false;
  QMenu* menu = statusMenu();
  if (QAction* item = itemWithTag(menu, kProgressTag)) {
    menu->removeAction(item);
    item->deleteLater();
  }
}

// ---- Actions ----

void VudizuvMonitorController::pauseResume(QAction* sender) {
  if (!sender || sender->data().toInt() != kPauseTag) return;
  const settings::PauseFiles files(lastLoginName());
  if (files.throttlePath().isEmpty()) return;  // no account: nothing to pause
  // A pause is for a run under way; a run being canceled is paused no more (a pause left then
  // would outlast it).
  if (sender->text() == kPauseTitle && (!isBackupInProgress() || isBackupBeingCanceled())) {
    trace(QStringLiteral("Pause: no backup under way to pause"));
    updateRunItems();
    return;
  }
  if (sender->text() == kPauseTitle) {
    files.pause();
    sender->setText(kResumeTitle);
    setStatusItem(kPauseImage, alternateImage_, toolTip_);
  } else {
    sender->setText(kPauseTitle);
    files.resume();
    setStatusItem(localizedString(QStringLiteral("ApplicationIcon")), alternateImage_, toolTip_);
  }
  // Compares the label with the pause file once more. If the file does not show the state just
  // asked for, followPauseFile sets label and image back to what it does show.
  updateRunItems();
}

// Changes the files alone; label and image follow when followPauseFile next runs.
void VudizuvMonitorController::setPauseState(bool paused) {
  settings::PauseFiles(lastLoginName()).setPauseState(paused);
}

void VudizuvMonitorController::continuousDataProtectionSelected() {
  // The setting is stored per account, so without one there is nothing to change and the user is
  // asked to sign in first. No setting is written in this method: it opens one of two prompts, and
  // their Yes leads to onCDPYesButton.
  if (previouslyLoggedInUser_.isEmpty()) {
    displayWindowWithAlertMsg(localizedString(
        firstBrand()
            ? QStringLiteral("Login to the Diviviz era Zid application and enable Continuous backup feature.")
            : QStringLiteral("Login to the Darudor oru Var application and enable Continuous backup feature.")));
    return;
  }
  QAction* item = itemWithTag(kContinuousBackupTag);
  if (!item || !item->isChecked()) {
    cdpOnPrompt()->present(QStringLiteral(
        "On enabling this option, any changes made to the files and folders will be backed up in real time.\n\nNote: To "
        "limit resources used for CDP, file sizes 500 MB or less are picked up for backup."));
  } else {
    cdpOffPrompt()->present(QStringLiteral(
        "On disabling this option, your files and folders will be backed up only at the next scheduled time."));
  }
}

void VudizuvMonitorController::onCDPYesButton() {
  QAction* item = itemWithTag(kContinuousBackupTag);
  const bool enable = !(item && item->isChecked());
  // The tick and the notification wait for the update to succeed, so a failed write neither shows
  // nor announces a state that was not stored.
  if (!previouslyLoggedInUser_.isEmpty() &&
      settings::ContinuousBackupSettings::update(previouslyLoggedInUser_, enable,
                                                 [this](const QString& line) { trace(line); })) {
    if (item) item->setChecked(enable);
    platform::postDistributedNotification(QStringLiteral("CDPStateModified"));
  }
  // Yes does not close its own window, so the No handler is used here to close whichever prompt is
  // open, after a failed update too.
  onCDPNoButton();
}

void VudizuvMonitorController::onCDPNoButton() {
  if (cdpOnPrompt_) cdpOnPrompt_->close();
  if (cdpOffPrompt_) cdpOffPrompt_->close();
}

void VudizuvMonitorController::showProgress() {
  // The item may still be in an open menu after the run has ended, and a restore does not count in
  // isBackupInProgress, so both are asked.
  if (!isBackupInProgress() && !isRestoreProgress_) {
    displayWindowWithAlertMsg(QStringLiteral("No backup operation is in progress"));
    return;
  }
  trace(QStringLiteral("Start of showProgress: In MonitorController"));
  platform::postDistributedNotification(QStringLiteral("ShowInteractiveBackupProgress"));
  // The notification reaches those listening at this moment, while the "1" stays in the file to be
  // read later.
  writeUtf8Text(monitorfile::pathForApplicationFile(monitorfile::SchedulerProgress), QStringLiteral("1"));
  trace(QStringLiteral("Exit of showProgress: In MonitorController"));
}

void VudizuvMonitorController::launchApplication() {
  // A main application that runs is brought to the front; only when none answers is one started.
  if (mainappcommands::askToComeToFront(isVudizuvApplication())) {
    trace(QStringLiteral("The running main application was brought to the front"));
    return;
  }
  const QString path = monitorfile::pathForApplicationFile(monitorfile::ApplicationExecPath);
  // The full path is tried first. If it is empty, not executable or fails to start, the bare
  // program name is used, which the system looks up in its search path.
  if (!path.isEmpty() && QFileInfo(path).isExecutable() && QProcess::startDetached(path, {})) return;
  const QString name = monitorfile::pathForApplicationFile(monitorfile::ApplicationExecName);
  if (!name.isEmpty()) QProcess::startDetached(name, {});
}

void VudizuvMonitorController::cancelBackup() {
  trace(QStringLiteral("Start of cancelBackup"));
  // Only a run under way and not yet being canceled is canceled (the menu item may have been
  // opened before it ended).
  if (!isBackupInProgress() || isBackupBeingCanceled()) {
    trace(QStringLiteral("No backup under way to cancel"));
    updateRunItems();
    trace(QStringLiteral("Exit of cancelBackup"));
    return;
  }
  // A backup the main application runs is cancelled by the main application itself, as its
  // progress window's Cancel does it: each program's tools read that program's own cancel file,
  // so the daemon's cancel stops only the daemon's runs and never reaches the main application's
  // tools. The tray writes neither file; it asks the program whose run it is.
  const QString interactive =
      settings::ApplicationStatus::interactiveAccount([this](const QString& line) { trace(line); });
  if (!interactive.isEmpty()) {
    if (!platform::postDistributedNotification(settings::ApplicationStatus::kCancelRequestName,
                                               settings::ApplicationStatus::cancelRequest(interactive)))
      trace(QStringLiteral("No session bus for the cancel of the interactive backup"));
  } else if (!daemoncommands::send(daemoncommands::kCancelBackup)) {
    trace(QStringLiteral("No daemon answered CancelBackup"));
  }
  trace(QStringLiteral("Exit of cancelBackup"));
}

bool VudizuvMonitorController::shouldExecuteBackup() {
  const QString statusPath = monitorfile::pathForApplicationFile(monitorfile::ApplicationStatusPath);
  if (!QFileInfo::exists(statusPath)) platform::writeFileAtomically(statusPath, QByteArray());
  // A run of a main application that has ended (killed) no longer refuses the request.
  settings::ApplicationStatus::clearStaleInteractiveStatus([this](const QString& line) { trace(line); });
  const QVariant interactive = settings::readSharedDictionary(statusPath).value(QStringLiteral("Interactive"));
  // Only an interactive run of the same account refuses the request; one of another account does
  // not. isValid keeps a missing entry from matching an empty account name.
  if (interactive.isValid() && interactive.toString() == lastLoginName()) {
    platform::runAlert(localizedString(QStringLiteral("ApplicationName")),
                       localizedString(QStringLiteral(
                           "Backup is in progress. Wait till it is complete to begin the backup on this machine.")),
                       {localizedString(QStringLiteral("OK"))});
    return false;
  }
  return true;
}

void VudizuvMonitorController::backupNow() {
  if (!shouldExecuteBackup()) return;
  const QString statePath = monitorfile::pathForApplicationFile(monitorfile::SchedulerState);
  const auto stored = initWithContentsOfArchivedFile(VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey);
  // No job at all: a "2" or "1" left behind by an ended program must not block the request.
  if (!stored || stored->isEmpty()) QFile::remove(statePath);

  schedulerStateStr_ = SchedulerState::read(statePath).value_or(SchedulerState::kIdle);
  // The job remembered from an earlier request is dropped once the scheduler is idle again.
  if (newSchedule_ && schedulerStateStr_ == SchedulerState::kIdle) newSchedule_.reset();
  // A state other than idle means that an earlier request is waiting or running, so a second one
  // is refused with a message.
  if (schedulerStateStr_ != SchedulerState::kIdle) {
    displayWindowWithAlertMsg(localizedString(
        QStringLiteral("Immediate schedule has already been scheduled. Please try after it completes.")));
    return;
  }
  if (schedulerController_) schedulerController_->loadNib();
  std::optional<VudizuvScheduleItem> item = ImmediateBackupItem::backupNow();
  if (!item) {
    displayWindowWithAlertMsg(
        localizedString(QStringLiteral("Please login to the Vudizuv and configure a backup set")));
    return;
  }
  newSchedule_ = item;
  schedulerStateStr_ = SchedulerState::kRunNow;
  // The request is written only once there is an item to run; when backupNow gives none, the
  // method has returned above and the state is untouched.
  SchedulerState::requestRunNow(true, statePath);
  displayWindowWithAlertMsg(
      localizedString(QStringLiteral("The immediate backup has been scheduled, it will commence in a few seconds")));
}

void VudizuvMonitorController::manageSchedules() {
  trace(QStringLiteral("Start of manageSchedules: In MonitorController"));
  // Normally made in awakeFromNib; this covers a call that comes earlier. The same lazy creation
  // stands in the other methods that need the controller.
  if (!schedulerController_)
    schedulerController_ = std::make_unique<VudizuvSchedulerController>(&schedulerHost_, SchedulerFlavour::Monitor);
  schedulerController_->loadNib();
  schedulerController_->showSchedulerMainWindow();
  // Raised as well as shown, because the window may already be open behind others.
  if (QWidget* window = schedulerController_->schedulerWindow()) {
    window->raise();
    window->activateWindow();
  }
  trace(QStringLiteral("Exit of manageSchedules: In MonitorController"));
}

void VudizuvMonitorController::showErrorReport() {
  trace(QStringLiteral("Start of showErrorReport: In MonitorController"));
  if (!schedulerController_)
    schedulerController_ = std::make_unique<VudizuvSchedulerController>(&schedulerHost_, SchedulerFlavour::Monitor);
  schedulerController_->loadNib();
  schedulerController_->showErrorReport();
  trace(QStringLiteral("Exit of showErrorReport: In MonitorController"));
}

void VudizuvMonitorController::viewLog() {
  // Reloaded first so that both cases work: an open window gets the new records from
  // reloadSessionLogs, and one not made yet takes them when sessionLogWindow creates it.
  reloadSessionLogs();
  SessionLogWindow* window = sessionLogWindow();
  window->show();
  window->raise();
  window->activateWindow();
  // Row 0 exists only if there are records, so an empty list is left without a selection.
  if (!sessionLogs_.records().isEmpty()) window->selectRows({0});
}

void VudizuvMonitorController::reloadSessionLogs() {
  sessionLogs_.reload(monitorfile::pathForApplicationFile(monitorfile::SessionLogsFolderPath));
  if (sessionLogWindow_) sessionLogWindow_->setRecords(sessionLogs_.records());
}

void VudizuvMonitorController::openSelectedSessionLogs() {
  if (!sessionLogWindow_) return;
  for (int row : sessionLogWindow_->selectedRows()) {
    // value gives a default record for a row out of range, whose path is empty, so a selection
    // older than the list is skipped instead of reading past the end.
    const QString path = sessionLogs_.records().value(row).filePath;
    // The desktop's own viewer comes first; the schedules controller's log viewer is the fallback
    // for a file that it would not open.
    if (path.isEmpty() || platform::openFile(path)) continue;
    if (!schedulerController_)
      schedulerController_ = std::make_unique<VudizuvSchedulerController>(&schedulerHost_, SchedulerFlavour::Monitor);
    schedulerController_->openLogViewerForFile(path);
  }
}

void VudizuvMonitorController::deleteSelectedSessionLogs() {
  if (!sessionLogWindow_) return;
  sessionLogs_.remove(sessionLogWindow_->selectedRows());
  // The window must get the shortened list at once, because its rows are used as indexes into the
  // records: after row 1 is removed, the old row 2 is row 1.
  sessionLogWindow_->setRecords(sessionLogs_.records());
}

void VudizuvMonitorController::updateSoftware() {
  const QString version = QCoreApplication::applicationVersion();
  const QUrl url(fillUrlTemplate(localizedString(QStringLiteral("MonitorVersionCheckURL")), version));
  const std::optional<QByteArray> reply = fetch_ ? fetch_(url) : std::nullopt;
  if (!reply) return;
  // Only the first byte of the reply counts: Y offers the update and N says that there is none. A
  // failed request, an empty reply or another first byte ends without a message.
  if (reply->startsWith('Y')) {
    updatePrompt()->present(QStringLiteral("Do you want to upgrade to the latest version of %1?").arg(brandTitle()));
  } else if (reply->startsWith('N')) {
    displayWindowWithAlertMsg(localizedString(
        QStringLiteral("The latest version of Diviviz era Zid is already installed on your computer.")));
  }
}

void VudizuvMonitorController::onSUYesButton() {
  if (updatePrompt_) updatePrompt_->close();
  // The update is not installed from here; Yes only opens the download address.
  platform::openUrl(QUrl(localizedString(QStringLiteral("MonitorDownloadURL"))));
}

void VudizuvMonitorController::onSUNoButton() {
  if (updatePrompt_) updatePrompt_->close();
}

void VudizuvMonitorController::upgradeAccount() {
  const QString name = lastLoginName();
  double usedBytes = 0;
  const QString details = monitorfile::userFilePath(monitorfile::UserDetailsPath, name);
  // A missing quota file is no obstacle: the usage stays 0 and the page is still opened.
  if (!details.isEmpty() && QFileInfo::exists(details))
    usedBytes =
        settings::QuotaDetails::getQuotaDetails(details).value(settings::QuotaDetails::kUsedKey).toDouble() * 1048576.0;
  if (name.isEmpty()) {
    platform::runAlert(
        localizedString(QStringLiteral("ApplicationName")),
        localizedString(QStringLiteral("Please enter the Vudizuv user name or email address.")) + QStringLiteral(" ") +
            QStringLiteral("To subscribe, visit %1.").arg(localizedString(QStringLiteral("NewUserSignupLink"))),
        {localizedString(QStringLiteral("OK"))});
    return;
  }
  const QString pattern = localizedString(QStringLiteral("MonitorUpgradeAccountURL"));
  // The second brand's address is opened as it stands, without account name or usage.
  if (!firstBrand()) {
    platform::openUrl(QUrl(pattern));
    return;
  }
  QString url = fillUrlTemplate(pattern, name);
  // The usage was turned from megabytes into bytes above, so 2.5 becomes "2621440.000000". The
  // name is filled in first, but its percent signs are already encoded, so a "%lf" inside a name
  // is "%25lf" by now and is not replaced.
  url.replace(QStringLiteral("%lf"), QString::number(usedBytes, 'f', 6));
  platform::openUrl(QUrl(url));
}

void VudizuvMonitorController::launchHelpForApp() {
  QString index = localizedString(QStringLiteral("MonitorHelpIndexPath"));
  // The folder goes in unescaped because the result is a file path, not an address; fromLocalFile
  // does the conversion to a URL.
  index.replace(QStringLiteral("%@"), platform::bundle::resourceFolder());
  platform::openUrl(QUrl::fromLocalFile(index));
}

void VudizuvMonitorController::webManagement() {
  // The state is kept under the account name, so it cannot be changed before somebody has signed
  // in.
  if (previouslyLoggedInUser_.isEmpty()) {
    displayWindowWithAlertMsg(localizedString(
        QStringLiteral("Login to the Diviviz era Zid application and enable the Web Management feature.")));
    return;
  }
  QAction* item = itemWithTag(kWebManagementTag);
  if (!item) return;
  if (item->isChecked()) {
    webManagementQuit(true, false);
    item->setChecked(false);
    writeWebManagementState(false, previouslyLoggedInUser_);
    return;
  }
  // False means that the agent reported something against the account. Its entry may have been
  // removed by that call already, so nothing is written here.
  if (!webManagementQuit(false, true)) {
    item->setChecked(false);
    return;
  }
  bool enable = true;
  // On a machine with the magic file the user has to confirm first. An answer other than OK leaves
  // enable false, and the write at the end then removes the account's entry.
  if (isMagicFileExists()) {
    platform::AlertRequest request;
    request.title = localizedString(QStringLiteral("ApplicationName"));
    request.text = localizedString(
        QStringLiteral("YOU ARE IN THE TESTING MACHINE!\nWould you like to enable Webmanagement in this machine?"));
    request.buttons = {localizedString(QStringLiteral("OK")), localizedString(QStringLiteral("Cancel"))};
    request.safeButton = 1;
    enable = platform::runAlert(request) == platform::kAlertFirstButtonReturn;
  }
  item->setChecked(enable);
  writeWebManagementState(enable, previouslyLoggedInUser_);
}

void VudizuvMonitorController::onInProgressAlertOk() {
  if (messageWindow_) messageWindow_->close();
}

// ---- Windows ----

void VudizuvMonitorController::displayWindowWithAlertMsg(const QString& text) { messageWindow()->present(text); }

// One window serves all plain messages, so a new message replaces the text of one still open. It
// is not modal, so the caller goes on at once.
MonitorMessageWindow* VudizuvMonitorController::messageWindow() {
  if (!messageWindow_) messageWindow_ = new MonitorMessageWindow(MonitorMessageWindow::Buttons::Ok);
  return messageWindow_;
}

MonitorMessageWindow* VudizuvMonitorController::cdpOnPrompt() {
  // Made at the first use and then kept. The signals are connected only on creation, since
  // connecting at each call would run the handler several times for one click.
  if (!cdpOnPrompt_) {
    cdpOnPrompt_ = new MonitorMessageWindow(MonitorMessageWindow::Buttons::YesNo);
    connect(cdpOnPrompt_, &MonitorMessageWindow::confirmed, this, &VudizuvMonitorController::onCDPYesButton);
    connect(cdpOnPrompt_, &MonitorMessageWindow::declined, this, &VudizuvMonitorController::onCDPNoButton);
  }
  return cdpOnPrompt_;
}

MonitorMessageWindow* VudizuvMonitorController::cdpOffPrompt() {
  if (!cdpOffPrompt_) {
    cdpOffPrompt_ = new MonitorMessageWindow(MonitorMessageWindow::Buttons::YesNo);
    // Both prompts lead to the same Yes handler, which works out from the menu item what is to be
    // changed, not from the prompt that was answered.
    connect(cdpOffPrompt_, &MonitorMessageWindow::confirmed, this, &VudizuvMonitorController::onCDPYesButton);
    connect(cdpOffPrompt_, &MonitorMessageWindow::declined, this, &VudizuvMonitorController::onCDPNoButton);
  }
  return cdpOffPrompt_;
}

MonitorMessageWindow* VudizuvMonitorController::updatePrompt() {
  if (!updatePrompt_) {
    updatePrompt_ = new MonitorMessageWindow(MonitorMessageWindow::Buttons::YesNo);
    connect(updatePrompt_, &MonitorMessageWindow::confirmed, this, &VudizuvMonitorController::onSUYesButton);
    connect(updatePrompt_, &MonitorMessageWindow::declined, this, &VudizuvMonitorController::onSUNoButton);
  }
  return updatePrompt_;
}

SessionLogWindow* VudizuvMonitorController::sessionLogWindow() {
  if (!sessionLogWindow_) {
    sessionLogWindow_ = new SessionLogWindow;
    connect(sessionLogWindow_, &SessionLogWindow::viewRequested, this,
            &VudizuvMonitorController::openSelectedSessionLogs);
    connect(sessionLogWindow_, &SessionLogWindow::deleteRequested, this,
            &VudizuvMonitorController::deleteSelectedSessionLogs);
    // A new window gets the records already loaded; later changes reach it through
    // reloadSessionLogs and deleteSelectedSessionLogs.
    sessionLogWindow_->setRecords(sessionLogs_.records());
  }
  return sessionLogWindow_;
}
