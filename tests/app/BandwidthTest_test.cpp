// The bandwidth test against a stand-in service and its vptav tool: rate and time texts at two
// link speeds, the command lines of both key kinds, the error alerts, a close during a test, the
// menu items' rule and the window's stored frame.
#include "ControllerDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/account/TavAccountSetup.h"
#include "app/dialogs/BandWidthTestView.h"
#include "app/dialogs/DataTransferRateController.h"
#include "app/session/ApplicationFileTable.h"
#include "app/settings/PreferenceWindows.h"
#include "app/window/AccountMenus.h"
#include "app/window/ZedividivoRidController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>

namespace {

using Rate = DataTransferRateController;

QString plain(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText();
}

// One gigabyte counts as 1048576 KB, and the division drops its fraction: at 1024 KB/s that is
// 1024 seconds, or 17 mins 4 sec. Once there are hours the seconds are left out: 1 KB/s gives
// 1048576 seconds, shown as 291 hours 16 mins although 16 seconds remain. Parts that are zero are
// left out too, so 291 KB/s (3603 seconds) reads "1 hours" and 17331 KB/s (60 seconds) reads "1
// mins". A speed of zero gives the same texts as 1 KB/s, which avoids a division by zero, and half
// a second reads "0 sec".
TEST(BandwidthTexts, RateAndTimeForOneGigabyte) {
  const struct {
    const char* value;
    const char* rate;
    const char* time;
  } cases[] = {
      {"1024.00KB/s", "8192.00 Kb/sec", "17 mins 4 sec"}, {"1.00KB/s", "8.00 Kb/sec", "291 hours 16 mins"},
      {"0.00KB/s", "8.00 Kb/sec", "291 hours 16 mins"},   {"291KB/s", "2328.00 Kb/sec", "1 hours"},
      {"17331KB/s", "138648.00 Kb/sec", "1 mins"},        {"1048576.00KB/s", "8388608.00 Kb/sec", "1 sec"},
      {"2097152.00KB/s", "16777216.00 Kb/sec", "0 sec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const QString value = c.value;
    // The rate function takes the bare number, so the four characters of "KB/s" are cut off first;
    // the time function below takes the value with its unit.
    const Rate::StyledText rate = Rate::calculateDataRate(value.left(value.size() - 4));
    EXPECT_EQ(rate.text, c.rate);
    EXPECT_EQ(plain(rate.html), c.rate);
    const Rate::StyledText time = Rate::calculateTimePerGBForSpeed(value);
    EXPECT_EQ(time.text, c.time);
    EXPECT_EQ(plain(time.html), c.time);
  }
  // Comparing plain text says nothing about styling, so the markup itself is searched for its
  // fonts, sizes and colours.
  const QString html = Rate::calculateDataRate("1").html;
  for (const char* look : {"Lucida Grande", "sans-serif", "24pt", "16pt", "#ffffff"})
    EXPECT_TRUE(html.contains(look)) << look;
  EXPECT_TRUE(Rate::calculateTimePerGBForSpeed("1KB/s").html.contains("#0000ff"));
}

// Signs in accounts of both key kinds against a service that belongs to the one test, and records
// alerts instead of showing them.
class BandwidthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    // This account has its own private key. Runs for it succeed only when the key material written
    // at sign-in is the same text as here.
    ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                        {"password", "tavpw"},
                                        {"type", "KVSYNC"},
                                        {"enctype", "PRIVATE"},
                                        {"privateKey", "k3y-material"}}));
    // Answers each alert at once with its first button, so a run that reports an error goes on
    // without a person, and keeps the text and buttons for comparison.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      buttons_ << r.buttons;
      return platform::kAlertFirstButtonReturn;
    });
  }
  // The rate controller is released before the main controller it was set up under. The responder
  // captures this fixture, so it is taken out before the fixture is destroyed.
  void TearDown() override {
    Rate::release();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  // Starts from nothing each time: both controllers are dropped first, so a test may sign in
  // repeatedly without state from the previous user. The key choice is set before the new
  // controller is built, and the key file is written only after that, because its paths come from
  // the controller. The returned object is valid until the next sign-in or release.
  Rate* signIn(const QString& user, bool defaultKey, bool tav = true, const QString& key = "k3y-material") {
    Rate::release();
    ZedividivoRidController::destroyForTesting();
    calls_.defaultKeySet = defaultKey;
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    // Records the exit status, so a test can tell that the program would have quit without the
    // test process ending.
    controller_->setExitHandler([this](int status) { exits_ << status; });
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName(user);
    a.setCurrentTransferLogin(user);
    a.setCurrentDerivudUserPassword("tavpw");
    a.setCurrentDerivudServer("127.0.0.1");
    controller_->setTavUserStatus(tav, false);
    if (!defaultKey) {
      EXPECT_TRUE(TavAccountSetup::writeEncKeyValueToEncPrefFile(key, user, file(appfile::EncPrefKeyPath),
                                                                 file(appfile::EncKeyPath)));
    }
    return Rate::init();
  }

  // Runs one test to its end.
  void run(Rate* test, bool upload) {
    // Starting returns while the test is still running, which is why the running state and both
    // disabled buttons can be checked right after the call. A fatal failure here leaves only this
    // helper; the calling test carries on with its next line.
    if (upload)
      test->getUploadTransferRate();
    else
      test->getDownloadTransferRate();
    EXPECT_TRUE(test->isTestRunning());
    EXPECT_FALSE(test->uploadTestButton()->isEnabled());
    EXPECT_FALSE(test->downloadTestButton()->isEnabled());
    ASSERT_TRUE(vztest::waitUntil([test] { return !test->isTestRunning(); }, vztest::kRunBound));
  }

  // The program path is reduced to its last section, so the comparison does not depend on where
  // the tool was built.
  QStringList lastArgv() {
    QStringList argv;
    for (const QJsonValue& v : service_.lastToolRun().value("argv").toArray()) argv << v.toString();
    argv.prepend(service_.lastToolRun().value("argv0").toString().section('/', -1));
    return argv;
  }

  QString file(appfile::Id id) { return controller_->pathForApplicationFile(id); }

  // Members are built in this order and destroyed in reverse, so the state root exists before the
  // service starts and is removed after it has gone.
  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  QStringList alerts_;
  QList<QStringList> buttons_;
  QList<int> exits_;
};

