// The client's tunnel: its configuration text for both brands and the proxy cases, and a real
// stunnel started and stopped by tunnel::StunnelTunnel carrying the classic tool to the service's
// tunnel end, directly and through the stand-in proxy. Only the tunnel's own process is stopped.
#include "common/network/StunnelTunnel.h"
#include "common/run/EnginePair.h"
#include "common/text/StringExtensions.h"

#include "RunHostDoubles.h"
#include "StandinInstance.h"
#include "StandinProxy.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <csignal>
#include <sys/stat.h>

namespace {

using tunnel::Configuration;
using tunnel::ProxyLines;

TEST(TunnelConfiguration, BrandsAndProxyCases) {
  const QString head1 =
      "pid=/t/stunnel.pid\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n[Vudizuv]\naccept  = 127.0.0.1:43720\n";
  const QString head2 =
      "pid=/t/stunnel.pid\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n[Derivud]\naccept  = 127.0.0.1:43718\n";
  const QString password = encryptedString("pa ss");
  struct Case {
    bool firstBrand;
    QVariantMap settings;
    QString server;
    QString expected;
  } cases[] = {
      {true,
       {{"ProxyEnable", 1}, {"ProxyAddress", "10.0.0.5"}, {"ProxyPort", "3128"}},
       "backup.vudizuv.test",
       head1 + "connect = 10.0.0.5:3128\nprotocol=connect\nprotocolHost = backup.vudizuv.test:10900\n"
               "verifyChain = yes\nCAfile = /t/ca.pem\ncheckHost = backup.vudizuv.test\n"},
      // Authentication on but no password entry: no credential lines.
      {true,
       {{"ProxyEnable", 1}, {"ProxyAddress", "p"}, {"ProxyPort", "8"}, {"ProxyAuthEnable", 1}, {"ProxyUserName", "u"}},
       "127.0.0.1",
       head1 + "connect = p:8\nprotocol=connect\nprotocolHost = 127.0.0.1:10900\n"
               "verifyChain = yes\nCAfile = /t/ca.pem\ncheckIP = 127.0.0.1\n"},
      {false,
       {{"ProxyEnable", 1},
        {"ProxyAddress", "p"},
        {"ProxyPort", "8"},
        {"ProxyAuthEnable", 1},
        {"ProxyUserName", "u"},
        {"ProxyPassword", password}},
       "127.0.0.1",
       head2 + "connect = p:8\nprotocol=connect\nprotocolPassword = pa ss\nprotocolUsername = u\n"
               "protocolHost = 127.0.0.1:443\nverifyChain = yes\nCAfile = /t/ca.pem\ncheckIP = 127.0.0.1\n"},
      // Missing settings, and a proxy that is off.
      {false,
       {},
       "10.1.2.3",
       head2 + "connect = 10.1.2.3:443\nverifyChain = yes\nCAfile = /t/ca.pem\ncheckIP = 10.1.2.3\n"},
      {true,
       {{"ProxyEnable", 0}, {"ProxyAddress", "p"}},
       "b.test",
       head1 + "connect = b.test:10900\nverifyChain = yes\nCAfile = /t/ca.pem\ncheckHost = b.test\n"},
      // A line break in a value never starts an option of its own.
      {true,
       {{"ProxyEnable", 1}, {"ProxyAddress", "p\nCAfile = /x"}, {"ProxyPort", "8"}},
       "b.test",
       head1 + "connect = pCAfile = /x:8\nprotocol=connect\nprotocolHost = b.test:10900\n"
               "verifyChain = yes\nCAfile = /t/ca.pem\ncheckHost = b.test\n"},
  };
  for (const Case& c : cases) {
    Configuration configuration = Configuration::forBrand(c.firstBrand, c.firstBrand ? 43720 : 43718);
    configuration.pidFile = "/t/stunnel.pid";
    configuration.server = c.server;
    configuration.caFile = "/t/ca.pem";
    configuration.proxy = ProxyLines::fromSettings(c.settings);
    EXPECT_EQ(tunnel::configurationText(configuration).toStdString(), c.expected.toStdString());
  }
}

class StunnelTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = QStandardPaths::findExecutable("stunnel4");
    if (program_.isEmpty()) GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    const QJsonObject answer = service_.control("POST", "/control/tunnel-end", {{"port", 10900}});
    if (!answer.value("ok").toBool())
      GTEST_SKIP() << "cannot listen on 10900: " << answer.value("error").toString().toStdString();
    caFile_ = work_.path() + "/tunnel/ca.pem";
    ASSERT_TRUE(tunnel::writeAuthorityFile(caFile_, vztest::StandinInstance::caFile()));
  }

  std::unique_ptr<tunnel::StunnelTunnel> makeTunnel(const QString& name) {
    const QString folder = work_.path() + "/" + name;
    return std::make_unique<tunnel::StunnelTunnel>(program_, folder + "/stunnel.conf", folder + "/stunnel.pid",
                                                   folder + "/stunnel.log");
  }

  Configuration configuration(int accept = 43720) {
    Configuration c = Configuration::forBrand(true, accept);
    c.server = "127.0.0.1";
    c.caFile = caFile_;
    return c;
  }

  // The accept port lies in the ephemeral range: a connection that just left it may keep it in
  // TIME_WAIT for a while, or another test's outgoing connection may take it between the launch's
  // check and stunnel's bind (stunnel then ends at once), so a launch that found it busy is tried
  // again.
  bool launch(tunnel::StunnelTunnel& t, const Configuration& c) {
    QString error;
    bool up = false;
    vztest::waitUntil(
        [&] {
          up = t.launch(c, &error);
          return up ||
                 !(error.contains("did not open") || error.contains("is in use") || error.contains("stunnel ended"));
        },
        vztest::kRunBound);
    EXPECT_TRUE(up) << error.toStdString();
    return up;
  }

  // A classic check through the tunnel.
  bool classicCheck(int accept) {
    QProcess check;
    check.setProcessEnvironment(vztest::toolEnvironment({{"RSYNC_PASSWORD", "annpw"}}));
    check.start(service_.classicTool(), {"-n", "-vvv", "-t", "-z", "--timeout=300", "--port=" + QString::number(accept),
                                         "ann@localhost::derivud"});
    return check.waitForFinished(vztest::kRunBoundMs) && check.exitStatus() == QProcess::NormalExit &&
           check.exitCode() == 0;
  }

  // The local addresses (as the kernel's tables write them) of the sockets listening on `port`.
  static QStringList listeningAddresses(int port) {
    QStringList addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      const QStringList lines = vztest::readText(QString::fromLatin1(table)).split('\n').mid(1);
      for (const QString& line : lines) {
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields.at(3) != "0A") continue;  // listening sockets only
        const QString local = fields.at(1);
        if (local.section(':', 1).toInt(nullptr, 16) == port) addresses << local.section(':', 0, 0);
      }
    }
    return addresses;
  }
  static qint64 pidIn(const QString& pidFile) { return vztest::readText(pidFile).trimmed().toLongLong(); }
  static bool alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }
  // stunnel may write its pid file a moment after its port opens: the pid once the file names a
  // running process, else 0.
  static qint64 livePidIn(const QString& pidFile) {
    qint64 pid = 0;
    vztest::waitUntil([&] { return alive(pid = pidIn(pidFile)); });
    return alive(pid) ? pid : 0;
  }

  vztest::StandinInstance service_;
  QTemporaryDir work_;
  QString program_, caFile_;
};

