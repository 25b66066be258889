/*
 * Decides whether this computer backs up into a folder of its own on the account, and under which
 * name, and asks the person through three modal windows built on first use. A name from the
 * computer, from typing or from the account's list is cleaned by getRemoteFolderName and reaches
 * createFolderForMultiplePCBackup, which sets the in-memory flag, folder and destination and then
 * records the choice. A name that cleans to nothing opens the folder-name panel, whose
 * confirmation calls the same method again. Two member flags steer this: one changes how names are
 * cleaned, the other holds back recording and the toolbar, so code that changes them must put them
 * back.
 */
#include "app/remote/machines/MultipleMacBackup.h"

#include "app/remote/tree/RemoteFileTree.h"
#include "app/session/Session.h"
#include "app/settings/PreferenceController.h"
#include "app/views/MainWindow.h"
#include "common/logs/KVLogger.h"
#include "common/remote/MachineFolderNames.h"
#include "common/settings/MultipleMacState.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/ComputerName.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

using settings::MultipleMacState;

std::function<void(const QString&)> traceTo() {
  return [](const QString& line) { KVLogger::logInteractiveTrace(line); };
}

// Keeps a typed folder name within its length while it is typed.
void capWhileTyping(QLineEdit* field) {
  // setText emits textChanged again, but the shortened text is then within the limit, so the
  // second call changes nothing and the recursion ends there.
  QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
    if (text.size() > multiplemac::kMaxTypedFolderNameLength)
      field->setText(text.left(multiplemac::kMaxTypedFolderNameLength));
  });
}

// Said before the person turns backing up to this computer's own folder on: the set already on the
// account stays where it is, so the next backup sends all of it again.
QLabel* resendNotice(QWidget* parent) {
  auto* notice = new QLabel(
      localizedString(QStringLiteral("The next backup sends your whole backup set again, into this computer's folder. "
                                     "The copies already on the account stay where they are, so the space used on the "
                                     "account grows by the size of the backup set.")),
      parent);
  notice->setObjectName(QStringLiteral("multiplePCResendNotice"));
  notice->setWordWrap(true);
  return notice;
}

void setTextColour(QLineEdit* field, const QColor& colour) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, colour);
  field->setPalette(palette);
}

// Ends a window's modal session (or closes it when none runs).
void endSession(QDialog* window, int code) {
  // done() hides the window at once and stores the code, but exec() returns only after the slot
  // that called this has finished. Callers rely on that to do their work between the two.
  if (window) window->done(code);
}

// "/a/b" gives "b" and a path without a slash gives itself, while a path that ends in a slash
// gives an empty string, which callers must not take for a name.
QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// The buttons of a window whose confirmation sends the whole backup set again: Return and Enter
// press Cancel, so only a deliberate click on `proceed` doubles the space the set takes.
void makeCancelTheDefault(QPushButton* cancel, QPushButton* proceed) {
  // Qt lets a focused auto-default button take over Return, so switching off the default alone
  // would not be enough once `proceed` has the keyboard focus.
  proceed->setAutoDefault(false);
  proceed->setDefault(false);
  cancel->setDefault(true);
}

}  // namespace

MultipleMacBackup::MultipleMacBackup(session::Session* controller, RemoteFileTree* tree,
                                     std::unique_ptr<Toolbar> toolbar)
    : controller_(controller), tree_(tree), toolbar_(std::move(toolbar)) {}

// The windows are children of the main or the preferences window, not of this object, so they
// would outlive it if they were not deleted here.
MultipleMacBackup::~MultipleMacBackup() {
  delete multiplePCWindow_.data();
  delete multiplePCWindowForPref_.data();
  delete folderNameWindow_.data();
}

QString MultipleMacBackup::user() const { return controller_->account().currentVudizuvUserName(); }
bool MultipleMacBackup::isNewUser() const { return controller_->account().isNewUser(); }

// ---- State --------------------------------------------------------------------------------------

bool MultipleMacBackup::isMultipleMacEnabled() const { return MultipleMacState::isMultipleMacEnabled(user()); }

// No value and an empty name mean the same to the callers here: no folder is configured.
std::optional<QString> MultipleMacBackup::multipleMacFolderNameFromFile() const {
  return MultipleMacState::multipleMacFolderNameFromFile(user());
}

QString MultipleMacBackup::userEnteredNameForMultipleMac() const {
  return MultipleMacState::userEnteredNameForMultipleMac(user());
}

// The methods here set the in-memory flag, and the folder where there is one, before calling this.
// Keep that order in new code, so that memory and the recorded choice agree.
void MultipleMacBackup::recordChoice(bool on) { PreferenceController::setMultipleMacBackupPreference(on); }

void MultipleMacBackup::updateToolbar() {
  if (toolbar_) toolbar_->setupToolbar();
  if (MainWindow* window = controller_->mainWindow()) window->update();
}

