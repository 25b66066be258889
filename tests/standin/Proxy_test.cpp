// The stand-in proxy, run as its own process, against small origins made here: a plain HTTP one
// and a TLS one with this folder's self-signed certificate (names www.vudizuv.test, localhost and
// 127.0.0.1).
#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "StandinProxy.h"
#include "TestSupport.h"

namespace {

using vztest::StandinProxy;
using vztest::waitUntil;

// Checks a proxy process from both ends: what a client receives through it, and what the proxy
// logged and the origin behind it saw. Tests create their origins first, because requests need the
// origin's port, then start the proxy, assert that it runs and send traffic. RawClient sends
// hand-written bytes where exact wire format matters, while fetch() goes through Qt's own HTTP
// client. The origins live in the test's thread and answer from its event loop, so waiting for an
// answer has to go through waitUntil rather than a blocking call.
QString dataFile(const char* name) { return QStringLiteral(VZ_TEST_DATA_DIR "/") + QLatin1String(name); }

// The name is matched in lower case, but the value is cut from the line as received. Splitting at
// '\n' leaves a '\r' behind, which trimmed() removes: "Content-Length: 5\r" gives " 5\r" after the
// 15 characters of the name, then 5. A missing or unreadable length counts as 0.
qsizetype contentLength(const QByteArray& head) {
  for (const QByteArray& line : head.split('\n'))
    if (line.toLower().startsWith("content-length:")) return line.mid(15).trimmed().toLongLong();
  return 0;
}

// The whole of one HTTP message at the start of `data`, judged by its Content-Length.
bool isWholeMessage(const QByteArray& data) {
  // The head ends at the first blank line, and the separator's 4 bytes are counted apart from the
  // body. A 40-byte head announcing 5 bytes is whole from 49 bytes on. A head without
  // Content-Length is whole as soon as its blank line has arrived, which is how a reply to CONNECT
  // is recognised.
  const qsizetype end = data.indexOf("\r\n\r\n");
  return end >= 0 && data.size() >= end + 4 + contentLength(data.left(end));
}

// With no line end in the response the result is empty, so a timed-out or dropped exchange fails
// the comparison with an expected status.
QByteArray statusLine(const QByteArray& response) { return response.left(response.indexOf("\r\n")); }

// An origin server: answers each request with 200 and the request's body, or "hello <target>"
// when there is none, then closes. It keeps every request it got.
class Origin {
 public:
  // The head runs from the request line up to the blank line, without it. The target is kept as it
  // came over the wire, so a test can tell a path from an absolute URL.
  struct Seen {
    QByteArray method, target, head, body;
  };

