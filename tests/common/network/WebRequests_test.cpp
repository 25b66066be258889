#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "StandinProxy.h"
#include "TestSupport.h"
#include "common/network/KVXMLParserController.h"
#include "common/network/NetworkTrust.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "platform/PropertyList.h"

namespace {

struct ProxyCase {
  const char* name;
  QVariantMap settings;
  const char* argument;
};

TEST(ProxyController, ArgumentFollowsTheSettingsFile) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/proxy.plist";
  const QString scrambled = encryptedString("pw");
  const ProxyCase cases[] = {
      {"disabled, address stored",
       {{"ProxyEnable", 0}, {"ProxyAddress", "proxy.local"}, {"ProxyPort", "3128"}},
       "--proxy="},
      {"enabled without authentication",
       {{"ProxyEnable", 1},
        {"ProxyAddress", "proxy.local"},
        {"ProxyPort", "3128"},
        {"ProxyAuthEnable", 0},
        {"ProxyUserName", "bob"},
        {"ProxyPassword", scrambled}},
       "--proxy=:@proxy.local:3128"},
      {"enabled with authentication",
       {{"ProxyEnable", 1},
        {"ProxyAddress", "proxy.local"},
        {"ProxyPort", "3128"},
        {"ProxyAuthEnable", 1},
        {"ProxyUserName", "bob"},
        {"ProxyPassword", scrambled}},
       "--proxy=bob@proxy.local:3128"},
      {"flags stored as text", {{"ProxyEnable", "1"}, {"ProxyAddress", "p"}, {"ProxyPort", "1"}}, "--proxy=:@p:1"},
  };
  for (const ProxyCase& c : cases) {
    ASSERT_TRUE(platform::plist::writeFile(path, c.settings)) << c.name;
    EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(path).proxyArgument(), c.argument) << c.name;
  }
  // The password of the option goes into the environment of a child started with it, and only there.
  QProcessEnvironment environment;
  environment.insert("TAV_PROXY_PASSWORD", "stale");
  transfertool::addProxyPassword(environment, {"-v", "--proxy=bob@proxy.local:3128"});
  EXPECT_EQ(environment.value("TAV_PROXY_PASSWORD"), "pw");
  transfertool::addProxyPassword(environment, {"-v", "--proxy=:@p:1"});
  EXPECT_FALSE(environment.contains("TAV_PROXY_PASSWORD"));
  EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(root.path() + "/missing").proxyArgument(), "--proxy=");
  vztest::writeText(path, "not a property list");
  EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(path).proxyArgument(), "--proxy=");
}

TEST(ProxyController, WritesOwnerOnlyWithScrambledPassword) {
  vztest::ScopedStateRoot root;
  const QString path = root.path() + "/settings/proxy.plist";
  ASSERT_TRUE(ProxyController::writeSettings(path, true, "proxy.local", "3128", true, "bob", "s3cret"));
  EXPECT_EQ(vztest::modeOf(path), 0600);
  const QVariantMap stored = platform::plist::readDictionary(path);
  EXPECT_EQ(stored.value("ProxyPassword").toString(), encryptedString("s3cret"));
  EXPECT_EQ(stored.value("ProxyEnable").toInt(), 1);
  EXPECT_EQ(ProxyController::initWithProxyDetailsFilePath(path).proxyData().password(), "s3cret");
}

// An extra authority is trusted besides the system's, never instead of them: the network layer
// stops looking the system's up by itself once the list of authorities is changed.
TEST(NetworkTrust, ExtraAuthorityJoinsTheSystemOnes) {
  const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
  if (system.isEmpty()) GTEST_SKIP() << "this machine has no system authorities";
  const QString extra = QStringLiteral(VZ_SOURCE_DIR "/standin/certs/ca.pem");
  ASSERT_TRUE(common::addTrustedAuthorities(extra));
  const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
  EXPECT_TRUE(trusted.contains(QSslCertificate::fromPath(extra).value(0)));
  EXPECT_TRUE(trusted.contains(system.first()));
  EXPECT_TRUE(trusted.contains(system.last()));
}

