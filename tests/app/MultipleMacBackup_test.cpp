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
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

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
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    resetStringTableForTesting();
    platform::setComputerNameForTesting(QString("Studio's iMac (2)"));
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        sessions_ << r.title;
        const auto act = modal_.value(r.title);
        return act ? act() : platform::kModalResponseCancel;
      }
      alerts_ << r.text;
      return answer_;
    });
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();

    auto standin = std::make_unique<StandinListing>();
    listing_ = standin.get();
    RemoteFileTree::Session session;
    session.account = [this]() -> const SessionAccount& { return controller_->account(); };
    auto remoteTree = std::make_unique<RemoteFileTree>(std::move(session), std::move(standin));
    remoteTree->awakeFromNib(controller_->mainWindow()->remoteOutline());
    tree_ = remoteTree.get();
    auto backup =
        std::make_unique<MultipleMacBackup>(controller_, tree_, std::make_unique<ToolbarDouble>(&toolbarBuilds_));
    mm_ = backup.get();
    controller_->services().remoteFolderRefresh = std::move(remoteTree);
    controller_->services().multipleMac = std::move(backup);
    listing_->service = &service_;
    listing_->controller = controller_;
    listing_->tree = tree_;
    listing_->multipleMac = mm_;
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
    ASSERT_TRUE(service_.createAccount({{"login", login},
                                        {"password", "pw1"},
                                        {"type", tav ? "KVSYNC" : "VUDIZUV"},
                                        {"transferUser", transferUser},
                                        {"transferPassword", "xpw"}}));
    SessionAccount& a = controller_->account();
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
    for (SimpleTreeNode* n : tree_->getRemoteViewItems()) names << n->nodePath();
    return names;
  }

  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::StandinInstance service_;
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  StandinListing* listing_ = nullptr;
  RemoteFileTree* tree_ = nullptr;
  MultipleMacBackup* mm_ = nullptr;
  int toolbarBuilds_ = 0;
  QStringList alerts_;
  QStringList sessions_;
  QHash<QString, std::function<int()>> modal_;
  int answer_ = platform::kAlertFirstButtonReturn;
};

}  // namespace

TEST_F(MultipleMac, OlderAccountHoldingItsMachineFolderIsSwitchedOnWithIt) {
  signIn("alice");
  ASSERT_TRUE(service_.seedFile("alice", "/Docs/a.txt", "a"));
  ASSERT_TRUE(service_.seedFile("alice", "/STUDIOSIMAC_MAC/Users/b.txt", "b"));
  ASSERT_TRUE(service_.seedFile("alice", "/JOHNSMAC2_MAC/c.txt", "c"));
  ASSERT_GT(service_.snapshot("alice"), 0);
  ASSERT_TRUE(service_.setSnapshots("alice", true));
  listing_->fetchFilesFromServer("/");
  ASSERT_EQ(listing_->failures, 0);
  ASSERT_EQ(rootNames().size(), 4);
  EXPECT_TRUE(rootNames().at(0).startsWith("/BackUp_nightly."));
  EXPECT_TRUE(rootNames().at(1).endsWith("_MAC"));

  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "1");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "STUDIOSIMAC_MAC");
  EXPECT_EQ(mm_->destinationPath(), "STUDIOSIMAC_MAC");
  EXPECT_TRUE(controller_->services().multipleMac->isMultiplePCEnabled());
  EXPECT_GE(toolbarBuilds_, 1);
  EXPECT_EQ(vztest::modeOf(MultipleMacState::path()), 0600);
  EXPECT_EQ(mm_->getMultipleMacItemsOnRemote(), (QStringList{"JOHNSMAC2_MAC", "STUDIOSIMAC_MAC"}));

  // Decided accounts are left as they are by the next check.
  writeEntry({{"EnableMultipleMacBackupKey", "2"}});
  mm_->checkForMultiplePCFlag();
  EXPECT_EQ(entry(), (QVariantMap{{"EnableMultipleMacBackupKey", "2"}}));
}

