// The main window controller: the log-in hand-off and log-out against the stand-in service, quit
// and close, log trimming, the cancel file and the installation count.
#include "ControllerDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/MainWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/NetworkTrust.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/DistributedNotifications.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QXmlStreamReader>

namespace {

using Calls = vztest::ControllerCalls;

session::Services doubles(Calls* calls) { return vztest::controllerDoubles(calls); }

// What the login window does with the service's account-details reply: the first element with
// attributes, its attributes filling the session account.
QVariantMap accountDetails(vztest::StandinInstance& service, const QString& user, const QString& password) {
  // The request blocks until the reply is in or has failed. An empty or unreadable reply holds no
  // start element, so the loop below never runs and the caller gets an empty map.
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray reply = wrapper.sendSynchronousRequest(
      URLRequest(QUrl(service.webTlsBase() + "/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=" + user +
                      "&password=" + password)),
      &error);
  QXmlStreamReader xml(reply);
  // Each pass steps into the element just reached, so a root without attributes is skipped and its
  // first child is tried next. The walk goes down, not sideways: an element with neither
  // attributes nor children ends the loop.
  while (xml.readNextStartElement()) {
    if (xml.attributes().isEmpty()) continue;
    QVariantMap out;
    for (const QXmlStreamAttribute& a : xml.attributes()) out.insert(a.name().toString(), a.value().toString());
    return out;
  }
  return {};
}

// Fills the session account from the service's reply, then sets the account kind, and only then
// calls onLoginSuccess, because the title, menus and notifications the tests check depend on both.
// It returns void because ASSERT_EQ can only be used in such a function. An empty map from
// accountDetails fails at the "message" check, before the controller is touched.
void signIn(ZedividivoRidController* controller, vztest::StandinInstance& service, const QString& user,
            const QString& password) {
  const QVariantMap d = accountDetails(service, user, password);
  ASSERT_EQ(d.value("message").toString(), "SUCCESS");
  SessionAccount& a = controller->account();
  const bool tav = d.value("acctype").toString() == "KVSYNC";
  a.setCurrentVudizuvUserName(user);
  a.setCurrentVudizuvPassword(password);
  // The typed user name, and below it the typed password, stand in only when the reply lacks the
  // mapped attribute; one that is present but empty stays empty.
  a.setCurrentTransferLogin(d.value("mappeduser", user).toString());
  a.setCurrentDerivudUserPassword(d.value("mappedpassword", password).toString());
  // Classic quotas come in KiB.
  const qint64 quota = d.value("quota").toLongLong() * (d.value("acctype").toString() == "KVWIN" ? 1024 : 1);
  // Stored in bytes for both kinds: a classic reply of 2097152 becomes 2097152 * 1024 =
  // 2147483648, while other kinds pass through unchanged. That equals the 2048 MB the hand-off
  // test reads back.
  a.setCurrentVudizuvQuota(QString::number(quota));
  // The two kinds name their servers by different attributes: "tavsrvrip" and "jspsrvr" for
  // KVSYNC, "server2" and "server1" for the rest.
  a.setCurrentDerivudServer(d.value(tav ? "tavsrvrip" : "server2").toString());
  a.setCurrentMainServerName(d.value(tav ? "jspsrvr" : "server1").toString());
  a.setKeyType(d.value("enctype").toString());
  a.setSSLFlag(!tav);
  controller->setTavUserStatus(tav, false);
  controller->onLoginSuccess();
}

// Gives each test its own state folder, service and call log. Alerts are answered at once with
// answer_ and their texts kept in alerts_, and exit requests are collected in exits_, so a test
// can drive quitting and closing without a user and without ending the test process.
class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    // Reset here and again in TearDown, so that strings loaded under one brand don't carry over
    // into a test of the other.
    resetStringTableForTesting();
    // answer_ is read when an alert appears, not when the responder is set, so a test can change
    // its answer between two steps.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return answer_;
    });
  }
  void TearDown() override {
    // The controller goes first, while calls_ and exits_, which its services and exit handler
    // point to, still exist. A test may already have destroyed it, so this has to work a second
    // time.
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }
  // The exit handler is in place before awakeFromNib, so even an exit requested during start-up
  // would be recorded instead of ending the process.
  ZedividivoRidController* start() {
    ZedividivoRidController* c = ZedividivoRidController::init(doubles(&calls_));
    c->setExitHandler([this](int status) { exits_ << status; });
    c->awakeFromNib();
    return c;
  }
  // The password must match the "pw1" the tests pass to signIn. Only a "PRIVATE" account carries a
  // key, and the quota is 2048 * 1048576 bytes.
  bool createAccount(const QString& login, const QString& type, const QString& enctype = "DEFAULT") {
    return service_.createAccount({{"login", login},
                                   {"password", "pw1"},
                                   {"type", type},
                                   {"enctype", enctype},
                                   {"privateKey", enctype == "PRIVATE" ? "k" : ""},
                                   {"quota", 2147483648.0}});
  }

  // Declared first, so it is built before the service and the call log and destroyed after them.
  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  Calls calls_;
  QStringList alerts_;
  QList<int> exits_;
  // What the first button means depends on the alert: it is "No" when closing with no run, but
  // "Yes" when closing or logging out during a backup.
  int answer_ = platform::kAlertFirstButtonReturn;
};

