#pragma once
// The service: listeners, dispatch to the request areas, the request log, recorded events and
// the fault engine. Each request area lives in its own file and registers its routes here.
#include "Store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace standin {

class HttpConnection;
class WebState;
class UploadedRecords;

// Which listener a request came in on.
enum class Listener { WebTls, WebPlain, Transfer, Control };

struct Request {
  Listener listener = Listener::WebTls;
  QByteArray method;  // "GET", "POST", ...
  QString path;       // decoded URL path
  QByteArray query;   // raw query text (percent escapes as sent)
  // The whole body; a large one is a read-only mapping of its spool file, valid while the
  // handler runs (handlers copy what they keep).
  QByteArray body;
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  // A fault rule's action that the request's own handler carries out ("not-ready"); empty: none.
  QString fault;
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QJsonObject json() const;
};

struct Reply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "text/plain; charset=utf-8";
  QList<std::pair<QByteArray, QByteArray>> headers;
  bool hang = false;  // never answer (the client's time-out decides)
  bool drop = false;  // close the connection without an answer
  int delayMs = 0;
  // Non-empty: the normal answer, sent once a file of this path exists (ten minutes at most).
  QString holdUntil;
  qint64 cutAfter = -1;  // >= 0: the connection closes after this many body bytes
  // The body in chunks ("Transfer-Encoding: chunked") rather than with its length; with
  // `cutAfter`, the connection ends after that many body bytes and before the last chunk.
  bool chunked = false;
  bool reset = false;  // a cut connection is reset rather than closed

  static Reply text(const QString& text) { return Reply{200, text.toUtf8()}; }
  static Reply json(const QJsonObject& object);
  static Reply withStatus(int code) { return Reply{code, QByteArray()}; }
};

using Handler = std::function<Reply(const Request&)>;

// A fault rule: requests on `target` whose path contains `match` (and, when given, that concern
// `account` and a server path containing `path`) get `action` instead of their normal answer,
// `times` times (-1: until cleared). Actions: "status:<code>[:<text>]", "body:<text>", "hang", "drop",
// "delay:<ms>", "hold:<path>", "cut:<n>", "chunked", "chunked-cut:<n>", "chunked-reset:<n>", "malformed",
// "unavailable", "not-ready:<n>" (web), and transfer errors
// "error:<name>" (see Transfer.cpp). "refuse" closes the target's listener until cleared (for
// "transfer", the tunnel ends too).
struct FaultRule {
  QString target = QStringLiteral("web");  // "web" (both web listeners), "transfer"
  QString match;
  QString account;
  QString path;  // web: the server path the request names (a listing's folder, a deleted item)
  QString action;
  int times = -1;
  static FaultRule fromJson(const QJsonObject& object);
  QJsonObject toJson() const;
};

class Service : public QObject {
 public:
  struct Options {
    QString stateFolder;
    QString certFolder;
    quint16 webTlsPort = 0, webPlainPort = 0, transferPort = 0, controlPort = 0;
    // Host names the sign-in replies give for the web, quota and WebDAV hosts (classic and TAV);
    // the transfer host is always an IP literal.
    QString mainHost = QStringLiteral("www.vudizuv.test");
    QString quotaHost = QStringLiteral("quota.vudizuv.test");
    QString tavWebHost = QStringLiteral("tav.vudizuv.test");
    QString webdavHost = QStringLiteral("webdav.vudizuv.test");
    QString transferHost = QStringLiteral("127.0.0.1");
  };

  explicit Service(const Options& options);
  ~Service() override;

  bool start(QString* error);
  QJsonObject ports() const;
  // One more TLS listener for the transfer endpoints on a fixed port of 127.0.0.1: the end a
  // client's SSL tunnel connects to (10900 for the first brand, 443 for the second).
  bool listenTunnelEnd(quint16 port, QString* error);

  Store& store() { return store_; }
  const Options& options() const { return options_; }

  void route(Listener listener, const QByteArray& method, const QString& path, Handler handler);
  void routeWeb(const QByteArray& method, const QString& path, Handler handler);  // both web listeners
  void setFallback(Listener listener, Handler handler) { fallbacks_[int(listener)] = std::move(handler); }
  // Called with the head of the last request begun on a connection of `listener` that its
  // client ended or lost (the request may be incomplete).
  void onConnectionLost(Listener listener, std::function<void(const Request&)> handler) {
    lostHandlers_[int(listener)] = std::move(handler);
  }

  // Decoded things tests assert on (reports, shares, configurations ...).
  void recordEvent(const QString& kind, QJsonObject fields);
  QJsonArray events() const { return events_; }
  QJsonArray requestLog() const { return requestLog_; }

  void addFault(const FaultRule& rule);
  void clearFaults();
  QJsonArray faults() const;
  // The first live rule matching; consumes one use. Empty action: none.
  QString takeFault(const QString& target, const QString& path, const QString& account,
                    const QString& serverPath = QString());

  WebState& web() { return *web_; }
  UploadedRecords& uploads() { return *uploads_; }

 private:
  // A whole request from one of the listeners' connections: faults, the handler, the log.
  void dispatch(HttpConnection* connection, Request& request);
  void logRequest(const Request& request, const Reply& reply);
  bool listen(Listener which, quint16 port, bool tls, QString* error);
  // A connection of a listener for an accepted socket.
  void serve(QTcpSocket* socket, Listener which);

  Options options_;
  Store store_;
  QSslConfiguration tls_;
  QMap<QString, Handler> routes_;  // "<listener>|<METHOD>|<path>"
  Handler fallbacks_[4];
  std::function<void(const Request&)> lostHandlers_[4];
  QTcpServer* servers_[4] = {};
  quint16 ports_[4] = {};
  QString spoolFolder_;                    // request bodies too large to keep in memory, as they arrive
  QMap<quint16, QTcpServer*> tunnelEnds_;  // port -> its listener (owned by the service)
  QJsonArray events_, requestLog_;
  QList<FaultRule> faults_;
  std::unique_ptr<WebState> web_;
  std::unique_ptr<UploadedRecords> uploads_;
};

// Registration of the request areas (one file each).
void registerSignIn(Service& service);
void registerSharing(Service& service);
void registerReports(Service& service);
void registerPages(Service& service);
void registerTransfer(Service& service);
void registerControl(Service& service);
void seedDemo(Service& service);
// Web requests of the classic accounts, web management and their control calls.
void registerAccounts(Service& service);
void registerQuota(Service& service);
void registerListing(Service& service);
void registerLocalDatabase(Service& service);
void registerDeletion(Service& service);
void registerSnapshots(Service& service);
void registerWebManagement(Service& service);
void registerWebControl(Service& service);

}  // namespace standin
