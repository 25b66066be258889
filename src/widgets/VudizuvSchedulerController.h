#pragma once
// The schedules window: the scheduled jobs of the signed-in account in a table, earliest first,
// with a toolbar to add one, edit one, run one now, refresh the list, stop the running job and
// delete jobs. It writes the schedules archive through the shared list rules
// (common/schedules/ScheduleJobList.h) and asks the daemon through the scheduler-state file
// (common/schedules/SchedulerState.h); it never starts a backup itself. It also carries the
// problem-report form and the log viewer.
//
// The window knows the main application only through SchedulerHost, so it can be built, shown
// and tested before and apart from the main window controller.
#include "common/schedules/ScheduleJobList.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "widgets/ProblemReportForm.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QPlainTextEdit;
class ScheduleEditSheet;
class QTableWidget;
class QToolBar;
namespace platform {
class ClockTimer;
}

// What the schedules window asks of the program that shows it: the account a new job is made
// for and the program's steps around a save. The account names, the multiple-Mac state and the
// account's settings have real bodies (the installed application delegate, the shared settings
// files and the program's own user defaults); each program answers the rest. A window made
// without a host (a log viewer) has no account: see VudizuvSchedulerController's constructor.
class SchedulerHost {
 public:
  virtual ~SchedulerHost() = default;
  virtual QString currentTransferLogin() const;
  virtual QString currentVudizuvUserName() const;
  virtual QString currentDerivudUserPassword() const = 0;
  virtual QString currentDerivudUserAtServer() const = 0;
  // "<transfer user>@<server>::derivud", the form the scheduler runs the transfer tool with.
  virtual QString currentDerivudUserAtServerForScheduler() const = 0;
  virtual QString currentDerivudServer() const = 0;
  // Writes the backup-set file a job names and returns its path.
  virtual QString currentDerivudProcessReferenceFile() = 0;
  virtual QString currentUseSSLState() const = 0;
  virtual bool desktopNotificationPreference() const = 0;
  virtual bool startMissedScheduleBackupPreference() const = 0;
  virtual QString currentQuotaServer() const = 0;
  virtual bool isMultipleMacEnabled() const;
  virtual std::optional<QString> multipleMacFolderNameFromFile() const;
  // The machine folder of a multiple-Mac account that has none yet: made, then named.
  virtual void createFolderForMultiplePCBackup(const QString& proposedName, const QString& computerName) = 0;
  virtual QString multiplePCFolderName() const = 0;
  // Saves the backup set before the schedules archive is written.
  virtual void saveBackupSet() = 0;
  // Refreshes the main window's line with the account's next job.
  virtual void displayNextSchedule() = 0;
  // The account's settings dictionary (user defaults under the login name).
  virtual QVariantMap accountDictionary() const;
};

// The status-menu monitor shows the same window with a few differences: it lists every
// account's jobs, traces to its own log, neither restores nor stores the frame, asks for a run
// only over an idle state file (never creating it), takes a run-now job's destination from the
// job's account, and has texts of its own.
enum class SchedulerFlavour { MainApplication, Monitor };

class VudizuvSchedulerController : public QObject {
  Q_OBJECT
 public:
  static inline const QString kToolbarIdentifier = QStringLiteral("Vudizuv Scheduler Toolbar Identifier");
  static inline const QString kWindowPositionKey = QStringLiteral("MgSchWindowPosition");
  static constexpr qint64 kRefreshIntervalMs = 10000;
  // A window's frame as kWindowPositionKey keeps it: "{{x, y}, {w, h}}" in the design's
  // coordinates, y counted up from the lower edge of the primary screen.
  static QString frameText(const QWidget* window);

  // `host` is not owned; without one a SchedulerHost with its defaults is used.
  explicit VudizuvSchedulerController(SchedulerHost* host = nullptr,
                                      SchedulerFlavour flavour = SchedulerFlavour::MainApplication,
                                      QObject* parent = nullptr);
  ~VudizuvSchedulerController() override;

  // The lists: every account's jobs as last read, and the signed-in account's, earliest first.
  const QList<VudizuvScheduleItem>& allConfiguredSchedules() const { return allConfiguredSchedules_; }
  const QList<VudizuvScheduleItem>& configuredSchedules() const { return configuredSchedules_; }