// ---- Names and folders --------------------------------------------------------------------------

QString MultipleMacBackup::getRemoteFolderName(const QString& name) {
  multiplemac::FolderNameContext context;
  context.firstBrand = ::isVudizuvApplication();
  context.appendMac = appendMacToStringFlag_;
  context.isNewUser = isNewUser();
  context.isTAVUser = controller_->account().isTAVUser();
  return multiplemac::getRemoteFolderName(name, context);
}

QString MultipleMacBackup::cleanedWithoutMac(const QString& name) {
  // The earlier value is put back rather than true, so a call made during a quiet creation with
  // the flag off leaves it off.
  const bool append = std::exchange(appendMacToStringFlag_, false);
  const QString cleaned = getRemoteFolderName(name);
  appendMacToStringFlag_ = append;
  return cleaned;
}

QStringList MultipleMacBackup::getMultipleMacItemsOnRemote() const {
  return multiplemac::getMultipleMacItemsOnRemote(remoteFoldersListArr_, isNewUser());
}

// With no name, or one that cleans to nothing, the feature is switched off and the folder-name
// panel runs modally. A name accepted there comes back through this method in a nested call, so
// when the panel returns the flag already holds the final answer, and the outer call goes on with
// that.
void MultipleMacBackup::createFolderForMultiplePCBackup(const std::optional<QString>& name) {
  const QString folder = name ? getRemoteFolderName(*name) : QString();
  if (!folder.isEmpty()) {
    setIsMultiplePCEnabled(true);
    folderNameForMultiplePCBackup_ = folder;
    destinationPath_ = folder;
  } else {
    setIsMultiplePCEnabled(false);
    folderNameForMultiplePCBackup_.clear();
    runFolderNamePanel();
  }
  // A new account that still has no folder is left without a recorded choice here. Any other
  // account has its result recorded either way, unless the creation is a quiet one.
  if (refreshRemoteServerFlag_ && (!isNewUser() || isMultiplePCEnabled())) {
    recordChoice(isMultiplePCEnabled());
    updateToolbar();
  }
}

// Quiet covers the recording and the toolbar only: a name that cleans to nothing still opens the
// panel, and validateFolderName then records the choice itself. Both flags end as true, whatever
// they were before.
void MultipleMacBackup::createFolderForMultiplePCBackupQuietly(const QString& name, bool appendMac) {
  refreshRemoteServerFlag_ = false;
  appendMacToStringFlag_ = appendMac;
  createFolderForMultiplePCBackup(name);
  refreshRemoteServerFlag_ = true;
  appendMacToStringFlag_ = true;
}

void MultipleMacBackup::writeUserEnteredFolderNameToFile(const QString& folderName) {
  MultipleMacState::writeUserEnteredFolderName(user(), folderName, traceTo());
}

// Takes the folder exactly as given, without cleaning, and changes memory only. switchOnWith is
// the variant that also records the choice.
void MultipleMacBackup::takeMachineFolder(const QString& folder) {
  folderNameForMultiplePCBackup_ = folder;
  destinationPath_ = folder;
  setIsMultiplePCEnabled(true);
}

void MultipleMacBackup::switchOnWith(const QString& folder) {
  destinationPath_ = folder;
  folderNameForMultiplePCBackup_ = folder;
  setIsMultiplePCEnabled(true);
  recordChoice(true);
}

// Looks for a folder on the account that already belongs to this computer and switches the feature
// on if there is one. When nothing matches, it changes and records nothing.
void MultipleMacBackup::setMultipleMacBackupFlag() {
  const SessionAccount& account = controller_->account();
  const bool checkFailed = account.isNewUserError();
  // Goes on in two cases: an existing account of the first brand, or any account whose new-user
  // check failed. A new account whose check succeeded returns here under either brand.
  if (!(::isVudizuvApplication() && !account.isNewUser()) && !checkFailed) return;
  const QString computer = platform::computerName();
  const QString folder = getRemoteFolderName(computer);
  const std::vector<SimpleTreeNode*> items = tree_ ? tree_->visibleItems() : std::vector<SimpleTreeNode*>();
  // A missing tree also gives an empty list, and it leaves through the return below with nothing
  // changed.
  if (items.empty()) {
    // Only an account root that was listed, and listed empty, counts as empty: a failed or
    // unfinished listing never moves the destination.
    if (tree_ && tree_->isRootListed() && !folder.isEmpty()) switchOnWith(folder);
    return;
  }
  for (SimpleTreeNode* item : items) {
    const QString name = lastComponent(item->nodePath());
    // The emptiness test matters because a path ending in a slash has an empty last component,
    // which would otherwise match a computer name that cleaned to nothing.
    if (!folder.isEmpty() && name == folder) {
      switchOnWith(folder);
      return;
    }
    // The uncleaned computer name is accepted only when the new-user check failed, and then that
    // name itself becomes the folder. The first item to match either form wins, in the order the
    // tree shows them.
    if (checkFailed && !computer.isEmpty() && name == computer) {
      switchOnWith(computer);
      return;
    }
  }
}

