#include "Link.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>
#include <QUrlQuery>

namespace tool {
namespace {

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

  // "--proxy=" is no proxy; "--proxy=[<user>:<pass>]@<addr>:<port>" an HTTP proxy.
  QNetworkProxy proxy(QNetworkProxy::NoProxy);
  const QString spec = run_.options().proxy.value_or(QString());
  if (!spec.isEmpty()) {
    const qsizetype at = spec.lastIndexOf(u'@');
    const QString credentials = at < 0 ? QString() : spec.left(at);
    const QString address = at < 0 ? spec : spec.mid(at + 1);
    const qsizetype colon = address.lastIndexOf(u':');
    proxyHost_ = address.left(colon);
    proxy = QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost_, quint16(address.mid(colon + 1).toUInt()));
    const qsizetype sep = credentials.indexOf(u':');
    if (sep > 0) {
      proxy.setUser(credentials.left(sep));
      proxy.setPassword(credentials.mid(sep + 1));
    }
  }
  manager_.setProxy(proxy);
}

QByteArray Link::RawReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

Link::RawReply Link::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                          const QByteArray& contentType) {
  QNetworkRequest request(url);
  request.setSslConfiguration(tls_);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  if (!session_.isEmpty()) request.setRawHeader("X-Session", session_);
  const qint64 timeout = run_.options().timeout.value_or(0);
  if (timeout > 0) request.setTransferTimeout(int(timeout * 1000));

  QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // While waiting, the cancel file and SIGTERM are still honoured.
  QTimer poll;
  bool cancelled = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    try {
      run_.checkCancel();
    } catch (const Stop&) {
      cancelled = true;
      loop.quit();
    }
  });
  poll.start(100);
  if (!reply->isFinished()) loop.exec();
  poll.stop();
  if (cancelled) {
    reply->abort();
    reply->deleteLater();
    throw Stop{20, {cancelLine(run_.word())}};
  }
  RawReply out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError && out.status == 0)
    networkFailure(reply, reply->error() == QNetworkReply::OperationCanceledError);
  out.body = reply->readAll();
  out.headers = reply->rawHeaderPairs();
  reply->deleteLater();
  if (out.status >= 500) protocolFailure();
  return out;
}

void Link::networkFailure(QNetworkReply* reply, bool timedOut) {
  const QString w = run_.word();
  const QString host = remote_.host;
  const QNetworkReply::NetworkError code = reply->error();
  reply->deleteLater();
  Stop stop;
  stop.code = 10;
  if (timedOut || code == QNetworkReply::TimeoutError) {
    stop.code = 30;
    stop.lines = {w + QStringLiteral(": connection to ") + host + QStringLiteral(" failed: Operation timed out"),
                  w + QStringLiteral(" error: timeout in data send/receive (code 30)")};
  } else if (code == QNetworkReply::HostNotFoundError || code == QNetworkReply::ProxyNotFoundError) {
    const QString name = code == QNetworkReply::HostNotFoundError ? host : proxyHost_;
    stop.lines = {w + QStringLiteral(": getaddrinfo: ") + name + u' ' + QString::number(port_) +
                      QStringLiteral(": nodename nor servname provided, or not known"),
                  w + QStringLiteral(" error: error in socket IO (code 10)")};
  } else if (code == QNetworkReply::ProxyAuthenticationRequiredError) {
    stop.lines = {w + QStringLiteral(": proxy CONNECT failed: HTTP/1.1 407 Proxy Authentication Required"),
                  w + QStringLiteral(" error: error in socket IO (code 10)")};
  } else if (code == QNetworkReply::ConnectionRefusedError || code == QNetworkReply::ProxyConnectionRefusedError) {
    const QString name = code == QNetworkReply::ConnectionRefusedError ? host : proxyHost_;
    const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
    const QString address = addresses.isEmpty() ? name : addresses.first().toString();
    stop.lines = {w + QStringLiteral(": failed to connect to ") + name + QStringLiteral(" (") + address +
                      QStringLiteral("): Connection refused (61)"),
                  w + QStringLiteral(" error: error in socket IO (code 10) at clientserver.c(122) [sender=2.6.9]")};
  } else if (code == QNetworkReply::ProxyConnectionClosedError || code == QNetworkReply::UnknownProxyError) {
    stop.lines = {w + QStringLiteral(": proxy CONNECT failed: ") + reply->errorString(),
                  w + QStringLiteral(" error: error in socket IO (code 10)")};
  } else {
    stop.lines = {w + QStringLiteral(": connection to ") + host + QStringLiteral(" failed: ") + reply->errorString(),
                  w + QStringLiteral(" error: error in socket IO (code 10)")};
  }
  throw stop;
}

void Link::protocolFailure() {
  throw Stop{12, {run_.word() + QStringLiteral(" error: error in protocol data stream (code 12)")}};
}

void Link::stopWith(const QJsonObject& answer) {
  if (!answer.contains("lines")) protocolFailure();
  throw Stop{answer.value("exit").toInt(12), toStrings(answer.value("lines")), toStrings(answer.value("stdout"))};
}

QJsonObject Link::call(const QString& endpoint, const QJsonObject& body) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(remote_.host);
  url.setPort(port_);
  url.setPath(endpoint);
  const RawReply reply = send("POST", url, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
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
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(remote_.host);
  url.setPort(port_);
  url.setPath(endpoint);
  QByteArray encoded;
  for (const auto& [name, value] : query) {
    if (!encoded.isEmpty()) encoded += '&';
    encoded += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
  }
  url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
  return send(method, url, body, "application/octet-stream");
}

QJsonObject Link::hello(const std::optional<QString>& password, bool keyGiven, const QString& key) {
  QJsonObject body{{"user", remote_.user},
                   {"mode", run_.word() == QLatin1String("vptav") ? "vptav" : "classic"},
                   {"password", password ? QJsonValue(*password) : QJsonValue()},
                   {"keyGiven", keyGiven},
                   {"key", key}};
  QJsonObject answer = call(QStringLiteral("/xfer/hello"), body);
  if (answer.value("ok").toBool()) session_ = answer.value("session").toString().toLatin1();
  return answer;
}

void Link::bye() {
  if (session_.isEmpty()) return;
  try {
    call(QStringLiteral("/xfer/bye"), {});
  } catch (const Stop&) {
  }
  session_.clear();
}

}  // namespace tool
