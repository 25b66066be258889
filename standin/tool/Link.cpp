/*
 * Carries JSON and raw requests to the transfer service over one lazily opened socket. The
 * constructor only works out port, TLS and proxy settings; the first request connects, and later
 * ones reuse the socket while it stays open. A request passes from call or raw through send, which
 * owns connecting and the single retry, to exchange, which does the HTTP reading and writing. A
 * successful hello stores a session that subsequent requests carry until bye clears it. Failures
 * leave as a thrown Stop holding the exit code and the lines to print.
 */
#include "Link.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QUrl>
#include <algorithm>

namespace tool {
namespace {

constexpr int kPollMs = 100;  // cancel is checked at least this often while waiting

// A missing or non-array value yields an empty list, and an element that is not a string becomes
// an empty string.
QStringList toStrings(const QJsonValue& value) {
  QStringList out;
  for (const QJsonValue& v : value.toArray()) out.append(v.toString());
  return out;
}

}  // namespace

Link::Link(Run& run, const Remote& remote) : run_(run), remote_(remote) {
  port_ = run_.config().realPort(run_.options().port.value_or(873));
  tls_ = QSslConfiguration::defaultConfiguration();
  QFile ca(run_.config().ca);
  if (ca.open(QIODevice::ReadOnly)) tls_.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
  tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);

  // "--proxy=" is no proxy; "--proxy=[<user>]@<addr>:<port>" an HTTP proxy whose password, for a
  // user, is read from TAV_PROXY_PASSWORD (the client keeps it off the command line);
  // "<user>:<pass>@" is still taken as well.
  const QString proxyOption = run_.options().proxy.value_or(QString());
  if (!proxyOption.isEmpty()) {
    // Splitting at the last "@" lets a password contain one: "ann:p@ss@proxy:3128" gives the
    // credentials "ann:p@ss" and the address "proxy:3128".
    const qsizetype at = proxyOption.lastIndexOf(u'@');
    const QString credentials = at < 0 ? QString() : proxyOption.left(at);
    const QString address = at < 0 ? proxyOption : proxyOption.mid(at + 1);
    const qsizetype colon = address.lastIndexOf(u':');
    proxyHost_ = address.left(colon);
    proxyPort_ = quint16(address.mid(colon + 1).toUInt());
    // The first colon ends the user name, so later ones stay in the password: "ann:a:b" is user
    // "ann" with "a:b". Credentials that start with a colon set no user, and the CONNECT request
    // then goes out without an authorization header.
    const qsizetype sep = credentials.indexOf(u':');
    if (sep > 0) {
      proxyUser_ = credentials.left(sep);
      proxyPassword_ = credentials.mid(sep + 1);
    } else if (sep < 0 && !credentials.isEmpty()) {
      proxyUser_ = credentials;
      proxyPassword_ = qEnvironmentVariable("TAV_PROXY_PASSWORD");
    }
    throughProxy_ = true;
  }
}

// Only the argument needs lowering, because exchange stores the names in lower case. The first of
// several equal headers wins; an absent one gives an empty array.
QByteArray Link::RawReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key == name.toLower()) return value;
  return {};
}

// Calls `ready` in slices of kPollMs until it reports success. The idle clock starts anew with
// each call, so callers that loop, waiting again after each piece of data, get a limit on silence
// and not on the whole transfer. Without --timeout there is no limit.
bool Link::waitFor(const std::function<bool(int)>& ready) {
  const qint64 timeout = run_.options().timeout.value_or(0);
  QElapsedTimer idle;
  idle.start();
  for (;;) {
    run_.checkCancel();
    if (ready(kPollMs)) return true;
    // A slice that merely ran out leaves SocketTimeoutError, and a socket that has had no error
    // yet reports UnknownSocketError; both mean keep waiting. Any other code is a real failure.
    if (socket_->error() != QAbstractSocket::SocketTimeoutError &&
        socket_->error() != QAbstractSocket::UnknownSocketError)
      return false;
    // A closed socket makes the waits return at once, so without this check the loop could spin,
    // endlessly so when no timeout is set.
    if (socket_->state() == QAbstractSocket::UnconnectedState) return false;
    if (timeout > 0 && idle.elapsed() >= timeout * 1000) timedOut();
  }
}