void MultipleMacBackup::checkForMultiplePCFlag() {
  // The disconnect mark is used up here: the first call after a disconnect only clears it, and the
  // next call does the real check.
  if (controller_->isDisconnect()) {
    controller_->setIsDisconnect(false);
    return;
  }
  MultipleMacState::createIfMissing();
  // Detection runs only for an account without a recorded choice. A recorded "off" also has the
  // key, so a person who switched the feature off does not find it on again because a matching
  // folder exists.
  if (!MultipleMacState::accountEntry(user()).contains(MultipleMacState::kEnableKey)) setMultipleMacBackupFlag();
  // Without a machine folder the destination is the account's root. A folder set by the detection
  // above, or earlier, is kept.
  if (destinationPath_.isEmpty()) destinationPath_ = QStringLiteral("/");
  updateToolbar();
}

// ---- The main window's flow ---------------------------------------------------------------------

void MultipleMacBackup::configureMultipleMac() {
  // Switched on with a folder leads to the question about switching off, and switched on without
  // one leads to the panel that asks for a name. Switched off leads to the window that offers to
  // switch on.
  if (isMultipleMacEnabled()) {
    const std::optional<QString> folder = multipleMacFolderNameFromFile();
    if (folder && !folder->isEmpty())
      onMultiplePCSelection();
    else
      runFolderNamePanel();
    return;
  }
  onMultiplePCSelection();
}

void MultipleMacBackup::switchOff() {
  setIsMultiplePCEnabled(false);
  // One locked update: "2", the folder name removed, the typed name kept; then the toolbar.
  recordChoice(false);
}

// Acts as a toggle on the recorded entry: "1" asks whether to switch off, and any other value, a
// missing one included, offers to switch on.
void MultipleMacBackup::onMultiplePCSelection() {
  MultipleMacState::createIfMissing();
  const QVariantMap entry = MultipleMacState::accountEntry(user());
  const QString enabled = entry.value(MultipleMacState::kEnableKey).toString();
  const QString folder = entry.value(MultipleMacState::kFolderNameKey).toString();
  if (enabled == QLatin1String("1")) {
    // The question below names the folder, so a choice recorded as on without a folder is switched
    // off without asking.
    if (folder.isEmpty()) {
      switchOff();
      return;
    }
    platform::AlertRequest request;
    request.title = localizedString(QStringLiteral("ApplicationName"));
    request.text =
        localizedString(QStringLiteral("You are disabling the 'Multiple Mac Backup' feature. Your data will no longer "
                                       "be backed up to the '%@' folder. Do you wish to proceed?"))
            .replace(QStringLiteral("%@"), multiplemac::shownMachineFolderName(folder));
    request.buttons = {localizedString(QStringLiteral("Yes")), localizedString(QStringLiteral("No"))};
    // Index 1 is "No", the answer that keeps the feature on. It is the same button as the
    // second-button result tested below.
    request.safeButton = 1;
    if (platform::runAlert(request) == platform::kAlertSecondButtonReturn) {
      // Keeping the feature writes "on" again, so that memory follows the entry just read.
      setIsMultiplePCEnabled(true);
      recordChoice(true);
      return;
    }
    switchOff();
    return;
  }
  QDialog* window = multiplePCWindow();
  platform::AlertRequest session;
  session.title = kMultiplePCWindow;
  session.window = controller_->mainWindow();
  platform::runModalSession(session, [window] { return window->exec(); });
  // Proceed finishes its slot, including a folder-name panel it may have opened, before exec()
  // returns. The flag read here is therefore the outcome, and Cancel records the flag as it stood.
  recordChoice(isMultiplePCEnabled());
}

void MultipleMacBackup::multiplePCProceed() {
  // The window is ended first because creating the folder may open the folder-name panel, which
  // would otherwise come up over a window still showing.
  endSession(multiplePCWindow_, platform::kModalResponseOK);
  QString name = platform::computerName();
  const QString typed = userEnteredNameForMultipleMac();
  // The stored typed name steps in only when the computer's name cleans to nothing. If none is
  // stored, the unusable name goes on, and createFolderForMultiplePCBackup answers it by opening
  // the panel.
  if (getRemoteFolderName(name).isEmpty() && !typed.isEmpty()) name = typed;
  createFolderForMultiplePCBackup(name);
}

// The Cancel buttons of both windows come here. A window that was never built is null, and
// endSession passes over it.
void MultipleMacBackup::multiplePCClose() {
  PreferenceController::setIsMultipleMacOptionChanged(false);
  endSession(multiplePCWindow_, platform::kModalResponseCancel);
  if (PreferenceController::isPreferenceLoaded()) {
    PreferenceController::sharedPreferenceController()->uncheckMultipleMacOnClose();
    endSession(multiplePCWindowForPref_, platform::kModalResponseCancel);
  }
}