TEST_F(BandwidthTest, RatesAndTimesAtTwoLinkSpeedsWithTheCommandLinesOfBothKeyKinds) {
  for (const auto& [user, defaultKey] : {std::pair<QString, bool>{"jdoe", true}, {"jkey", false}}) {
    SCOPED_TRACE(user.toStdString());
    Rate* test = signIn(user, defaultKey);
    const QString destination = user + "@127.0.0.1::derivud/";

    // The expected texts follow from this speed: 1024 KB/s times 8 is 8192 Kb/sec, and 1048576 KB
    // at that speed takes 1024 seconds.
    ASSERT_TRUE(service_.setLinkKBps(1024));
    run(test, true);
    EXPECT_EQ(test->window()->windowTitle(), "Upload Speed");
    EXPECT_EQ(plain(test->resultTextField()->text()), "8192.00 Kb/sec");
    EXPECT_EQ(plain(test->ratePerHourField()->text()), "It will take 17 mins 4 sec to upload 1GB of data");
    EXPECT_EQ(test->resultMessageField()->text(), "Your current upload speed is:");
    EXPECT_TRUE(test->resultPane()->isVisible());
    EXPECT_FALSE(test->processingPane()->isVisible());
    EXPECT_TRUE(test->uploadTestButton()->isEnabled());
    EXPECT_TRUE(test->downloadTestButton()->isEnabled());
    if (defaultKey) {
      EXPECT_EQ(lastArgv(), (QStringList{"vz-vptav", "--xml-output", "--trf-uprate", destination}));
    } else {
      const QStringList argv = lastArgv();
      // Fatal on purpose, since the lines below index the list up to its fifth entry.
      ASSERT_EQ(argv.size(), 5);
      EXPECT_EQ(argv.mid(0, 3), (QStringList{"vz-vptav", "--xml-output", "--trf-uprate"}));
      // The key's file name differs from run to run, so only its folder and leading dot are
      // compared.
      EXPECT_TRUE(argv[3].startsWith("--pvt-key=" + file(appfile::UserFolder) + "/.")) << argv[3].toStdString();
      // The option name with its equals sign is ten characters long, so what follows is the bare
      // path.
      EXPECT_FALSE(QFile::exists(argv[3].mid(10)));  // the per-run copy is gone
      EXPECT_EQ(argv[4], destination);
      // The sign-in's temporary key file serves when it is there, and stays.
      vztest::writeText(file(appfile::TempEncryptionKeyPath), "k3y-material");
    }

    ASSERT_TRUE(service_.setLinkKBps(1));
    run(test, false);
    EXPECT_EQ(test->window()->windowTitle(), "Download Speed");
    EXPECT_EQ(plain(test->resultTextField()->text()), "8.00 Kb/sec");
    EXPECT_EQ(plain(test->ratePerHourField()->text()), "It will take 291 hours 16 mins to download 1GB of data");
    EXPECT_EQ(test->resultMessageField()->text(), "Your current download speed is:");
    if (defaultKey) {
      EXPECT_EQ(lastArgv(), (QStringList{"vz-vptav", "--xml-output", "--trf-downrate", destination}));
    } else {
      EXPECT_EQ(lastArgv(),
                (QStringList{"vz-vptav", "--xml-output", "--pvt-key=" + file(appfile::TempEncryptionKeyPath),
                             "--trf-downrate", destination}));
      EXPECT_TRUE(QFile::exists(file(appfile::TempEncryptionKeyPath)));
    }
    // Covers the runs of both users so far, not just the latest one.
    for (const QJsonObject& r : service_.toolRuns()) EXPECT_TRUE(r.value("passwordMatched").toBool());
  }
  EXPECT_TRUE(alerts_.isEmpty());
}