// Qt gives a connect up when its wait runs out (the socket is reset), so a connect that is slow
// on a busy machine (the host lookup is part of it) is started again with a longer wait each
// time, the cancel file checked between tries, until the run's --timeout (30 s without one).
void Link::connectTo(const QString& host, quint16 port) {
  // The waits run 100, 200, 400, 800, 1600, 3200 and then 5000 ms each. With the default limit the
  // clock reads about 26.3 s after the tenth try, which still allows an eleventh, so giving up
  // comes at roughly 31.3 s. The limit is tested between tries and can be overrun by one slice.
  const qint64 timeout = run_.options().timeout.value_or(0);
  const qint64 limitMs = timeout > 0 ? timeout * 1000 : 30000;
  QElapsedTimer elapsed;
  elapsed.start();
  int slice = kPollMs;
  for (;;) {
    run_.checkCancel();
    socket_->connectToHost(host, port);
    if (socket_->waitForConnected(slice)) return;
    // Only a timeout is worth another try; a refused connection or an unknown host ends the run
    // immediately.
    if (socket_->error() != QAbstractSocket::SocketTimeoutError) socketFailure();
    if (elapsed.elapsed() >= limitMs) {
      // A limit set by the user ends with code 30, the built-in one with code 10. Neither call
      // returns.
      if (timeout > 0) timedOut();
      socketFailure();
    }
    slice = std::min(slice * 2, 5000);
  }
}

void Link::connectSocket() {
  socket_ = std::make_unique<QSslSocket>();
  // Keeps Qt from applying a proxy of its own; the tunnel, when asked for, is negotiated by hand
  // in connectThroughProxy.
  socket_->setProxy(QNetworkProxy::NoProxy);
  socket_->setSslConfiguration(tls_);
  // Through a proxy the socket is connected to the proxy's host name, and Qt would check the
  // certificate against that. The name expected is the service's in both cases.
  socket_->setPeerVerifyName(remote_.host);
  if (throughProxy_) {
    connectThroughProxy();
  } else {
    connectTo(remote_.host, port_);
  }
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // "localhost" is the client's SSL tunnel, which adds TLS itself: plain HTTP to it.
  if (remote_.host == QLatin1String("localhost")) return;
  socket_->startClientEncryption();
  if (!waitFor([&](int ms) { return socket_->waitForEncrypted(ms); })) socketFailure();
}

// Must run on the plain socket before encryption starts. On return the proxy's answer has been
// consumed exactly, and the next byte belongs to the service.
void Link::connectThroughProxy() {
  const QString w = run_.word();
  connectTo(proxyHost_, proxyPort_);
  const QByteArray authority = remote_.host.toUtf8() + ':' + QByteArray::number(port_);
  QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!proxyUser_.isEmpty())
    request += "Proxy-Authorization: Basic " + (proxyUser_ + u':' + proxyPassword_).toUtf8().toBase64() + "\r\n";
  request += "\r\n";
  socket_->write(request);
  QByteArray answer;
  while (!answer.contains("\r\n\r\n")) {
    // Bytes already buffered are tested first, since waitForReadyRead waits for new data and would
    // sit idle over what has arrived.
    if (!waitFor([&](int ms) { return socket_->bytesAvailable() > 0 || socket_->waitForReadyRead(ms); }))
      throw Stop{10,
                 {w + QStringLiteral(": proxy CONNECT failed: connection closed"),
                  w + QStringLiteral(" error: error in socket IO (code 10)")}};
    // Read only up to the end of the proxy's answer: what follows belongs to TLS.
    while (!answer.endsWith("\r\n\r\n") && socket_->bytesAvailable() > 0) answer += socket_->read(1);
  }
  const QByteArray statusLine = answer.left(answer.indexOf("\r\n"));
  // The status code is the second word: "HTTP/1.1 200 OK" splits into three parts with "200" at
  // index 1. Only that code opens the tunnel.
  const QList<QByteArray> parts = statusLine.split(' ');
  if (parts.size() >= 2 && parts[1] == "407")
    throw Stop{10,
               {w + QStringLiteral(": proxy CONNECT failed: HTTP/1.1 407 Proxy Authentication Required"),
                w + QStringLiteral(" error: error in socket IO (code 10)")}};
  if (parts.size() < 2 || parts[1] != "200")
    throw Stop{10,
               {w + QStringLiteral(": proxy CONNECT failed: ") + QString::fromLatin1(statusLine),
                w + QStringLiteral(" error: error in socket IO (code 10)")}};
}

