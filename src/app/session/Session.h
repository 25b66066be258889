#pragma once
// The signed-in session as the feature folders see it: the account, its application files, the
// parts installed at start-up and the session's own flags. State that belongs to one part (the
// runs' flags, the remote views' search and deletion, multiple-Mac backup) is that part's, reached
// through services().
// The window controller implements it and hands it to every part it builds, so no feature knows
// the controller or the window that owns the session.
#include "app/session/SessionAccount.h"
#include "app/session/SessionServices.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

class MainWindow;

namespace session {

// Exit statuses of the program.
inline constexpr int kExitQuit = 0;             // quit through the menu, positions saved
inline constexpr int kExitClosedDuringRun = 1;  // main window closed during a run, run cancelled

class Session {
 public:
  virtual ~Session() = default;

  // ---- Account, files and parts ----
  virtual SessionAccount& account() = 0;
  virtual const SessionAccount& account() const = 0;
  // The application file `id` (app/session/ApplicationFileTable.h) of the signed-in account.
  virtual QString pathForApplicationFile(int id) const = 0;
  // The session's copy of the private key.
  virtual QString pvtKeySessionFileForUser() const = 0;
  virtual Services& services() = 0;
  // The window the session's sheets and dialogs belong to; null before it is built.
  virtual MainWindow* mainWindow() const = 0;

  // ---- Account type, set by the login window ----
  virtual void setTavUserStatus(bool isTavUser, bool isError) = 0;
  virtual void setNewUserStatus(const QString& accountUser) = 0;
  virtual void setCdpCheckboxState(bool on) = 0;
  // The exclusion settings are read again after a successful log-in.
  virtual void setExcludePref() = 0;

  // ---- Log-in, log-out and the end of the program ----
  virtual void onLoginSuccess() = 0;
  virtual bool isMainWindowLaunched() const = 0;
  virtual void setMainWindowLaunched(bool launched) = 0;
  virtual bool isDisconnect() const = 0;
  virtual void setIsDisconnect(bool flag) = 0;
  virtual void setApplicationDisconnected(bool flag) = 0;
  virtual bool backupSetDeletedOnDisconnect() const = 0;
  // A run, a Sync, a search, a snapshot or a log-out is under way.
  virtual bool isJobsInProgress() = 0;
  virtual void exitProgram(int status) = 0;
  virtual void createApplicationFolders() = 0;
  virtual void cleanupLogFiles() = 0;

  // ---- What the window shows for the session ----
  virtual void setupToolbar() = 0;
  virtual void reloadSessionLogs() = 0;
  // The session-log window, in front.
  virtual void showSessionLog() = 0;
  virtual void displayTimeMachineMessage() = 0;
  virtual void toggleMultipleMacDetails() = 0;
  // True while neither a backup nor a restore runs; `handler` is called, in `context`'s thread,
  // each time that changes.
  virtual bool enablePreferencesSnapshotItem() = 0;
  virtual QMetaObject::Connection onSnapshotItemChange(QObject* context, std::function<void()> handler) = 0;
};

// The session of the running program, for the parts built before it exists (the login window,
// the local tree, the settings windows and their dialogs); null before it starts and after it
// ends. The window controller sets and clears it.
Session* current();
void setCurrent(Session* session);

}  // namespace session
