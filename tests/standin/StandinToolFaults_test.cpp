// The stand-in tool under faults: directives for one run (replacement records, quiet stderr, a
// flood on stderr, a slow link, per-file failures), broken answers to an operation, SIGTERM in
// each state a run can be in, and uploads that declare sizes the service must refuse.
#include "StandinInstance.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using vztest::runTool;
using vztest::StandinInstance;
using vztest::ToolResult;

using vztest::kToolTime;

class StandinToolFaultsTest : public vztest::StandinToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "four", kToolTime));
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.txt", "bee", kToolTime));
  }
  // The tool gives up after `timeout` seconds without an answer: short only where a hanging
  // service is the case, so that a busy machine's slow answer is never taken for one.
  QStringList search(const QString& pattern = "/*", int timeout = 900) {
    return {"-v",       "--search",   "--xml-output",         "--timeout=" + QString::number(timeout),
            "--proxy=", "--port=443", remote("jdoe", pattern)};
  }
  QStringList restore(const QString& list) {
    QDir(work_.path() + "/into").removeRecursively();
    return {"--relative",
            "--add-progress",
            "--xml-output",
            "--errlog-from=" + work_.path() + "/r.err",
            "--temp=" + work_.path(),
            "--port=443",
            "--timeout=900",
            "--proxy=",
            "--files-from=" + file("r.txt", list),
            remote("jdoe", "/"),
            work_.path() + "/into"};
  }
  bool directive(const QString& match, const QString& action) {
    return service_.addFault({{"target", "tool"}, {"match", match}, {"action", action}, {"times", 1}});
  }
};

TEST_F(StandinToolFaultsTest, DirectivesShapeOneRun) {
  // Replacement records, in place of the real ones, between the header and the footer.
  ASSERT_TRUE(directive("search",
                        "stdout:<item mod_time=\"2024-05-01 10:20:30\" size=\"1\" file_ver=\"1\" in_trash=\"0\" "
                        "fname=\"/..\"/>\n<item mod_time=\"2024-05-01 10:20:30\" size=\"1\" file_ver=\"1\" "
                        "in_trash=\"0\" fname=\"/a/b\"/>"));
  ToolResult r = vptav(search());
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.outLines().mid(2, 2),
            (QStringList{
                "<item mod_time=\"2024-05-01 10:20:30\" size=\"1\" file_ver=\"1\" in_trash=\"0\" fname=\"/..\"/>",
                "<item mod_time=\"2024-05-01 10:20:30\" size=\"1\" file_ver=\"1\" in_trash=\"0\" fname=\"/a/b\"/>"}));
  EXPECT_EQ(r.outLines().size(), 5);
  EXPECT_EQ(vptav(search()).outLines().size(), 2 + 3 + 1);  // once only

  // Errors kept off stderr, in the error file only.
  ASSERT_TRUE(directive("download", "quiet-stderr"));
  r = vptav(restore("/Docs/none.txt\n"));
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vztest::readText(work_.path() + "/r.err"),
            "vptav: [/Docs/none.txt] Path not Found\n"
            "IOERROR [/Docs/none.txt], :Path not Found\n"
            "vptav error: some files could not be transferred (code 23) at main.c(1040)\n");

  // A flood on stderr, well past a pipe's size.
  ASSERT_TRUE(directive("quota", "stderr-flood"));
  r = vptav({"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", remote("jdoe", "/")});
  EXPECT_GT(r.errBytes.size(), 128 << 10);
  EXPECT_EQ(r.out, "<quota quota_used=\"7\" files_count=\"2\"/>\n");

  // A slow link for one run.
  ASSERT_TRUE(directive("rate", "slow:64"));
  r = vptav({"--xml-output", "--trf-uprate", remote("jdoe", "/")});
  EXPECT_EQ(r.out, "<rate trf_type=\"upload\" trf_rate=\"64.00KB/s\"/>\n");
}