TEST(KVXMLParserController, CollectsAttributedElementsInOrder) {
  KVXMLParserController parser("<?xml version=\"1.0\"?><r><account message=\"SUCCESS\" quota=\"5\"/>text<x/>"
                               "<file name=\"a &amp; b\"/></r>");
  EXPECT_TRUE(parser.parseXML());
  ASSERT_EQ(parser.iTemArray().size(), 2);
  EXPECT_EQ(parser.iTemArray()[0].value("message"), "SUCCESS");
  EXPECT_EQ(parser.iTemArray()[0].value("quota"), "5");
  EXPECT_EQ(parser.iTemArray()[1].value("name"), "a & b");
  parser.resetItems();
  EXPECT_TRUE(parser.iTemArray().isEmpty());

  KVXMLParserController bare("<a><b>no attributes</b></a>");
  EXPECT_TRUE(bare.parseXML());
  EXPECT_TRUE(bare.iTemArray().isEmpty());
  KVXMLParserController broken("<a x=\"1\"><b");
  EXPECT_FALSE(broken.parseXML());
  EXPECT_EQ(broken.iTemArray().size(), 1);
}

// A small HTTP server: "/ok" answers 200, "/missing" 404 with a body, "/auth" asks for
// credentials with 401, "/cut" closes the connection in the middle of its body, "/old" (301),
// "/found" (302), "/see-other" (303) and "/temporary" (307) redirect to "/ok", "/loop" redirects to
// itself, "/huge" announces 512 MiB, "/flood" sends 3 MiB without announcing a length, "/drip"
// sends one byte every 100 ms for ever. The last request head of each path is kept.
class TinyServer {
 public:
  TinyServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          buffer_ += socket->readAll();
          if (!buffer_.contains("\r\n\r\n")) return;
          const QByteArray target = buffer_.split(' ').value(1);
          headOf[target] = buffer_.left(buffer_.indexOf("\r\n\r\n"));
          buffer_.clear();
          ++requests;
          ++requestsOf[target];
          if (target == "/drip") {  // an endless reply, one byte at a time, never stalling long
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(100);
            return;
          }
          if (target == "/flood") {  // no length announced, more than the limit sent
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(3 * 1024 * 1024, 'x'));
            socket->disconnectFromHost();
            return;
          }
          QByteArray status = "200 OK", extra, body = "hello";
          if (target == "/missing") status = "404 Not Found", body = "not here";
          if (target == "/old") status = "301 Moved Permanently", extra = "Location: /ok\r\n", body = "moved";
          if (target == "/found") status = "302 Found", extra = "Location: /ok\r\n", body = "moved";
          if (target == "/see-other") status = "303 See Other", extra = "Location: /ok\r\n", body = "moved";
          if (target == "/temporary") status = "307 Temporary Redirect", extra = "Location: /ok\r\n", body = "moved";
          if (target == "/loop") status = "302 Found", extra = "Location: /loop\r\n", body = "again";
          if (target == "/auth")
            status = "401 Unauthorized", extra = "WWW-Authenticate: Basic realm=\"r\"\r\n", body = "who?";
          const qsizetype length = target == "/cut" ? 100 : target == "/huge" ? 512 * 1024 * 1024 : body.size();
          socket->write("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: " + QByteArray::number(length) +
                        "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  int requests = 0;
  QMap<QByteArray, int> requestsOf;
  QMap<QByteArray, QByteArray> headOf;

 private:
  QTcpServer server_;
  QByteArray buffer_;
};