// ---- The preferences' flow ----------------------------------------------------------------------

void MultipleMacBackup::setPrefChoice(PrefChoice choice) {
  // The radio buttons exist only once the window is built, so it is asked for before they are
  // touched.
  multiplePCWindowForPref();
  prefChoice_ = choice;
  // The buttons are not auto-exclusive, so all three are set each time. This also checks a button
  // again when a click on the chosen one has just unchecked it. setChecked does not emit clicked,
  // so the slots are not called back.
  machineNameRadioBtn_->setChecked(choice == PrefChoice::MachineName);
  chooseOtherNameRadioBtn_->setChecked(choice == PrefChoice::OtherName);
  machineNamesListRadioBtn_->setChecked(choice == PrefChoice::List);
}

// The window is kept between openings, so every control is first returned to the computer-name
// choice. Afterwards the choice stays in prefChoice_ and the controls, where
// onMultiplePCProceedFromPref finds it.
void MultipleMacBackup::openMultiplePCWinFromPref() {
  QDialog* window = multiplePCWindowForPref();
  enterMultipleMacFolderNameField_->clear();
  enterMultipleMacFolderNameField_->setEnabled(false);
  setPrefChoice(PrefChoice::MachineName);
  machineNamesPopupButton_->setEnabled(false);
  machineNameField_->setEnabled(true);
  setTextColour(machineNameField_, Qt::black);
  const QString folder = getRemoteFolderName(platform::computerName());
  machineNameField_->setText(multiplemac::shownMachineFolderName(folder));
  // The field shows a readable form of the name, and the tool tip carries the folder name as it is
  // on the account.
  machineNameField_->setToolTip(folder);

  const QStringList offered = getMultipleMacItemsOnRemote();
  machineNamesPopupButton_->clear();
  // The list choice is offered only when there is something to list. The names themselves are
  // filled in when that choice is made.
  machineNamesListRadioBtn_->setEnabled(!offered.isEmpty());
  machineNamesPopupButton_->setPlaceholderText(
      localizedString(offered.isEmpty() ? QStringLiteral("No machines list") : QStringLiteral("Machines list")));
  // The placeholder shows only while no item is current.
  machineNamesPopupButton_->setCurrentIndex(-1);

  // The question belongs to the preferences window that asked it: it opens centred on that window,
  // and when it closes the window manager and Qt give the keyboard back to it, leaving it in front
  // of the main window (as the main window's child, the main window would come up over it).
  QWidget* owner =
      PreferenceController::isPreferenceLoaded() && PreferenceController::sharedPreferenceController()->isVisible()
          ? static_cast<QWidget*>(PreferenceController::sharedPreferenceController())
          : controller_->mainWindow();
  // The flags are passed along because setParent with a parent alone clears the window flags and
  // would embed the dialog in its owner as a plain child widget.
  if (owner && window->parentWidget() != owner) window->setParent(owner, window->windowFlags());
  platform::AlertRequest session;
  session.title = kMultiplePCWindowForPref;
  session.window = owner;
  platform::runModalSession(session, [window] { return window->exec(); });
}

void MultipleMacBackup::machineNameRadioBtnSelected() {
  setPrefChoice(PrefChoice::MachineName);
  machineNamesPopupButton_->setEnabled(false);
  enterMultipleMacFolderNameField_->setEnabled(false);
  enterMultipleMacFolderNameField_->clearFocus();
  machineNameField_->setEnabled(true);
  setTextColour(machineNameField_, Qt::black);
}

void MultipleMacBackup::chooseOtherNameRadioBtnSelected() {
  setPrefChoice(PrefChoice::OtherName);
  machineNamesPopupButton_->setEnabled(false);
  enterMultipleMacFolderNameField_->setEnabled(true);
  // A disabled field cannot take the keyboard focus, so it is enabled on the line before.
  enterMultipleMacFolderNameField_->setFocus();
  machineNameField_->setEnabled(false);
  setTextColour(machineNameField_, Qt::gray);
}

void MultipleMacBackup::machineNamesLisRadiotBtnSelected() {
  setPrefChoice(PrefChoice::List);
  machineNamesPopupButton_->setEnabled(true);
  // The list is rebuilt at each choice, so repeated clicks do not add the folders twice.
  machineNamesPopupButton_->clear();
  for (const QString& folder : getMultipleMacItemsOnRemote())
    machineNamesPopupButton_->addItem(multiplemac::shownMachineFolderName(folder), folder);
  // The first folder is preselected so that OK has something to return. With an empty list the
  // index is -1 and chosenListedFolder gives an empty string.
  machineNamesPopupButton_->setCurrentIndex(machineNamesPopupButton_->count() > 0 ? 0 : -1);
  enterMultipleMacFolderNameField_->setEnabled(false);
  enterMultipleMacFolderNameField_->clearFocus();
  machineNameField_->setEnabled(false);
  setTextColour(machineNameField_, Qt::gray);
}

