#pragma once
// Doubles of the parts the main window controller calls: each records what it was asked in one
// shared log, and answers from a few switches.
#include "IdleServices.h"
#include "app/session/SessionServices.h"
#include "app/window/ZedividivoRidController.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace vztest {

struct ControllerCalls {
  QStringList log;
  bool backupRunning = false;
  bool ownTransfer = false;
  bool hasSelection = false;
  bool canCloseSchedules = true;
  bool defaultKeySet = false;
  // Windows the settings and schedules doubles answer with (none by default).
  QPointer<QWidget> preferencesWindow;
  QPointer<QWidget> bandwidthTestWindow;
  QPointer<QWidget> schedulesMainWindow;
  QPointer<QWidget> logViewerWindow;
};

struct LoginDouble : vztest::IdleLoginWindow {
  explicit LoginDouble(ControllerCalls* c) : calls(c) {}
  void onDisconnect() override {
    calls->log << "login.onDisconnect";
    ZedividivoRidController::sharedController()->setIsDisconnect(false);
  }
  void performLogin() override { calls->log << "login.performLogin"; }
  bool isDefaultKeySet() override { return calls->defaultKeySet; }
  ControllerCalls* calls;
};

struct TunnelDouble : vztest::IdleTunnel {
  explicit TunnelDouble(ControllerCalls* c) : calls(c) {}
  void cleanExecutables() override { calls->log << "tunnel.stop"; }
  ControllerCalls* calls;
};

struct SchedulesDouble : vztest::IdleSchedulesWindow {
  explicit SchedulesDouble(ControllerCalls* c) : calls(c) {}
  bool canCloseAllWindows() override { return calls->canCloseSchedules; }
  void closeAllWindows() override { calls->log << "schedules.closeAll"; }
  void displayNextSchedule() override { calls->log << "schedules.next"; }
  void scheduleBackup() override { calls->log << "schedules.scheduleBackup"; }
  QWidget* mainWindow() override { return calls->schedulesMainWindow; }
  QWidget* logViewerWindow() override { return calls->logViewerWindow; }
  ControllerCalls* calls;
};

struct SettingsWindowsDouble : vztest::IdleSettingsWindows {
  explicit SettingsWindowsDouble(ControllerCalls* c) : calls(c) {}
  void fetchPreferenceValuesFromFile() override { calls->log << "settings.fetchPreferences"; }
  QWidget* preferencesWindow() override { return calls->preferencesWindow; }
  void orderOutPrefsPanel() override {
    calls->log << "settings.orderOutPrefs";
    if (calls->preferencesWindow) calls->preferencesWindow->hide();
  }
  QWidget* bandwidthTestWindow() override { return calls->bandwidthTestWindow; }
  void closeBandwidthTestWindow() override { calls->log << "settings.closeBandwidthTest"; }
  void closeShareWindow() override { calls->log << "settings.closeShare"; }
  ControllerCalls* calls;
};

struct BackupSetDouble : vztest::IdleBackupSet {
  explicit BackupSetDouble(ControllerCalls* c) : calls(c) {}
  void saveBackupSet() override { calls->log << "backupset.save"; }
  bool hasSelection() override { return calls->hasSelection; }
  void clearSelection() override { calls->log << "backupset.clear"; }
  void updateBackupSetFromWeb() override { calls->log << "backupset.web"; }
  void deleteBackupSet() override { calls->log << "backupset.delete"; }
  ControllerCalls* calls;
};

struct RunsDouble : vztest::IdleRuns {
  explicit RunsDouble(ControllerCalls* c) : calls(c) {}
  bool isBackupRunning() override { return calls->backupRunning; }
  void cancelBackupProcess() override {
    calls->log << "runs.cancel";
    calls->backupRunning = false;
  }
  bool hasOwnTransfer() override { return calls->ownTransfer; }
  void stopBandwidthThrottleTimer() override { calls->log << "runs.stopThrottleTimer"; }
  ControllerCalls* calls;
};

struct RemoteDouble : vztest::IdleRemote {
  explicit RemoteDouble(ControllerCalls* c) : calls(c) {}
  void fetchFilesFromServer(const QString& path) override { calls->log << "remote.fetch " + path; }
  void reloadQuotaDetails() override { calls->log << "remote.quota"; }
  void cancelFetchFromServer() override { calls->log << "remote.cancelFetch"; }
  void endSessionRequests() override { calls->log << "remote.endSessionRequests"; }
  void createLogForRenameAndPutBackOperations(const QString& path, const QString& error) override {
    calls->log << "remote.log " + path + " | " + error;
  }
  ControllerCalls* calls;
};

struct RemoteFolderRefreshDouble : vztest::IdleRemoteFolderRefresh {
  explicit RemoteFolderRefreshDouble(ControllerCalls* c) : calls(c) {}
  void refreshSelectedRemoteFolder(bool afterRename) override {
    calls->log << (afterRename ? "remote.refresh" : "remote.refresh listed");
  }
  ControllerCalls* calls;
};

inline session::Services controllerDoubles(ControllerCalls* calls) {
  session::Services s = vztest::idleServices();
  s.loginWindow = std::make_unique<LoginDouble>(calls);
  s.tunnel = std::make_unique<TunnelDouble>(calls);
  s.schedules = std::make_unique<SchedulesDouble>(calls);
  s.backupSet = std::make_unique<BackupSetDouble>(calls);
  s.runs = std::make_unique<RunsDouble>(calls);
  s.remote = std::make_unique<RemoteDouble>(calls);
  s.remoteFolderRefresh = std::make_unique<RemoteFolderRefreshDouble>(calls);
  s.settingsWindows = std::make_unique<SettingsWindowsDouble>(calls);
  return s;
}

}  // namespace vztest
