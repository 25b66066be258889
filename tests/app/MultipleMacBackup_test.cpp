// Multiple-Mac backup in the main application: the automatic switch-on after a root listing of a
// stand-in account, the main window's and the preferences' flows, the folder-name panel with its
// alerts, and the message pane. The state file is read back as the daemon reads it.
#include "app/remote/machines/MultipleMacBackup.h"
#include "ControllerDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/runs/InteractiveRuns.h"
#include "app/settings/PreferenceController.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/network/NetworkTrust.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/MultipleMacState.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/ComputerName.h"
#include "platform/PropertyList.h"
#include "widgets/KVGradientSelectionOutlineView.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using settings::MultipleMacState;

// The classic listing of the stand-in (its S11 script), handing its records over as the
// application's listing does: a root listing into the tree and the machine-folder list, then the
// check; a failed listing hands over nothing.
struct StandinListing : remote::RemoteListing {
  vztest::StandinInstance* service = nullptr;
  ZedividivoRidController* controller = nullptr;
  RemoteFileTree* tree = nullptr;
  MultipleMacBackup* multipleMac = nullptr;
  int failures = 0;

  void fetchFilesFromServer(const QString& path) override {
    const SessionAccount& account = controller->account();
    URLRequest request(QUrl(service->webTlsBase() + "/cgi-bin/list_files_mac_new_long.cgi"));
    request.method = "POST";
    request.setValue("User-Agent", "Diviviz Era Zid");
    request.setValue("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    request.body =
        ("user=" + account.currentTransferLogin() + "&passwd=" + account.currentDerivudUserPassword() + "&path=" + path)
            .toUtf8();
    SynchronousWrapper wrapper;
    platform::Error error;
    const QByteArray reply = wrapper.sendSynchronousRequest(request, &error);
    if (!error.description.isEmpty() || wrapper.lastStatusCode() != 200) {
      ++failures;
      return;
    }
    QVariantList entries;
    if (reply.size() > 20)
      for (const QVariantMap& entry : KVUtility::collectServerFiles(QString::fromUtf8(reply), QString()))
        entries << entry;
    if (path == "/") {
      tree->loadRootListing(entries);
      multipleMac->setRemoteFoldersList(entries);
      multipleMac->checkForMultiplePCFlag();
    } else {
      tree->createRemoteSubNodesOfParent(tree->parentItemNode(), entries);
    }
  }
  void listFolderSilently(const QString&, std::function<void(const remote::ListingOutcome&)> done) override {
    done({});
  }
};

struct ToolbarDouble : MultipleMacBackup::Toolbar {
  explicit ToolbarDouble(int* count) : builds(count) {}
  void setupToolbar() override { ++*builds; }
  int* builds;
};

class MultipleMac : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    resetStringTableForTesting();
    platform::setComputerNameForTesting(QString("Studio's iMac (2)"));
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        sessions << r.title;
        const auto act = modal.value(r.title);
        return act ? act() : platform::kModalResponseCancel;
      }
      alerts << r.text;
      return answer;
    });
    controller = ZedividivoRidController::init(vztest::controllerDoubles(&calls));
    controller->setExitHandler([](int) {});
    controller->awakeFromNib();

    auto standin = std::make_unique<StandinListing>();
    listing = standin.get();
    RemoteFileTree::Session session;
    session.account = [this]() -> const SessionAccount& { return controller->account(); };
    auto remoteTree = std::make_unique<RemoteFileTree>(std::move(session), std::move(standin));
    remoteTree->awakeFromNib(controller->mainWindow()->remoteOutline());
    tree = remoteTree.get();
    auto backup =
        std::make_unique<MultipleMacBackup>(controller, tree, std::make_unique<ToolbarDouble>(&toolbarBuilds));
    mm = backup.get();
    controller->services().remoteFolderRefresh = std::move(remoteTree);
    controller->services().multipleMac = std::move(backup);
    listing->service = &service;
    listing->controller = controller;
    listing->tree = tree;
    listing->multipleMac = mm;
  }
  void TearDown() override {
    PreferenceController::destroyForTesting();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::setComputerNameForTesting(std::nullopt);
    resetStringTableForTesting();
  }

  // A first-brand classic account created before multiple-Mac folders were named in mixed case.
  void signIn(const QString& login, bool isNew = false, bool tav = false) {
    const QString transferUser = login + "-x";
    ASSERT_TRUE(service.createAccount({{"login", login},
                                       {"password", "pw1"},
                                       {"type", tav ? "KVSYNC" : "VUDIZUV"},
                                       {"transferUser", transferUser},
                                       {"transferPassword", "xpw"}}));
    SessionAccount& a = controller->account();
    a.setCurrentVudizuvUserName(login);
    a.setCurrentVudizuvPassword("pw1");
    a.setCurrentTransferLogin(login + "-x");
    a.setCurrentDerivudUserPassword("xpw");
    a.setUserStatus(isNew, false);
    a.setTavUserStatus(tav, false);
  }
  QVariantMap entry(const QString& login = "alice") {
    return platform::plist::readFile(MultipleMacState::path()).toMap().value(login).toMap();
  }
  void writeEntry(const QVariantMap& e, const QString& login = "alice") {
    ASSERT_TRUE(platform::plist::writeFile(MultipleMacState::path(), QVariantMap{{login, e}}));
  }
  QStringList rootNames() const {
    QStringList names;
    for (SimpleTreeNode* n : tree->getRemoteViewItems()) names << n->nodePath();
    return names;
  }

  vztest::ScopedStateRoot root;
  vztest::ScopedEnv config{"XDG_CONFIG_HOME", root.path() + "/config"};
  vztest::StandinInstance service;
  vztest::ControllerCalls calls;
  ZedividivoRidController* controller = nullptr;
  StandinListing* listing = nullptr;
  RemoteFileTree* tree = nullptr;
  MultipleMacBackup* mm = nullptr;
  int toolbarBuilds = 0;
  QStringList alerts;
  QStringList sessions;
  QHash<QString, std::function<int()>> modal;
  int answer = platform::kAlertFirstButtonReturn;
};

}  // namespace