// Confirms the preferences window: it closes the window and leaves marks about the choice, but
// creates no folder and records nothing as on. onMultiplePCProceedFromPref does that from the same
// controls.
void MultipleMacBackup::machineNameSelectedForMMB() {
  const QString fileFolder = multipleMacFolderNameFromFile().value_or(QString());
  const QString computerFolder = cleanedWithoutMac(platform::computerName());
  auto chosen = [&](const QString& name) {
    const bool append = std::exchange(appendMacToStringFlag_, false);
    // Picking the folder that is already recorded counts as no change.
    if (name == fileFolder) PreferenceController::setIsMultipleMacOptionChanged(false);
    if (isNewUser()) setCustomNameSelectedForMultipleMac(name != computerFolder);
    appendMacToStringFlag_ = append;
    PreferenceController::setMultipleProceedSelectedFromPrefFlag(true);
  };
  switch (prefChoice_) {
    case PrefChoice::List:
      endSession(multiplePCWindowForPref_, platform::kModalResponseOK);
      chosen(chosenListedFolder());
      break;
    case PrefChoice::OtherName: {
      const QString typed = enterMultipleMacFolderNameField_->text();
      // Blank input, such as three spaces, returns before the session is ended, so the window
      // stays open for another try. Other unusable names are not caught here;
      // createFolderForMultiplePCBackup meets them with the folder-name panel.
      if (typed.trimmed().isEmpty()) {
        alert(QStringLiteral("Folder name cannot be empty."), multiplePCWindowForPref_);
        enterMultipleMacFolderNameField_->clear();
        enterMultipleMacFolderNameField_->setFocus();
        return;
      }
      enterMultipleMacFolderNameField_->clearFocus();
      endSession(multiplePCWindowForPref_, platform::kModalResponseOK);
      chosen(getRemoteFolderName(typed));
      break;
    }
    case PrefChoice::MachineName: {
      endSession(multiplePCWindowForPref_, platform::kModalResponseOK);
      const QString name = getRemoteFolderName(platform::computerName());
      if (name == fileFolder) {
        PreferenceController::setIsMultipleMacOptionChanged(false);
        setCustomNameSelectedForMultipleMac(false);
      } else {
        // The computer's own name counts as custom only when it cleans to nothing, because the
        // folder then needs a name from somewhere else.
        setCustomNameSelectedForMultipleMac(name.isEmpty());
      }
      // The other two choices set this mark to true through `chosen`; false stands for the
      // computer's own name.
      PreferenceController::setMultipleProceedSelectedFromPrefFlag(false);
      break;
    }
  }
  if (isNewUser()) {
    setMultipleMacMsgHidden(false);
    controller_->toggleMultipleMacDetails();
  }
}

// Carries out the choice left in the preferences window. The window is only hidden after OK, so
// its controls still hold the typed text and the selected folder.
void MultipleMacBackup::onMultiplePCProceedFromPref() {
  multiplePCWindowForPref();
  switch (prefChoice_) {
    case PrefChoice::List: {
      // A listed name is already a folder on the account, so it is cleaned with the append flag
      // off; otherwise the result might not be the folder that was picked. The flag's earlier
      // value returns afterwards.
      const bool append = std::exchange(appendMacToStringFlag_, false);
      createFolderForMultiplePCBackup(chosenListedFolder());
      appendMacToStringFlag_ = append;
      break;
    }
    case PrefChoice::OtherName:
      // The raw text is passed on, because createFolderForMultiplePCBackup does the cleaning.
      createFolderForMultiplePCBackup(enterMultipleMacFolderNameField_->text());
      break;
    case PrefChoice::MachineName: {
      QString name = platform::computerName();
      const QString typed = userEnteredNameForMultipleMac();
      if (getRemoteFolderName(name).isEmpty() && !typed.isEmpty()) name = typed;
      createFolderForMultiplePCBackup(name);
      break;
    }
  }
}

// ---- The folder-name panel ----------------------------------------------------------------------

void MultipleMacBackup::alert(const QString& message, QWidget* sheetWindow) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(message);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = sheetWindow != nullptr;
  request.window = sheetWindow;
  platform::runAlert(request);
}

// Blocks until the panel ends. Its outcome is not returned: the panel's buttons change the flag
// and the folder themselves, and the caller reads those.
void MultipleMacBackup::runFolderNamePanel() {
  QDialog* panel = folderNameWindow();
  folderName_->clear();
  // Only an account known not to be new gets the Cancel button. A new account, or one whose
  // new-user check failed, is shown OK alone.
  folderNameCancel_->setVisible(!(isNewUser() || controller_->account().isNewUserError()));
  platform::AlertRequest session;
  session.title = kFolderNameWindow;
  session.window = controller_->mainWindow();
  platform::runModalSession(session, [panel] { return panel->exec(); });
}

