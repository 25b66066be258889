/*
 * Runs the schedules window: reads the stored jobs, shows the relevant ones in a table, and turns
 * toolbar actions into job list changes, requests to the daemon and edit sheets. After a change
 * the table is rebuilt from a fresh read, so the lists in memory are a copy and not the master.
 * Table rows are indexes into the shown list, which is why both are refilled together. A timer
 * repeats the read while the window is visible and no sheet is open. Account data comes through a
 * host object, and the monitor flavour shows every account's jobs where the main program shows one
 * login's.
 */
#include "widgets/VudizuvSchedulerController.h"

#include "common/logs/KVLogger.h"
#include "common/schedules/ScheduleEdit.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/MultipleMacState.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "widgets/ScheduleEditSheet.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHostInfo>
#include <QIcon>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>

// ---- SchedulerHost defaults ---------------------------------------------------------------------

QString SchedulerHost::currentTransferLogin() const {
  // Without an application delegate the login is empty, which newSchedule takes as nobody being
  // signed in.
  const platform::ApplicationDelegate* delegate = platform::applicationDelegate();
  return delegate ? delegate->currentTransferLogin() : QString();
}

QString SchedulerHost::currentVudizuvUserName() const {
  const platform::ApplicationDelegate* delegate = platform::applicationDelegate();
  return delegate ? delegate->currentVudizuvUserName() : QString();
}

bool SchedulerHost::isMultipleMacEnabled() const {
  // The multiple-Mac settings and the account dictionary are keyed by the Vudizuv user name. The
  // transfer login is a separate value, used to pick out a user's jobs, and the two must not be
  // swapped.
  return settings::MultipleMacState::isMultipleMacEnabled(currentVudizuvUserName());
}

std::optional<QString> SchedulerHost::multipleMacFolderNameFromFile() const {
  // No value and an empty name differ for scheduleDestination: the first has a folder created, the
  // second falls back to the default destination.
  return settings::MultipleMacState::multipleMacFolderNameFromFile(currentVudizuvUserName());
}

QVariantMap SchedulerHost::accountDictionary() const {
  return platform::UserDefaults::standard().value(currentVudizuvUserName()).toMap();
}

namespace {

// The host of a window made without one: the daemon's log viewer (and a window shown before any
// program part is there). It has no account: every account answer is empty, and it neither saves
// a backup set nor makes a machine folder nor shows a next job, as there is no account to do it
// for. Jobs are never made through it.
class AccountlessSchedulerHost : public SchedulerHost {
 public:
  QString currentDerivudUserPassword() const override { return {}; }
  QString currentDerivudUserAtServer() const override { return {}; }
  QString currentDerivudUserAtServerForScheduler() const override { return {}; }
  QString currentDerivudServer() const override { return {}; }
  QString currentDerivudProcessReferenceFile() override { return {}; }
  QString currentUseSSLState() const override { return QStringLiteral("NO"); }
  bool desktopNotificationPreference() const override { return false; }
  bool startMissedScheduleBackupPreference() const override { return false; }
  QString currentQuotaServer() const override { return {}; }
  void createFolderForMultiplePCBackup(const QString&, const QString&) override {}
  QString multiplePCFolderName() const override { return {}; }
  void saveBackupSet() override {}
  void displayNextSchedule() override {}
};

}  // namespace

// ---- The window's frame as rectangle text ------------------------------------------------------