TEST_F(StunnelTunnelTest, CarriesTheToolDirectlyAndStops) {
  auto t = makeTunnel("app");
  ASSERT_TRUE(launch(*t, configuration()));
  EXPECT_TRUE(classicCheck(43720));
  // The clear-text end takes connections from this computer only.
  EXPECT_EQ(listeningAddresses(43720), QStringList{"0100007F"});
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(t->configPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(work_.path() + "/app/stunnel.log").constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  t->stop();
  EXPECT_FALSE(t->isRunning());
  EXPECT_FALSE(classicCheck(43720));
}

// A tunnel that starts slowly, as on a busy computer: stunnel is held back until the launch has
// said in the trace that it is still waiting, and the launch then takes it once its port opens.
TEST_F(StunnelTunnelTest, ASlowStartIsWaitedForAndTraced) {
  const QString gate = work_.path() + "/go";
  vztest::ScopedEnv gateVariable("VZ_HELD_START_GATE", gate);
  vztest::ScopedEnv programVariable("VZ_HELD_START_PROGRAM", program_);
  const QString folder = work_.path() + "/slow";
  tunnel::StunnelTunnel t(VZ_BIN_DIR "/vz-held-start", folder + "/stunnel.conf", folder + "/stunnel.pid",
                          folder + "/stunnel.log");
  QStringList lines;
  t.setTrace([&](const QString& line) {
    lines << line;
    if (line.contains("is not open yet")) vztest::writeText(gate, "go");
  });
  ASSERT_TRUE(launch(t, configuration())) << lines.join('\n').toStdString();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("The SSL tunnel's port 43720 is not open yet after ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(QString(" s: stunnel starts slowly on a busy computer, waiting for it up to %1 s")
                                    .arg(tunnel::StunnelTunnel::kStartWait.count())))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("The SSL tunnel's port 43720 opened after ")) << lines[1].toStdString();
  EXPECT_TRUE(classicCheck(43720));
  t.stop();
}

