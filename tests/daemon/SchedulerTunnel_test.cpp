// The daemon's SSL tunnel: its configuration for each brand from the string table, the job's
// server and the proxy settings, and a launch that never leaves the configuration (with the proxy
// password in it) behind, nor starts anything for a TAV account; and this Mac's remote folder.
#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/network/StunnelTunnel.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "platform/ComputerName.h"

#include "../app/BrandTable.h"
#include "QuietSizeResponder.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

struct Controller {
  explicit Controller(const QString& brand, const QVariantMap& changes = {}) : table(brand, changes) {
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [](int) {};
    system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
    controller = std::make_unique<VudizuvDaemonController>(system);
    controller->jobInHand().serverName = "srv7.example.net";
  }
  QString path(int id) { return controller->pathForApplicationFile(id); }
  QString traceText() { return vztest::readText(path(daemonfile::DaemonTraceFilePath)); }

  vztest::ScopedStateRoot root;
  vztest::BrandTable table;
  std::unique_ptr<VudizuvDaemonController> controller;
};

TEST(SchedulerTunnel, ConfigurationPerBrandAndProxy) {
  {
    Controller second("derivud");
    const QString text = tunnel::configurationText(second.controller->schedulerTunnelConfiguration());
    const QString ca = second.path(daemonfile::SchedulerSTunnelConfName) + ".ca.pem";
    EXPECT_EQ(text, "pid=" + second.path(daemonfile::SchedulerSTunnelPIDName) +
                        "\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n"
                        "[Derivud]\naccept  = 127.0.0.1:43719\nconnect = srv7.example.net:443\n"
                        "verifyChain = yes\nCAfile = " + ca + "\ncheckHost = srv7.example.net\n");
  }
  {
    Controller first("vudizuv");
    ASSERT_TRUE(ProxyController::writeSettings(first.path(daemonfile::ProxySetting), true, "proxy.lan", "3128", true,
                                               "bob", "s3cret"));
    const QString text = tunnel::configurationText(first.controller->schedulerTunnelConfiguration());
    EXPECT_TRUE(text.contains("\nsocket = r:TCP_NODELAY=1\n[Vudizuv]\naccept  = 127.0.0.1:43721\n"
                              "connect = proxy.lan:3128\nprotocol=connect\n"
                              "protocolPassword = s3cret\nprotocolUsername = bob\n"
                              "protocolHost = srv7.example.net:10900\nverifyChain = yes\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\ncheckHost = srv7.example.net\n")) << text.toStdString();
  }
}

TEST(SchedulerTunnel, LaunchRemovesTheConfigurationAndSkipsTavAccounts) {
  // A program that ends at once stands for a stunnel that cannot start; a free port keeps the
  // tunnels' fixed ports to the tests that take turns on them.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString port = QString::number(probe.serverPort());
  probe.close();
  Controller first("vudizuv", {{"SchedulerSTunnelPath", "/bin/true"}, {"DSSLPort", port}});
  ASSERT_TRUE(ProxyController::writeSettings(first.path(daemonfile::ProxySetting), true, "proxy.lan", "3128", true,
                                             "bob", "s3cret"));
  const QString config = first.path(daemonfile::SchedulerSTunnelConfName);

  first.controller->jobInHand().tav = true;
  first.controller->launchStunnel();
  EXPECT_FALSE(first.traceText().contains("launchStunnel"));

  first.controller->jobInHand().tav = false;
  first.controller->launchStunnel();
  EXPECT_FALSE(QFileInfo::exists(config));
  const QString trace = first.traceText();
  EXPECT_TRUE(trace.contains("Start of launchStunnel  ")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("The SSL tunnel did not start: ")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("Exit of launchStunnel  ")) << trace.toStdString();
  EXPECT_FALSE(trace.contains("s3cret"));
}

TEST(SchedulerTunnel, RemoteFolderNameOfThisMac) {
  struct Case {
    const char* brand;
    QString computer, folder;
  };
  const Case cases[] = {
      {"vudizuv", "John's Mac (2)", "JOHNSMAC2_MAC"},
      {"derivud", "John's Mac (2)", "JOHN'SMAC2_MAC"},
      {"vudizuv", "-Studio \u00e9\u0301.", "STUDIO\u00c9_MAC"},
      {"vudizuv", "$% ^()[] \u2019'", ""},
  };
  for (const Case& c : cases) {
    Controller controller(c.brand);
    EXPECT_EQ(controller.controller->getRemoteFolderName(c.computer), c.folder) << c.brand << " " << c.computer.toStdString();
  }
}

TEST(SchedulerTunnel, RootListingDecidesMultipleMacBackup) {
  platform::setComputerNameForTesting(QStringLiteral("John's Mac (2)"));
  struct Case {
    QByteArray reply;
    QString enabled, destination;
  };
  const Case cases[] = {
      {"Invalid account.", "1", "JOHNSMAC2_MAC"},
      {"\n", "1", "JOHNSMAC2_MAC"},
      {"/r//Documents|1|d|40755||/r//OFFICE_MAC|2|d|40755", "1", "JOHNSMAC2_MAC"},
      {"/r//Documents|1|d|40755||/r//Photos|2|d|40755", "2", "/"},
  };
  for (const Case& c : cases) {
    Controller first("vudizuv");
    VudizuvScheduleItem item;
    item.setVudizuvUserName("ann@shown");
    first.controller->jobInHand().item = item;
    first.controller->remoteListingRoot(c.reply);
    EXPECT_EQ(first.controller->jobInHand().destination, c.destination) << c.reply.toStdString();
    const QVariantMap entry =
        settings::readSharedDictionary(first.path(daemonfile::MultiplePCStateFilePath)).value("ann@shown").toMap();
    EXPECT_EQ(entry.value("EnableMultipleMacBackupKey").toString(), c.enabled) << c.reply.toStdString();
    EXPECT_EQ(entry.value("MultipleMacFolderName").toString(), c.enabled == "1" ? "JOHNSMAC2_MAC" : "");
  }
  platform::setComputerNameForTesting(std::nullopt);
}

}  // namespace