TEST_F(MultipleMac, EmptyRootSwitchesOnOnlyAfterAListingThatSucceeded) {
  signIn("alice");
  ASSERT_TRUE(
      service_.addFault({{"target", "web"}, {"match", "list_files_mac"}, {"action", "status:500"}, {"times", 1}}));
  listing_->fetchFilesFromServer("/");
  EXPECT_EQ(listing_->failures, 1);
  // Even a check that runs anyway (its timer was started earlier) keeps the destination.
  mm_->checkForMultiplePCFlag();
  EXPECT_TRUE(entry().isEmpty());
  EXPECT_EQ(mm_->destinationPath(), "/");
  EXPECT_FALSE(controller_->services().multipleMac->isMultiplePCEnabled());

  listing_->fetchFilesFromServer("/");
  EXPECT_TRUE(rootNames().isEmpty());
  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "1");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "STUDIOSIMAC_MAC");
  EXPECT_EQ(mm_->destinationPath(), "STUDIOSIMAC_MAC");
}

TEST_F(MultipleMac, BackupNowRightAfterAStorageAccountsFirstSignInGoesToItsMachineFolder) {
  signIn("tina", true, true);
  // Backup Now before the sign-in's root listing: the run's host settles the machine folder,
  // and the run reads it from the state file as the daemon does.
  runs::InteractiveRuns runs(*controller_, std::make_unique<ControllerRunsWindow>(*controller_));
  runs.createFolderForMultiplePCBackup(platform::computerName(), true);
  EXPECT_EQ(entry("tina").value("EnableMultipleMacBackupKey").toString(), "1");
  const QString folder = entry("tina").value("MultipleMacFolderName").toString();
  EXPECT_FALSE(folder.isEmpty());
  EXPECT_EQ(folder, mm_->multiplePCFolderName());
  EXPECT_EQ(MultipleMacState::multipleMacFolderNameFromFile("tina"), folder);

  // The root listing that follows keeps it: the next run goes to the same folder.
  listing_->fetchFilesFromServer("/");
  EXPECT_EQ(MultipleMacState::multipleMacFolderNameFromFile("tina"), folder);
  EXPECT_TRUE(MultipleMacState::isMultipleMacEnabled("tina"));
}

TEST_F(MultipleMac, AutomaticSwitchOnLeavesNewAccountsAndDisconnectsAlone) {
  signIn("alice", true);
  listing_->fetchFilesFromServer("/");
  EXPECT_TRUE(entry().isEmpty());
  controller_->account().setUserStatus(false, false);
  controller_->setIsDisconnect(true);
  mm_->checkForMultiplePCFlag();
  EXPECT_TRUE(entry().isEmpty());
  EXPECT_FALSE(controller_->isDisconnect());
}

TEST_F(MultipleMac, SwitchingOffAsksAndKeepsTheTypedName) {
  signIn("alice");
  const QVariantMap on{{"EnableMultipleMacBackupKey", "1"},
                       {"MultipleMacFolderName", "OFFICE_MAC"},
                       {"UserEnteredFolderName", "office"}};
  writeEntry(on);
  answer_ = platform::kAlertSecondButtonReturn;  // "No": the feature stays on
  mm_->configureMultipleMac();
  ASSERT_EQ(alerts_.size(), 1);
  // The folder is named as the main window's pane names it.
  EXPECT_TRUE(alerts_.at(0).contains("'OFFICE' folder")) << alerts_.at(0).toStdString();
  EXPECT_EQ(entry(), on);
  EXPECT_TRUE(controller_->services().multipleMac->isMultiplePCEnabled());

  answer_ = platform::kAlertFirstButtonReturn;  // "Yes"
  mm_->configureMultipleMac();
  EXPECT_EQ(entry(), (QVariantMap{{"EnableMultipleMacBackupKey", "2"}, {"UserEnteredFolderName", "office"}}));
  EXPECT_FALSE(controller_->services().multipleMac->isMultiplePCEnabled());
  EXPECT_TRUE(sessions_.isEmpty());

  // Off: the multiple-Mac window; Proceed takes the computer's folder.
  modal_[MultipleMacBackup::kMultiplePCWindow] = [this] {
    mm_->multiplePCProceed();
    return platform::kModalResponseOK;
  };
  mm_->configureMultipleMac();
  EXPECT_EQ(sessions_, QStringList{MultipleMacBackup::kMultiplePCWindow});
  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "1");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "STUDIOSIMAC_MAC");
  EXPECT_EQ(entry().value("UserEnteredFolderName").toString(), "office");
}