TEST_F(StunnelTunnelTest, APortAnotherProgramHoldsFailsTheLaunch) {
  QTcpServer holder;
  ASSERT_TRUE(vztest::waitUntil([&] { return holder.listen(QHostAddress::LocalHost, 43720); }, vztest::kRunBound));
  auto t = makeTunnel("app");
  QString error;
  EXPECT_FALSE(t->launch(configuration(), &error));
  EXPECT_TRUE(error.contains("43720")) << error.toStdString();
}

TEST_F(StunnelTunnelTest, RefusesAServerTheAuthoritiesDoNotVouchFor) {
  auto t = makeTunnel("app");
  Configuration c = configuration();
  ASSERT_TRUE(tunnel::writeAuthorityFile(caFile_, QString()));  // system authorities only
  ASSERT_TRUE(launch(*t, c));
  EXPECT_FALSE(classicCheck(43720));
}

TEST_F(StunnelTunnelTest, CarriesTheToolThroughTheProxyWithAndWithoutAuthentication) {
  for (const QString& mode : {QString("open"), QString("basic:pu:p w")}) {
    SCOPED_TRACE(mode.toStdString());
    vztest::StandinProxy proxy(mode);
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
    Configuration c = configuration();
    c.proxy.enabled = true;
    c.proxy.address = "127.0.0.1";
    c.proxy.port = QString::number(proxy.port());
    if (mode != "open") {
      c.proxy.authenticated = true;
      c.proxy.userName = "pu";
      c.proxy.password = "p w";
    }
    auto t = makeTunnel("app");
    ASSERT_TRUE(launch(*t, c));
    EXPECT_TRUE(classicCheck(43720));
    bool tunnelled = false;
    for (const auto& request : proxy.requests())
      if (request.method == "CONNECT" && request.target == "127.0.0.1:10900") tunnelled = true;
    EXPECT_TRUE(tunnelled);
  }
}