// The same with the second brand's resources: an instance of its own, whose resource folder is
// the bundle while it lives.
class SecondBrandController : public Controller {
 protected:
  void SetUp() override {
    Controller::SetUp();
    ASSERT_TRUE(second_.ok());
    resetStringTableForTesting();
  }
  vztest::StandinInstance second_{"derivud"};
};

}  // namespace

// One controller goes through three sign-ins and log-outs in a row, classic first, so every later
// pass also shows that nothing of the previous account is left in menus, columns, timers or files.
TEST_F(Controller, HandOffOfClassicAndTavAccountsAndLogOut) {
  struct Case {
    const char* login;
    const char* type;
    const char* enctype;
  };
  const Case cases[] = {
      {"classic.one", "KVWIN", "DEFAULT"}, {"tav.default", "KVSYNC", "DEFAULT"}, {"tav.private", "KVSYNC", "PRIVATE"}};
  QStringList notifications;
  platform::DistributedNotificationObserver observer(
      {}, [&](const QString& name, const QVariantMap&) { notifications << name; });
  ASSERT_TRUE(observer.isObserving());
  // Keeps notifications posted by other processes out of the list, which is compared by position
  // below.
  observer.observeOnlyThisProcess();
  ZedividivoRidController* c = start();
  platform::Clock::setFixed(QDateTime(QDate(2026, 2, 1), QTime(10, 0)));

  for (const Case& k : cases) {
    SCOPED_TRACE(k.login);
    const bool tav = QString(k.type) == "KVSYNC";
    ASSERT_TRUE(createAccount(k.login, k.type, k.enctype));
    // Everything posted so far has arrived once a marker posted now arrives.
    platform::postDistributedNotification("Marker");
    ASSERT_TRUE(vztest::waitUntil([&] { return notifications.contains("Marker"); }));
    // Cleared only after the marker has arrived; a late notification from the previous log-out
    // would otherwise take one of the first two places checked below.
    notifications.clear();
    calls_.log.clear();
    signIn(c, service_, k.login, "pw1");

    EXPECT_EQ(c->mainWindow()->windowTitle(), QString(k.login) + " : Diviviz era Zid");
    EXPECT_TRUE(c->mainWindow()->isVisible());
    ASSERT_TRUE(vztest::waitUntil([&] { return notifications.size() >= 2; }));
    EXPECT_EQ(notifications.mid(0, 2), QStringList({"HideRestoreProgress", tav ? "AddCDPItem" : "RemoveCDPItem"}));
    EXPECT_EQ(settings::DaemonPreferences::read().value("SKeyL"), QVariant(!tav));
    EXPECT_EQ(QFile::exists(c->pathForApplicationFile(appfile::TavUserDetails)), tav);
    QStringList menuTitles;
    for (QAction* a : c->mainMenu()->actions()) menuTitles << a->text();
    // value(2) gives an empty string when there are fewer than three menus, so a missing menu
    // shows up as a failed check and not as a crash. For a classic account the third title has to
    // be a different one.
    EXPECT_EQ(menuTitles.value(2) == "Bandwidth Test", tav) << menuTitles.join(",").toStdString();
    const QStringList remote = [&] {
      QStringList t;
      for (QAction* a : c->remoteMenu()->actions()) t << a->text();
      return t;
    }();
    EXPECT_EQ(remote.contains("Show Version History"), tav);
    EXPECT_EQ(c->mainWindow()->remoteColumns().contains("RemoteFileVersion"), tav);
    EXPECT_TRUE(calls_.log.contains("remote.fetch /"));
    EXPECT_TRUE(c->displayNextScheduleTimer().isActive());
    EXPECT_TRUE(c->quotaUpdateTimer().isActive());
    EXPECT_EQ(c->throttleArguments().size(), tav ? 2 : 0);
    // The total quota of the reply, in megabytes.
    EXPECT_DOUBLE_EQ(settings::QuotaDetails::getQuotaDetails(c->pathForApplicationFile(appfile::UserDetailsPath))
                         .value("TOTALQUOTASIZE")
                         .toDouble(),
                     2048.0);

    // The 5 s and 20 s timers follow the clock.
    const int before = calls_.log.count("schedules.next");
    // Twenty seconds reach both timers. The schedule calls are compared with the count taken just
    // before, since signing in may already have logged some.
    platform::Clock::advance(20000);
    ASSERT_TRUE(vztest::waitUntil([&] { return calls_.log.contains("remote.quota"); }));
    EXPECT_GT(calls_.log.count("schedules.next"), before);

    // The password never reaches this process's environment.
    EXPECT_FALSE(vztest::readText("/proc/self/environ").contains("pw1"));

    c->onDisconnect();
    EXPECT_TRUE(calls_.log.contains("login.onDisconnect"));
    EXPECT_TRUE(calls_.log.contains("tunnel.stop"));
    EXPECT_FALSE(c->displayNextScheduleTimer().isActive());
    EXPECT_FALSE(c->quotaUpdateTimer().isActive());
    EXPECT_FALSE(c->mainWindow()->isVisible());
    EXPECT_FALSE(c->didUserLogin());
    EXPECT_TRUE(
        vztest::readText(localizedPath("InteractiveSessionLog")).contains(QString(k.login) + " has logged out"));
    // The 60 s that follow would cover three 20 s periods, so a quota timer still running after
    // log-out would raise this count once events are processed.
    const int quotaPolls = calls_.log.count("remote.quota");
    platform::Clock::advance(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls_.log.count("remote.quota"), quotaPolls);
  }
  // After another account's sign-in, the per-account ids name its own files.
  for (const int id :
       {appfile::NodeChecklistPath, appfile::BackupsetPath, appfile::LoginDetailsFilePath, appfile::CDPFilePath})
    EXPECT_TRUE(c->pathForApplicationFile(id).contains("/tav.private/")) << id;
}