// Accepts the typed name, or shows an alert and returns false with the panel still open.
bool MultipleMacBackup::validateFolderName() {
  folderNameWindow();
  const QString text = folderName_->text();
  // The append flag is off for this cleaning because createFolderForMultiplePCBackup cleans the
  // name a second time under the flag's own setting. The stored typed name is thus the plain form.
  const QString cleaned = text.isEmpty() ? QString() : cleanedWithoutMac(text);
  if (text.isEmpty()) {
    alert(QStringLiteral("Folder name cannot be empty."));
    return false;
  }
  if (cleaned.isEmpty()) {
    alert(QStringLiteral("The folder name cannot contain special characters."));
    return false;
  }
  // Ended before the folder is created, because that call opens this same panel again should the
  // name still come out empty.
  endSession(folderNameWindow_, platform::kModalResponseOK);
  // Stored as the name multiplePCProceed and the preferences' computer-name choice fall back on
  // when the computer's own name is unusable.
  writeUserEnteredFolderNameToFile(cleaned);
  createFolderForMultiplePCBackup(cleaned);
  if (isNewUser()) {
    setCustomNameSelectedForMultipleMac(true);
    setMultipleMacMsgHidden(false);
    controller_->toggleMultipleMacDetails();
  }
  // In a quiet creation the call above records nothing, so a name the person has just typed is
  // recorded here. Otherwise it has been recorded already.
  if (!refreshRemoteServerFlag_) recordChoice(isMultiplePCEnabled());
  return true;
}

// Unlike the Cancel of the other two windows, this one switches the feature off and records it.
// That happens before the session ends, so whoever opened the panel finds the flag already off.
void MultipleMacBackup::cancelFolderNameWindow() {
  setIsMultiplePCEnabled(false);
  recordChoice(false);
  endSession(folderNameWindow_, platform::kModalResponseCancel);
}

// ---- The message pane ---------------------------------------------------------------------------

void MultipleMacBackup::setMultipleMacMsgView() {
  MainWindow* window = controller_->mainWindow();
  if (!window) return;
  buildMessagePaneControls();
  const std::optional<QString> folder = multipleMacFolderNameFromFile();
  const bool configured = folder && !folder->isEmpty();
  QLineEdit* folderField = window->multipleMacFolderNameField();
  if (configured) {
    multipleMacMsgField_->setText(localizedString(QStringLiteral("Your Mac is configured to backup to")));
    folderField->setText(localizedString(QStringLiteral("'%@' folder"))
                             .replace(QStringLiteral("%@"), multiplemac::shownMachineFolderName(*folder)));
    folderField->setToolTip(*folder);
    folderField->show();
    multipleMacMsgButton_->hide();
  } else if (!isNewUser()) {
    multipleMacMsgField_->setText(localizedString(QStringLiteral("Multiple Mac Backup is not configured")));
    folderField->clear();
    folderField->setToolTip(QString());
    folderField->hide();
    multipleMacMsgButton_->show();
  }
  // A new account with a custom name that is now configured no longer needs the message, so it is
  // marked hidden and the details are toggled.
  if (isNewUser() && configured && isCustomNameSelectedForMultipleMac()) {
    setMultipleMacMsgHidden(true);
    controller_->toggleMultipleMacDetails();
  }
}

// ---- Windows ------------------------------------------------------------------------------------

void MultipleMacBackup::buildMessagePaneControls() {
  // The label doubles as the mark that the controls exist, so repeated calls add nothing. The main
  // window must exist by now, which the callers check first.
  if (multipleMacMsgField_) return;
  QWidget* pane = controller_->mainWindow()->multipleMacMessagePane();
  multipleMacMsgField_ = new QLabel(pane);
  multipleMacMsgField_->setObjectName(QStringLiteral("multipleMacMsgField"));
  multipleMacMsgButton_ = new QPushButton(localizedString(QStringLiteral("Configure")), pane);
  multipleMacMsgButton_->setObjectName(QStringLiteral("multipleMacMsgButton"));
  connect(multipleMacMsgButton_, &QPushButton::clicked, this, [this] { configureMultipleMac(); });
  // The message reads before the folder it names: it goes in above the pane's folder field.
  auto* layout = qobject_cast<QBoxLayout*>(pane->layout());
  const int folderAt = layout ? layout->indexOf(controller_->mainWindow()->multipleMacFolderNameField()) : -1;
  if (layout && folderAt >= 0) {
    layout->insertWidget(folderAt, multipleMacMsgField_);
    // Two places on, because inserting the label has moved the folder field down: with the field
    // at 1, the label takes 1, the field becomes 2 and the button goes in at 3.
    layout->insertWidget(folderAt + 2, multipleMacMsgButton_);
  } else if (layout) {
    layout->addWidget(multipleMacMsgField_);
    layout->addWidget(multipleMacMsgButton_);
  }
}

