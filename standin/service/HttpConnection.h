#pragma once
// One HTTP/1.1 connection of a listener: reads requests one at a time (request line and headers
// bounded, a body of Content-Length bytes), hands each to the service and writes its reply.
// Bodies larger than a small limit go to a spool file as they arrive and reach the handler as a
// read-only mapping of that file, so a large upload is never held in memory. "Connection: close"
// ends the connection after the reply; the connection also ends after any refusal of its own.
// A connection the client ends (or loses) reports the head of the last request it began, whole
// or not, so that the service can drop what that client left unfinished.
#include "Service.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

class QFile;

namespace standin {

class HttpConnection : public QObject {
 public:
  // Limits: the request line and headers together, and one body.
  static constexpr qsizetype kMaxHead = 64 * 1024;
  static constexpr qint64 kMaxBody = qint64(2) << 30;
  // Bodies up to this size stay in memory.
  static constexpr qint64 kSpoolAbove = 1 << 20;

  using Dispatch = std::function<void(HttpConnection*, Request&)>;
  // The last request begun on a connection the client ended: its listener, method, path and
  // headers, no body.
  using Lost = std::function<void(const Request&)>;

  HttpConnection(QTcpSocket* socket, Listener listener, const QString& spoolFolder, Dispatch dispatch, Lost lost = {});
  ~HttpConnection() override;

  // Writes the reply of the request in progress (at once, late, cut short, or never) and goes on
  // with the next request.
  void respond(const Reply& reply);

 private:
  qint64 holdStartMs_ = -1;  // when the held reply began waiting for its file
  enum class State { Head, Body, Waiting, Closed };
  void readAvailable();
  void process();
  bool parseHead(qsizetype end);
  void receiveBody();
  void finishRequest();
  void refuse(int status);
  void close();
  // Resets the connection once the system has every byte written so far.
  void resetWhenSent();
  void dropSpool();
  void ended();

  QPointer<QTcpSocket> socket_;
  Listener listener_;
  QString spoolFolder_;
  Dispatch dispatch_;
  Lost lost_;
  Request lastBegun_;  // the head of the last request begun (no body)
  State state_ = State::Head;
  QByteArray buffer_;
  Request request_;
  qint64 bodyLength_ = 0;
  std::unique_ptr<QFile> spool_;
  bool closeAfterReply_ = false;
  bool resetDone_ = false;
};

}  // namespace standin