TEST_F(SecondBrandController, NoContinuousBackupItemNotificationsUnderTheSecondBrand) {
  QStringList notifications;
  platform::DistributedNotificationObserver observer(
      {}, [&](const QString& name, const QVariantMap&) { notifications << name; });
  observer.observeOnlyThisProcess();
  ZedividivoRidController* c = start();
  c->account().setCurrentVudizuvUserName("tav.two");
  // For this kind of account onLoginSuccess replaces the transfer login with the user name, which
  // the check below shows.
  c->account().setCurrentTransferLogin("ignored");
  c->setTavUserStatus(true, false);
  c->onLoginSuccess();
  EXPECT_EQ(c->account().currentTransferLogin(), "tav.two");
  EXPECT_EQ(c->mainWindow()->windowTitle(), "tav.two : Darudor oru Var");
  // Posted last: once it has arrived, everything sent before it has too, so the absence of the two
  // CDP items is a real result and not just a delay.
  platform::postDistributedNotification("EndMarker");
  ASSERT_TRUE(vztest::waitUntil([&] { return notifications.contains("EndMarker"); }));
  EXPECT_TRUE(notifications.contains("HideRestoreProgress"));
  EXPECT_FALSE(notifications.contains("AddCDPItem"));
  EXPECT_FALSE(notifications.contains("RemoveCDPItem"));
  // isVisibleTo asks whether the button would show when the window does, so the result doesn't
  // hinge on the window being on screen.
  EXPECT_TRUE(c->mainWindow()->shareButton()->isVisibleTo(c->mainWindow()));
}