TEST_F(MultipleMac, OlderAccountHoldingItsMachineFolderIsSwitchedOnWithIt) {
  signIn("alice");
  ASSERT_TRUE(service.seedFile("alice", "/Docs/a.txt", "a"));
  ASSERT_TRUE(service.seedFile("alice", "/STUDIOSIMAC_MAC/Users/b.txt", "b"));
  ASSERT_TRUE(service.seedFile("alice", "/JOHNSMAC2_MAC/c.txt", "c"));
  ASSERT_GT(service.snapshot("alice"), 0);
  ASSERT_TRUE(service.setSnapshots("alice", true));
  listing->fetchFilesFromServer("/");
  ASSERT_EQ(listing->failures, 0);
  ASSERT_EQ(rootNames().size(), 4);
  EXPECT_TRUE(rootNames().at(0).startsWith("/BackUp_nightly."));
  EXPECT_TRUE(rootNames().at(1).endsWith("_MAC"));

  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "1");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "STUDIOSIMAC_MAC");
  EXPECT_EQ(mm->destinationPath(), "STUDIOSIMAC_MAC");
  EXPECT_TRUE(controller->services().multipleMac->isMultiplePCEnabled());
  EXPECT_GE(toolbarBuilds, 1);
  EXPECT_EQ(vztest::modeOf(MultipleMacState::path()), 0600);
  EXPECT_EQ(mm->getMultipleMacItemsOnRemote(), (QStringList{"JOHNSMAC2_MAC", "STUDIOSIMAC_MAC"}));

  // Decided accounts are left as they are by the next check.
  writeEntry({{"EnableMultipleMacBackupKey", "2"}});
  mm->checkForMultiplePCFlag();
  EXPECT_EQ(entry(), (QVariantMap{{"EnableMultipleMacBackupKey", "2"}}));
}