TEST_F(StandinToolFaultsTest, PerFileFaultsGiveEachModesLines) {
  const QString tavEnd = "vptav error: some files could not be transferred (code 23) at main.c(1040)";
  const QString classicEnd =
      "rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]";
  const QString into = work_.path() + "/into";
  ASSERT_TRUE(directive("download", "file:no-space:a.txt"));
  ToolResult r = vptav(restore("/Docs/a.txt\n/Docs/b.txt\n"));
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.errLines(),
            (QStringList{"vptav: write failed on [" + into + "/Docs/a.txt]: No space left on device (28)", tavEnd}));
  EXPECT_EQ(vztest::readText(into + "/Docs/b.txt"), "bee");  // the other file still comes

  ASSERT_TRUE(directive("download", "file:verification:b.txt"));
  r = vptav(restore("/Docs/b.txt\n"));
  EXPECT_EQ(r.errLines(),
            (QStringList{"WARNING: /Docs/b.txt failed verification -- update retained (will try again).", tavEnd}));

  ASSERT_TRUE(directive("download", "file:not-found:b.txt"));
  r = vptav(restore("/Docs/b.txt\n"));
  EXPECT_EQ(r.errLines(), (QStringList{"vptav: [/Docs/b.txt] Path not Found", tavEnd}));

  const QString source = file("src/s.txt", "data");
  ASSERT_TRUE(directive("upload", "file:unreadable:s.txt"));
  r = classic({"--relative", "--timeout=900", "--port=873", "--errlog-from=" + work_.path() + "/u.err",
               "--files-from=" + file("u.txt", source + "\n"), "/", remote("ann", "/")});
  EXPECT_EQ(r.exit, 23);
  EXPECT_EQ(r.errLines(), (QStringList{"SFERROR:\"" + source + "\",Permission denied (13)", classicEnd}));
  EXPECT_EQ(vztest::readText(work_.path() + "/u.err"), r.err);
}

TEST_F(StandinToolFaultsTest, BrokenAnswersToAnOperationEndTheRunWithItsLine) {
  const QStringList e24{"vptav error: error in protocol data stream (code 12)"};
  struct Case {
    const char* action;
    QStringList lines;
    int exit;
  } cases[] = {
      {"status:503", e24, 12},
      {"cut:10", e24, 12},
      {"malformed", e24, 12},
      {"drop", e24, 12},
      {"hang",
       {"vptav: connection to 127.0.0.1 failed: Operation timed out",
        "vptav error: timeout in data send/receive (code 30)"},
       30},
      {"error:maintenance", {"@ERROR: account is under maintenance"}, 5},
      {"error:try-later", {"failed to retrieve the information. try later"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // By operation and path: a search in /Docs, not one elsewhere. (Until cleared: a dropped
    // kept-alive connection is opened again once.)
    ASSERT_TRUE(
        service_.addFault({{"target", "transfer"}, {"match", "find /Docs"}, {"action", c.action}, {"times", -1}}));
    EXPECT_EQ(vptav(search("/Other/*")).exit, 0);
    const ToolResult r = vptav(search("/Docs/*", c.exit == 30 ? 2 : 900));
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_EQ(r.errLines(), c.lines);
    ASSERT_TRUE(service_.clearFaults());
  }
}

// SIGTERM ends the run whatever it is doing, with the cancel line.
class SigtermTest : public StandinToolFaultsTest {
 protected:
  void expectCancelled(QProcess& p) {
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(vztest::waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    EXPECT_EQ(p.exitCode(), 20);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), "vptav error: received cancel request (code 20)\n");
  }
  void start(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(vztest::toolEnvironment({{"TAV_PASSWORD", "tavpw"}}));
    p.start(service_.vptavTool(), args);
    ASSERT_TRUE(p.waitForStarted());
  }
  QStringList upload(const QString& bwFile) {
    QFile big(work_.path() + "/src/big.bin");
    QDir().mkpath(work_.path() + "/src");
    EXPECT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(5 << 20, 'b'));  // more than one piece: staged from the start
    big.close();
    return {"--bw-file=" + bwFile,
            "--proxy=",
            "--relative",
            "--add-progress",
            "--xml-output",
            "--timeout=900",
            "--temp=" + work_.path(),
            "--port=443",
            "--errlog-from=" + work_.path() + "/e",
            "--files-from=" + file("list.txt", "/big.bin\n"),
            work_.path() + "/src",
            remote("jdoe", "/")};
  }
  bool uploading() { return !QDir(service_.storeFolder() + "/accounts/jdoe/staging").entryList(QDir::Files).isEmpty(); }
};

