// The daemon's SSL tunnel: its configuration for each brand from the string table, the job's
// server and the proxy settings, and a launch that never leaves the configuration (with the proxy
// password in it) behind, nor starts anything for a TAV account.
#include "daemon/launch/SchedulerTunnel.h"
#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/network/StunnelTunnel.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Paths.h"

#include "../app/BrandTable.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// The daemon's application files for console user "alice" in the test's home.
struct Files : launch::SchedulerTunnel::Host {
  QString pathForApplicationFile(int id) override {
    return daemonfile::pathForApplicationFile(id, {QStringLiteral("alice"), platform::paths::homeFolder(), QString()});
  }
};

struct Tunnel {
  explicit Tunnel(const QString& brand, const QVariantMap& changes = {}) : table(brand, changes) {}
  QString path(int id) { return files.pathForApplicationFile(id); }
  QString traceText() { return vztest::readText(path(daemonfile::DaemonTraceFilePath)); }

  vztest::ScopedStateRoot root;
  vztest::BrandTable table;
  Files files;
  launch::SchedulerTunnel tunnel{files};
};

TEST(SchedulerTunnel, ConfigurationPerBrandAndProxy) {
  {
    Tunnel second("derivud");
    const QString text = tunnel::configurationText(second.tunnel.configuration("srv7.example.net"));
    const QString ca = second.path(daemonfile::SchedulerSTunnelConfName) + ".ca.pem";
    EXPECT_EQ(text, "pid=" + second.path(daemonfile::SchedulerSTunnelPIDName) +
                        "\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n"
                        "[Derivud]\naccept  = 127.0.0.1:43719\nconnect = srv7.example.net:443\n"
                        "verifyChain = yes\nCAfile = " +
                        ca + "\ncheckHost = srv7.example.net\n");
  }
  {
    Tunnel first("vudizuv");
    ASSERT_TRUE(ProxyController::writeSettings(first.path(daemonfile::ProxySetting), true, "proxy.lan", "3128", true,
                                               "bob", "s3cret"));
    const QString text = tunnel::configurationText(first.tunnel.configuration("srv7.example.net"));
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
  Tunnel first("vudizuv", {{"SchedulerSTunnelPath", "/bin/true"}, {"DSSLPort", port}});
  ASSERT_TRUE(ProxyController::writeSettings(first.path(daemonfile::ProxySetting), true, "proxy.lan", "3128", true,
                                             "bob", "s3cret"));
  const QString config = first.path(daemonfile::SchedulerSTunnelConfName);

  first.tunnel.launch("srv7.example.net", true);
  EXPECT_FALSE(first.traceText().contains("launchStunnel"));

  first.tunnel.launch("srv7.example.net", false);
  EXPECT_FALSE(QFileInfo::exists(config));
  const QString trace = first.traceText();
  EXPECT_TRUE(trace.contains("Start of launchStunnel  ")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("The SSL tunnel did not start: ")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("Exit of launchStunnel  ")) << trace.toStdString();
  EXPECT_FALSE(trace.contains("s3cret"));
}

TEST(SchedulerTunnel, APortTheStringTableDoesNotNameStartsNothing) {
  Tunnel first("vudizuv", {{"SchedulerSTunnelPath", "/bin/true"}, {"DSSLPort", "0"}});
  first.tunnel.launch("srv7.example.net", false);
  const QString trace = first.traceText();
  EXPECT_TRUE(trace.contains("The SSL tunnel did not start: the string table names no tunnel port"))
      << trace.toStdString();
  EXPECT_FALSE(QFileInfo::exists(first.path(daemonfile::SchedulerSTunnelConfName)));
}

}  // namespace
