// The main application's tunnel through its controller: launchStunnel brings up stunnel on the
// brand's "SSLPort" in front of the account's transfer server, verified against the string
// table's authorities; a second launch leaves one tunnel; disconnect ends it.
#include "app/account/LoginTunnel.h"
#include "IdleServices.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

#include "../app/BrandTable.h"
#include "StandinInstance.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class LoginTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest still calls TearDown after a skip, so TearDown can run with no controller ever
    // made.
    if (QStandardPaths::findExecutable("stunnel4").isEmpty())
      GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    // 10900 has to match the connect line the test expects in the configuration. When another
    // program holds the port, the test is skipped, since that says nothing about the tunnel.
    const QJsonObject answer = service_.control("POST", "/control/tunnel-end", {{"port", 10900}});
    if (!answer.value("ok").toBool())
      GTEST_SKIP() << "cannot listen on 10900: " << answer.value("error").toString().toStdString();
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
    session::Services services = vztest::idleServices();
    services.tunnel = std::make_unique<LoginTunnel>();
    controller_ = ZedividivoRidController::init(std::move(services));
    // An exit asked for by the controller is swallowed here, so it cannot end the test program.
    controller_->setExitHandler([](int) {});
    controller_->account().setCurrentVudizuvUserName("ann");
    // This address becomes the host of the configuration's connect line.
    controller_->account().setCurrentDerivudServer("127.0.0.1");
  }
  void TearDown() override {
    // The controller goes while the alert responder is still set, so an alert raised on the way
    // down is answered too.
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  qint64 tunnelPid() const {
    // Text that is no number, empty text included, converts to 0, which alive() takes as not
    // running.
    return vztest::readText(controller_->pathForApplicationFile(appfile::STunnelPIDName)).trimmed().toLongLong();
  }
  QString tunnelLog() const {
    const QString config = controller_->pathForApplicationFile(appfile::STunnelConfName);
    return vztest::readText(config) + vztest::readText(QFileInfo(config).absolutePath() + "/stunnel.log");
  }
  // Signal 0 delivers nothing and only asks whether the process exists. The test for a positive id
  // matters: kill() takes 0 and negative ids as process groups.
  static bool alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

  // The accept port may be held in TIME_WAIT by an earlier test's connection for a while.
  bool launch() {
    return vztest::waitUntil(
        [&] {
          // The launch is repeated at each poll, so an attempt that failed on a busy port is
          // followed by a new one.
          controller_->launchStunnel();
          return alive(tunnelPid());
        },
        vztest::kRunBound);
  }

  // The tool connects to localhost on the accept port, not to the account's server, so exit code 0
  // needs the tunnel, its far end and the login all to work. The password goes in the environment,
  // which keeps the tool from asking for it, and -n makes it a dry run.
  bool classicCheck() {
    QProcess check;
    check.setProcessEnvironment(vztest::toolEnvironment({{"RSYNC_PASSWORD", "annpw"}}));
    check.start(service_.classicTool(), {"-n", "-vvv", "-t", "-z", "--timeout=300",
                                         "--port=" + localizedString("SSLPort"), "ann@localhost::derivud"});
    return check.waitForFinished(vztest::kRunBoundMs) && check.exitStatus() == QProcess::NormalExit &&
           check.exitCode() == 0;
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  // The service's test authority is the one extra authority the tunnel trusts.
  vztest::BrandTable table_{"vudizuv", {{"TrustedAuthorityFile", vztest::StandinInstance::caFile()}}};
  // Not owned: destroyForTesting() ends the controller.
  ZedividivoRidController* controller_ = nullptr;
};

TEST_F(LoginTunnelTest, LaunchRelaunchAndDisconnect) {
  EXPECT_EQ(localizedString("SSLPort"), "43720");
  ASSERT_TRUE(launch());
  const qint64 first = tunnelPid();
  EXPECT_TRUE(classicCheck()) << tunnelLog().toStdString();
  const QString config = vztest::readText(controller_->pathForApplicationFile(appfile::STunnelConfName));
  EXPECT_TRUE(config.contains("[Vudizuv]\naccept  = 127.0.0.1:43720\nconnect = 127.0.0.1:10900\nverifyChain = yes\n"));
  EXPECT_EQ(vztest::modeOf(controller_->pathForApplicationFile(appfile::STunnelConfName)), 0600);

  ASSERT_TRUE(launch());
  EXPECT_NE(tunnelPid(), first);
  EXPECT_TRUE(vztest::waitUntil([&] { return !alive(first); }));
  EXPECT_TRUE(classicCheck());

  // Read before the disconnect, so the wait below does not depend on the PID file outliving the
  // tunnel.
  const qint64 second = tunnelPid();
  controller_->account().setTavUserStatus(false, false);
  controller_->onDisconnect();
  EXPECT_TRUE(vztest::waitUntil([&] { return !alive(second); }));
  // The same check passed a moment ago, so its failure now shows that nothing else was answering
  // on the port.
  EXPECT_FALSE(classicCheck());
}

}  // namespace