TEST_F(MultipleMac, FolderNamePanelForAComputerNameOfSpecialCharacters) {
  signIn("alice");
  platform::setComputerNameForTesting(QString("*** (2)"));
  QStringList typed{"", "$%^ !", "Office Mac (Lab)"};
  modal_[MultipleMacBackup::kFolderNameWindow] = [&] {
    for (const QString& text : typed) {
      mm_->folderNameField()->setText(text);
      if (mm_->validateFolderName()) return platform::kModalResponseOK;
    }
    return platform::kModalResponseCancel;
  };
  modal_[MultipleMacBackup::kMultiplePCWindow] = [this] {
    mm_->multiplePCProceed();
    return platform::kModalResponseOK;
  };
  mm_->configureMultipleMac();
  EXPECT_EQ(sessions_, (QStringList{MultipleMacBackup::kMultiplePCWindow, MultipleMacBackup::kFolderNameWindow}));
  EXPECT_EQ(alerts_,
            (QStringList{"Folder name cannot be empty.", "The folder name cannot contain special characters."}));
  // The typed name is kept cleaned (its last word in parentheses dropped); the older account's
  // destination gets "_MAC".
  EXPECT_EQ(entry().value("UserEnteredFolderName").toString(), "OfficeMac");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "OFFICEMAC_MAC");
  EXPECT_EQ(mm_->destinationPath(), "OFFICEMAC_MAC");

  // The next Proceed of this computer takes the typed name on file.
  writeEntry({{"EnableMultipleMacBackupKey", "2"}, {"UserEnteredFolderName", "OfficeMac"}});
  sessions_.clear();
  mm_->configureMultipleMac();
  EXPECT_EQ(sessions_, QStringList{MultipleMacBackup::kMultiplePCWindow});
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "OFFICEMAC_MAC");

  // Typing is cut at 250 characters; cancelling the panel switches off.
  mm_->folderNameField()->setText(QString(300, 'a'));
  EXPECT_EQ(mm_->folderNameField()->text().size(), 250);
  mm_->cancelFolderNameWindow();
  EXPECT_EQ(entry().value("EnableMultipleMacBackupKey").toString(), "2");
  EXPECT_FALSE(entry().contains("MultipleMacFolderName"));
  EXPECT_FALSE(controller_->services().multipleMac->isMultiplePCEnabled());
}

TEST_F(MultipleMac, PreferencesWindowChoices) {
  signIn("alice");
  modal_[MultipleMacBackup::kMultiplePCWindowForPref] = [] { return platform::kModalResponseOK; };
  mm_->openMultiplePCWinFromPref();
  // The computer's folder is shown by its name, its full name on the account in the tip; the
  // window says what switching on will cost before OK is pressed.
  EXPECT_EQ(mm_->machineNameField()->text(), "STUDIOSIMAC");
  EXPECT_EQ(mm_->machineNameField()->toolTip(), "STUDIOSIMAC_MAC");
  auto* notice = mm_->machineNameField()->window()->findChild<QLabel*>("multiplePCResendNotice");
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->text().contains("sends your whole backup set again"));
  EXPECT_TRUE(mm_->machineNameRadioBtn()->isChecked());
  EXPECT_FALSE(mm_->machineNamesListRadioBtn()->isEnabled());
  EXPECT_EQ(mm_->machineNamesPopupButton()->placeholderText(), "No machines list");

  ASSERT_TRUE(service_.seedFile("alice", "/OLDMAC_MAC/x.txt", "x"));
  ASSERT_TRUE(service_.seedFile("alice", "/Docs/x.txt", "x"));
  listing_->fetchFilesFromServer("/");
  writeEntry({{"EnableMultipleMacBackupKey", "2"}});
  mm_->openMultiplePCWinFromPref();
  EXPECT_TRUE(mm_->machineNamesListRadioBtn()->isEnabled());
  EXPECT_EQ(mm_->machineNamesPopupButton()->placeholderText(), "Machines list");

  // The other-name choice refuses an empty name and keeps the window.
  mm_->chooseOtherNameRadioBtnSelected();
  EXPECT_FALSE(mm_->machineNameRadioBtn()->isChecked());
  EXPECT_TRUE(mm_->enterMultipleMacFolderNameField()->isEnabled());
  mm_->enterMultipleMacFolderNameField()->setText("   ");
  mm_->machineNameSelectedForMMB();
  EXPECT_EQ(alerts_, QStringList{"Folder name cannot be empty."});
  EXPECT_TRUE(mm_->enterMultipleMacFolderNameField()->text().isEmpty());

  // The list choice: shown by its shown name, chosen as it is on the account, with no second "_MAC".
  mm_->machineNamesLisRadiotBtnSelected();
  EXPECT_EQ(mm_->machineNamesPopupButton()->currentText(), "OLDMAC");
  EXPECT_FALSE(mm_->machineNameField()->isEnabled());
  mm_->machineNameSelectedForMMB();
  EXPECT_TRUE(PreferenceController::multiplePCSelectedFromPrefFlag());
  mm_->onMultiplePCProceedFromPref();
  EXPECT_EQ(mm_->destinationPath(), "OLDMAC_MAC");
  EXPECT_EQ(entry().value("MultipleMacFolderName").toString(), "OLDMAC_MAC");

  // The machine-name choice with the folder on file clears the option-changed flag.
  PreferenceController::setIsMultipleMacOptionChanged(true);
  platform::setComputerNameForTesting(QString("oldmac"));
  mm_->openMultiplePCWinFromPref();
  mm_->machineNameSelectedForMMB();
  EXPECT_FALSE(PreferenceController::isMultipleMacOptionChanged());
  EXPECT_FALSE(PreferenceController::multiplePCSelectedFromPrefFlag());

  // Closing the window without a choice clears the preferences' check box.
  PreferenceController* prefs = PreferenceController::sharedPreferenceController();
  prefs->liveControls().enableMultipleMac->setChecked(true);
  PreferenceController::setIsMultipleMacOptionChanged(true);
  mm_->multiplePCClose();
  EXPECT_FALSE(prefs->liveControls().enableMultipleMac->isChecked());
  EXPECT_FALSE(PreferenceController::isMultipleMacOptionChanged());
}

