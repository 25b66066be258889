#pragma once
// Multiple-Mac backup: several computers back up into one account, each into its own machine
// folder at the top of the account, which then becomes the backup destination.
//
// It keeps the session's choice (the folder and the destination), records it in the multiple-Mac
// state file (common/settings/MultipleMacState.h, always through the file's locked update), and
// runs the choices: the main window's multiple-Mac window, the preferences' window with its three
// choices, the folder-name panel, the automatic switch-on after a root listing, and the message
// pane of the main window. The session flags the main window shows (on or off, custom name, pane
// folded) stay with the main window controller.
//
// Threads: everything runs on the main thread; the windows run as modal sessions
// (platform/Alerts.h), which tests answer.
#include "app/session/MultipleMacService.h"
#include "common/remote/MachineFolderNames.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RemoteFileTree;
namespace session {
class Session;
}  // namespace session

class MultipleMacBackup : public QObject, public session::MultipleMac {
  Q_OBJECT
 public:
  // The main window's toolbar, rebuilt when the choice changes.
  class Toolbar {
   public:
    virtual ~Toolbar() = default;
    virtual void setupToolbar() = 0;
  };

  // Names of the modal sessions, as the alert responder sees them.
  static inline const QString kMultiplePCWindow = QStringLiteral("MultiplePCWindow");
  static inline const QString kMultiplePCWindowForPref = QStringLiteral("MultiplePCWindowForPref");
  static inline const QString kFolderNameWindow = QStringLiteral("FolderNameWindow");

  MultipleMacBackup(session::Session* controller, RemoteFileTree* tree, std::unique_ptr<Toolbar> toolbar);
  ~MultipleMacBackup() override;

  // ---- State ----
  bool isMultipleMacEnabled() const;
  std::optional<QString> multipleMacFolderNameFromFile() const;
  QString userEnteredNameForMultipleMac() const;
  bool isMultiplePCEnabled() const override { return isMultiplePCEnabled_; }
  void setIsMultiplePCEnabled(bool enabled) override { isMultiplePCEnabled_ = enabled; }
  bool isCustomNameSelectedForMultipleMac() const override { return customNameSelected_; }
  void setCustomNameSelectedForMultipleMac(bool on) override { customNameSelected_ = on; }
  bool isMultipleMacMsgHidden() const override { return msgHidden_; }
  void setMultipleMacMsgHidden(bool hidden) override { msgHidden_ = hidden; }
  QString multiplePCFolderName() override { return folderNameForMultiplePCBackup_; }
  // "/" while multiple-Mac backup is off, the machine folder while it is on; empty before the
  // first root listing of the session.
  QString destinationPath() const { return destinationPath_; }
  bool appendMacToStringFlag() const { return appendMacToStringFlag_; }
  void setAppendMacToStringFlag(bool on) { appendMacToStringFlag_ = on; }
  void setRefreshRemoteServerFlag(bool on) { refreshRemoteServerFlag_ = on; }
  static bool shouldDisplayMachineName() { return false; }
  void setShouldDisplayMachineName(bool) { shouldDisplayMachineName_ = true; }
  const QVariantList& remoteFoldersList() const { return remoteFoldersListArr_; }

  // ---- Names and folders ----
  QString getRemoteFolderName(const QString& name) override;
  static QString removeMachineNameInFilePath(const QString& path) {
    return multiplemac::removeMachineNameInFilePath(path);
  }
  QStringList getMultipleMacItemsOnRemote() const;
  // Makes the cleaned name the destination, or asks for a name when nothing is left of it.
  void createFolderForMultiplePCBackup(const std::optional<QString>& name);
  void createFolderForMultiplePCBackupQuietly(const QString& name, bool appendMac) override;
  void writeUserEnteredFolderNameToFile(const QString& folderName) override;
  void takeMachineFolder(const QString& folder) override;
  void setRemoteFoldersList(const QVariantList& entries) override { remoteFoldersListArr_ = entries; }
  // The automatic switch-on of older accounts (and of accounts whose new-user check failed).
  void setMultipleMacBackupFlag() override;
  void checkForMultiplePCFlag() override;
  void updateToolbar() override;