  // QSslServer is a QTcpServer, so after this choice both kinds of origin share the same accepting
  // and answering code.
  explicit Origin(bool tls = false) {
    if (tls) {
      auto* server = new QSslServer;
      QSslConfiguration config = QSslConfiguration::defaultConfiguration();
      // fromPath() returns a list; value(0) gives a null certificate instead of reading out of
      // range when the file yields none.
      config.setLocalCertificate(QSslCertificate::fromPath(dataFile("proxy_tls.crt")).value(0));
      QFile key(dataFile("proxy_tls.key"));
      key.open(QIODevice::ReadOnly);
      // The algorithm has to be the one the key file holds. A key read as another kind comes out
      // null, and the handshake then has nothing to sign with.
      config.setPrivateKey(QSslKey(&key, QSsl::Ec));
      // Clients present no certificate of their own, so the server does not ask for one.
      config.setPeerVerifyMode(QSslSocket::VerifyNone);
      server->setSslConfiguration(config);
      server_.reset(server);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    // This signal comes once a connection is in the pending queue, which for TLS means after the
    // handshake; newConnection may come earlier, with nothing to take yet. The loop empties the
    // queue, as several connections can be waiting.
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
    // No port is given, so the system picks a free one and port() reports it. Origins can then run
    // side by side without agreeing on numbers.
    server_->listen(QHostAddress::LocalHost);
  }

  quint16 port() const { return server_->serverPort(); }
  // A request is added before its answer is written, so a client that holds the answer can rely on
  // finding its request here.
  QList<Seen> seen;

 private:
  void serve(QTcpSocket* socket) {
    // One buffer per connection, owned by the readyRead handler, since a request may arrive in
    // many pieces. It goes away when the socket does.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      if (!isWholeMessage(*buffer)) return;
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
      Seen request{requestLine.value(0), requestLine.value(1), buffer->left(end), buffer->mid(end + 4)};
      seen.append(request);
      // Echoing the body lets a test check both directions with one comparison; the target in the
      // other form shows what the proxy asked for.
      const QByteArray body = request.body.isEmpty() ? "hello " + request.target : request.body;
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
      // Closing this way first sends what is still queued, so even a reply of several megabytes
      // gets out whole.
      socket->disconnectFromHost();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

  // Declared as the base type to hold either kind of server. Sockets it handed out are its
  // children, so those still open are deleted with it.
  std::unique_ptr<QTcpServer> server_;
};

// A client speaking to the proxy byte by byte, one request at a time on one connection.
class RawClient {
 public:
  // Blocking is fine here because the proxy accepts in its own process. A failed connection is not
  // reported: the socket stays unconnected and exchange() returns an empty answer.
  explicit RawClient(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.waitForConnected(5000);
  }

  // Sends `request` and returns the proxy's answer to it.
  QByteArray exchange(const QByteArray& request) {
    socket_.write(request);
    QByteArray response;
    // Reading comes before the state check, so bytes that arrived together with the hang-up are
    // kept. If the proxy closes early or the wait runs out, the partial answer is returned for the
    // caller's comparison to reject.
    waitUntil([&] {
      response += socket_.readAll();
      return isWholeMessage(response) || socket_.state() == QAbstractSocket::UnconnectedState;
    });
    return response;
  }

  bool closedByPeer() {
    return waitUntil([&] { return socket_.state() == QAbstractSocket::UnconnectedState; });
  }

 private:
  QTcpSocket socket_;
};

// Takes user and password already joined by ':'. The header brings its own line end, so a request
// needs one more "\r\n" after it to finish the head.
QByteArray basicHeader(const QByteArray& credentials) {
  return "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
}

// Holds copies of what tests look at, because the reply is deleted before fetch() returns. The
// status stays 0 when no HTTP answer came.
struct Fetched {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  int status = 0;
  QByteArray body;
};

// A request as the client makes it: through `manager`'s proxy, trusting the test certificate.
Fetched fetch(QNetworkAccessManager& manager, const QString& url, const QByteArray& postBody = {}) {
  QNetworkRequest request{QUrl(url)};
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // The self-signed certificate becomes an additional trust anchor. Verification stays on, so the
  // host in the URL must still be one of the certificate's names.
  tls.addCaCertificates(dataFile("proxy_tls.crt"));
  request.setSslConfiguration(tls);
  QNetworkReply* reply;
  // The test is for null, not empty: the default argument gives a GET, while an empty but non-null
  // body would still be posted.
  if (postBody.isNull()) {
    reply = manager.get(request);
  } else {
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    reply = manager.post(request, postBody);
  }
  // A few megabytes through TLS and the relay take a while on a busy machine; a reply still
  // going at the bound is cut off, so it reads as cancelled rather than as a short answer.
  if (!waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(300))) reply->abort();
  Fetched result{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  delete reply;
  return result;
}

// The i / 251 term shifts the sequence so that it does not line up with blocks of 256 bytes: byte
// 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1. A relay that dropped, repeated or swapped such
// a block would change the data, not just its length.
QByteArray patterned(qsizetype size) {
  QByteArray data(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return data;
}

// Mode by mode: who gets through, who is refused with what, and what the log says.
struct VerdictCase {
  // Also becomes part of the test's name, where GoogleTest accepts letters and digits and needs
  // each one to be different.
  const char* name;
  const char* mode;
  bool connect;
  const char* expectedStatus;
  // Expected in the proxy's log; for a GET it also decides whether the origin gets the request.
  bool authorised;
};

// GoogleTest finds this by its name and argument type. Without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const VerdictCase& c, std::ostream* out) { *out << c.name; }

class StandinProxyVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(StandinProxyVerdict, AnswersAndLogsEachRequestByMode) {
  const VerdictCase& c = GetParam();
  Origin origin;
  StandinProxy proxy(QString::fromLatin1(c.mode));
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  const QByteArray authority = "127.0.0.1:" + QByteArray::number(origin.port());
  // A proxy is given a whole URL for a plain request, but just host and port for CONNECT.
  const QByteArray target = c.connect ? authority : "http://" + authority + "/cgi-bin/x?a=1";

  RawClient client(proxy.port());
  const QByteArray response =
      client.exchange((c.connect ? "CONNECT " : "GET ") + target + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");

  EXPECT_EQ(statusLine(response), c.expectedStatus);
  // An allowed CONNECT still leaves the origin without a request, because nothing is sent through
  // the tunnel once it is open.
  EXPECT_EQ(origin.seen.size(), c.authorised && !c.connect ? 1 : 0);
  const QList<StandinProxy::Request> log = proxy.requests();
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0].method, c.connect ? "CONNECT" : "GET");
  EXPECT_EQ(log[0].target, QString::fromLatin1(target));
  EXPECT_EQ(log[0].authorised, c.authorised);
}

// In forbid-connect mode the same proxy setting gives opposite verdicts for the two methods, so it
// needs both cases. The last argument names the cases by their own field instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Modes, StandinProxyVerdict,
    ::testing::Values(VerdictCase{"OpenGet", "open", false, "HTTP/1.1 200 OK", true},
                      VerdictCase{"OpenConnect", "open", true, "HTTP/1.1 200 Connection established", true},
                      VerdictCase{"DenyGet", "deny", false, "HTTP/1.1 403 Forbidden", false},
                      VerdictCase{"DenyConnect", "deny", true, "HTTP/1.1 403 Forbidden", false},
                      VerdictCase{"ForbidConnectGet", "forbid-connect", false, "HTTP/1.1 200 OK", true},
                      VerdictCase{"ForbidConnectConnect", "forbid-connect", true, "HTTP/1.1 403 Forbidden", false},
                      VerdictCase{"BasicConnectWithoutCredentials", "basic:ann:pw", true,
                                  "HTTP/1.1 407 Proxy Authentication Required", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A single RawClient carries five requests, so a refusal has to leave the connection open and
// positioned at the start of the next request.
TEST(StandinProxy, BasicModeChallengesEveryRequestOnOneConnection) {
  Origin origin;
  // The password holds ':' on purpose: only the first one separates the user.
  StandinProxy proxy(QStringLiteral("basic:ann:se:cret"));
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  const QByteArray base = "http://127.0.0.1:" + QByteArray::number(origin.port());
  RawClient client(proxy.port());

  // In order: no credentials, a wrong password, a password cut at its own ':' and the right
  // credentials under the wrong scheme. The third would pass if the mode string were split at each
  // ':'.
  const QByteArray refusals[] = {
      "GET " + base + "/a HTTP/1.1\r\n\r\n",
      // A refused body is skipped, so the next request on the connection is read right.
      "POST " + base + "/b HTTP/1.1\r\nContent-Length: 5\r\n" + basicHeader("ann:wrong") + "\r\nxxxxx",
      "GET " + base + "/c HTTP/1.1\r\n" + basicHeader("ann:se") + "\r\n",
      "GET " + base + "/c HTTP/1.1\r\nProxy-Authorization: Bearer " + QByteArray("ann:se:cret").toBase64() + "\r\n\r\n",
  };
  for (const QByteArray& request : refusals) {
    const QByteArray response = client.exchange(request);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 407 Proxy Authentication Required");
    EXPECT_TRUE(response.contains("\r\nProxy-Authenticate: Basic realm="));
  }
  EXPECT_TRUE(origin.seen.isEmpty());

  // Header name and scheme are written in lower case here, and both have to be recognised
  // regardless of case.
  const QByteArray accepted = client.exchange("GET " + base + "/d HTTP/1.1\r\nproxy-authorization: basic " +
                                              QByteArray("ann:se:cret").toBase64() + "\r\n\r\n");
  EXPECT_EQ(statusLine(accepted), "HTTP/1.1 200 OK");
  // The origin names the target it was given, so this shows that the absolute URL was reduced to
  // its path.
  EXPECT_TRUE(accepted.endsWith("\r\n\r\nhello /d"));
  ASSERT_EQ(origin.seen.size(), 1);
  // The credentials are meant for the proxy and must not travel on to the origin.
  EXPECT_FALSE(origin.seen[0].head.toLower().contains("proxy-authorization"));

  const QList<StandinProxy::Request> log = proxy.requests();
  ASSERT_EQ(log.size(), 5);
  const char* methods[] = {"GET", "POST", "GET", "GET", "GET"};
  const char* paths[] = {"/a", "/b", "/c", "/c", "/d"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(log[i].method, methods[i]) << i;
    EXPECT_EQ(log[i].target, QString::fromLatin1(base + paths[i])) << i;
    EXPECT_EQ(log[i].authorised, i == 4) << i;
  }
}

TEST(StandinProxy, BasicModeAsTheClientSeesIt) {
  Origin origin;
  StandinProxy proxy(QStringLiteral("basic:ann:secret"));
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  const QString url = QStringLiteral("http://127.0.0.1:%1/cgi-bin/Notify_unicode").arg(origin.port());

  QNetworkAccessManager wrong;
  wrong.setProxy(proxy.networkProxy(QStringLiteral("ann"), QStringLiteral("guess")));
  // Repeated on one manager, so that neither a kept connection nor remembered credentials turn a
  // later attempt into something other than the same error.
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(fetch(wrong, url).error, QNetworkReply::ProxyAuthenticationRequiredError) << attempt;
  EXPECT_TRUE(origin.seen.isEmpty());
  const QList<StandinProxy::Request> refused = proxy.requests();
  // A lower bound, because the client may send a request again after a challenge; one fetch can
  // leave more than one entry.
  EXPECT_GE(refused.size(), 3);
  for (const auto& request : refused) EXPECT_FALSE(request.authorised);

  QNetworkAccessManager right;
  right.setProxy(proxy.networkProxy(QStringLiteral("ann"), QStringLiteral("secret")));
  // The body carries '+', '@' and "%25", which have to reach the origin and come back undecoded.
  const Fetched posted = fetch(right, url, "EMAIL=a+b@x.test&CONTENT=50%25");
  EXPECT_EQ(posted.error, QNetworkReply::NoError);
  EXPECT_EQ(posted.body, "EMAIL=a+b@x.test&CONTENT=50%25");
  ASSERT_EQ(origin.seen.size(), 1);
  EXPECT_EQ(origin.seen[0].method, "POST");
  EXPECT_EQ(origin.seen[0].target, "/cgi-bin/Notify_unicode");
  EXPECT_FALSE(origin.seen[0].head.toLower().contains("proxy-authorization"));
  EXPECT_TRUE(proxy.requests().last().authorised);
}

TEST(StandinProxy, ConnectTunnelsToATlsListenerBothWays) {
  // Shared by both modes, so its list of requests keeps growing; that is why the checks below look
  // at the last entry.
  Origin tls(true);
  // The same credentials are supplied in both modes: an open proxy has to work with them as well.
  for (const QString& mode : {QStringLiteral("open"), QStringLiteral("basic:ann:secret")}) {
    SCOPED_TRACE(mode.toStdString());
    StandinProxy proxy(mode);
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
    QNetworkAccessManager manager;
    manager.setProxy(proxy.networkProxy(QStringLiteral("ann"), QStringLiteral("secret")));

    // Large enough that the relay must wait for each side to take what it is given.
    const QByteArray upload = patterned(3 * 1024 * 1024 + 17);
    const Fetched fetched = fetch(manager, QStringLiteral("https://127.0.0.1:%1/upload").arg(tls.port()), upload);
    EXPECT_EQ(fetched.error, QNetworkReply::NoError);
    EXPECT_EQ(fetched.status, 200);
    // Compared as a bool, since EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(fetched.body == upload);
    EXPECT_EQ(tls.seen.last().target, "/upload");
    const StandinProxy::Request last = proxy.requests().last();
    EXPECT_EQ(last.method, "CONNECT");
    // The proxy sees just the host and port of the tunnel, while the path "/upload" is visible to
    // the origin alone.
    EXPECT_EQ(last.target, QStringLiteral("127.0.0.1:%1").arg(tls.port()));
    EXPECT_TRUE(last.authorised);
  }
}

TEST(StandinProxy, MappedNamesLeadToTheirLocalAddresses) {
  Origin plain;
  Origin tls(true);
  // The second entry is spelled in capitals but has to match the lower-case name requested below.
  // With both entries in place, port 80 leads to the plain origin and port 443 to the TLS one.
  StandinProxy proxy(QStringLiteral("open"), {QStringLiteral("www.vudizuv.test=127.0.0.1:%1").arg(plain.port()),
                                              QStringLiteral("WWW.vudizuv.test:443=127.0.0.1:%1").arg(tls.port())});
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  QNetworkAccessManager manager;
  manager.setProxy(proxy.networkProxy());

  // The name alone maps every port; a name with a port maps that port only, before the name.
  const Fetched web = fetch(manager, QStringLiteral("http://www.vudizuv.test/vudizuve/jsp/x.jsp?user=a"));
  EXPECT_EQ(web.error, QNetworkReply::NoError);
  ASSERT_EQ(plain.seen.size(), 1);
  EXPECT_EQ(plain.seen[0].target, "/vudizuve/jsp/x.jsp?user=a");
  // Mapping changes where the proxy connects, not what it forwards: the origin still sees the
  // name.
  EXPECT_TRUE(plain.seen[0].head.toLower().contains("\r\nhost: www.vudizuv.test"));

  // The TLS origin is verified under the mapped name.
  const Fetched secure = fetch(manager, QStringLiteral("https://www.vudizuv.test/cgi-bin/s.cgi"));
  EXPECT_EQ(secure.error, QNetworkReply::NoError);
  EXPECT_EQ(secure.body, "hello /cgi-bin/s.cgi");
  // The log keeps the name that was asked for, not the address it was mapped to.
  EXPECT_EQ(proxy.requests().last().target, "www.vudizuv.test:443");

  // Names outside the map resolve as usual.
  const Fetched unmapped = fetch(manager, QStringLiteral("http://localhost:%1/plain").arg(plain.port()));
  EXPECT_EQ(unmapped.error, QNetworkReply::NoError);
  EXPECT_EQ(plain.seen.last().target, "/plain");
}

TEST(StandinProxy, AnswersRequestsItCannotCarryOut) {
  // Listening briefly finds a free port, and leaving the block closes it again, so that connecting
  // there is refused.
  quint16 closedPort;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    closedPort = probe.serverPort();
  }
  // An origin that hangs up without answering.
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost);
  QObject::connect(&silent, &QTcpServer::pendingConnectionAvailable, &silent, [&silent] {
    // Here the connection itself succeeds and the failure comes while waiting for an answer, a
    // different path to the same 502.
    while (QTcpSocket* socket = silent.nextPendingConnection()) {
      socket->close();
      socket->deleteLater();
    }
  });
  StandinProxy proxy;
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  const QByteArray closed = "127.0.0.1:" + QByteArray::number(closedPort);
  const QByteArray hangsUp = "127.0.0.1:" + QByteArray::number(silent.serverPort());
  // The first three are well formed but their origin fails, giving 502. The others cannot be acted
  // on, giving 400: a target that is no absolute URL, https without a tunnel, CONNECT without a
  // port, and no request line at all.
  const struct {
    QByteArray request;
    QByteArray status;
  } cases[] = {
      {"CONNECT " + closed + " HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
      {"GET http://" + closed + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
      {"GET http://" + hangsUp + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 502 Bad Gateway"},
      {"GET /not-absolute HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET https://127.0.0.1/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"CONNECT 127.0.0.1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.toStdString());
    // A new client per case, because the proxy hangs up after these answers, unlike after a 407.
    RawClient client(proxy.port());
    EXPECT_EQ(statusLine(client.exchange(c.request)), c.status);
    EXPECT_TRUE(client.closedByPeer());
  }
}

TEST(StandinProxy, RefusesToStartWithAnUnknownMode) {
  // The basic mode needs a user and a password; with one part missing the whole string is rejected
  // as a mode.
  StandinProxy proxy(QStringLiteral("basic:nopassword"));
  EXPECT_FALSE(proxy.isRunning());
  EXPECT_NE(proxy.errorOutput().indexOf(QStringLiteral("unknown mode")), -1);
}

}  // namespace
