#pragma once
// What the main window controller, the preferences window and the remote listing ask of
// multiple-Mac backup. The default does nothing and answers "off"; MultipleMacBackup is the real
// one, tests install doubles.
#include <QString>
#include <QVariantList>

namespace session {

class MultipleMac {
 public:
  virtual ~MultipleMac() = default;
  // The preferences window: its multiple-Mac window, its choice applied, the session flag.
  virtual void openMultiplePCWinFromPref() {}
  virtual void onMultiplePCProceedFromPref() {}
  virtual void setIsMultiplePCEnabled(bool enabled) {}
  // The machine folder chosen in this session; empty when none was chosen.
  virtual QString multiplePCFolderName() { return {}; }
  // The toolbar is rebuilt, then the main window redrawn.
  virtual void updateToolbar() {}
  // The folder-name rule for the signed-in account.
  virtual QString getRemoteFolderName(const QString& name) { return name; }
  // The message pane of the main window (when the toolbar is built).
  virtual void setMultipleMacMsgView() {}
  // The remote listing: the account root's entries after a root listing that succeeded, and
  // the check that follows it.
  virtual void setRemoteFoldersList(const QVariantList& entries) {}
  virtual void checkForMultiplePCFlag() {}
  virtual void writeUserEnteredFolderNameToFile(const QString& folderName) {}
  // The root listing of a new account: `folder` (a name the folder-name rule gave already)
  // becomes this session's machine folder and the backup destination, multiple-Mac backup on;
  // nothing is recorded yet.
  virtual void takeMachineFolder(const QString& folder) {}
  // Backup Now: makes `name` the machine folder (the folder-name rule, "_MAC" only when
  // `appendMac`) without recording the choice or refreshing the remote view.
  virtual void createFolderForMultiplePCBackupQuietly(const QString& name, bool appendMac) {}
  // The automatic switch-on of older accounts.
  virtual void setMultilpleMacBackupFlag() {}
  // The multiple-Mac toolbar button.
  virtual void configureMultipleMac() {}
};

}  // namespace session
