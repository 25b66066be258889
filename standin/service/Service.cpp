#include "Service.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace standin {
namespace {

constexpr int kLogLimit = 5000;
constexpr qsizetype kLoggedBodyLimit = 64 * 1024;

QString listenerName(Listener l) {
  switch (l) {
    case Listener::WebTls: return QStringLiteral("web-tls");
    case Listener::WebPlain: return QStringLiteral("web-plain");
    case Listener::Transfer: return QStringLiteral("transfer");
    case Listener::Control: return QStringLiteral("control");
  }
  return {};
}

QString routeKey(Listener l, const QByteArray& method, const QString& path) {
  return QString::number(int(l)) + u'|' + QString::fromLatin1(method) + u'|' + path;
}

}  // namespace

QJsonObject Request::json() const { return QJsonDocument::fromJson(body).object(); }

Reply Reply::json(const QJsonObject& object) {
  return Reply{200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
}

FaultRule FaultRule::fromJson(const QJsonObject& o) {
  FaultRule r;
  r.target = o.value("target").toString(r.target);
  r.match = o.value("match").toString();
  r.account = o.value("account").toString();
  r.action = o.value("action").toString();
  r.times = o.value("times").toInt(-1);
  return r;
}

QJsonObject FaultRule::toJson() const {
  return {{"target", target}, {"match", match}, {"account", account}, {"action", action}, {"times", times}};
}

Service::Service(const Options& options)
    : options_(options), store_(options.stateFolder + QStringLiteral("/store")) {}

Service::~Service() = default;

bool Service::listen(Listener which, quint16 port, bool tls, QString* error) {
  QTcpServer* server = servers_[int(which)];
  if (!server) {
    if (tls) {
      auto* ssl = new QSslServer(this);
      ssl->setSslConfiguration(tls_);
      ssl->setHandshakeTimeout(30000);
      server = ssl;
    } else {
      server = new QTcpServer(this);
    }
    servers_[int(which)] = server;
  }
  if (!server->listen(QHostAddress::LocalHost, port)) {
    *error = listenerName(which) + QStringLiteral(": ") + server->errorString();
    return false;
  }
  ports_[int(which)] = server->serverPort();
  bind(server);
  return true;
}

bool Service::listenTunnelEnd(quint16 port, QString* error) {
  if (tunnelEnds_.contains(port)) return true;
  auto* ssl = new QSslServer(this);
  ssl->setSslConfiguration(tls_);
  ssl->setHandshakeTimeout(30000);
  if (!ssl->listen(QHostAddress::LocalHost, port)) {
    *error = QStringLiteral("tunnel end %1: ").arg(port) + ssl->errorString();
    delete ssl;
    return false;
  }
  tunnelEnds_.append(port);
  bind(ssl);
  return true;
}

bool Service::start(QString* error) {
  QFile certFile(options_.certFolder + QStringLiteral("/server.pem"));
  QFile keyFile(options_.certFolder + QStringLiteral("/server.key"));
  if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the server certificate in ") + options_.certFolder;
    return false;
  }
  tls_ = QSslConfiguration::defaultConfiguration();
  tls_.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
  tls_.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
  tls_.setPeerVerifyMode(QSslSocket::VerifyNone);

  registerSignIn(*this);
  registerSharing(*this);
  registerReports(*this);
  registerPages(*this);
  registerTransfer(*this);
  registerControl(*this);

  return listen(Listener::WebTls, options_.webTlsPort, true, error) &&
         listen(Listener::WebPlain, options_.webPlainPort, false, error) &&
         listen(Listener::Transfer, options_.transferPort, true, error) &&
         listen(Listener::Control, options_.controlPort, false, error);
}

QJsonObject Service::ports() const {
  return {{"webTls", ports_[int(Listener::WebTls)]},
          {"webPlain", ports_[int(Listener::WebPlain)]},
          {"transfer", ports_[int(Listener::Transfer)]},
          {"control", ports_[int(Listener::Control)]}};
}

void Service::route(Listener listener, const QByteArray& method, const QString& path, Handler handler) {
  routes_.insert(routeKey(listener, method, path), std::move(handler));
}

void Service::routeWeb(const QByteArray& method, const QString& path, Handler handler) {
  route(Listener::WebTls, method, path, handler);
  route(Listener::WebPlain, method, path, std::move(handler));
}

void Service::recordEvent(const QString& kind, QJsonObject fields) {
  fields.insert("kind", kind);
  events_.append(fields);
}

void Service::addFault(const FaultRule& rule) {
  faults_.append(rule);
  if (rule.action == QLatin1String("refuse")) {
    const Listener l = rule.target == QLatin1String("transfer") ? Listener::Transfer : Listener::WebTls;
    if (servers_[int(l)]) servers_[int(l)]->close();
    if (l == Listener::WebTls && servers_[int(Listener::WebPlain)]) servers_[int(Listener::WebPlain)]->close();
  }
}