TEST_F(SigtermTest, WhileConnecting) {
  // A listener that never answers the TLS handshake, reached through a port of the tool's map.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString config = service_.toolFolder() + "/vz-standin-tool.json";
  QJsonObject o = QJsonDocument::fromJson(vztest::readText(config).toUtf8()).object();
  QJsonObject ports = o.value("ports").toObject();
  ports.insert("9443", silent.serverPort());
  o.insert("ports", ports);
  vztest::writeText(config, QString::fromUtf8(QJsonDocument(o).toJson()));
  QProcess p;
  start(p, {"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=9443", remote("jdoe", "/")});
  ASSERT_TRUE(vztest::waitUntil([&] { return silent.hasPendingConnections(); }));
  expectCancelled(p);
}

TEST_F(SigtermTest, WhileWaitingForTheService) {
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "quota"}, {"action", "hang"}, {"times", 1}}));
  QProcess p;
  start(p, {"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", remote("jdoe", "/")});
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return service_.control("GET", "/control/faults").value("faults").toArray().isEmpty(); }));
  expectCancelled(p);
}

TEST_F(SigtermTest, WhilePausedAndWhileCrawling) {
  for (const char* value : {"-1", "0"}) {
    SCOPED_TRACE(value);
    QProcess p;
    start(p, upload(file("bw.txt", value)));
    ASSERT_TRUE(vztest::waitUntil([&] { return uploading(); }));
    expectCancelled(p);
    EXPECT_TRUE(vztest::waitUntil([&] { return !uploading(); }));  // nothing half-done stays
  }
}

// Uploads whose declared size the service refuses, through the transfer endpoints themselves.
class TransferEndpointTest : public StandinToolFaultsTest {
 protected:
  QNetworkReply* post(const QString& endpoint, const QByteArray& body) {
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(service_.transferPort()).arg(endpoint)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile ca(StandinInstance::caFile());
    EXPECT_TRUE(ca.open(QIODevice::ReadOnly));
    tls.setCaCertificates(QSslCertificate::fromData(ca.readAll()));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!session_.isEmpty()) request.setRawHeader("X-Session", session_);
    QNetworkReply* reply = manager_.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    return reply;
  }
  QJsonObject call(const QString& endpoint, const QJsonObject& body) {
    std::unique_ptr<QNetworkReply> reply(post(endpoint, QJsonDocument(body).toJson()));
    return QJsonDocument::fromJson(reply->readAll()).object();
  }
  qint64 staged() {
    qint64 total = 0;
    for (const QFileInfo& f : QDir(service_.storeFolder() + "/accounts/jdoe/staging").entryInfoList(QDir::Files))
      total += f.size();
    return total;
  }
  QNetworkAccessManager manager_;
  QByteArray session_;
};