// Gives null when there is no main window and the controls were never built.
QLabel* MultipleMacBackup::multipleMacMsgField() {
  if (controller_->mainWindow()) buildMessagePaneControls();
  return multipleMacMsgField_;
}

QPushButton* MultipleMacBackup::multipleMacMsgButton() {
  if (controller_->mainWindow()) buildMessagePaneControls();
  return multipleMacMsgButton_;
}

// Built hidden and shown only by exec(). The buttons do not close the dialog by themselves; the
// slots end it.
void MultipleMacBackup::buildMainWindowWindow() {
  multiplePCWindow_ = new QDialog(controller_->mainWindow());
  QDialog* w = multiplePCWindow_;
  w->setObjectName(kMultiplePCWindow);
  w->setWindowTitle(localizedString(QStringLiteral("ApplicationName")));
  auto* layout = new QVBoxLayout(w);
  auto* text = new QLabel(localizedString(QStringLiteral(
                              "Data from multiple computers can be backed up to a single account. On enabling this "
                              "option, your data is backed up to a folder named after this computer.")),
                          w);
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addWidget(resendNotice(w));
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton(localizedString(QStringLiteral("Cancel")), w);
  close->setObjectName(QStringLiteral("multiplePCClose"));
  auto* proceed = new QPushButton(localizedString(QStringLiteral("Proceed")), w);
  proceed->setObjectName(QStringLiteral("multiplePCProceed"));
  makeCancelTheDefault(close, proceed);
  buttons->addStretch();
  buttons->addWidget(close);
  buttons->addWidget(proceed);
  layout->addLayout(buttons);
  connect(proceed, &QPushButton::clicked, this, [this] { multiplePCProceed(); });
  connect(close, &QPushButton::clicked, this, [this] { multiplePCClose(); });
  connect(w, &QDialog::rejected, this, [this] {
    // The window's own close (Escape, its close box) is the close button.
    if (multiplePCWindow_ && multiplePCWindow_->isVisible()) multiplePCClose();
  });
}

// Built on first use and kept, so object names, connections and contents are set up once.
QDialog* MultipleMacBackup::multiplePCWindow() {
  if (!multiplePCWindow_) buildMainWindowWindow();
  return multiplePCWindow_;
}

void MultipleMacBackup::buildPreferencesWindow() {
  // The main window is only the first parent; openMultiplePCWinFromPref moves the dialog to the
  // preferences window when that is the one asking.
  multiplePCWindowForPref_ = new QDialog(controller_->mainWindow());
  QDialog* w = multiplePCWindowForPref_;
  w->setObjectName(kMultiplePCWindowForPref);
  w->setWindowTitle(localizedString(QStringLiteral("ApplicationName")));
  auto* layout = new QVBoxLayout(w);
  machineNameRadioBtn_ = new QRadioButton(localizedString(QStringLiteral("Use this computer's name")), w);
  machineNameField_ = new QLineEdit(w);
  // The field only displays the computer's folder; another name is typed in the field below it.
  machineNameField_->setReadOnly(true);
  chooseOtherNameRadioBtn_ = new QRadioButton(localizedString(QStringLiteral("Choose another name")), w);
  enterMultipleMacFolderNameField_ = new QLineEdit(w);
  capWhileTyping(enterMultipleMacFolderNameField_);
  machineNamesListRadioBtn_ = new QRadioButton(localizedString(QStringLiteral("Use a folder on the account")), w);
  machineNamesPopupButton_ = new QComboBox(w);
  machineNameRadioBtn_->setObjectName(QStringLiteral("machineNameRadioBtn"));
  machineNameField_->setObjectName(QStringLiteral("machineNameField"));
  chooseOtherNameRadioBtn_->setObjectName(QStringLiteral("chooseOtherNameRadioBtn"));
  enterMultipleMacFolderNameField_->setObjectName(QStringLiteral("enterMultipleMacFolderNameField"));
  machineNamesListRadioBtn_->setObjectName(QStringLiteral("machineNamesListRadioBtn"));
  machineNamesPopupButton_->setObjectName(QStringLiteral("machineNamesPopupButton"));
  // Qt would otherwise keep sibling radio buttons exclusive by itself. setPrefChoice is the one
  // place that decides which is checked, together with prefChoice_.
  for (QRadioButton* radio : {machineNameRadioBtn_, chooseOtherNameRadioBtn_, machineNamesListRadioBtn_})
    radio->setAutoExclusive(false);
  layout->addWidget(machineNameRadioBtn_);
  layout->addWidget(machineNameField_);
  layout->addWidget(chooseOtherNameRadioBtn_);
  layout->addWidget(enterMultipleMacFolderNameField_);
  layout->addWidget(machineNamesListRadioBtn_);
  layout->addWidget(machineNamesPopupButton_);
  layout->addWidget(resendNotice(w));
  auto* confirm = new QPushButton(localizedString(QStringLiteral("OK")), w);
  confirm->setObjectName(QStringLiteral("machineNameSelectedForMMB"));
  auto* close = new QPushButton(localizedString(QStringLiteral("Cancel")), w);
  close->setObjectName(QStringLiteral("multiplePCClose"));
  makeCancelTheDefault(close, confirm);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  // Connected to clicked rather than toggled: toggled would also fire when setPrefChoice sets the
  // buttons and would run the slots again from inside it.
  connect(machineNameRadioBtn_, &QRadioButton::clicked, this, [this] { machineNameRadioBtnSelected(); });
  connect(chooseOtherNameRadioBtn_, &QRadioButton::clicked, this, [this] { chooseOtherNameRadioBtnSelected(); });
  connect(machineNamesListRadioBtn_, &QRadioButton::clicked, this, [this] { machineNamesLisRadiotBtnSelected(); });
  // OK does not close the window directly, since machineNameSelectedForMMB has to be able to
  // refuse a blank name and keep it open.
  connect(confirm, &QPushButton::clicked, this, [this] { machineNameSelectedForMMB(); });
  connect(close, &QPushButton::clicked, this, [this] { multiplePCClose(); });
}

