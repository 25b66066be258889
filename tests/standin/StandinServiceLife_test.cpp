// The stand-in service as a process and an HTTP server: start and end, a damaged index, what its
// request log keeps, the connection rules, and report parts that look like boundaries.
#include "StandinInstance.h"
#include "TestSupport.h"
#include "WebClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vztest::web;

// The service started by hand in a folder of the test's own.
class ServiceProcess {
 public:
  // Returns without waiting for the process. Extra options go after the state folder, and a test
  // then calls listening() or waits for the exit itself.
  explicit ServiceProcess(const QString& state, const QStringList& more = {}) : state_(state) {
    process_.start(QStringLiteral(VZ_BIN_DIR "/vz-standin-service"),
                   QStringList{QStringLiteral("--state"), state} + more);
  }
  // Tests declare their temporary folder before this object, so it is destroyed first. Waiting for
  // the killed process keeps it from writing into a folder that is being removed.
  ~ServiceProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  // The service's ports.json is taken as the sign that it is ready. The wait also ends when the
  // process does, so a failed start is noticed at once; the second look at the file tells the two
  // apart. The folder must not hold a ports.json from an earlier run.
  bool listening() {
    return vztest::waitUntil(
               [&] { return QFile::exists(state_ + "/ports.json") || process_.state() == QProcess::NotRunning; },
               vztest::kRunBound) &&
           QFile::exists(state_ + "/ports.json");
  }
  QProcess& process() { return process_; }

 private:
  QString state_;
  QProcess process_;
};

TEST(StandinServiceLife, EndsCleanlyOnSigterm) {
  QTemporaryDir dir;
  ServiceProcess service(dir.path());
  ASSERT_TRUE(service.listening());
  // Sends SIGTERM on Unix. A process that did not handle it would be ended by the signal and
  // reported as CrashExit, so the next checks show that the service shut itself down.
  service.process().terminate();
  ASSERT_TRUE(service.process().waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(service.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.process().exitCode(), 0);
}

TEST(StandinServiceLife, RefusesAnIndexThatIsNotADatabase) {
  QTemporaryDir dir;
  QDir().mkpath(dir.path() + "/store");
  // Has to be in place before the process starts, as the index is checked during start-up.
  vztest::writeText(dir.path() + "/store/index.sqlite", "this is not a database, just text\n");
  ServiceProcess service(dir.path());
  ASSERT_TRUE(service.process().waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(service.process().exitCode(), 1);
  EXPECT_TRUE(service.process().readAllStandardError().contains("index.sqlite is not a SQLite database"));
  // With no ports file, anything waiting for the service cannot mistake the refusal for a start.
  EXPECT_FALSE(QFile::exists(dir.path() + "/ports.json"));
}

TEST(StandinServiceLife, DemoStoreHoldsTheSecondBrandClassicAccount) {
  QTemporaryDir dir;
  ServiceProcess service(dir.path(), {QStringLiteral("--demo")});
  ASSERT_TRUE(service.listening());
  QFile portsFile(dir.path() + "/ports.json");
  ASSERT_TRUE(portsFile.open(QIODevice::ReadOnly));
  const QJsonObject ports = QJsonDocument::fromJson(portsFile.readAll()).object();
  // This local name hides the function web(), which is why the calls below are written as
  // vztest::web.
  const QByteArray web = "http://127.0.0.1:" + QByteArray::number(ports.value("webPlain").toInt());
  auto get = [&](const QByteArray& pathAndQuery) { return vztest::web("GET", web + pathAndQuery).body; };

  EXPECT_EQ(get("/cgi-bin/get_subaccount_rootpath.cgi?user=derivud.demo"), "/srv/derivud/data/derivud.demo/team1");
  const QByteArray root =
      vztest::web("POST", web + "/cgi-bin/list_files_mac_new.cgi", "user=derivud.demo&passwd=derivud123&path=/").body;
  // The closing '|' is part of the check, so a longer name beginning the same way would not match.
  EXPECT_TRUE(root.contains("//BackUp_nightly.1_derivud.demo|")) << root.constData();
  const QByteArray team =
      vztest::web("POST", web + "/cgi-bin/list_files_mac_new.cgi", "user=derivud.demo&passwd=derivud123&path=/team1")
          .body;
  EXPECT_TRUE(team.contains("//team1/STUDIOSIMAC_MAC|")) << team.constData();
  EXPECT_TRUE(team.contains("//team1/OfficeMacBook|"));
  EXPECT_TRUE(get("/cgi-bin/get_kvwin_tav_details_xml_ip.cgi?username=derivud.demo&password=derivud123")
                  .contains("acctype=\"KVWIN\""));
  // One web-management request waits for this computer.
  QFile state(dir.path() + "/web.json");
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  EXPECT_TRUE(state.readAll().contains("GET_BACKUPSET"));
}

// Each test gets its own service and account. The password contains '&', the character that also
// separates form fields, so a test can send it either escaped or raw.
class ServiceRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "s3cret&x"}, {"type", "KVWIN"}}));
  }
  vztest::StandinInstance service_;
};