TEST_F(MultipleMac, EmptyRootSwitchesOnOnlyAfterAListingThatSucceeded) {
  signIn("alice");
  ASSERT_TRUE(
      service.addFault({{"target", "web"}, {"match", "list_files_mac"}, {"action", "status:500"}, {"times", 1}}));
  listing->fetchFilesFromServer("/");
  EXPECT_EQ(listing->failures, 1);
  // Even a check that runs anyway (its timer was started earlier) keeps the destination.
  mm->checkForMultiplePCFlag();
  EXPECT_TRUE(entry().isEmpty());
  EXPECT_EQ(mm->destinationPath(), "/");
  EXPECT_FALSE(controller->services().multipleMac->isMultiplePCEnabled());

  listing->fetchFilesFromServer("/");
  EXPECT_TRUE(rootNames().isEmpty());
  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "1");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "STUDIOSIMAC_MAC");
  EXPECT_EQ(mm->destinationPath(), "STUDIOSIMAC_MAC");
}

TEST_F(MultipleMac, BackupNowRightAfterAStorageAccountsFirstSignInGoesToItsMachineFolder) {
  signIn("tina", true, true);
  // Backup Now before the sign-in's root listing: the run's host settles the machine folder,
  // and the run reads it from the state file as the daemon does.
  runs::InteractiveRuns runs(*controller, std::make_unique<ControllerRunsWindow>(*controller));
  runs.createFolderForMultiplePCBackup(platform::computerName(), true);
  EXPECT_EQ(entry("tina").value("EnableMultipleMacBackupKey").toString(), "1");
  const QString folder = entry("tina").value("MultipleMacFolderName").toString();
  EXPECT_FALSE(folder.isEmpty());
  EXPECT_EQ(folder, mm->multiplePCFolderName());
  EXPECT_EQ(MultipleMacState::multipleMacFolderNameFromFile("tina"), folder);

  // The root listing that follows keeps it: the next run goes to the same folder.
  listing->fetchFilesFromServer("/");
  EXPECT_EQ(MultipleMacState::multipleMacFolderNameFromFile("tina"), folder);
  EXPECT_TRUE(MultipleMacState::isMultipleMacEnabled("tina"));
}

TEST_F(MultipleMac, AutomaticSwitchOnLeavesNewAccountsAndDisconnectsAlone) {
  signIn("alice", true);
  listing->fetchFilesFromServer("/");
  EXPECT_TRUE(entry().isEmpty());
  controller->account().setUserStatus(false, false);
  controller->setIsDisconnect(true);
  mm->checkForMultiplePCFlag();
  EXPECT_TRUE(entry().isEmpty());
  EXPECT_FALSE(controller->isDisconnect());
}

TEST_F(MultipleMac, SwitchingOffAsksAndKeepsTheTypedName) {
  signIn("alice");
  const QVariantMap on{{"EnableMultipleMacBackupKey", "1"},
                       {"MultipleMacFolderName", "OFFICE_MAC"},
                       {"UserEnteredFolderName", "office"}};
  writeEntry(on);
  answer = platform::kAlertSecondButtonReturn;  // "No": the feature stays on
  mm->configureMultipleMac();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.at(0).contains("'OFFICE_MAC' folder"));
  EXPECT_EQ(entry(), on);
  EXPECT_TRUE(controller->services().multipleMac->isMultiplePCEnabled());

  answer = platform::kAlertFirstButtonReturn;  // "Yes"
  mm->configureMultipleMac();
  EXPECT_EQ(entry(), (QVariantMap{{"EnableMultipleMacBackupKey", "2"}, {"UserEnteredFolderName", "office"}}));
  EXPECT_FALSE(controller->services().multipleMac->isMultiplePCEnabled());
  EXPECT_TRUE(sessions.isEmpty());

  // Off: the multiple-Mac window; Proceed takes the computer's folder.
  modal[MultipleMacBackup::kMultiplePCWindow] = [this] {
    mm->multiplePCProceed();
    return platform::kModalResponseOK;
  };
  mm->configureMultipleMac();
  EXPECT_EQ(sessions, QStringList{MultipleMacBackup::kMultiplePCWindow});
  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "1");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "STUDIOSIMAC_MAC");
  EXPECT_EQ(entry().value("UserEnteredFolderName").toString(), "office");
}