TEST_F(TransferEndpointTest, DeclaredSizesBoundWhatIsStaged) {
  manager_.setProxy(QNetworkProxy::NoProxy);
  const QJsonObject hello =
      call("/xfer/hello", {{"user", "jdoe"}, {"mode", "vptav"}, {"password", "tavpw"}, {"keyGiven", false}});
  ASSERT_TRUE(hello.value("ok").toBool());
  session_ = hello.value("session").toString().toLatin1();
  for (double size : {-1.0, 1e30, 2.5}) {
    SCOPED_TRACE(size);
    const QJsonObject answer = call("/xfer/put/begin", {{"path", "/x.bin"}, {"size", size}, {"mtime", 1.0}});
    EXPECT_FALSE(answer.value("ok").toBool());
    EXPECT_EQ(answer.value("exit").toInt(), 12);
    EXPECT_TRUE(QDir(service_.storeFolder() + "/accounts/jdoe/staging").entryList(QDir::Files).isEmpty());
  }
  const QString upload =
      call("/xfer/put/begin", {{"path", "/x.bin"}, {"size", 4.0}, {"mtime", 1.0}}).value("upload").toString();
  ASSERT_FALSE(upload.isEmpty());
  std::unique_ptr<QNetworkReply> tooMuch(post("/xfer/put/chunk?upload=" + upload + "&offset=0", QByteArray(10, 'x')));
  EXPECT_EQ(tooMuch->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
  EXPECT_EQ(staged(), 0);
  std::unique_ptr<QNetworkReply> fits(post("/xfer/put/chunk?upload=" + upload + "&offset=0", "four"));
  EXPECT_EQ(fits->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_TRUE(call("/xfer/put/commit", {{"upload", upload}}).value("ok").toBool());
  EXPECT_EQ(vztest::readText(service_.storeFolder() + "/accounts/jdoe/files/x.bin"), "four");
}

// A name is read by the file system only up to a NUL: ".." followed by a NUL (and anything
// after it) would name the account's own folder above its files. Such paths are refused by the
// endpoints that make, list and look up folders; an ordinary name that begins with ".." is not.
TEST_F(TransferEndpointTest, PathsWithANulOrADotDotPartAreRefused) {
  manager_.setProxy(QNetworkProxy::NoProxy);
  const QJsonObject hello =
      call("/xfer/hello", {{"user", "jdoe"}, {"mode", "vptav"}, {"password", "tavpw"}, {"keyGiven", false}});
  ASSERT_TRUE(hello.value("ok").toBool());
  session_ = hello.value("session").toString().toLatin1();
  const QString account = service_.storeFolder() + "/accounts/jdoe";
  const QStringList before = QDir(account).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  const QString nul(QChar(u'\0'));
  const QStringList paths{QString("/..") + nul,
                          QString("/..") + nul + "x",
                          QString("/Docs/..") + nul + "/..",
                          QString("/Docs/a") + nul + "b",
                          "/..",
                          "/Docs/../.."};
  for (const QString& path : paths) {
    SCOPED_TRACE(QString(path).replace(nul, "<NUL>").toStdString());
    const QJsonObject made = call("/xfer/mkdir", {{"path", path}});
    EXPECT_FALSE(made.value("ok").toBool());
    EXPECT_EQ(made.value("exit").toInt(), 23);
    const QJsonObject listed = call("/xfer/list", {{"path", path}});
    EXPECT_FALSE(listed.value("ok").toBool());
    EXPECT_TRUE(listed.value("entries").toArray().isEmpty());
    const QJsonArray looked = call("/xfer/stat", {{"paths", QJsonArray{path}}}).value("entries").toArray();
    ASSERT_EQ(looked.size(), 1);
    EXPECT_FALSE(looked[0].toObject().value("exists").toBool());
  }
  EXPECT_EQ(QDir(account).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
  // A name that only begins with two dots is an ordinary name.
  EXPECT_TRUE(call("/xfer/mkdir", {{"path", "/Docs/..notes"}}).value("ok").toBool());
  EXPECT_TRUE(QFileInfo(account + "/files/Docs/..notes").isDir());
  EXPECT_TRUE(call("/xfer/list", {{"path", "/Docs"}}).value("ok").toBool());
}

}  // namespace