TEST(SynchronousWrapper, RepliesOfEveryStatusComeBackWithTheirBodies) {
  vztest::ScopedStateRoot root;
  TinyServer server;
  SynchronousWrapper wrapper;
  platform::Error error{"stale", 1, {}, {}};
  EXPECT_EQ(wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/ok"))), &error), "hello");
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(wrapper.lastStatusCode(), 200);

  EXPECT_EQ(wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/missing"))), &error), "not here");
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(wrapper.lastStatusCode(), 404);
}

TEST(SynchronousWrapper, FollowedRedirectReportsTheStatusOfItsTarget) {
  vztest::ScopedStateRoot root;
  TinyServer server;
  SynchronousWrapper wrapper;
  platform::Error error;
  EXPECT_EQ(wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/old"))), &error), "hello");
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(wrapper.lastStatusCode(), 200);
  EXPECT_EQ(server.requests, 2);
}

// A redirect by 301, 302 or 303 asks for its target with GET and no body, whatever the request's
// method; 307 repeats the request as it was, body and all. A chain that never ends stops after
// kMaxRedirects.
TEST(SynchronousWrapper, RedirectsKeepOrChangeTheMethodByTheirStatus) {
  vztest::ScopedStateRoot root;
  struct Case {
    const char* path;
    QByteArray method;
    QByteArray methodAtTarget;
  };
  const Case cases[] = {
      {"/see-other", "POST", "GET"}, {"/see-other", "PUT", "GET"}, {"/old", "POST", "GET"},
      {"/found", "POST", "GET"},     {"/found", "PUT", "GET"},     {"/temporary", "POST", "POST"},
      {"/temporary", "PUT", "PUT"},  {"/old", "GET", "GET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.method.toStdString());
    TinyServer server;
    SynchronousWrapper wrapper;
    URLRequest request{QUrl(server.url(c.path))};
    request.method = c.method;
    request.body = "a=1";
    request.setValue("Content-Type", "text/plain");
    platform::Error error;
    EXPECT_EQ(wrapper.sendSynchronousRequest(request, &error), "hello");
    EXPECT_FALSE(error.isError()) << error.description.toStdString();
    EXPECT_EQ(server.requestsOf.value(c.path), 1);
    const QByteArray head = server.headOf.value("/ok");
    EXPECT_TRUE(head.startsWith(QByteArray(c.methodAtTarget + " /ok HTTP/1.1\r\n"))) << head.constData();
    const bool keepsBody = c.methodAtTarget != "GET";
    EXPECT_EQ(head.contains("\r\nContent-Length: 3"), keepsBody) << head.constData();
    EXPECT_EQ(head.contains("\r\nContent-Type: text/plain"), keepsBody) << head.constData();
  }
  TinyServer server;
  SynchronousWrapper wrapper;
  platform::Error error;
  wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/loop"))), &error);
  EXPECT_EQ(error.domain, "NetworkError");
  EXPECT_EQ(error.code, int(QNetworkReply::TooManyRedirectsError));
  EXPECT_EQ(server.requestsOf.value("/loop"), SynchronousWrapper::kMaxRedirects + 1);
}

// A redirect from https to http is never followed: what went over TLS does not go on in the clear.
TEST(SynchronousWrapper, RedirectFromHttpsToHttpIsRefused) {
  vztest::ScopedStateRoot root;
  ASSERT_TRUE(common::addTrustedAuthorities(QStringLiteral(VZ_SOURCE_DIR "/standin/certs/ca.pem")));
  TinyServer plain;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  QFile certificate(QStringLiteral(VZ_SOURCE_DIR "/standin/certs/server.pem"));
  QFile key(QStringLiteral(VZ_SOURCE_DIR "/standin/certs/server.key"));
  ASSERT_TRUE(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
  tls.setLocalCertificate(QSslCertificate(&certificate));
  tls.setPrivateKey(QSslKey(&key, QSsl::Rsa));
  QSslServer server;
  server.setSslConfiguration(tls);
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int requests = 0;
  QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        ++requests;
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + plain.url("/ok").toLatin1() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
      });
    }
  });
  SynchronousWrapper wrapper;
  platform::Error error;
  wrapper.sendSynchronousRequest(URLRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()))),
                                 &error);
  EXPECT_EQ(error.domain, "NetworkError");
  EXPECT_EQ(error.code, int(QNetworkReply::InsecureRedirectError)) << error.description.toStdString();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(plain.requests, 0);
}