void Link::socketFailure() {
  const QString w = run_.word();
  const QAbstractSocket::SocketError code = socket_->error();
  // Blames the proxy while the connection to it is not up; once it is, trouble is reported against
  // the service's host.
  const QString host = throughProxy_ && socket_->state() != QAbstractSocket::ConnectedState && !socket_->isEncrypted()
                           ? proxyHost_
                           : remote_.host;
  if (code == QAbstractSocket::HostNotFoundError)
    throw Stop{
        10,
        {w + QStringLiteral(": getaddrinfo: ") + host + u' ' + QString::number(throughProxy_ ? proxyPort_ : port_) +
             QStringLiteral(": nodename nor servname provided, or not known"),
         w + QStringLiteral(" error: error in socket IO (code 10)")}};
  if (code == QAbstractSocket::ConnectionRefusedError) {
    // This lookup serves only the message, which shows the address beside the name. If it finds
    // nothing, the name is shown twice.
    const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
    const QString address = addresses.isEmpty() ? host : addresses.first().toString();
    throw Stop{10,
               {w + QStringLiteral(": failed to connect to ") + host + QStringLiteral(" (") + address +
                    QStringLiteral("): Connection refused (61)"),
                w + QStringLiteral(" error: error in socket IO (code 10) at clientserver.c(122) [sender=2.6.9]")}};
  }
  throw Stop{10,
             {w + QStringLiteral(": connection to ") + host + QStringLiteral(" failed: ") + socket_->errorString(),
              w + QStringLiteral(" error: error in socket IO (code 10)")}};
}

// Names the service's host even when the wait was for the proxy.
void Link::timedOut() {
  const QString w = run_.word();
  throw Stop{30,
             {w + QStringLiteral(": connection to ") + remote_.host + QStringLiteral(" failed: Operation timed out"),
              w + QStringLiteral(" error: timeout in data send/receive (code 30)")}};
}

void Link::protocolFailure() {
  throw Stop{12, {run_.word() + QStringLiteral(" error: error in protocol data stream (code 12)")}};
}

// An answer without "lines" cannot be shown as a refusal and counts as a protocol error. Otherwise
// the service chooses the exit code, with 12 standing in when "exit" is missing.
void Link::stopWith(const QJsonObject& answer) {
  if (!answer.contains("lines")) protocolFailure();
  throw Stop{answer.value("exit").toInt(12), toStrings(answer.value("lines")), toStrings(answer.value("stdout"))};
}

// One request and its answer on the open connection. False (with `nothingReceived`) when the
// connection turned out to be closed.
bool Link::exchange(const QByteArray& request, RawReply* reply, bool* nothingReceived) {
  *nothingReceived = true;
  socket_->write(request);
  // write only queues the data, so this loop pushes it out. A failure here leaves nothingReceived
  // true, which lets send try again.
  while (socket_->bytesToWrite() > 0)
    if (!waitFor([&](int ms) { return socket_->waitForBytesWritten(ms); })) return false;
  QByteArray buffer;
  qsizetype headerEnd = -1;
  while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
    if (!waitFor([&](int ms) { return socket_->bytesAvailable() > 0 || socket_->waitForReadyRead(ms); })) return false;
    // May also pick up the start of the body; the part after the blank line is carried over into
    // reply->body below.
    buffer += socket_->readAll();
    *nothingReceived = buffer.isEmpty();
  }
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
  if (status.size() < 2) protocolFailure();
  reply->status = status[1].toInt();
  qint64 length = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    reply->headers.append({name, value});
    // Content-Length alone decides how much body is awaited. Without it the length stays 0 and
    // nothing more is read.
    if (name == "content-length") length = value.toLongLong();
  }
  reply->body = buffer.mid(headerEnd + 4);
  reply->body.reserve(length);
  while (reply->body.size() < length) {
    if (!waitFor([&](int ms) { return socket_->bytesAvailable() > 0 || socket_->waitForReadyRead(ms); }))
      protocolFailure();
    // Asks for no more than is owed: with 300 of 1000 bytes in hand, at most 700 are read. A
    // connection lost at this stage is a protocol error and not a retry, because the answer had
    // already begun.
    reply->body += socket_->read(length - reply->body.size());
  }
  return true;
}