// Both windows whose confirmation sends the whole backup set again: a Return (or Enter) pressed
// in haste presses Cancel, never the button that goes on.
TEST_F(MultipleMac, ReturnInTheWindowsThatSendTheSetAgainCancels) {
  signIn("alice");
  const struct {
    const char* what;
    QDialog* window;
  } windows[] = {{"main window's", mm_->multiplePCWindow()}, {"preferences'", mm_->multiplePCWindowForPref()}};
  QStringList pressed;
  for (const auto& w : windows) {
    for (QPushButton* button : w.window->findChildren<QPushButton*>())
      QObject::connect(button, &QPushButton::clicked, [&pressed, button] { pressed << button->objectName(); });
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
      pressed.clear();
      w.window->show();
      ASSERT_TRUE(vztest::waitUntil([&] { return w.window->isVisible(); }));
      QTest::keyClick(w.window, Qt::Key(key));
      EXPECT_EQ(pressed, QStringList{"multiplePCClose"}) << w.what << " window, key " << key;
      w.window->hide();
    }
  }
  EXPECT_FALSE(entry().value("EnableMultipleMacBackupKey").toString() == "1");
}

TEST_F(MultipleMac, MessagePane) {
  signIn("alice");
  mm_->setMultipleMacMsgView();
  EXPECT_EQ(mm_->multipleMacMsgField()->text(), "Backing up several computers is not configured");
  EXPECT_FALSE(mm_->multipleMacMsgButton()->isHidden());
  EXPECT_TRUE(controller_->mainWindow()->multipleMacFolderNameField()->isHidden());

  writeEntry({{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "STUDIOSIMAC_MAC"}});
  mm_->setMultipleMacMsgView();
  EXPECT_EQ(mm_->multipleMacMsgField()->text(), "This computer is configured to back up to");
  EXPECT_EQ(controller_->mainWindow()->multipleMacFolderNameField()->text(), "'STUDIOSIMAC' folder");
  EXPECT_EQ(controller_->mainWindow()->multipleMacFolderNameField()->toolTip(), "STUDIOSIMAC_MAC");
  EXPECT_TRUE(mm_->multipleMacMsgButton()->isHidden());
  // The message is read first, then the folder it names.
  auto* pane = qobject_cast<QBoxLayout*>(controller_->mainWindow()->multipleMacMessagePane()->layout());
  ASSERT_TRUE(pane);
  EXPECT_LT(pane->indexOf(mm_->multipleMacMsgField()),
            pane->indexOf(controller_->mainWindow()->multipleMacFolderNameField()));
}