namespace {

const QString kDeleteQuestion = QStringLiteral("Are you sure you wish to delete the scheduled job?");
const QString kStopQuestion = QStringLiteral("Are you sure you wish to stop the scheduled backup operation?");
const QString kBeingCanceled = QStringLiteral("Being canceled");
const QString kMarkedForImmediate =
    QStringLiteral("You already have a scheduled job that has been marked for immediate backup.");

// The frame in the design's coordinates (origin at the lower left of the screen), as
// "{{x, y}, {w, h}}".
QString rectText(const QRect& frame, int screenHeight) {
  // The y axis is flipped: on a screen 900 high, a window at y 100 and 360 high is stored with y
  // 440, the distance from the bottom of the screen to its lower edge.
  return QStringLiteral("{{%1, %2}, {%3, %4}}")
      .arg(frame.x())
      .arg(screenHeight - frame.y() - frame.height())
      .arg(frame.width())
      .arg(frame.height());
}

std::optional<QRect> rectFromText(const QString& text, int screenHeight) {
  // Compiled once. The origin may be negative, the size may not, and decimals are accepted and
  // rounded below; text of another form gives no rectangle.
  static const QRegularExpression form(QStringLiteral(
      R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const int x = qRound(m.captured(1).toDouble()), y = qRound(m.captured(2).toDouble());
  const int w = qRound(m.captured(3).toDouble()), h = qRound(m.captured(4).toDouble());
  // The pattern lets a size of 0 through, and 0.4 rounds to 0; such a frame would leave the window
  // without an area.
  if (w <= 0 || h <= 0) return std::nullopt;
  // Undoes the flip of rectText: 900 - 440 - 360 is y 100 again, provided the screen is as high as
  // when the text was stored.
  return QRect(x, screenHeight - y - h, w, h);
}

int screenHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

}  // namespace

// ---- Controller -------------------------------------------------------------------------------

VudizuvSchedulerController::VudizuvSchedulerController(SchedulerHost* host, SchedulerFlavour flavour, QObject* parent)
    : QObject(parent),
      host_(host),
      flavour_(flavour),
      jobs_(VudizuvScheduleItem::pathForApplicationFile(), [this](const QString& line) { traceLine(line); }),
      reportForm_([this] { return host_->currentVudizuvUserName(); }, [this] { return host_->accountDictionary(); },
                  flavour == SchedulerFlavour::Monitor ? ProblemReportForm::Flavour::Monitor
                                                       : ProblemReportForm::Flavour::MainApplication) {
  // A host passed in is not deleted by this class and has to outlive it; only the fallback is
  // owned. The lambdas given to the report form read host_ when they are called, so later calls
  // reach the host chosen here.
  if (!host_) {
    ownHost_ = std::make_unique<AccountlessSchedulerHost>();
    host_ = ownHost_.get();
  }
  // Has to follow the host fallback, as the main program's list is filtered by the host's login.
  readLists();
}

VudizuvSchedulerController::~VudizuvSchedulerController() {
  // The sheet was handed references to this controller and its host, so it is deleted while both
  // still exist. Windows that were never opened are null, and deleting null does nothing.
  delete sheet_;
  delete window_;
  delete logViewerWindow_;
}

void VudizuvSchedulerController::traceLine(const QString& line) const {
  if (isMonitor())
    KVLogger::logMonitorTrace(line);
  else
    KVLogger::logInteractiveTrace(line);
}

// Entry and exit lines come in pairs, so a method that returns between them writes its own exit
// line first, as newSchedule does without a login.
void VudizuvSchedulerController::trace(const char* action, bool start) const {
  traceLine(QStringLiteral("%1 %2 In SchedulerController")
                .arg(start ? QStringLiteral("Start of") : QStringLiteral("Exit of"), QLatin1String(action)));
}

void VudizuvSchedulerController::readLists() {
  // The full list is filled first because the shown one is cut from it: the monitor keeps all
  // jobs, ordered by run time, while the main program keeps only those of the current transfer
  // login.
  jobs_.refreshDestinations({}, &allConfiguredSchedules_);
  configuredSchedules_ = isMonitor()
                             ? ScheduleJobList::sortedByRunTime(allConfiguredSchedules_)
                             : ScheduleJobList::jobsForUser(allConfiguredSchedules_, host_->currentTransferLogin());
}

void VudizuvSchedulerController::loadNib() {
  // The window is built once; later calls keep it together with its table, timer and connections.
  if (window_) return;
  window_ = new QMainWindow;
  window_->setWindowTitle(QStringLiteral("Schedules"));
  // The window is a plain QMainWindow, so this filter is how the controller learns that it is
  // closing.
  window_->installEventFilter(this);

  table_ = new QTableWidget(0, 5, window_);
  table_->setHorizontalHeaderLabels({QStringLiteral("Type"), QStringLiteral("Run Time"), QStringLiteral("Frequency"),
                                     QStringLiteral("Status"), QStringLiteral("Destination")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows can be selected, but only deleting uses them all; editing, running now and
  // stopping act on the current row.
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every column but the destination is as wide as its texts (a run time is a whole date and
  // time); the destination takes the rest of the window.
  for (int column = 0; column < table_->columnCount() - 1; ++column)
    table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { editSchedule(); });
  // A click on a heading reads the jobs again; it does not sort by that column.
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { reloadSchedules(); });
  window_->setCentralWidget(table_);

  toolbar_ = new QToolBar(window_);
  toolbar_->setObjectName(kToolbarIdentifier);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Each entry gives a button's object name, label, image name and the member function it calls,
  // and the buttons appear in this order. The image names have to match the resource files letter
  // for letter.
  const struct {
    const char* identifier;
    const char* label;
    const char* image;
    void (VudizuvSchedulerController::*action)();
  } items[] = {
      {"NewItem", "New", "schedule_new", &VudizuvSchedulerController::newSchedule},
      {"EditItem", "Edit", "schedule_edit", &VudizuvSchedulerController::editSchedule},
      {"ImmediateItem", "Immediate", "schedule_immidiate", &VudizuvSchedulerController::immediatelyRunSchedule},
      {"RefreshItem", "Refresh", "schedule_refresh", &VudizuvSchedulerController::refreshAction},
      {"StopTransferItem", "Stop Transfer", "schedule_stop_transfer", &VudizuvSchedulerController::stopRunningSchedule},
      {"DeleteItem", "Delete", "schedule_delete", &VudizuvSchedulerController::deleteSchedule}};
  for (const auto& item : items) {
    // The toolbar has no actions only before the first item, so separators fall between buttons
    // and none leads the row.
    if (!toolbar_->actions().isEmpty()) toolbar_->addSeparator();
    // A missing image leaves the item with its label only.
    QAction* action =
        toolbar_->addAction(QIcon(platform::bundle::pathForResource(QLatin1String(item.image), QStringLiteral("png"))),
                            QLatin1String(item.label));
    action->setObjectName(QLatin1String(item.identifier));
    connect(action, &QAction::triggered, this, item.action);
  }
  window_->addToolBar(toolbar_);

  // Only created here; startRefreshTimer sets it going once the window is visible.
  refreshTimer_ = new platform::ClockTimer(this);
  connect(refreshTimer_, &platform::ClockTimer::timeout, this, [this] { reloadSchedules(); });
  window_->resize(640, 360);
}

void VudizuvSchedulerController::fillTable() {
  // The lists can be reloaded before the window is built, as scheduleBackup and
  // createScheduleForDefaultBackupSet may do; there is no table to fill then.
  if (!table_) return;
  table_->clearContents();
  // Rows match the shown list one to one and in order. selectedJob and deleteSchedule rely on this
  // when they index the list by row.
  table_->setRowCount(int(configuredSchedules_.size()));
  // The running job whose stop was asked (a "3" the daemon has not yet answered by the job's end)
  // is told as being canceled, not as in progress.
  const bool stopAsked = SchedulerState::read().value_or(QString()) == SchedulerState::kStop;
  for (int row = 0; row < configuredSchedules_.size(); ++row) {
    const VudizuvScheduleItem& job = configuredSchedules_[row];
    // Only the shown text changes. The job's own status stays InProgress, so editing and deleting
    // it are still refused.
    const QString status = stopAsked && job.status() == VudizuvScheduleItem::InProgress
                               ? localizedString(kBeingCanceled)
                               : job.statusString();
    // The order has to match the heading labels set in loadNib. The table takes ownership of each
    // item created below.
    const QString cells[] = {job.scheduleTypeString(), job.scheduleTimeString(), job.frequencyString(), status,
                             job.destination()};
    for (int column = 0; column < 5; ++column) table_->setItem(row, column, new QTableWidgetItem(cells[column]));
  }
}

void VudizuvSchedulerController::reloadSchedules() {
  // The selection is remembered by row number, and of several selected rows only the first one
  // listed is kept. With no whole row selected, value(0) is an invalid index whose row is -1,
  // which the check at the end skips, as it does a row beyond the new end of the table.
  int selected = -1;
  if (table_ && table_->selectionModel()->hasSelection())
    selected = table_->selectionModel()->selectedRows().value(0).row();
  readLists();
  fillTable();
  if (table_ && selected >= 0 && selected < table_->rowCount()) table_->selectRow(selected);
}

// Only the toolbar's refresh is traced; the timer and the heading clicks call reloadSchedules
// directly and leave no such lines.
void VudizuvSchedulerController::refreshAction() {
  trace("ReloadSchedules", true);
  reloadSchedules();
  trace("ReloadSchedules", false);
}

void VudizuvSchedulerController::showSchedulerMainWindow() {
  // The order matters: the window has to exist before the table is filled and the frame applied,
  // the frame is set before the window appears, and startRefreshTimer comes last because it
  // refuses to run for a hidden window.
  loadNib();
  reloadSchedules();
  if (!isMonitor()) restoreFrame();
  window_->show();
  window_->raise();
  window_->activateWindow();
  startRefreshTimer();
}

void VudizuvSchedulerController::closeAllWindows() {
  // Closing through close() sends the event that makes the filter below stop the timer and, in the
  // main program, store the frame.
  if (window_) window_->close();
}

bool VudizuvSchedulerController::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the window is being destroyed it still sends events here, and it is no
  // longer a whole QMainWindow to reach through window_.
  if (event->type() == QEvent::Close && watched == window_) {
    stopRefreshTimer();
    if (!isMonitor()) storeFrame();
  }
  // The base filter answers false, so the window still receives the event and closes as usual.
  return QObject::eventFilter(watched, event);
}

void VudizuvSchedulerController::storeFrame() {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setValue(kWindowPositionKey, frameText(window_));
  defaults.synchronize();
}

QString VudizuvSchedulerController::frameText(const QWidget* window) {
  return rectText(window->geometry(), screenHeight());
}

void VudizuvSchedulerController::restoreFrame() {
  const QString stored = platform::UserDefaults::standard().stringValue(kWindowPositionKey);
  // When the stored text holds no usable frame, the window keeps the geometry it has.
  if (const std::optional<QRect> frame = rectFromText(stored, screenHeight())) window_->setGeometry(*frame);
}

bool VudizuvSchedulerController::isRefreshTimerActive() const { return refreshTimer_ && refreshTimer_->isActive(); }

void VudizuvSchedulerController::startRefreshTimer() {
  // A running timer is left alone rather than restarted, and an open sheet holds refreshing off
  // until setSheetOpened reports it closed. loadNib creates the timer after the window, so testing
  // the timer first also covers a window that is not built yet.
  if (!refreshTimer_ || refreshTimer_->isActive() || !window_->isVisible() || isAnySheetOpened()) return;
  refreshTimer_->start(kRefreshIntervalMs, true);
}

void VudizuvSchedulerController::stopRefreshTimer() {
  if (refreshTimer_) refreshTimer_->stop();
}

std::optional<VudizuvScheduleItem> VudizuvSchedulerController::selectedJob() const {
  if (!table_) return std::nullopt;
  // The current row can outlast its selection, for instance after the user deselects it, so it
  // counts only while the whole row is selected and lies within the list.
  const int row = table_->currentRow();
  if (row < 0 || row >= configuredSchedules_.size() || !table_->selectionModel()->isRowSelected(row))
    return std::nullopt;
  // Returned as a copy, so the caller keeps the same job even if the list is read again before the
  // action is done.
  return configuredSchedules_[row];
}

// The empty button list makes confirm show a single OK.
void VudizuvSchedulerController::alert(const QString& text) { confirm(text, {}); }

// Text and buttons are passed untranslated and looked up here. The answer is the alert's button
// code, and which code means agreement depends on the order of the buttons: second for No and Yes,
// first for Proceed and Cancel.
int VudizuvSchedulerController::confirm(const QString& text, const QStringList& buttons, int safeButton) {
  platform::AlertRequest request;
  request.safeButton = safeButton;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(text);
  for (const QString& button : buttons) request.buttons << localizedString(button);
  if (request.buttons.isEmpty()) request.buttons << localizedString(QStringLiteral("OK"));
  request.sheet = true;
  request.window = window_.data();
  return platform::runAlert(request);
}

// ---- Toolbar actions --------------------------------------------------------------------------

void VudizuvSchedulerController::editSchedule() {
  trace("editSchedule", true);
  const std::optional<VudizuvScheduleItem> selected = selectedJob();
  if (!selected) {
    // With an empty list there is no job to select, so the request passes without a message.
    if (!configuredSchedules_.isEmpty()) alert(QStringLiteral("Select the scheduled job that you wish to edit."));
  } else if (selected->status() == VudizuvScheduleItem::InProgress) {
    alert(QStringLiteral("You cannot edit a scheduled job which is currently in progress."));
  } else {
    // Stopped before the sheet opens so that no timed reload runs beneath it; endEditing lets the
    // timer start again.
    stopRefreshTimer();
    // A once job is merged with the account's other jobs when it turns recurring, so the sheet
    // needs to know whether there are others. The monitor lists every account's jobs and counts
    // only the edited job's account.
    const qsizetype accountJobs =
        isMonitor()
            ? std::count_if(configuredSchedules_.cbegin(), configuredSchedules_.cend(),
                            [&](const VudizuvScheduleItem& job) { return job.username() == selected->username(); })
            : configuredSchedules_.size();
    // The count includes the edited job itself, so more than one means there are others: a once
    // job beside a daily one gives true, a lone once job false.
    const bool shouldEditOnceJob = accountJobs > 1 && selected->frequency() == VudizuvScheduleItem::Once;
    sheet().openForExistingJob(*selected, window_, shouldEditOnceJob);
    Q_EMIT editScheduleRequested(*selected);
  }
  trace("editSchedule", false);
}

ScheduleEditSheet* VudizuvSchedulerController::editSheet() const { return sheet_; }

ScheduleEditSheet& VudizuvSchedulerController::sheet() {
  // Made on first need and then reused for new and existing jobs alike; editSheet answers null
  // until then.
  if (!sheet_) sheet_ = new ScheduleEditSheet(*this, *host_);
  return *sheet_;
}

bool VudizuvSchedulerController::raiseOpenSheet() {
  // True means an open sheet was brought forward and the caller should stop. The flags are kept by
  // setSheetOpened apart from the sheet object, so both are tested before the sheet is used.
  if (!isAnySheetOpened() || !sheet_) return false;
  sheet_->raise();
  sheet_->activateWindow();
  return true;
}

void VudizuvSchedulerController::newSchedule() {
  // Checked before anything else, so a second request while a sheet is open changes nothing and
  // only raises it.
  if (raiseOpenSheet()) return;
  // The alert and the sheet below are attached to the schedules window, so it has to exist even if
  // it was never shown.
  loadNib();
  trace("newSchedule", true);
  // A job belongs to an account: without one (the monitor before any sign-in) there is nothing
  // to add it for.
  if (host_->currentTransferLogin().isEmpty()) {
    alert(QStringLiteral("Please login to %1 to add a scheduled job").arg(applicationName()));
    trace("newSchedule", false);
    return;
  }
  VudizuvScheduleItem job = accountJob();
  // Opened at 10:00:00, the sheet starts with 10:00:45, a time that is still ahead.
  job.setScheduleTime(platform::Clock::now().addSecs(45));
  job.setQuotaServerName(host_->currentQuotaServer());
  sheet().openForNewJob(job, window_);
  trace("newSchedule", false);
}

// Opens the sheet over the window passed in, not over the schedules window. An account with a
// running job gets a notice instead, one without jobs gets a prefilled new job, and any other has
// one of its jobs opened for editing.
void VudizuvSchedulerController::scheduleBackup(QWidget* mainWindow) {
  // An open sheet keeps its edit; it is not taken over by another opening.
  if (raiseOpenSheet()) return;
  const QString account = host_->currentVudizuvUserName();
  // Reads the stored jobs rather than the shown list, which can be older than the start of a job.
  for (const VudizuvScheduleItem& job : jobs_.readAll()) {
    if (job.vudizuvUserName() != account || job.status() != VudizuvScheduleItem::InProgress) continue;
    // Built by hand because confirm would attach the alert to the schedules window.
    platform::AlertRequest request;
    request.style = platform::AlertRequest::Style::Informational;
    request.title = localizedString(QStringLiteral("ApplicationName"));
    request.text = localizedString(
        QStringLiteral("You already have a scheduled job which is in progress. Please try after it completes."));
    request.buttons = {localizedString(QStringLiteral("OK"))};
    request.sheet = true;
    request.window = mainWindow;
    platform::runAlert(request);
    return;
  }
  // Brings the list up to date before a job is picked from it below; the timer then stays off
  // while the sheet is open.
  reloadSchedules();
  stopRefreshTimer();

  // The shown list follows the transfer login, or holds every account in the monitor, so it is
  // narrowed here to the account name.
  QList<VudizuvScheduleItem> accountJobs;
  for (const VudizuvScheduleItem& job : configuredSchedules_)
    if (job.vudizuvUserName() == account) accountJobs << job;
  const QDateTime now = platform::Clock::now();
  if (accountJobs.isEmpty()) {
    VudizuvScheduleItem job = accountJob();
    // Replaces the value accountJob has just put in with the host's variant for the scheduler.
    job.setUserAtServer(host_->currentDerivudUserAtServerForScheduler());
    job.setServerName(host_->currentDerivudServer());
    // Both steps get the same moment, so they cannot disagree when the clock moves on between
    // them.
    job.setScheduleTime(scheduletimes::defaultJobRunTime(scheduletimes::recommendedCalendarDateForSchedule(now), now));
    job.setQuotaServerName(host_->currentQuotaServer());
    sheet().openForNewJob(job, mainWindow);
    return;
  }
  // The first job not about to run as a once job, else the last one.
  VudizuvScheduleItem chosen = accountJobs.last();
  for (const VudizuvScheduleItem& job : accountJobs) {
    // About to run means within 300 seconds either way. At 10:00 a once job set for 10:04 (240 s)
    // is passed over and one set for 10:06 (360 s) is taken, while a repeating job is taken
    // whatever its time.
    if (qAbs(job.scheduleTime().secsTo(now)) > 300 || job.frequency() != VudizuvScheduleItem::Once) {
      chosen = job;
      break;
    }
  }
  // Taken from the host at this moment, in place of the value stored with the job.
  chosen.setProcessReferenceFile(host_->currentDerivudProcessReferenceFile());
  sheet().openForExistingJob(chosen, mainWindow, false, true);
}

void VudizuvSchedulerController::endEditing() {
  // The sheet is closed before the flags are cleared, since clearing them may start the refresh
  // timer. The reload comes last and shows what the sheet has changed.
  if (sheet_) sheet_->closeSheet();
  setSheetOpened(false, false);
  reloadSchedules();
}

// The monitor may act on a job of any account and so looks the destination up by the job's own
// account; the main program asks its host. Unlike scheduleDestination this has no folder created:
// a missing and an empty folder name both lead to the default destination.
QString VudizuvSchedulerController::runNowDestination(const VudizuvScheduleItem& selected) const {
  if (isMonitor()) return ScheduleJobList::destinationForAccount(selected.vudizuvUserName());
  if (host_->isMultipleMacEnabled()) {
    const std::optional<QString> folder = host_->multipleMacFolderNameFromFile();
    if (folder && !folder->isEmpty()) return *folder;
  }
  return ScheduleJobList::defaultDestination();
}

void VudizuvSchedulerController::immediatelyRunSchedule() {
  // Written to the monitor's log in both flavours, unlike the trace lines of the other toolbar
  // actions.
  KVLogger::logMonitorTrace(QStringLiteral("Start of ImmidiatelyRunSchedule In SchedulerController"));
  if (const std::optional<VudizuvScheduleItem> selected = selectedJob()) {
    if (selected->status() == VudizuvScheduleItem::InProgress) {
      alert(kMarkedForImmediate);
    } else {
      // The selected job is not changed; a separate copy made for the present moment is what gets
      // added.
      const VudizuvScheduleItem copy =
          ScheduleJobList::runNowCopy(*selected, platform::Clock::now(), runNowDestination(*selected));
      // The backup set is saved before the copy is added and the run requested, so the request
      // does not go out ahead of it.
      host_->saveBackupSet();
      const ScheduleJobList::RunNow result = jobs_.addRunNowCopy(copy);
      if (result == ScheduleJobList::RunNow::Refused) alert(kMarkedForImmediate);
      // Sent whatever the result was: after a refusal the job already marked for immediate backup
      // still gets its run request.
      SchedulerState::requestRunNow(!isMonitor());
      // Only an added copy changes what there is to show, so the table and the next job are left
      // alone otherwise.
      if (result == ScheduleJobList::RunNow::Added) {
        reloadSchedules();
        host_->displayNextSchedule();
      }
    }
  }
  KVLogger::logMonitorTrace(QStringLiteral("Exit of ImmidiatelyRunSchedule In SchedulerController"));
}

void VudizuvSchedulerController::deleteSchedule() {
  trace("deleteSchedule", true);
  const std::optional<VudizuvScheduleItem> selected = selectedJob();
  if (!selected) {
    // As with editing, an empty list passes without a message.
    if (!configuredSchedules_.isEmpty()) alert(QStringLiteral("Select a scheduled job that you wish to delete."));
  } else if (selected->status() == VudizuvScheduleItem::InProgress) {
    alert(QStringLiteral("You cannot delete a scheduled job which is in progress."));
  } else if (confirm(
                 isMonitor() ? QStringLiteral("Are you sure you wish to delete the Scheduled job?") : kDeleteQuestion,
                 {QStringLiteral("No"), QStringLiteral("Yes")}) == platform::kAlertSecondButtonReturn) {
    // Reached only with Yes, which is the second button here.
    trace("vudizuvDeleteSchedulerDeatilsAtIndices", true);
    // The rows are read after the answer and turned into jobs at once, because a row number has a
    // meaning only against the list as it stands now.
    QList<VudizuvScheduleItem> doomed;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
      if (index.row() < configuredSchedules_.size()) doomed << configuredSchedules_[index.row()];
    host_->saveBackupSet();
    jobs_.remove(doomed);
    trace("vudizuvDeleteSchedulerDeatilsAtIndices", false);
    // Withdraws a pending run request, which may have been meant for one of the deleted jobs.
    SchedulerState::clearRunRequest();
    reloadSchedules();
    host_->displayNextSchedule();
  }
  trace("deleteSchedule", false);
}

void VudizuvSchedulerController::stopRunningSchedule() {
  trace("stopRunningSchedule", true);
  // With nothing selected the action ends silently, where editing and deleting ask for a selection
  // if there are jobs.
  if (const std::optional<VudizuvScheduleItem> selected = selectedJob()) {
    if (selected->status() != VudizuvScheduleItem::InProgress) {
      alert(isMonitor() ? QStringLiteral("Please select the respective scheduled job that is currently "
                                         "in progress to stop the backup operation of the same.")
                        : QStringLiteral("Select the respective scheduled job that is currently in "
                                         "progress to stop the backup operation of the same."));
    } else if (confirm(kStopQuestion, {QStringLiteral("Proceed"), QStringLiteral("Cancel")}, 1) ==
               platform::kAlertFirstButtonReturn) {
      // This only leaves a request for the daemon. Until the job ends, the reload shows it as
      // being canceled, through the stop state that fillTable reads.
      SchedulerState::requestStop();
      reloadSchedules();
    }
  }
  trace("stopRunningSchedule", false);
}

// ---- Sheets -----------------------------------------------------------------------------------

void VudizuvSchedulerController::setSheetOpened(bool creating, bool editing) {
  // The flags are set before the timer is touched, because startRefreshTimer asks
  // isAnySheetOpened. Passing false twice reports that no sheet is open; without a window there is
  // no timer to start.
  isCreatingNewSchedule_ = creating;
  isEditingSchedule_ = editing;
  if (isAnySheetOpened())
    stopRefreshTimer();
  else if (window_)
    startRefreshTimer();
}

void VudizuvSchedulerController::cancelSchedulerEditWindow() {
  traceLine(QStringLiteral("Start of cancelSchedulerEditWindow"));
  endEditing();
  traceLine(QStringLiteral("Exit of cancelSchedulerEditWindow"));
}

// True tells the caller it may go on: no sheet was open, or its edit has been discarded. False
// means the user chose to keep editing.
bool VudizuvSchedulerController::canCloseAllWindows() {
  if (!isAnySheetOpened()) return true;
  if (isMonitor()) {
    // The monitor shows a notice with one button and discards the edit whatever comes back, where
    // the main program asks first.
    confirm(QStringLiteral("You cannot edit a scheduled job which is currently in progress."), {});
    cancelSchedulerEditWindow();
    return true;
  }
  // Built by hand since, unlike the alerts of confirm, this one is not marked as a sheet.
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(
      QStringLiteral("You are editing a schedule job . Do you wish to discard the changes and proceed ?"));
  request.buttons = {localizedString(QStringLiteral("Yes")), localizedString(QStringLiteral("No"))};
  request.safeButton = 1;
  request.window = window_.data();
  // Every answer but Yes keeps the sheet open with its edit.
  if (platform::runAlert(request) != platform::kAlertFirstButtonReturn) return false;
  cancelSchedulerEditWindow();
  return true;
}

// ---- Next run time and default job -------------------------------------------------------------

QDateTime VudizuvSchedulerController::recommendedCalendarDateForSchedule() const {
  return scheduletimes::recommendedCalendarDateForSchedule(platform::Clock::now());
}

void VudizuvSchedulerController::resetAllScheduleJobs() {
  // While the archive exists the lists stay as read. Without it the login's jobs are dropped from
  // memory only; other accounts' jobs stay in the full list, and the shown list is cut from it
  // again.
  if (jobs_.archiveExists()) return;
  const QString user = host_->currentTransferLogin();
  allConfiguredSchedules_.removeIf([&](const VudizuvScheduleItem& job) { return job.username() == user; });
  configuredSchedules_ = ScheduleJobList::jobsForUser(allConfiguredSchedules_, user);
}

void VudizuvSchedulerController::createScheduleForDefaultBackupSet() {
  reloadSchedules();
  // A default job is made when the shown list is empty or the archive is missing, so jobs still
  // held in memory do not count without an archive behind them.
  if (!configuredSchedules_.isEmpty() && jobs_.archiveExists()) return;
  resetAllScheduleJobs();

  const QDateTime now = platform::Clock::now();
  VudizuvScheduleItem job = accountJob();
  job.setShouldStartMissedScheduleBackup(host_->startMissedScheduleBackupPreference());
  job.setScheduleTime(scheduletimes::defaultJobRunTime(scheduletimes::recommendedCalendarDateForSchedule(now), now));
  job.setFrequency(VudizuvScheduleItem::Daily);
  // All seven day numbers, 0 to 6, go with the daily frequency.
  job.setSelectedDaysForSchedule({0, 1, 2, 3, 4, 5, 6});
  // Not a plain lookup: it can make the host create a machine folder.
  job.setDestination(scheduleDestination());
  job.setQuotaServerName(host_->currentQuotaServer());

  KVLogger::logInteractiveTrace(QStringLiteral("Adding New Schedule"));
  host_->saveBackupSet();
  // The add is conditional, so a job stored for the account since the reload above does not get a
  // default one beside it.
  jobs_.addUnlessAccountHasJobs(job);
  // Clears both flags, which lets the refresh timer start again if the window is visible.
  setSheetOpened(false, false);
  reloadSchedules();
}

// Fills in what depends on the account and the preferences; run time and quota server are left to
// the callers, which each set them. Two names are stored: the Vudizuv user name identifies the
// account, and the transfer login is what the shown list is filtered by.
VudizuvScheduleItem VudizuvSchedulerController::accountJob() const {
  VudizuvScheduleItem job;
  job.setVudizuvUserName(host_->currentVudizuvUserName());
  job.setUsername(host_->currentTransferLogin());
  // The host's password goes through encryptedString before it enters the job, so the job never
  // holds the text the host returned.
  job.setPassword(encryptedString(host_->currentDerivudUserPassword()));
  job.setUserAtServer(host_->currentDerivudUserAtServer());
  job.setProcessReferenceFile(host_->currentDerivudProcessReferenceFile());
  job.setSSL(host_->currentUseSSLState());
  job.setDisplayDesktopNotification(host_->desktopNotificationPreference());
  return job;
}

// With multiple Macs enabled and no folder known, the host creates one under this computer's name
// and the name it then reports is used. A known folder is used as it is. An empty name, or the
// feature being off, gives the default destination.
QString VudizuvSchedulerController::scheduleDestination() {
  if (host_->isMultipleMacEnabled()) {
    const std::optional<QString> folder = host_->multipleMacFolderNameFromFile();
    if (!folder) {
      host_->createFolderForMultiplePCBackup(QString(), platform::computerName());
      return host_->multiplePCFolderName();
    }
    if (!folder->isEmpty()) return *folder;
  }
  return ScheduleJobList::defaultDestination();
}

std::optional<VudizuvScheduleItem> VudizuvSchedulerController::getNextScheduleForUser(const QString& user) const {
  // Works on a fresh read, so it does not depend on the window having been opened or on the last
  // reload.
  return scheduletimes::nextScheduleForUser(jobs_.readAll(), user);
}

// ---- Log viewer and problem report -------------------------------------------------------------

void VudizuvSchedulerController::openLogViewerForFile(const QString& path) {
  // Window and text view are made once and reused for each file; the view is a child of the window
  // and is deleted with it.
  if (!logViewerWindow_) {
    logViewerWindow_ = new QMainWindow;
    logViewer_ = new QPlainTextEdit(logViewerWindow_);
    logViewer_->setReadOnly(true);
    logViewerWindow_->setCentralWidget(logViewer_);
    logViewerWindow_->resize(640, 480);
  }
  QString error;
  const QByteArray data = platform::readWholeFile(path, &error);
  logViewerWindow_->setWindowTitle(QFileInfo(path).fileName());
  // The test is for null, not for empty: empty data that is not null still clears the view.
  if (!data.isNull()) logViewer_->setPlainText(QString::fromUtf8(data));
  logViewerWindow_->show();
  logViewerWindow_->raise();
}

// Both report calls go to the form set up in the constructor, which asks the host for the account
// through its lambdas.
void VudizuvSchedulerController::showErrorReport() { reportForm_.showErrorReport(); }

void VudizuvSchedulerController::sendErrorReport() { reportForm_.sendErrorReport(); }