TEST_F(StunnelTunnelTest, RelaunchLeavesOneTunnelAndSparesOtherProcesses) {
  // Another tunnel with its own files (as the daemon's), and a decoy with stunnel's name.
  auto daemonTunnel = makeTunnel("daemon");
  ASSERT_TRUE(launch(*daemonTunnel, configuration(43721)));
  const qint64 daemonPid = livePidIn(work_.path() + "/daemon/stunnel.pid");
  ASSERT_TRUE(alive(daemonPid));
  const QString decoyProgram = work_.path() + "/decoy/stunnel4";
  ASSERT_TRUE(QDir().mkpath(work_.path() + "/decoy"));
  ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable("sleep"), decoyProgram));
  QProcess decoy;
  decoy.start(decoyProgram, {"300"});
  ASSERT_TRUE(decoy.waitForStarted());

  auto first = makeTunnel("app");
  ASSERT_TRUE(launch(*first, configuration()));
  const qint64 firstPid = livePidIn(work_.path() + "/app/stunnel.pid");
  ASSERT_TRUE(alive(firstPid));
  // A new run of the program (a new object) finds the old tunnel by its pid file.
  auto second = makeTunnel("app");
  ASSERT_TRUE(launch(*second, configuration()));
  EXPECT_TRUE(vztest::waitUntil([&] { return !first->isRunning(); }));
  EXPECT_NE(pidIn(work_.path() + "/app/stunnel.pid"), firstPid);
  EXPECT_TRUE(classicCheck(43720));

  // A pid file naming the decoy does not make it a tunnel of ours.
  vztest::writeText(work_.path() + "/app/stunnel.pid", QString::number(decoy.processId()) + "\n");
  second->stop();
  EXPECT_EQ(decoy.state(), QProcess::Running);
  EXPECT_TRUE(alive(daemonPid));
  EXPECT_TRUE(classicCheck(43721));
  decoy.kill();
  decoy.waitForFinished();
}

// A run's engines through the tunnel: the tunnel's port and "localhost" as the host, on the first
// start and on the restart (two slashes after the module), and the file arrives.
// Counts the engines' ends and keeps their error text.
class EngineEnds : public VudizuvProcessLibController, public vztest::QuietEnginePairHost {
 public:
  void processFinishedOfEngine(VudizuvProcessLib*) override { ++ends; }
  void getError(const QString& text, VudizuvProcessLib*) override { errors += text; }
  void updateProgress(const QString&, VudizuvProcessLib*) override {}
  int ends = 0;
  QString errors;
};

TEST_F(StunnelTunnelTest, EnginesOfAClassicRunGoThroughTheTunnel) {
  auto t = makeTunnel("app");
  ASSERT_TRUE(launch(*t, configuration()));
  EngineEnds controller;
  run::EnginePair pair(&controller, controller);
  auto& s = pair.settings();
  const QString r = work_.path() + "/run";
  s.paths.chunkTemplate = r + "/Chunk_%d.txt";
  s.paths.engines = {run::EngineFiles{r + "/SourceA.txt", r + "/E1"}, run::EngineFiles{r + "/SourceB.txt", r + "/E2"}};
  s.paths.cancelFile = r + "/Cancel.txt";
  s.values.tool = service_.classicTool();
  s.values.user = "ann";
  s.values.server = "127.0.0.1";
  s.values.tunnel = true;
  s.values.tunnelPort = "43720";
  s.values.directPort = "873";
  s.values.cancelFile = s.paths.cancelFile;
  s.password = "annpw";
  const QString file = work_.path() + "/files/report.txt";
  vztest::writeText(file, "through the tunnel");
  vztest::writeText(s.paths.chunkPath(0), file);

  ASSERT_TRUE(pair.firstStart(1, s.paths.chunkPath(0)));
  ASSERT_TRUE(vztest::waitUntil([&] { return controller.ends == 1; }, vztest::kRunBound));
  ASSERT_TRUE(pair.restart(1));
  ASSERT_TRUE(vztest::waitUntil([&] { return controller.ends == 2; }, vztest::kRunBound));

  const auto runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 2);
  const QString destinations[] = {"ann@localhost::derivud/", "ann@localhost::derivud//"};
  for (int i = 0; i < 2; ++i) {
    const QJsonArray argv = runs[i].value("argv").toArray();
    EXPECT_EQ(argv.at(7).toString(), "--port=43720");
    EXPECT_EQ(argv.last().toString(), destinations[i]);
    EXPECT_EQ(runs[i].value("exit").toInt(), 0) << controller.errors.toStdString();
  }
  bool stored = false;
  for (const QJsonValue& v : service_.dump("ann").value("entries").toArray())
    stored = stored || v.toObject().value("path").toString() == file;
  EXPECT_TRUE(stored);
}

}  // namespace