TEST_F(MultipleMac, FolderNamePanelForAComputerNameOfSpecialCharacters) {
  signIn("alice");
  platform::setComputerNameForTesting(QString("*** (2)"));
  QStringList typed{"", "$%^ !", "Office Mac (Lab)"};
  modal[MultipleMacBackup::kFolderNameWindow] = [&] {
    for (const QString& text : typed) {
      mm->folderNameField()->setText(text);
      if (mm->validateFolderName()) return platform::kModalResponseOK;
    }
    return platform::kModalResponseCancel;
  };
  modal[MultipleMacBackup::kMultiplePCWindow] = [this] {
    mm->multiplePCProceed();
    return platform::kModalResponseOK;
  };
  mm->configureMultipleMac();
  EXPECT_EQ(sessions, (QStringList{MultipleMacBackup::kMultiplePCWindow, MultipleMacBackup::kFolderNameWindow}));
  EXPECT_EQ(alerts,
            (QStringList{"Folder name cannot be empty.", "The folder name cannot contain special characters."}));
  // The typed name is kept cleaned (its last word in parentheses dropped); the older account's
  // destination gets "_MAC".
  EXPECT_EQ(entry().value("UserEnteredFolderName").toString(), "OfficeMac");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "OFFICEMAC_MAC");
  EXPECT_EQ(mm->destinationPath(), "OFFICEMAC_MAC");

  // The next Proceed of this computer takes the typed name on file.
  writeEntry({{"EnableMultipleMacBackupKey", "2"}, {"UserEnteredFolderName", "OfficeMac"}});
  sessions.clear();
  mm->configureMultipleMac();
  EXPECT_EQ(sessions, QStringList{MultipleMacBackup::kMultiplePCWindow});
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "OFFICEMAC_MAC");

  // Typing is cut at 250 characters; cancelling the panel switches off.
  mm->folderNameField()->setText(QString(300, 'a'));
  EXPECT_EQ(mm->folderNameField()->text().size(), 250);
  mm->cancelFolderNameWindow();
  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "2");
  EXPECT_FALSE(entry().contains("MultipleMacFolderName"));
  EXPECT_FALSE(controller->services().multipleMac->isMultiplePCEnabled());
}