TEST(SynchronousWrapper, ReplyCutShortAfterItsHeaderIsAFailure) {
  vztest::ScopedStateRoot root;
  TinyServer server;
  SynchronousWrapper wrapper;
  platform::Error error;
  EXPECT_EQ(wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/cut"))), &error), "hello");
  EXPECT_TRUE(error.isError());
  EXPECT_EQ(wrapper.lastStatusCode(), 200);
}

TEST(SynchronousWrapper, ServerChallengeFailsAtOnceWithoutOfferingCredentials) {
  vztest::ScopedStateRoot root;
  TinyServer server;
  SynchronousWrapper wrapper;
  wrapper.setUserName("bob", "pw");
  platform::Error error;
  wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/auth"))), &error);
  EXPECT_EQ(error.domain, "Auth error");
  EXPECT_EQ(error.code, 1001);
  EXPECT_TRUE(error.userInfo.contains("challenge"));
  EXPECT_EQ(server.requests, 1);
}

// The proxy of the proxy settings file carries the programs' requests; its credentials are
// offered three times at most.
TEST(SynchronousWrapper, ProxyOfTheSettingsFileGetsTheCredentialsThreeTimesAtMost) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  TinyServer server;
  vztest::StandinProxy proxy("basic:bob:right");
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  ASSERT_TRUE(ProxyController::writeSettings(ProxyController::settingsFilePath(), true, "127.0.0.1",
                                             QString::number(proxy.port()), true, "bob", "right"));
  {
    SynchronousWrapper wrapper;
    wrapper.setUserName("bob", "wrong");
    platform::Error error;
    wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/ok"))), &error);
    EXPECT_EQ(error.domain, "Auth error");
    EXPECT_EQ(error.code, 1001);
    EXPECT_EQ(server.requests, 0);
    // The credentials go with the first try and twice more after the proxy's challenges, each
    // time in a request the proxy is to pass on, never a tunnel.
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.target, server.url("/ok"));
      EXPECT_FALSE(r.authorised);
    }
  }
  SynchronousWrapper wrapper;
  wrapper.setUserName("bob", "right");
  platform::Error error;
  EXPECT_EQ(wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/ok"))), &error), "hello");
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(server.requests, 1);
  ASSERT_EQ(proxy.requests().size(), 4);
  EXPECT_TRUE(proxy.requests().last().authorised);
  // Without credentials the first challenge ends the request.
  SynchronousWrapper anonymous;
  anonymous.sendSynchronousRequest(URLRequest(QUrl(server.url("/ok"))), &error);
  EXPECT_EQ(SynchronousWrapper::failureOf(error), SynchronousWrapper::Failure::Authentication);
  EXPECT_EQ(proxy.requests().size(), 5);
  EXPECT_EQ(server.requests, 1);
}

// A proxy that asks for another scheme than Basic refuses the Basic credentials sent with a plain
// request; the request then goes through a tunnel whose challenge the socket layer answers in the
// scheme it names, never with Basic again, and the offers stay three in all.
TEST(SynchronousWrapper, ProxyAskingForAnotherSchemeIsAnsweredThroughATunnel) {
  vztest::ScopedStateRoot root;
  QTcpServer proxy;  // refuses every request with a Digest challenge, keeping the connection
  ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
  QList<QByteArray> heads;
  QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = proxy.nextPendingConnection()) {
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, buffer] {
        *buffer += socket->readAll();
        for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
          heads.append(buffer->left(end));
          buffer->remove(0, end + 4);
          socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n0nce\", qop=\"auth\"\r\n"
                        "Content-Length: 0\r\n\r\n");
        }
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  TinyServer server;
  SynchronousWrapper wrapper;
  wrapper.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.serverPort()));
  wrapper.setUserName("bob", "pw");
  platform::Error error;
  wrapper.sendSynchronousRequest(URLRequest(QUrl(server.url("/ok"))), &error);
  EXPECT_EQ(SynchronousWrapper::failureOf(error), SynchronousWrapper::Failure::Authentication);
  EXPECT_EQ(server.requests, 0);
  ASSERT_GE(heads.size(), 3);
  EXPECT_LE(heads.size(), 4);
  EXPECT_TRUE(heads[0].startsWith(QByteArray("GET " + server.url("/ok").toUtf8() + " HTTP/1.1\r\n")));
  EXPECT_TRUE(heads[0].contains(QByteArray("Proxy-Authorization: Basic " + QByteArray("bob:pw").toBase64())));
  const QByteArray tunnel =
      QByteArray("CONNECT 127.0.0.1:" + QByteArray::number(QUrl(server.url("/ok")).port()) + " HTTP/1.1\r\n");
  EXPECT_TRUE(heads[1].startsWith(tunnel));
  EXPECT_FALSE(heads[1].toLower().contains("proxy-authorization"));
  for (qsizetype i = 2; i < heads.size(); ++i) {
    EXPECT_TRUE(heads[i].startsWith(tunnel));
    EXPECT_TRUE(heads[i].contains("Proxy-Authorization: Digest ")) << heads[i].toStdString();
  }
}