void Service::clearFaults() {
  faults_.clear();
  for (Listener l : {Listener::WebTls, Listener::WebPlain, Listener::Transfer}) {
    QTcpServer* s = servers_[int(l)];
    if (s && !s->isListening()) s->listen(QHostAddress::LocalHost, ports_[int(l)]);
  }
}

QJsonArray Service::faults() const {
  QJsonArray out;
  for (const FaultRule& r : faults_) out.append(r.toJson());
  return out;
}

QString Service::takeFault(const QString& target, const QString& path, const QString& account) {
  for (int i = 0; i < faults_.size(); ++i) {
    FaultRule& r = faults_[i];
    if (r.target != target || r.action == QLatin1String("refuse")) continue;
    if (!r.match.isEmpty() && !path.contains(r.match)) continue;
    if (!r.account.isEmpty() && r.account != account) continue;
    const QString action = r.action;
    if (r.times > 0 && --r.times == 0) faults_.removeAt(i);
    return action;
  }
  return {};
}

Listener Service::listenerOf(QTcpSocket* socket) const {
  const quint16 port = socket->localPort();
  for (int i = 0; i < 4; ++i)
    if (ports_[i] == port) return Listener(i);
  if (tunnelEnds_.contains(port)) return Listener::Transfer;
  return Listener::WebTls;
}

bool Service::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  Request r;
  r.listener = listenerOf(socket);
  r.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method())))
                 .toUpper();
  r.path = request.url().path();
  r.query = request.url().query(QUrl::FullyEncoded).toLatin1();
  r.body = request.body();
  for (const auto& [name, value] : request.headers()) r.headers.insert(name.toLower(), value);

  Reply reply;
  // Web faults apply to both web listeners; transfer faults are applied by the transfer area,
  // which knows the account a request concerns.
  const bool web = r.listener == Listener::WebTls || r.listener == Listener::WebPlain;
  const QString fault = web ? takeFault(QStringLiteral("web"), r.path, QString()) : QString();
  auto handler = routes_.constFind(routeKey(r.listener, r.method, r.path));
  if (!fault.isEmpty()) {
    if (fault.startsWith(QLatin1String("status:"))) reply = Reply::withStatus(fault.mid(7).toInt());
    else if (fault.startsWith(QLatin1String("body:"))) reply = Reply::text(fault.mid(5));
    else if (fault == QLatin1String("hang")) reply.hang = true;
    else if (fault == QLatin1String("drop")) reply.drop = true;
    else if (fault.startsWith(QLatin1String("delay:")) && handler != routes_.constEnd()) {
      reply = (*handler)(r);
      reply.delayMs = fault.mid(6).toInt();
    }
  } else if (handler != routes_.constEnd()) {
    reply = (*handler)(r);
  } else if (fallbacks_[int(r.listener)]) {
    reply = fallbacks_[int(r.listener)](r);
  } else {
    reply = Reply{404, "Not Found"};
  }
  logRequest(r, reply);
  send(request, socket, reply);
  return true;
}

void Service::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

void Service::send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
  if (reply.drop) {
    socket->abort();
    return;
  }
  // The responder outlives this call for delayed answers; a hanging one is never answered (and
  // never freed: it is made only under the "hang" fault rule).
  auto* responder = new QHttpServerResponder(makeResponder(request, socket));
  if (reply.hang) return;
  QPointer<QTcpSocket> alive(socket);
  auto write = [responder, reply, alive] {
    if (!alive) return;  // the client went away meanwhile
    responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder->writeHeader("Content-Type", reply.contentType);
    responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    for (const auto& [name, value] : reply.headers) responder->writeHeader(name, value);
    responder->writeBody(reply.body);
    delete responder;
  };
  if (reply.delayMs > 0) {
    QTimer::singleShot(reply.delayMs, this, write);
  } else {
    write();
  }
}

void Service::logRequest(const Request& r, const Reply& reply) {
  QJsonObject entry{{"listener", listenerName(r.listener)},
                    {"method", QString::fromLatin1(r.method)},
                    {"path", r.path},
                    {"query", QString::fromLatin1(r.query)},
                    {"status", reply.hang ? 0 : reply.status},
                    {"bodySize", double(r.body.size())}};
  // Transfer bodies carry file data and passwords: only their size is kept.
  if (r.listener != Listener::Transfer && r.listener != Listener::Control)
    entry.insert("body", QString::fromUtf8(r.body.left(kLoggedBodyLimit)));
  QJsonObject headers;
  for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
    headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
  entry.insert("headers", headers);
  if (r.listener == Listener::Control) return;
  requestLog_.append(entry);
  if (requestLog_.size() > kLogLimit) requestLog_.removeFirst();
}

}  // namespace standin
