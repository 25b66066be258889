// The daemon's blocking requests go through the proxy of the proxy settings file, offering its
// stored credentials.
#include "StandinProxy.h"
#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers every request with "hello" and counts them.
class HelloServer {
 public:
  // The server has no thread of its own, so it answers only while an event loop runs in the test's
  // thread, as during the blocking script call.
  HelloServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // Peeking leaves the bytes buffered, so a header that arrives in pieces is looked at
          // whole on the next readyRead and counted once.
          if (!socket->peek(65536).contains("\r\n\r\n")) return;
          socket->readAll();
          ++requests;
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
          // Closes only after the pending reply has been written out.
          socket->disconnectFromHost();
        });
      }
    });
  }
  // No port is given to listen, so the system picks a free one and the URL has to ask for it.
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/quota.cgi").arg(server_.serverPort()); }
  int requests = 0;

 private:
  QTcpServer server_;
};

}  // namespace

TEST(DaemonRequests, ScriptGoesThroughTheAuthenticatingProxyOfTheSettings) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  HelloServer server;
  vztest::StandinProxy proxy("basic:bob:right");
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  ASSERT_TRUE(ProxyController::writeSettings(ProxyController::settingsFilePath(), true, "127.0.0.1",
                                             QString::number(proxy.port()), true, "bob", "right"));
  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("alice"); };
  VudizuvDaemonController controller(system);

  platform::Error error;
  EXPECT_EQ(controller.context().script(server.url(), &error), "hello");
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(server.requests, 1);
  const auto requests = proxy.requests();
  ASSERT_FALSE(requests.isEmpty());
  // A client may first try without credentials and be refused with 407, so the proxy can log two
  // requests while the server counts one; only the last must be authorised.
  EXPECT_TRUE(requests.last().authorised);

  // Nothing to ask: no request.
  EXPECT_TRUE(controller.context().script("", &error).isEmpty());
  // Still 1 from the first call.
  EXPECT_EQ(server.requests, 1);
}
