// A real stunnel, configured the way the client writes its configuration, carries the classic
// tool to the service's tunnel end: directly and through the stand-in proxy. These tests bind
// fixed ports (the tunnel's accept ports, 10900, 443) and hold the CTest lock "tunnel-ports".
#include "StandinInstance.h"
#include "StandinProxy.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vztest::StandinInstance;

class TunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    stunnelProgram_ = QStandardPaths::findExecutable("stunnel4");
    if (stunnelProgram_.isEmpty()) stunnelProgram_ = QStandardPaths::findExecutable("stunnel");
  }
  void TearDown() override {
    if (stunnel_.state() != QProcess::NotRunning) {
      stunnel_.kill();
      stunnel_.waitForFinished(5000);
    }
  }

  // The service's tunnel end on `port`; empty, or why it could not listen.
  QString openTunnelEnd(int port) {
    const QJsonObject answer = service_.control("POST", "/control/tunnel-end", {{"port", port}});
    return answer.value("ok").toBool() ? QString() : answer.value("error").toString();
  }

  // Starts stunnel with the client's configuration text (the brand's section and accept port,
  // then the proxy lines and the server line). Empty, or why it did not come up. The accept
  // ports lie in the ephemeral range: a port another program's connection has just left in
  // TIME_WAIT cannot be bound for a minute, so a busy port is tried again for a while.
  QString startTunnel(const QString& section, int accept, const QString& tail) {
    const QString config = work_.path() + "/stunnel.conf";
    // Logged at the informational level, which says when the accept port is bound and listened on.
    vztest::writeText(config, "pid=" + work_.path() +
                                  "/stunnel.pid\nforeground=yes\nclient=yes\ndebug = info\n"
                                  "socket = r:TCP_NODELAY=1\n[" +
                                  section + "]\naccept  = " + QString::number(accept) + "\n" + tail);
    QString output;
    bool listening = false;
    vztest::waitUntil(
        [&] {
          stunnel_.setProcessChannelMode(QProcess::MergedChannels);
          stunnel_.start(stunnelProgram_, {config});
          if (!stunnel_.waitForStarted()) return true;
          // Its log says when it listens: only after the configuration is read does it bind the
          // accept port, and a port found busy then ends it. (No probing connections: one could
          // connect to itself from the very port and keep it from being bound.)
          output.clear();
          listening =
              vztest::waitUntil(
                  [&] {
                    output += QString::fromUtf8(stunnel_.readAll());
                    return stunnel_.state() == QProcess::NotRunning || output.contains("Accepting new connections");
                  },
                  std::chrono::seconds(15)) &&
              stunnel_.state() == QProcess::Running;
          if (listening) return true;
          stunnel_.waitForFinished(5000);
          output += QString::fromUtf8(stunnel_.readAll());
          return !output.contains("Address already in use");
        },
        vztest::kRunBound);
    if (!listening) return "stunnel is not listening on " + QString::number(accept) + ": " + output;
    return {};
  }

  // A classic check through the tunnel and a backup line's upload.
  void carriesTheClassicTool(int accept) {
    QProcess check;
    check.setProcessEnvironment(vztest::toolEnvironment({{"RSYNC_PASSWORD", "annpw"}}));
    check.start(service_.classicTool(), {"-n", "-vvv", "-t", "-z", "--timeout=300", "--port=" + QString::number(accept),
                                         "ann@localhost::derivud"});
    ASSERT_TRUE(check.waitForFinished(vztest::kRunBoundMs));
    EXPECT_EQ(check.exitCode(), 0);
    EXPECT_TRUE(check.readAllStandardOutput().endsWith(
        "_exit_cleanup(code=0, file=main.c, line=1040): about to call exit(0)\n"));

    const QString source = work_.path() + "/src/report.txt";
    vztest::writeText(source, "through the tunnel");
    vztest::writeText(work_.path() + "/SourceA.txt", source + "\n");
    QProcess backup;
    backup.setProcessEnvironment(vztest::toolEnvironment({{"RSYNC_PASSWORD", "annpw"}}));
    backup.start(service_.classicTool(),
                 {"--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--relative", "--timeout=900",
                  "--port=" + QString::number(accept), "--errlog-from=" + work_.path() + "/err.txt", "--progress",
                  "--block-size=30720", "--files-from=" + work_.path() + "/SourceA.txt",
                  "--chk-cancel=" + work_.path() + "/cancel.txt", "/", "ann@localhost::derivud/"});
    ASSERT_TRUE(backup.waitForFinished(vztest::kRunBoundMs));
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    EXPECT_EQ(vztest::readText(service_.storeFolder() + "/accounts/ann/files" + source), "through the tunnel");
  }

  StandinInstance service_;
  QTemporaryDir work_;
  QProcess stunnel_;
  QString stunnelProgram_;
};

TEST_F(TunnelTest, FirstBrandTunnelCarriesTheClassicToolDirectly) {
  if (stunnelProgram_.isEmpty()) GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
  if (const QString why = openTunnelEnd(10900); !why.isEmpty())
    GTEST_SKIP() << "cannot listen on 10900: " << why.toStdString();
  const QString why = startTunnel("Vudizuv", 43720, "connect = 127.0.0.1:10900\n");
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  carriesTheClassicTool(43720);
}

TEST_F(TunnelTest, FirstBrandTunnelCarriesTheClassicToolThroughTheProxy) {
  if (stunnelProgram_.isEmpty()) GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
  if (const QString why = openTunnelEnd(10900); !why.isEmpty())
    GTEST_SKIP() << "cannot listen on 10900: " << why.toStdString();
  vztest::StandinProxy proxy("open");
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  const QString why = startTunnel("Vudizuv", 43720,
                                  QString("connect = 127.0.0.1:%1\nprotocol=connect\n"
                                          "protocolHost = 127.0.0.1:10900\n")
                                      .arg(proxy.port()));
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  carriesTheClassicTool(43720);
  bool tunnelled = false;
  for (const auto& request : proxy.requests())
    if (request.method == "CONNECT" && request.target == "127.0.0.1:10900") tunnelled = true;
  EXPECT_TRUE(tunnelled);
}

TEST_F(TunnelTest, SecondBrandTunnelEndsOn443) {
  if (stunnelProgram_.isEmpty()) GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
  if (const QString why = openTunnelEnd(443); !why.isEmpty())
    GTEST_SKIP() << "this process may not listen on 443 (" << why.toStdString() << ")";
  const QString why = startTunnel("Derivud", 43718, "connect = 127.0.0.1:443\n");
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  carriesTheClassicTool(43718);
}

}  // namespace