TEST_F(Controller, NotificationsFromTheMonitorAndTheWebAgent) {
  ZedividivoRidController* c = start();
  c->account().setCurrentVudizuvUserName("bob");
  ASSERT_TRUE(settings::ContinuousBackupSettings::update("bob", true));
  // Storing the setting alone doesn't move the check box; the controller reads it again when
  // "CDPStateModified" arrives.
  EXPECT_FALSE(c->mainWindow()->continuousBackupCheckBox()->isChecked());
  platform::postDistributedNotification("CDPStateModified");
  EXPECT_TRUE(vztest::waitUntil([&] { return c->mainWindow()->continuousBackupCheckBox()->isChecked(); }));
  platform::postDistributedNotification(localizedString("WMNotificationName"));
  EXPECT_TRUE(vztest::waitUntil([&] { return calls_.log.contains("backupset.web"); }));
}

TEST_F(Controller, QuitSavesThePositionAndClosingDuringARunAsks) {
  ZedividivoRidController* c = start();
  c->mainWindow()->setGeometry(40, 50, 900, 600);
  QAction* quit = c->mainMenu()->findChild<QAction*>("terminate:");
  ASSERT_TRUE(quit);
  quit->trigger();
  EXPECT_EQ(exits_, QList<int>({ZedividivoRidController::kExitQuit}));
  EXPECT_TRUE(alerts_.isEmpty());
  platform::UserDefaults::standard().synchronize();
  // The saved form is "{{x, y}, {width, height}}". The position is read back from the window
  // because x() and y() count the window frame, while setGeometry places the area inside it.
  EXPECT_EQ(platform::UserDefaults::standard().stringValue("MainWindowPosition"),
            QString("{{%1, %2}, {900, 600}}").arg(c->mainWindow()->x()).arg(c->mainWindow()->y()));

  // Closing with no run: the sheet's default "No" keeps the program.
  exits_.clear();
  EXPECT_FALSE(c->windowShouldClose(c->mainWindow()));
  EXPECT_TRUE(exits_.isEmpty());
  EXPECT_EQ(alerts_.last(), "Do you want to quit the application?");

  // During a backup: "No" keeps the window and the run; "Yes" cancels it and ends with 1.
  calls_.backupRunning = true;
  answer_ = platform::kAlertSecondButtonReturn;
  EXPECT_FALSE(c->windowShouldClose(c->mainWindow()));
  EXPECT_TRUE(exits_.isEmpty());
  EXPECT_FALSE(calls_.log.contains("runs.cancel"));
  answer_ = platform::kAlertFirstButtonReturn;
  // The result is false even after "Yes": the program ends through the exit handler, not by
  // letting the window close.
  EXPECT_FALSE(c->windowShouldClose(c->mainWindow()));
  EXPECT_EQ(alerts_.last(), "Backup is in progress. Do you want to quit the application?");
  EXPECT_TRUE(calls_.log.contains("runs.cancel"));
  EXPECT_EQ(exits_, QList<int>({ZedividivoRidController::kExitClosedDuringRun}));

  // The program's end stops its tunnel.
  calls_.log.clear();
  // The log was cleared just before, so the exact match shows that stopping the tunnel is the only
  // service call made on destruction.
  ZedividivoRidController::destroyForTesting();
  EXPECT_EQ(calls_.log, QStringList({"tunnel.stop"}));
}

TEST_F(Controller, LogOutDuringABackupAsksAndSavesTheBackupSetFirst) {
  ZedividivoRidController* c = start();
  calls_.backupRunning = true;
  answer_ = platform::kAlertSecondButtonReturn;  // "No"
  c->onDisconnect();
  EXPECT_FALSE(c->isDisconnect());
  EXPECT_FALSE(calls_.log.contains("login.onDisconnect"));

  answer_ = platform::kAlertFirstButtonReturn;  // "Yes"
  c->onDisconnect();
  EXPECT_TRUE(c->updateLdbOnDisconnect());
  const qsizetype save = calls_.log.indexOf("backupset.save");
  ASSERT_GE(save, 0);
  // The run is cancelled before the backup set is saved.
  EXPECT_LT(calls_.log.indexOf("runs.cancel"), save);
  EXPECT_TRUE(calls_.log.contains("login.onDisconnect"));
}