  // Builds the window once.
  void loadNib();
  // Reloads, restores the stored frame, shows the window and starts the refresh.
  void showSchedulerMainWindow();
  // Reads the archive afresh (refreshing the jobs' destinations) and selects the same row again.
  void reloadSchedules();
  void closeAllWindows();

  // The toolbar actions. editSchedule opens the edit sheet for the selected job.
  void editSchedule();
  void immediatelyRunSchedule();
  void stopRunningSchedule();
  void deleteSchedule();

  // Opens the edit sheet for a new job of the account on the schedules window.
  void newSchedule();
  // The main window's schedule command: opens the edit sheet on `mainWindow` for the account's
  // recurring job, or for a new daily job when the account has none; refused while a job of the
  // account runs.
  void scheduleBackup(QWidget* mainWindow);
  // Closes the edit sheet, restarts the refresh and reloads the lists.
  void endEditing();
  // Where a saved job backs up to: the multiple-Mac folder (created first when it has no name
  // yet) while multiple-Mac backup is on, else the brand's default destination.
  QString scheduleDestination();
  ScheduleEditSheet* editSheet() const;

  // Asks before an open edit sheet is discarded; true when the caller may go on.
  bool canCloseAllWindows();
  bool isAnySheetOpened() const { return isCreatingNewSchedule_ || isEditingSchedule_; }
  // The edit sheet reports here that it opened (new or existing job) and that it ended.
  void setSheetOpened(bool creating, bool editing);
  void cancelSchedulerEditWindow();

  // Next run time and default job.
  QDateTime recommendedCalendarDateForSchedule() const;
  void createScheduleForDefaultBackupSet();
  void resetAllScheduleJobs();
  std::optional<VudizuvScheduleItem> getNextScheduleForUser(const QString& user) const;

  void openLogViewerForFile(const QString& path);
  void showErrorReport();
  void sendErrorReport();

  // The window's parts, for the interface tests.
  QMainWindow* schedulerWindow() const { return window_; }
  QTableWidget* schedulerSummaryTV() const { return table_; }
  QToolBar* toolbar() const { return toolbar_; }
  QPlainTextEdit* logViewer() const { return logViewer_; }
  ProblemReportForm& reportForm() { return reportForm_; }
  bool isRefreshTimerActive() const;
  ScheduleJobList& jobList() { return jobs_; }

 Q_SIGNALS:
  // The edit sheet opened for `job`, the selected job. The sheet reports its opening and end
  // through setSheetOpened, which stops and restarts the refresh.
  void editScheduleRequested(const VudizuvScheduleItem& job);

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void readLists();
  // A job of the signed-in account with the account's fields set, for the edit sheet or the
  // default job.
  VudizuvScheduleItem accountJob() const;
  ScheduleEditSheet& sheet();
  // Brings an open edit sheet to the front; false when none is open.
  bool raiseOpenSheet();
  // The toolbar's Refresh: reloadSchedules framed by its trace lines (the timer's reloads are not
  // traced).
  void refreshAction();
  void fillTable();
  std::optional<VudizuvScheduleItem> selectedJob() const;
  void startRefreshTimer();
  void stopRefreshTimer();
  void storeFrame();
  void restoreFrame();
  void alert(const QString& text);
  // `safeButton`: the index of the answer that changes nothing (see platform::AlertRequest).
  int confirm(const QString& text, const QStringList& buttons, int safeButton = -1);
  QString runNowDestination(const VudizuvScheduleItem& selected) const;
  void trace(const char* action, bool start) const;
  void traceLine(const QString& line) const;
  bool isMonitor() const { return flavour_ == SchedulerFlavour::Monitor; }

  SchedulerHost* host_;
  SchedulerFlavour flavour_;
  std::unique_ptr<SchedulerHost> ownHost_;
  ScheduleJobList jobs_;
  QList<VudizuvScheduleItem> allConfiguredSchedules_;
  QList<VudizuvScheduleItem> configuredSchedules_;
  bool isCreatingNewSchedule_ = false;
  bool isEditingSchedule_ = false;
  QPointer<QMainWindow> window_;
  QTableWidget* table_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QPointer<QMainWindow> logViewerWindow_;
  QPlainTextEdit* logViewer_ = nullptr;
  platform::ClockTimer* refreshTimer_ = nullptr;
  ProblemReportForm reportForm_;
  QPointer<ScheduleEditSheet> sheet_;
};