TEST_F(MultipleMac, PreferencesWindowChoices) {
  signIn("alice");
  modal[MultipleMacBackup::kMultiplePCWindowForPref] = [] { return platform::kModalResponseOK; };
  mm->openMultiplePCWinFromPref();
  // The computer's folder is shown by its name, its full name on the account in the tip; the
  // window says what switching on will cost before OK is pressed.
  EXPECT_EQ(mm->machineNameField()->text(), "STUDIOSIMAC");
  EXPECT_EQ(mm->machineNameField()->toolTip(), "STUDIOSIMAC_MAC");
  auto* notice = mm->machineNameField()->window()->findChild<QLabel*>("multiplePCResendNotice");
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->text().contains("sends your whole backup set again"));
  EXPECT_TRUE(mm->machineNameRadioBtn()->isChecked());
  EXPECT_FALSE(mm->machineNamesListRadioBtn()->isEnabled());
  EXPECT_EQ(mm->machineNamesPopupButton()->placeholderText(), "No machines list");

  ASSERT_TRUE(service.seedFile("alice", "/OLDMAC_MAC/x.txt", "x"));
  ASSERT_TRUE(service.seedFile("alice", "/Docs/x.txt", "x"));
  listing->fetchFilesFromServer("/");
  writeEntry({{"EnableMultipleMacBackupKey", "2"}});
  mm->openMultiplePCWinFromPref();
  EXPECT_TRUE(mm->machineNamesListRadioBtn()->isEnabled());
  EXPECT_EQ(mm->machineNamesPopupButton()->placeholderText(), "Machines list");

  // The other-name choice refuses an empty name and keeps the window.
  mm->chooseOtherNameRadioBtnSelected();
  EXPECT_FALSE(mm->machineNameRadioBtn()->isChecked());
  EXPECT_TRUE(mm->enterMultipleMacFolderNameField()->isEnabled());
  mm->enterMultipleMacFolderNameField()->setText("   ");
  mm->machineNameSelectedForMMB();
  EXPECT_EQ(alerts, QStringList{"Folder name cannot be empty."});
  EXPECT_TRUE(mm->enterMultipleMacFolderNameField()->text().isEmpty());

  // The list choice: the chosen folder as it is, with no second "_MAC".
  mm->machineNamesLisRadiotBtnSelected();
  EXPECT_EQ(mm->machineNamesPopupButton()->currentText(), "OLDMAC_MAC");
  EXPECT_FALSE(mm->machineNameField()->isEnabled());
  mm->machineNameSelectedForMMB();
  EXPECT_TRUE(PreferenceController::multiplePCSelectedFromPrefFlag());
  mm->onMultiplePCProceedFromPref();
  EXPECT_EQ(mm->destinationPath(), "OLDMAC_MAC");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "OLDMAC_MAC");

  // The machine-name choice with the folder on file clears the option-changed flag.
  PreferenceController::setIsMultipleMacOptionChanged(true);
  platform::setComputerNameForTesting(QString("oldmac"));
  mm->openMultiplePCWinFromPref();
  mm->machineNameSelectedForMMB();
  EXPECT_FALSE(PreferenceController::isMultipleMacOptionChanged());
  EXPECT_FALSE(PreferenceController::multiplePCSelectedFromPrefFlag());

  // Closing the window without a choice clears the preferences' check box.
  PreferenceController* prefs = PreferenceController::sharedPreferenceController();
  prefs->liveControls().enableMultipleMac->setChecked(true);
  PreferenceController::setIsMultipleMacOptionChanged(true);
  mm->multiplePCClose();
  EXPECT_FALSE(prefs->liveControls().enableMultipleMac->isChecked());
  EXPECT_FALSE(PreferenceController::isMultipleMacOptionChanged());
}

TEST_F(MultipleMac, MessagePane) {
  signIn("alice");
  mm->setMultipleMacMsgView();
  EXPECT_EQ(mm->multipleMacMsgField()->text(), "Backing up several computers is not configured");
  EXPECT_FALSE(mm->multipleMacMsgButton()->isHidden());
  EXPECT_TRUE(controller->mainWindow()->multipleMacFolderNameField()->isHidden());

  writeEntry({{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "STUDIOSIMAC_MAC"}});
  mm->setMultipleMacMsgView();
  EXPECT_EQ(mm->multipleMacMsgField()->text(), "This computer is configured to back up to");
  EXPECT_EQ(controller->mainWindow()->multipleMacFolderNameField()->text(), "'STUDIOSIMAC' folder");
  EXPECT_EQ(controller->mainWindow()->multipleMacFolderNameField()->toolTip(), "STUDIOSIMAC_MAC");
  EXPECT_TRUE(mm->multipleMacMsgButton()->isHidden());
  // The message is read first, then the folder it names.
  auto* pane = qobject_cast<QBoxLayout*>(controller->mainWindow()->multipleMacMessagePane()->layout());
  ASSERT_TRUE(pane);
  EXPECT_LT(pane->indexOf(mm->multipleMacMsgField()),
            pane->indexOf(controller->mainWindow()->multipleMacFolderNameField()));
}
