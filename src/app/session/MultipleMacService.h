#pragma once
// What the main window controller, the preferences window, the runs and the remote listing ask
// of multiple-Mac backup, which also keeps the session's multiple-Mac flags. The methods are
// pure; MultipleMacBackup is the real one, tests install doubles.
#include <QString>
#include <QVariantList>

namespace session {

class MultipleMac {
 public:
  virtual ~MultipleMac() = default;
  // The preferences window: its multiple-Mac window, its choice applied, the session flag.
  virtual void openMultiplePCWinFromPref() = 0;
  virtual void onMultiplePCProceedFromPref() = 0;

  // ---- The session's flags (a log-in sets them from the account's state) ----
  // Multiple-Mac backup is on for the signed-in account.
  virtual bool isMultiplePCEnabled() const = 0;
  virtual void setIsMultiplePCEnabled(bool enabled) = 0;
  // The machine folder of a new account bears a name the user chose, not the computer's.
  virtual bool isCustomNameSelectedForMultipleMac() const = 0;
  virtual void setCustomNameSelectedForMultipleMac(bool on) = 0;
  // The main window's multiple-Mac message pane is folded away.
  virtual bool isMultipleMacMsgHidden() const = 0;
  virtual void setMultipleMacMsgHidden(bool hidden) = 0;

  // The machine folder chosen in this session; empty when none was chosen.
  virtual QString multiplePCFolderName() = 0;
  // The toolbar is rebuilt, then the main window redrawn.
  virtual void updateToolbar() = 0;
  // The folder-name rule for the signed-in account.
  virtual QString getRemoteFolderName(const QString& name) = 0;
  // The message pane of the main window (when the toolbar is built).
  virtual void setMultipleMacMsgView() = 0;
  // The remote listing: the account root's entries after a root listing that succeeded, and
  // the check that follows it.
  virtual void setRemoteFoldersList(const QVariantList& entries) = 0;
  virtual void checkForMultiplePCFlag() = 0;
  virtual void writeUserEnteredFolderNameToFile(const QString& folderName) = 0;
  // The root listing of a new account: `folder` (a name the folder-name rule gave already)
  // becomes this session's machine folder and the backup destination, multiple-Mac backup on;
  // nothing is recorded yet.
  virtual void takeMachineFolder(const QString& folder) = 0;
  // Backup Now: makes `name` the machine folder (the folder-name rule, "_MAC" only when
  // `appendMac`) without recording the choice or refreshing the remote view.
  virtual void createFolderForMultiplePCBackupQuietly(const QString& name, bool appendMac) = 0;
  // The automatic switch-on of older accounts.
  virtual void setMultipleMacBackupFlag() = 0;
  // The multiple-Mac toolbar button.
  virtual void configureMultipleMac() = 0;
};

}  // namespace session
