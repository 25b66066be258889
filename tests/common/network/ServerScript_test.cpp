#include "common/network/ServerScript.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>

#include "TestSupport.h"

// The script's reply counts only when it is whole and its status is no error: a chunked reply
// cut before its last chunk, whose part holds the whole "tree" element, is no answer, however
// often it is tried (the network access layer let one pass now and then).
TEST(ScriptRunner, PostsTheParameterAndReadsTheTreeAttributes) {
  vztest::ScopedStateRoot root;  // no proxy settings file: the request goes straight to the server
  const QByteArray xml = "<?xml version=\"1.0\"?><reply><tree status=\"ok\" size=\"12\"/></reply>";
  const QByteArray chunk = QByteArray::number(xml.size(), 16) + "\r\n" + xml + "\r\n";
  struct Case {
    const char* name;
    QByteArray reply;
    bool answers;
    int tries = 1;
  };
  const Case cases[] = {
      {"whole, by its length",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(xml.size()) + "\r\n\r\n" +
           xml,
       true},
      {"whole, in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + "0\r\n\r\n", true},
      {"cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk, false, 200},
      {"error status",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + QByteArray::number(xml.size()) + "\r\n\r\n" + xml,
       false},
  };
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QByteArray request, reply;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
      request += socket->readAll();
      const qsizetype end = request.indexOf("\r\n\r\n");
      if (end < 0 || request.size() < end + 4 + qsizetype(strlen("user=a%20b&x=1"))) return;
      socket->write(reply);
      socket->disconnectFromHost();
    });
  });
  const QUrl url(QString("http://127.0.0.1:%1/cgi-bin/script").arg(server.serverPort()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply = c.reply;
    int wrong = 0;
    std::optional<QVariantMap> answer;
    for (int i = 0; i < c.tries; ++i) {
      request.clear();
      answer = runScript(url, "user=a%20b&x=1");
      if (answer.has_value() != c.answers) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "of " << c.tries;
    if (answer) {
      EXPECT_EQ(*answer, (QVariantMap{{"status", "ok"}, {"size", "12"}}));
    }
    EXPECT_TRUE(request.startsWith("POST /cgi-bin/script "));
    EXPECT_TRUE(request.contains("User-Agent: Diviviz Era Zid\r\n"));
    EXPECT_TRUE(request.contains("Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"));
    EXPECT_TRUE(request.endsWith("\r\n\r\nuser=a%20b&x=1"));
  }

  server.close();
  EXPECT_FALSE(runScript(url, "x=1").has_value());
}
