#pragma once
// The status-menu monitor's controller. It keeps the brand's menu in step with the files the
// other programs share: every 10 seconds one poll shows the quota state in the status image,
// opens the schedules window when the daemon asks for it, follows the account that last signed in
// to the main application, keeps the web-management (310) and continuous-backup (320) items in
// line with their files, asks the daemon to stop a scheduled backup at its cut-off minute, and
// shows or hides the progress item (4712). Between polls it follows four distributed
// notifications of the main application. The menu's actions change the shared files the daemon,
// the main application and the web-management agent act on.
//
// The controller holds the menus and the status item's image name and tooltip; the tray icon
// (VudizuvMonitorStatusItem) only shows them, so everything here runs headless.
#include "common/logs/SessionLogList.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "monitor/MonitorSchedulerHost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QTimer;
class MonitorMessageWindow;
class SessionLogWindow;
class VudizuvSchedulerController;
namespace platform {
class DistributedNotificationObserver;
}

class VudizuvMonitorController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWebManagementTag = 310;
  static constexpr int kContinuousBackupTag = 320;
  static constexpr int kPauseTag = 3712;
  static constexpr int kCancelTag = 3714;
  static constexpr int kProgressTag = 4712;
  static constexpr int kPollIntervalMs = 10000;

  static inline const QString kContinuousBackupTitle = QStringLiteral("Continuous Data Protection");
  static inline const QString kShowProgressTitle = QStringLiteral("Show Progress...");
  static inline const QString kPauseTitle = QStringLiteral("Pause Backup");
  static inline const QString kResumeTitle = QStringLiteral("Resume Backup");

  // Answers a version check: the reply's bytes, nullopt when the request failed.
  using Fetch = std::function<std::optional<QByteArray>(const QUrl& url)>;

  explicit VudizuvMonitorController(QObject* parent = nullptr);
  ~VudizuvMonitorController() override;

  // Start-up: status item, account, login item, session-log list, the first web-management
  // check, the poll timer and the notification observers.
  void awakeFromNib();
  // Observers only take this process's own notifications (tests share the session bus).
  void setObserveOnlyThisProcess(bool only) { observeOnlyThisProcess_ = only; }
  // Replaces the version check's request (tests).
  void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

  // The status item as the tray shows it.
  QMenu* kvMenu() const { return kvMenu_.get(); }
  QMenu* kvMenu1() const { return kvMenu1_.get(); }
  QMenu* statusMenu() const;  // the brand's menu
  QString statusImage() const { return statusImage_; }
  QString alternateImage() const { return alternateImage_; }
  QString toolTip() const { return toolTip_; }
  QAction* itemWithTag(int tag) const;  // in the brand's menu
  static QAction* itemWithTag(const QMenu* menu, int tag);

  QString previouslyLoggedInUser() const { return previouslyLoggedInUser_; }
  bool isRestoreProgress() const { return isRestoreProgress_; }
  bool hasPendingBackupNowItem() const { return newSchedule_.has_value(); }

  // The poll, and its steps.
  void checkForTotalQuota();
  void updateQuotaImage();
  void displayScheduleDetails();
  void triggerCutOffBackup();
  void checkAndUpdateCDPState();
  void updatePauseStatus();
  // Pause and Cancel act only on a run under way: enabled while one runs and is not being
  // canceled (Resume also while a pause holds and nothing is being canceled).
  void updateRunItems();
  // The pause item and the status image follow the account's shared pause file.
  void followPauseFile();
  void setHide(bool hide);

  // The account that last signed in (item 310 enabled when there is one).
  QString setWebManagementState();
  void checkWebmanagementState();
  // The agent-state check for the monitor's account; see the .cpp.
  bool webManagementQuit(bool quit, bool launch);
  bool writeWebManagementState(bool on, const QString& user);
  // How many copies of the program at `path` this user runs.
  int isApplicationRunning(const QString& path) const;
  bool isMagicFileExists() const;

  bool isBackupInProgress() const;
  // The run under way was asked to stop and has not ended yet: the main application's run (its
  // status entry with its cancel file at "3") or the scheduled one (its status entry with the
  // scheduler-state file at "3" or the scheduled cancel file at "3").
  bool isBackupBeingCanceled() const;
  QString usernameOfJobInProgress() const;

  // The notification handlers.
  void addCdpItem();
  void removeCdpItem();
  void enableShowProgress();
  void hideShowProgress();

  // The menu's actions.
  void pauseResume(QAction* sender);
  void setPauseState(bool paused);
  void continuousDataProtectionSelected();
  void onCDPYesButton();
  void onCDPNoButton();
  void showProgress();
  void launchApplication();
  void cancelBackup();
  bool shouldExecuteBackup();
  void backupNow();
  void manageSchedules();
  void showErrorReport();
  void viewLog();
  void reloadSessionLogs();
  void openSelectedSessionLogs();
  void deleteSelectedSessionLogs();
  const QList<SessionLogRecord>& sessionLogArray() const { return sessionLogs_.records(); }
  void updateSoftware();
  void onSUYesButton();
  void onSUNoButton();
  void upgradeAccount();
  void launchHelpForApp();
  void webManagement();
  void onInProgressAlertOk();

  // The windows, for the view and the tests (created on first use).
  MonitorMessageWindow* messageWindow();
  MonitorMessageWindow* cdpOnPrompt();
  MonitorMessageWindow* cdpOffPrompt();
  MonitorMessageWindow* updatePrompt();
  SessionLogWindow* sessionLogWindow();
  VudizuvSchedulerController* schedulerController() const { return schedulerController_.get(); }
  void displayWindowWithAlertMsg(const QString& text);

 Q_SIGNALS:
  // The status image or tooltip changed.
  void statusItemChanged();

 private:
  void buildMenus();
  QAction* addItem(QMenu* menu, const QString& title, void (VudizuvMonitorController::*action)(), int tag = 0);
  QAction* makeItem(const QString& title, int tag, void (VudizuvMonitorController::*action)());
  void setStatusItem(const QString& image, const QString& alternate, const QString& toolTip);
  void setNormalImage();
  void observe(const QString& name, void (VudizuvMonitorController::*handler)());
  // The account name in the last-login details under the brand's key for the operations
  // (first brand "VudizuvUsername", second "Username"), or under `secondBrandKey`.
  static QString lastLoginName(const QString& secondBrandKey = QStringLiteral("Username"));
  static QString webManagementStatePath();
  void trace(const QString& line) const;

  std::unique_ptr<QMenu> kvMenu_;
  std::unique_ptr<QMenu> kvMenu1_;
  // Declared before the window's controller, which uses it for its whole life.
  MonitorSchedulerHost schedulerHost_;
  std::unique_ptr<VudizuvSchedulerController> schedulerController_;
  std::optional<VudizuvScheduleItem> newSchedule_;
  QString schedulerStateStr_;
  QString previouslyLoggedInUser_;
  bool isRestoreProgress_ = false;
  QString statusImage_;
  QString alternateImage_;
  QString toolTip_;
  QTimer* pollTimer_ = nullptr;
  bool observeOnlyThisProcess_ = false;
  QList<platform::DistributedNotificationObserver*> observers_;
  Fetch fetch_;
  SessionLogList sessionLogs_;
  QPointer<MonitorMessageWindow> messageWindow_;
  QPointer<MonitorMessageWindow> cdpOnPrompt_;
  QPointer<MonitorMessageWindow> cdpOffPrompt_;
  QPointer<MonitorMessageWindow> updatePrompt_;
  QPointer<SessionLogWindow> sessionLogWindow_;
};
