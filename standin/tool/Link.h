#pragma once
// The connection to the service's transfer endpoints: HTTPS verified against the configured CA,
// optionally through an HTTP proxy (CONNECT). Calls are synchronous; while one waits, cancel is
// polled, and "--timeout" bounds how long no data may move. Failures end the run (Stop) with the
// tool's error lines.
#include "Run.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace tool {

class Link {
 public:
  Link(Run& run, const Remote& remote);

  // Hello: password and key checks. Returns the service's answer (ok or refusal) as given.
  QJsonObject hello(const std::optional<QString>& password, bool keyGiven, const QString& key);
  void bye();

  // POST of a JSON request; returns the JSON answer ("ok" may be false).
  QJsonObject call(const QString& endpoint, const QJsonObject& body);
  // As call(), but a refusal ends the run with the service's lines.
  QJsonObject require(const QString& endpoint, const QJsonObject& body);
  // Raw request with our query encoding; returns the body, the status and the headers.
  struct RawReply {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray& name) const;
  };
  RawReply raw(const QByteArray& method, const QString& endpoint, const QList<std::pair<QString, QString>>& query,
               const QByteArray& body);

  // Ends the run with the lines of a refusal answer.
  [[noreturn]] void stopWith(const QJsonObject& answer);

 private:
  RawReply send(const QByteArray& method, const QUrl& url, const QByteArray& body, const QByteArray& contentType);
  [[noreturn]] void networkFailure(QNetworkReply* reply, bool timedOut);
  [[noreturn]] void protocolFailure();

  Run& run_;
  Remote remote_;
  quint16 port_ = 0;
  QNetworkAccessManager manager_;
  QSslConfiguration tls_;
  QByteArray session_;
  QString proxyHost_;
};

}  // namespace tool