TEST_F(ServiceRequests, RequestLogKeepsNoPasswords) {
  // The four requests carry the secret in different ways: in a query and in a body, escaped as %26
  // and with a raw '&'. The last one adds a private key, which must be hidden as well.
  web("GET",
      (service_.webTlsBase() + "/cgi-bin/get_kvwin_tav_details_xml_ip.cgi?username=jdoe&password=s3cret%26x").toUtf8());
  web("GET", (service_.webTlsBase() + "/cgi-bin/get_account_status?user=jdoe&password=s3cret&x").toUtf8());
  web("POST", (service_.webTlsBase() + "/cgi-bin/list_files_mac_new_long.cgi").toUtf8(),
      "user=jdoe&passwd=s3cret&x&path=/");
  web("POST", (service_.webTlsBase() + "/tav/configureAccount").toUtf8(),
      "uid=jdoe&pwd=s3cret%26x&enctype=private&pvtkey=k3y");
  const QByteArray log = QJsonDocument(service_.requests()).toJson();
  EXPECT_FALSE(log.contains("s3cret")) << log.constData();
  EXPECT_FALSE(log.contains("k3y"));
  EXPECT_TRUE(log.contains("username=jdoe&password=********"));
  // The field after a password with a raw '&' is still readable, so masking has to stop at the
  // next real field.
  EXPECT_TRUE(log.contains("&path=/"));
}

TEST_F(ServiceRequests, ConnectionCloseEndsTheConnectionAfterTheReply) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, service_.webPlainPort());
  ASSERT_TRUE(socket.waitForConnected(10000));
  socket.write(
      "GET /cgi-bin/get_account_status?user=jdoe&password=s3cret&x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  QByteArray received;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      vztest::kRunBound));
  // Picks up anything still buffered after the connection ended.
  received += socket.readAll();
  EXPECT_TRUE(received.startsWith("HTTP/1.1 200"));
  // The body directly follows the head and nothing comes after it. The raw '&' in the password did
  // not prevent the sign-in.
  EXPECT_TRUE(received.endsWith("\r\n\r\nActive"));
}

TEST_F(ServiceRequests, OversizedHeadersAreRefused) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, service_.webPlainPort());
  ASSERT_TRUE(socket.waitForConnected(10000));
  // The blank line that would end the head is never sent. The service has to refuse on size alone,
  // after at most 200 KiB, instead of waiting for the end.
  socket.write("GET /cgi-bin/get_account_status HTTP/1.1\r\nHost: x\r\nX-Filler: " + QByteArray(200 * 1024, 'a'));
  QByteArray received;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
      },
      vztest::kRunBound));
  received += socket.readAll();
  EXPECT_TRUE(received.startsWith("HTTP/1.1 431 ")) << received.left(100).constData();
}

TEST_F(ServiceRequests, LargeBodiesGoToDiskAsTheyArrive) {
  const QString spool = service_.folder() + "/service/spool";
  // 6 << 20 is 6291456 bytes; the other fields bring the body to 6291511.
  const QByteArray content(6 << 20, 'c');
  const QByteArray body = "EMAIL=a@x.test&SUBJECT=big&CONTENT=" + content + "&user_email=b@x.test";
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, service_.webPlainPort());
  ASSERT_TRUE(socket.waitForConnected(10000));
  socket.write("POST /cgi-bin/Notify_unicode HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n");
  // Half the body: it is already on disk while the rest is still to come.
  socket.write(body.left(body.size() / 2));
  // Gives -1 unless the folder holds exactly one file, so neither an empty spool nor a leftover
  // file can pass for the expected size.
  auto spooled = [&] {
    const QFileInfoList files = QDir(spool).entryInfoList(QDir::Files);
    return files.size() == 1 ? files[0].size() : qint64(-1);
  };
  // Integer division makes the first half 3145755 bytes, and mid() below starts at the same
  // offset, so nothing is lost or sent twice. The exact match also means that the file holds body
  // bytes without the request head.
  ASSERT_TRUE(vztest::waitUntil([&] { return spooled() == body.size() / 2; }, vztest::kRunBound)) << spooled();
  socket.write(body.mid(body.size() / 2));
  QByteArray received;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        received += socket.readAll();
        // The request does not ask for the connection to be closed, so the end of the reply is
        // recognised by its text.
        return received.endsWith("Mail queued");
      },
      vztest::kRunBound));
  const QJsonArray reports = service_.events("report");
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].toObject().value("CONTENT").toString().size(), content.size());
  // By the time the client has its reply, the spool file must be gone.
  EXPECT_TRUE(QDir(spool).entryList(QDir::Files).isEmpty());
}

TEST_F(ServiceRequests, ErrorReportKeepsLinesThatBeginWithDashes) {
  // Two lines start with "--" as a delimiter does, but neither continues with the boundary text,
  // so they belong to the content. The line break before the closing delimiter is part of the
  // delimiter and must not appear in the stored report.
  const QByteArray report = "Backup failed\r\n--verbose output follows\r\n-- end of section --\r\nlast line";
  const QByteArray body = "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n" + report +
                          "\r\n--0xKhTmLbOuNdArY--\r\n";
  web("POST",
      (service_.webPlainBase() + "/cgi-bin/Notify_unicode?EMAIL=a@x.test&SUBJECT=Error%20report&user_email=b@x.test")
          .toUtf8(),
      body, vztest::kWebBoundMs,
      {{"Content-Type", "multipart/form-data; boundary=0xKhTmLbOuNdArY"}, {"User-Agent", "Diviviz  Era Zid"}});
  // These are recorded under a kind of their own, apart from the "report" events of the
  // form-encoded request.
  const QJsonArray reports = service_.events("errorreport");
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].toObject().value("errorreport").toString().toUtf8(), report);
  EXPECT_EQ(reports[0].toObject().value("SUBJECT").toString(), "Error report");
}

}  // namespace
