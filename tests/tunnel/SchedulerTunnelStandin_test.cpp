// The daemon's account check of a scheduled job through its own SSL tunnel: the real stunnel on
// the daemon's accept port carries the classic tool's check to the stand-in service; with the
// tunnel blocked, the first three attempts fail and the fourth switches to the direct
// connection for good.
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "platform/Clock.h"
#include "platform/PowerManagement.h"
#include "platform/PropertyList.h"

#include "QuietSizeResponder.h"
#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using settings::DaemonPreferences;

// The brand's string table decides the tunnel's ports: 43721 to 10900 under the first brand,
// 43719 to 443 under the second.
class SchedulerTunnelStandin : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("stunnel4").isEmpty())
      GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(vztest::trustStandinAuthority(service_));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    // The direct connection's port reaches the service's transfer listener.
    service_.mapToolPort(873);
    // The waits between look-ups of the account's servers pass quickly: the pinned clock moves
    // on a minute at each turn of the event loop's 50 ms timer.
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    QObject::connect(&clockMover_, &QTimer::timeout, [] { platform::Clock::advance(60000); });
    clockMover_.start(50);
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.exit = [](int) {};
    system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
    system.powerManagement = [] {
      return std::make_unique<platform::PowerManagement>(QDBusConnection(QStringLiteral("no bus")), nullptr);
    };
    controller_ = std::make_unique<VudizuvDaemonController>(system);
    controller_->awakeFromNib();
    controller_->context().setAccountNames("ann", "ann");
    job_.password = "annpw";
    job_.serverName = "127.0.0.1";
    DaemonPreferences::setUseSSLTunnel(true);
  }
  void TearDown() override {
    controller_.reset();  // stops the tunnel it started
    clockMover_.stop();
    platform::Clock::reset();
    resetStringTableForTesting();
  }

  QString sessionLog() {
    return vztest::readText(controller_->context().pathForApplicationFile(daemonfile::ScheduledBackupLog));
  }
  QString checkOutput() {
    return vztest::readText(controller_->context().pathForApplicationFile(daemonfile::SchedulerLoginInfo));
  }

  static inline const QString kSwitchLine =
      QStringLiteral("Primary connection has failed. Switching to alternate connection.");

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_{QString::fromLatin1(GetParam())};
  QTimer clockMover_;
  std::unique_ptr<VudizuvDaemonController> controller_;
  // The job whose account is checked.
  ScheduledJob job_;
};

TEST_P(SchedulerTunnelStandin, TheCheckReachesTheServiceThroughTheTunnel) {
  const bool firstBrand = QLatin1String(GetParam()) == QLatin1String("vudizuv");
  const int tunnelEnd = firstBrand ? 10900 : 443;
  const QJsonObject answer = service_.control("POST", "/control/tunnel-end", {{"port", tunnelEnd}});
  if (!answer.value("ok").toBool())
    GTEST_SKIP() << "this process may not listen on " << tunnelEnd << " ("
                 << answer.value("error").toString().toStdString() << ")";

  EXPECT_TRUE(controller_->accountService().checkAccount("ann", job_)) << checkOutput().toStdString();
  EXPECT_TRUE(checkOutput().contains("opening tcp connection to localhost port " + localizedString("DSSLPort")))
      << vztest::readText(QFileInfo(controller_->context().pathForApplicationFile(daemonfile::SchedulerSTunnelConfName))
                              .absolutePath() +
                          "/stunnel.log")
             .toStdString();
  EXPECT_FALSE(sessionLog().contains(kSwitchLine));
  EXPECT_TRUE(DaemonPreferences::useSSLTunnel());
  // The configuration, with its secrets, is gone once stunnel has read it.
  EXPECT_FALSE(QFileInfo::exists(controller_->context().pathForApplicationFile(daemonfile::SchedulerSTunnelConfName)));
}

using BlockedSchedulerTunnel = SchedulerTunnelStandin;

TEST_P(BlockedSchedulerTunnel, GivesWayToTheDirectConnectionOnTheFourthAttempt) {
  // The tunnel's accept port is held by a listener that hangs up at once: stunnel cannot start,
  // and every check sent to the tunnel's port is cut off.
  QTcpServer blocker;
  if (!blocker.listen(QHostAddress::Any, localizedString("DSSLPort").toUShort()))
    GTEST_SKIP() << "cannot hold the tunnel's port: " << blocker.errorString().toStdString();
  QObject::connect(&blocker, &QTcpServer::newConnection, [&blocker] {
    while (QTcpSocket* socket = blocker.nextPendingConnection()) socket->abort();
  });
  EXPECT_TRUE(controller_->accountService().checkAccount("ann", job_)) << checkOutput().toStdString();
  const QString log = sessionLog();
  EXPECT_EQ(log.count(kSwitchLine), 1) << log.toStdString();
  EXPECT_FALSE(DaemonPreferences::useSSLTunnel());
  EXPECT_TRUE(checkOutput().contains("opening tcp connection to 127.0.0.1 port 873")) << checkOutput().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Brands, SchedulerTunnelStandin, ::testing::Values("vudizuv", "derivud"));
INSTANTIATE_TEST_SUITE_P(FirstBrand, BlockedSchedulerTunnel, ::testing::Values("vudizuv"));

}  // namespace