TEST_F(Controller, LogTrimmingCancelFileAndFolders) {
  ZedividivoRidController* c = start();
  const QString trace = c->pathForApplicationFile(appfile::InteractiveTraceFilePath);
  const QString session = c->pathForApplicationFile(appfile::InteractiveSessionLog);
  struct Case {
    qint64 traceBytes, sessionBytes;
    bool traceKept, sessionKept;
  };
  // Both limits are inclusive: 102400 bytes of trace and 204800 of session log are kept, and one
  // byte more removes the whole file instead of shortening it.
  for (const Case& k : {Case{102400, 204800, true, true}, Case{102401, 204801, false, false}}) {
    QFile::remove(trace);
    QFile::remove(session);
    vztest::writeText(trace, QString(k.traceBytes, 'x'));
    vztest::writeText(session, QString(k.sessionBytes, 'y'));
    c->cleanupLogFiles();
    EXPECT_EQ(QFile::exists(trace), k.traceKept) << k.traceBytes;
    EXPECT_EQ(QFile::exists(session), k.sessionKept) << k.sessionBytes;
  }

  // Opening never stops another program's run: "3" only for a transfer of this program.
  vztest::writeText(settings::CancelFile::path(), "1");
  c->killPreviousDerivudIntRsyncExecutables();
  EXPECT_EQ(settings::CancelFile::contents(), "1");
  calls_.ownTransfer = true;
  c->killPreviousDerivudIntRsyncExecutables();
  EXPECT_EQ(settings::CancelFile::contents(), "3");
  EXPECT_GE(calls_.log.count("tunnel.stop"), 2);

  EXPECT_EQ(vztest::modeOf(c->pathForApplicationFile(appfile::ApplicationUserFolderPath)), 0700);
}

TEST_F(Controller, InstallationCountIsSentOnceAndTheMarkerRemovedEvenOnFailure) {
  const QString marker = settings::applicationFilePath("InstallationCountFilePath", settings::path_form::kFormatted);
  auto countRequests = [&] {
    int n = 0;
    for (const QJsonValue& r : service_.requests())
      if (r.toObject().value("path").toString().contains("setup_install.cgi")) ++n;
    return n;
  };
  vztest::writeText(marker, "");
  ZedividivoRidController* c = start();  // awakeFromNib sends it
  // The marker's removal and the request's arrival are awaited separately, so the test doesn't
  // depend on which comes first.
  ASSERT_TRUE(vztest::waitUntil([&] { return !QFile::exists(marker); }));
  ASSERT_TRUE(vztest::waitUntil([&] { return countRequests() == 1; }));
  // With the marker gone the call sends nothing, so the count stays at 1.
  c->callInstallationCountScript();
  EXPECT_EQ(countRequests(), 1);

  ASSERT_TRUE(service_.addFault({{"target", "web"}, {"match", "setup_install"}, {"action", "drop"}, {"times", -1}}));
  vztest::writeText(marker, "");
  c->callInstallationCountScript();
  ASSERT_TRUE(vztest::waitUntil([&] { return !QFile::exists(marker); }));
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QString(), true);
  EXPECT_TRUE(vztest::waitUntil([&] {
    return vztest::readText(localizedPath("InteractiveTraceFilePath"))
        .contains("Installation count script failed Reason:");
  }));
}

// Runs a separate program, since a real exit code can't be seen through the fixture's exit
// handler.
TEST(ProgramEnd, QuitExitsZeroAfterSavingThePositionAndClosingDuringARunExitsOne) {
  vztest::ScopedStateRoot root;
  struct Case {
    QStringList arguments;
    int status;
    bool cancelled;
  };
  const QString defaultsPath = platform::UserDefaults::pathForDomain("MainWindowQuitTool");
  // "quit" has to come last: each pass first checks that no position is stored yet, and quitting
  // is what stores it. The 7 of the declined close is distinct from both real endings, 0 and 1.
  const Case cases[] = {{{"close-run", "yes"}, 1, true}, {{"close-run", "no"}, 7, false}, {{"quit"}, 0, false}};
  for (const Case& c : cases) {
    // Only the quit through the menu saves the main window's frame.
    EXPECT_FALSE(platform::plist::readDictionary(defaultsPath).contains("MainWindowPosition"));
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess program;
    program.start(QStringLiteral(VZ_BIN_DIR "/MainWindowQuitTool"), c.arguments);
    ASSERT_TRUE(program.waitForFinished(vztest::kRunBoundMs));
    // Checked before the code, because exitCode is only meaningful after a normal exit and not
    // after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.status);
    EXPECT_EQ(program.readAllStandardOutput().contains("cancelled"), c.cancelled);
  }
  EXPECT_TRUE(platform::plist::readDictionary(defaultsPath).value("MainWindowPosition").toString().startsWith("{{"));
}
