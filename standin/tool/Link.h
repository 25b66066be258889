#pragma once
// The connection to the service's transfer endpoints: HTTP/1.1 over TLS verified against the
// configured CA, kept alive across requests, optionally through an HTTP proxy (CONNECT, with Basic
// credentials). A request goes out in one write, so small uploads never wait on delayed ACKs.
// Calls are synchronous; while one waits, cancel is polled, and "--timeout" bounds how long no
// data may move. Failures end the run (Stop) with the tool's error lines.
#include "Run.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslConfiguration>
#include <QSslSocket>

#include <functional>
#include <memory>

namespace tool {

class Link {
 public:
  Link(Run& run, const Remote& remote);

  // Hello: password, key and module checks for operation `op` on `path` (`writes`: it changes
  // the store). Returns the service's answer (ok or refusal) as given.
  QJsonObject hello(const std::optional<QString>& password, bool keyGiven, const QString& key, const QString& op,
                    const QString& path, bool writes);
  void bye();

  // POST of a JSON request; returns the JSON answer ("ok" may be false).
  QJsonObject call(const QString& endpoint, const QJsonObject& body);
  // As call(), but a refusal ends the run with the service's lines.
  QJsonObject require(const QString& endpoint, const QJsonObject& body);
  // Raw request with our query encoding; returns the body, the status and the headers.
  struct RawReply {
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray header(const QByteArray& name) const;
  };
  RawReply raw(const QByteArray& method, const QString& endpoint, const QList<std::pair<QString, QString>>& query,
               const QByteArray& body);

  // Ends the run with the lines of a refusal answer.
  [[noreturn]] void stopWith(const QJsonObject& answer);

 private:
  RawReply send(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                const QByteArray& contentType);
  bool exchange(const QByteArray& request, RawReply* reply, bool* nothingReceived);
  void connectSocket();
  void connectThroughProxy();
  // Waits for `ready` while polling cancel; false when the socket failed. --timeout bounds the
  // time without progress.
  bool waitFor(const std::function<bool(int)>& ready);
  void connectTo(const QString& host, quint16 port);
  [[noreturn]] void socketFailure();
  [[noreturn]] void timedOut();
  [[noreturn]] void protocolFailure();

  Run& run_;
  Remote remote_;
  quint16 port_ = 0;
  QSslConfiguration tls_;
  std::unique_ptr<QSslSocket> socket_;
  QByteArray session_;
  QString proxyHost_, proxyUser_, proxyPassword_;
  quint16 proxyPort_ = 0;
  bool throughProxy_ = false;
};

}  // namespace tool