// A reply past the size limit is dropped as soon as its size shows, and the error says so.
TEST(SynchronousWrapper, RepliesPastTheSizeLimitAreDropped) {
  vztest::ScopedStateRoot root;
  TinyServer server;
  SynchronousWrapper wrapper;
  for (const char* path : {"/huge", "/flood"}) {
    SCOPED_TRACE(path);
    URLRequest request{QUrl(server.url(path))};
    request.maxReplyBytes = 1024 * 1024;
    platform::Error error;
    EXPECT_TRUE(wrapper.sendSynchronousRequest(request, &error).isEmpty());
    EXPECT_EQ(SynchronousWrapper::failureOf(error), SynchronousWrapper::Failure::ReplyTooLarge);
    EXPECT_TRUE(error.description.contains("larger than 1048576 bytes")) << error.description.toStdString();
  }
  // The wrapper asks once for each. Qt's HTTP layer may itself send a request again once when
  // its connection closed before any byte of the reply came (seen under load), so a second
  // arrival of the same request is not a retry of the wrapper's.
  for (const QByteArray& path : {QByteArray("/huge"), QByteArray("/flood")}) {
    EXPECT_GE(server.requestsOf.value(path), 1) << path.constData();
    EXPECT_LE(server.requestsOf.value(path), 2) << path.constData();
  }
  // The limit of every request without its own is far above any reply of the service.
  EXPECT_GE(SynchronousWrapper::kMaxReplyBytes, 64 * 1024 * 1024);
  URLRequest plain{QUrl(server.url("/ok"))};
  platform::Error error;
  EXPECT_EQ(wrapper.sendSynchronousRequest(plain, &error), "hello");
  EXPECT_FALSE(error.isError());
}

// A reply that never stalls long enough for the stall limit still ends at the deadline.
TEST(SynchronousWrapper, AReplyDrippedForEverEndsAtTheDeadline) {
  vztest::ScopedStateRoot root;
  TinyServer server;
  SynchronousWrapper wrapper;
  URLRequest request{QUrl(server.url("/drip"))};
  request.timeoutSeconds = 60;
  SynchronousWrapper::setDeadlineForTesting(1500);
  platform::Error error;
  wrapper.sendSynchronousRequest(request, &error);
  SynchronousWrapper::setDeadlineForTesting(std::nullopt);
  EXPECT_EQ(SynchronousWrapper::failureOf(error), SynchronousWrapper::Failure::TimedOut);
  EXPECT_EQ(error.domain, "Request limit");
  EXPECT_TRUE(error.description.contains("No complete answer")) << error.description.toStdString();
  EXPECT_GT(SynchronousWrapper::kDefaultDeadlineSeconds, 0);
}

TEST(SynchronousWrapper, RefusedConnectionIsAFailure) {
  vztest::ScopedStateRoot root;
  quint16 port;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port = probe.serverPort();
  }
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray reply =
      wrapper.sendSynchronousRequest(URLRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))), &error);
  EXPECT_TRUE(reply.isEmpty());
  EXPECT_TRUE(error.isError());
  EXPECT_EQ(SynchronousWrapper::failureOf(error), SynchronousWrapper::Failure::NoConnection);
  EXPECT_EQ(wrapper.lastStatusCode(), 0);
}

}  // namespace