QDialog* MultipleMacBackup::multiplePCWindowForPref() {
  if (!multiplePCWindowForPref_) buildPreferencesWindow();
  return multiplePCWindowForPref_;
}

void MultipleMacBackup::buildFolderNamePanel() {
  folderNameWindow_ = new QDialog(controller_->mainWindow());
  QDialog* w = folderNameWindow_;
  w->setObjectName(kFolderNameWindow);
  w->setWindowTitle(localizedString(QStringLiteral("ApplicationName")));
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(new QLabel(localizedString(QStringLiteral("Enter a folder name for this computer's backups:")), w));
  folderName_ = new QLineEdit(w);
  folderName_->setObjectName(QStringLiteral("mFolderName"));
  capWhileTyping(folderName_);
  layout->addWidget(folderName_);
  // Kept as a member because runFolderNamePanel shows or hides it each time, according to the
  // account.
  folderNameCancel_ = new QPushButton(localizedString(QStringLiteral("Cancel")), w);
  folderNameCancel_->setObjectName(QStringLiteral("cancelFolderNameWindow"));
  auto* ok = new QPushButton(localizedString(QStringLiteral("OK")), w);
  ok->setObjectName(QStringLiteral("validateFolderName"));
  // Return confirms here, unlike in the other two windows, where Cancel is the default. The name
  // is still checked by validateFolderName before anything is created.
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(folderNameCancel_);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { validateFolderName(); });
  connect(folderNameCancel_, &QPushButton::clicked, this, [this] { cancelFolderNameWindow(); });
}

QDialog* MultipleMacBackup::folderNameWindow() {
  if (!folderNameWindow_) buildFolderNamePanel();
  return folderNameWindow_;
}

// The comma runs the builder first and then reads the member, so this and the accessors below do
// not return null before the window's first use.
QLineEdit* MultipleMacBackup::folderNameField() { return folderNameWindow(), folderName_; }
QPushButton* MultipleMacBackup::folderNameCancelButton() { return folderNameWindow(), folderNameCancel_; }
QLineEdit* MultipleMacBackup::machineNameField() { return multiplePCWindowForPref(), machineNameField_; }
QLineEdit* MultipleMacBackup::enterMultipleMacFolderNameField() {
  return multiplePCWindowForPref(), enterMultipleMacFolderNameField_;
}
QRadioButton* MultipleMacBackup::machineNameRadioBtn() { return multiplePCWindowForPref(), machineNameRadioBtn_; }
QRadioButton* MultipleMacBackup::chooseOtherNameRadioBtn() {
  return multiplePCWindowForPref(), chooseOtherNameRadioBtn_;
}
QRadioButton* MultipleMacBackup::machineNamesListRadioBtn() {
  return multiplePCWindowForPref(), machineNamesListRadioBtn_;
}
QString MultipleMacBackup::chosenListedFolder() const {
  // Does not build the window, so a missing list gives an empty string, as does a list with no
  // current item. createFolderForMultiplePCBackup treats that as no usable name.
  return machineNamesPopupButton_ ? machineNamesPopupButton_->currentData().toString() : QString();
}

QComboBox* MultipleMacBackup::machineNamesPopupButton() { return multiplePCWindowForPref(), machineNamesPopupButton_; }