Link::RawReply Link::send(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                          const QByteArray& contentType) {
  QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + remote_.host.toUtf8() + ':' +
                       QByteArray::number(port_) + "\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
  // Empty until hello has succeeded, so the first hello goes out without this header.
  if (!session_.isEmpty()) request += "X-Session: " + session_ + "\r\n";
  request += "\r\n";
  request += body;
  // A kept-alive connection the service has closed meanwhile is opened again, once.
  for (int attempt = 0;; ++attempt) {
    // The state can still say connected after the service has hung up, as Qt notices the close
    // only when it next works on the socket. That is the case the retry covers.
    const bool fresh = !socket_ || socket_->state() != QAbstractSocket::ConnectedState;
    if (fresh) connectSocket();
    RawReply reply;
    bool nothingReceived = false;
    bool exchanged = false;
    // exchange also throws for a malformed or truncated answer, and the socket is dropped then
    // too, so leftover bytes cannot be taken for the next answer.
    try {
      exchanged = exchange(request, &reply, &nothingReceived);
    } catch (const Stop&) {
      // Cancelled (or timed out) with the request partly written or its answer still due: the
      // connection is in the middle of a request, so whatever is sent next (the abort of an
      // upload, the goodbye) goes on a new one.
      socket_.reset();
      throw;
    }
    if (exchanged) {
      // Statuses below 500 go back to the caller, which judges them by status or body.
      if (reply.status >= 500) protocolFailure();
      return reply;
    }
    // Resending needs all three: a reused connection, the first attempt, and not one byte of
    // answer. The second pass always connects anew, so it is the last.
    if (fresh || attempt > 0 || !nothingReceived) {
      if (socket_->error() == QAbstractSocket::RemoteHostClosedError) protocolFailure();
      socketFailure();
    }
    socket_.reset();
  }
}

QJsonObject Link::call(const QString& endpoint, const QJsonObject& body) {
  const RawReply reply =
      send("POST", endpoint.toUtf8(), QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
  // Guarantees callers an object with an "ok" key. The HTTP status is not consulted, so a refusal
  // sent with a 4xx status is still read as a refusal.
  if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().contains("ok")) protocolFailure();
  return doc.object();
}

QJsonObject Link::require(const QString& endpoint, const QJsonObject& body) {
  QJsonObject answer = call(endpoint, body);
  if (!answer.value("ok").toBool()) stopWith(answer);
  return answer;
}

Link::RawReply Link::raw(const QByteArray& method, const QString& endpoint,
                         const QList<std::pair<QString, QString>>& query, const QByteArray& body) {
  // Only values are percent-encoded, so names must already be fit for a URL: "path" with "/a b"
  // becomes "?path=%2Fa%20b".
  QByteArray target = endpoint.toUtf8();
  for (int i = 0; i < query.size(); ++i)
    target += (i == 0 ? '?' : '&') + query[i].first.toUtf8() + '=' + QUrl::toPercentEncoding(query[i].second);
  RawReply reply = send(method, target, body, "application/octet-stream");
  // A refusal in place of the data asked for (a fault on the operation) ends the run with its lines.
  if (method == "GET" && reply.status == 200 && reply.header("content-type").startsWith("application/json")) {
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    // JSON without an "ok" key is ordinary data and is returned like any other body.
    if (doc.isObject() && doc.object().contains("ok") && !doc.object().value("ok").toBool()) stopWith(doc.object());
  }
  return reply;
}

QJsonObject Link::hello(const std::optional<QString>& password, bool keyGiven, const QString& key, const QString& op,
                        const QString& path, bool writes) {
  // A password that was not given is sent as null, which keeps it distinct from an empty one.
  QJsonObject body{{"user", remote_.user},
                   {"mode", run_.word() == QLatin1String("vptav") ? "vptav" : "classic"},
                   {"password", password ? QJsonValue(*password) : QJsonValue()},
                   {"keyGiven", keyGiven},
                   {"key", key},
                   {"op", op},
                   {"path", path},
                   {"snapshot", remote_.snapshot},
                   {"writes", writes}};
  QJsonObject answer = call(QStringLiteral("/xfer/hello"), body);
  // A refusal leaves the session as it was and is returned for the caller to handle, since call is
  // used here and not require.
  if (answer.value("ok").toBool()) session_ = answer.value("session").toString().toLatin1();
  return answer;
}

void Link::bye() {
  if (session_.isEmpty()) return;
  // A failed goodbye, even one cut short by a cancel or timeout, must not replace the run's own
  // result. The session is cleared either way, so a second bye does nothing.
  try {
    call(QStringLiteral("/xfer/bye"), {});
  } catch (const Stop&) {
  }
  session_.clear();
}

}  // namespace tool