TEST_F(BandwidthTest, ToolErrorsGiveTheirAlertsAndCloseTheWindow) {
  // The brand's web site is the host of its service address.
  const QString version =
      "You are currently using an older version of the application. Download and install the latest version from " +
      QUrl(localizedString("ServiceURL")).host();
  // An empty fault or state means that the case leaves that part of the service alone; the wrong
  // key is made at sign-in instead.
  const struct {
    const char* name;
    bool wrongKey;
    QJsonObject fault, state;
    QString alert, button;
  } cases[] = {
      {"maintenance",
       false,
       {},
       {{"login", "jkey"}, {"state", "M"}},
       "Your account is under maintenance. Try later.",
       "OK"},
      {"wrong key", true, {}, {}, "Enter a valid encryption Key", "OK"},
      {"protocol mismatch", false, {{"target", "transfer"}, {"action", "error:protocol-mismatch"}}, {}, version, "OK"},
      {"another error",
       false,
       {{"target", "transfer"}, {"action", "error:out-of-memory"}},
       {},
       "Unable to retrieve the information. Try later.",
       "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    buttons_.clear();
    // A new sign-in per case rewrites the key file, so the wrong key of one case does not reach
    // the next.
    Rate* test = signIn("jkey", false, true, c.wrongKey ? "not-the-key" : "k3y-material");
    if (!c.fault.isEmpty()) {
      ASSERT_TRUE(service_.addFault(c.fault));
    }
    if (!c.state.isEmpty()) {
      ASSERT_TRUE(service_.updateAccount(c.state));
    }
    run(test, true);
    // Compares the whole list, so a second alert for the same failure would fail as well.
    EXPECT_EQ(alerts_, QStringList{c.alert});
    EXPECT_EQ(buttons_, QList<QStringList>{{c.button}});
    EXPECT_FALSE(test->window()->isVisible());
    EXPECT_TRUE(test->uploadTestButton()->isEnabled());
    EXPECT_TRUE(test->downloadTestButton()->isEnabled());
    // Faults and account state live on the service and outlast a sign-in, so both are put back
    // before the next case.
    ASSERT_TRUE(service_.clearFaults());
    ASSERT_TRUE(service_.updateAccount({{"login", "jkey"}, {"state", "A"}}));
  }
  EXPECT_TRUE(exits_.isEmpty());  // the program goes on after the version alert
}

TEST_F(BandwidthTest, ClosingDuringATestStopsTheToolWithoutAnAlert) {
  Rate* test = signIn("jdoe", true);
  // The hanging answer keeps the run from finishing by itself, so its end can only come from the
  // close.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "rate"}, {"action", "hang"}}));
  test->getUploadTransferRate();
  // Waits until the tool's request has reached the service; closing earlier could stop a tool that
  // had not yet begun its transfer.
  ASSERT_TRUE(vztest::waitUntil([this] {
    for (const QJsonValue& r : service_.requests())
      if (r.toObject().value("path").toString() == "/xfer/rate") return true;
    return false;
  }));
  EXPECT_FALSE(test->canRunTest());
  test->closeWindow();
  EXPECT_FALSE(test->window()->isVisible());
  // The window hides at once, but the run ends later, when the tool has gone, so the buttons are
  // checked only after this wait.
  ASSERT_TRUE(vztest::waitUntil([test] { return !test->isTestRunning(); }, vztest::kRunBound));
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_TRUE(test->uploadTestButton()->isEnabled());
  EXPECT_TRUE(test->downloadTestButton()->isEnabled());
  EXPECT_FALSE(test->window()->isVisible());
  // The tool ended on the stop and logged its run.
  ASSERT_FALSE(service_.toolRuns().isEmpty());
  EXPECT_EQ(service_.lastToolRun().value("exit").toInt(), 20);
  // The next test's failure is reported again.
  ASSERT_TRUE(service_.clearFaults());
  // The same object is used again without a new sign-in, which shows that the silence after a
  // close covers that one run only.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"action", "error:out-of-memory"}}));
  run(test, false);
  EXPECT_EQ(alerts_, QStringList{"Unable to retrieve the information. Try later."});
}

TEST_F(BandwidthTest, MenuItemsFollowTheAccountAndTheWindowKeepsItsFrame) {
  // Stored before sign-in, because the window takes its frame when the rate controller is set up.
  // The text reads as {{x, y}, {width, height}}.
  platform::UserDefaults::standard().setValue("BandwidthTestWindowPosition", "{{40, 50}, {420, 260}}");
  Rate* test = signIn("ann", true, false);
  EXPECT_EQ(test->window()->geometry(), QRect(40, 50, 420, 260));
  EXPECT_FALSE(test->canRunTest());
  test = signIn("jdoe", true);
  EXPECT_TRUE(test->canRunTest());

  // The main menu asks each time it opens.
  QMenuBar bar;
  // Two placeholder menus, so that the bandwidth menu lands at index 2.
  bar.addMenu("Application");
  bar.addMenu("File");
  accountmenus::updateMainMenu(&bar, true, {}, [test](commands::Command) { return test->canRunTest(); });
  QMenu* menu = bar.actions().value(2)->menu();
  ASSERT_NE(menu, nullptr);
  // Changing the status alone does not update the items; emitting the signal stands for opening
  // the menu, and the rule is asked then.
  controller_->setTavUserStatus(false, false);
  Q_EMIT menu->aboutToShow();
  for (QAction* item : menu->actions()) EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  controller_->setTavUserStatus(true, false);
  Q_EMIT menu->aboutToShow();
  for (QAction* item : menu->actions()) EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
}

// Does not use the sign-in helper, because the real settings windows have to be in the services
// before the controller is built from them.
TEST_F(BandwidthTest, TheMainMenuRunsATestAndQuitKeepsTheWindowsFrame) {
  // The settings windows as the program installs them.
  Rate::release();
  calls_.defaultKeySet = true;
  session::Services services = vztest::controllerDoubles(&calls_);
  services.settingsWindows = std::make_unique<PreferenceWindows>();
  controller_ = ZedividivoRidController::init(std::move(services));
  controller_->awakeFromNib();
  SessionAccount& a = controller_->account();
  a.setCurrentVudizuvUserName("jdoe");
  a.setCurrentTransferLogin("jdoe");
  a.setCurrentDerivudUserPassword("tavpw");
  a.setCurrentDerivudServer("127.0.0.1");
  controller_->setTavUserStatus(true, false);
  ASSERT_TRUE(service_.setLinkKBps(1024));

  // An index out of range yields null here, so a missing menu fails at the next line instead of
  // crashing.
  QAction* bandwidth = controller_->mainMenu()->actions().value(2);
  ASSERT_NE(bandwidth, nullptr);
  ASSERT_EQ(bandwidth->text(), "Bandwidth Test");
  QMenu* menu = bandwidth->menu();
  Q_EMIT menu->aboutToShow();
  QAction* upload = menu->actions().value(0);
  ASSERT_EQ(upload->objectName(), "getUploadTransferRate:");
  ASSERT_TRUE(upload->isEnabled());
  upload->trigger();
  // Fetched only after the trigger, as the menu action is what brings the rate controller into
  // being.
  Rate* test = Rate::sharedController();
  ASSERT_NE(test, nullptr);
  Q_EMIT menu->aboutToShow();
  EXPECT_FALSE(upload->isEnabled());
  ASSERT_TRUE(vztest::waitUntil([test] { return !test->isTestRunning(); }, vztest::kRunBound));
  EXPECT_EQ(plain(test->resultTextField()->text()), "8192.00 Kb/sec");

  // Moved by hand first, so the stored text must come from the window's frame at quit.
  test->window()->setGeometry(60, 70, 400, 250);
  controller_->vudizuvWillQuit();
  EXPECT_EQ(platform::UserDefaults::standard().stringValue("BandwidthTestWindowPosition"), "{{60, 70}, {400, 250}}");
  // Log-out stops the test window too.
  controller_->services().settingsWindows->closeBandwidthTestWindow();
  EXPECT_FALSE(test->window()->isVisible());
}

}  // namespace