  // ---- The main window's flow ----
  void configureMultipleMac() override;
  void onMultiplePCSelection();
  void multiplePCProceed();
  void multiplePCClose();

  // ---- The preferences' flow ----
  void openMultiplePCWinFromPref() override;
  void machineNameRadioBtnSelected();
  void chooseOtherNameRadioBtnSelected();
  void machineNamesLisRadiotBtnSelected();
  void machineNameSelectedForMMB();
  void onMultiplePCProceedFromPref() override;

  // ---- The folder-name panel ----
  void runFolderNamePanel();
  // The panel's OK: false (after its alert) when the typed name cannot be used; the panel stays.
  bool validateFolderName();
  void cancelFolderNameWindow();

  // ---- The message pane ----
  void setMultipleMacMsgView() override;

  // ---- Windows (built on first use) ----
  QDialog* multiplePCWindow();
  QDialog* multiplePCWindowForPref();
  QDialog* folderNameWindow();
  QLineEdit* folderNameField();
  QPushButton* folderNameCancelButton();
  QLineEdit* machineNameField();
  QLineEdit* enterMultipleMacFolderNameField();
  QRadioButton* machineNameRadioBtn();
  QRadioButton* chooseOtherNameRadioBtn();
  QRadioButton* machineNamesListRadioBtn();
  // The list's items show the folders by their shown names; the chosen one's name on the account.
  QComboBox* machineNamesPopupButton();
  QString chosenListedFolder() const;
  QLabel* multipleMacMsgField();
  QPushButton* multipleMacMsgButton();

 private:
  enum class PrefChoice { MachineName, OtherName, List };
  QString user() const;
  bool isNewUser() const;
  // Records the choice through the preferences (the state file, then the toolbar).
  void recordChoice(bool on);
  void switchOff();
  void switchOnWith(const QString& folder);
  QString cleanedWithoutMac(const QString& name);
  void setPrefChoice(PrefChoice choice);
  void buildMainWindowWindow();
  void buildPreferencesWindow();
  void buildFolderNamePanel();
  void buildMessagePaneControls();
  void alert(const QString& message, QWidget* sheetWindow = nullptr);

  session::Session* controller_;
  RemoteFileTree* tree_;
  std::unique_ptr<Toolbar> toolbar_;

  QString folderNameForMultiplePCBackup_;
  QString destinationPath_;
  QVariantList remoteFoldersListArr_;
  bool appendMacToStringFlag_ = true;
  bool refreshRemoteServerFlag_ = true;
  bool shouldDisplayMachineName_ = false;
  // The session's flags.
  bool isMultiplePCEnabled_ = false;
  bool customNameSelected_ = false;
  bool msgHidden_ = false;
  PrefChoice prefChoice_ = PrefChoice::MachineName;

  // Children of the main window when there is one (which may delete them first).
  QPointer<QDialog> multiplePCWindow_;
  QPointer<QDialog> multiplePCWindowForPref_;
  QPointer<QDialog> folderNameWindow_;
  QLineEdit* folderName_ = nullptr;
  QPushButton* folderNameCancel_ = nullptr;
  QLineEdit* machineNameField_ = nullptr;
  QLineEdit* enterMultipleMacFolderNameField_ = nullptr;
  QRadioButton* machineNameRadioBtn_ = nullptr;
  QRadioButton* chooseOtherNameRadioBtn_ = nullptr;
  QRadioButton* machineNamesListRadioBtn_ = nullptr;
  QComboBox* machineNamesPopupButton_ = nullptr;
  QPointer<QLabel> multipleMacMsgField_;
  QPointer<QPushButton> multipleMacMsgButton_;
};
