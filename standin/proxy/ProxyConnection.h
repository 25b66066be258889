#pragma once
// One client connection to the stand-in proxy.
//
// The client's requests are read one at a time. A request the mode refuses is answered by the
// proxy itself (407 with a Basic challenge, or 403) and the connection stays open for the next
// request whenever the request's end is known. An accepted CONNECT opens a tunnel that relays
// bytes both ways until either side closes. An accepted absolute-URI request ("GET http://...")
// is passed on to its origin in origin form with "Connection: close"; the origin's answer goes
// back with "Connection: close" too, and the connection ends with it.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

#include "ProxySettings.h"
#include "RequestLog.h"

class QTcpSocket;

namespace standin {

class ProxyConnection : public QObject {
  Q_OBJECT
 public:
  // Takes ownership of `client`; the object deletes itself when the connection ends.
  ProxyConnection(QTcpSocket* client, const ProxySettings& settings, const RequestLog& log);

 private:
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  enum class State { ReadingHead, DiscardingBody, Connecting, Relaying, Closing };

  void onClientReadable();
  void processBuffer();
  void handleRequest(const QByteArray& head);
  bool isAuthorised(const Headers& headers) const;
  void reply(int status, const QByteArray& reason, const QByteArray& text, bool challenge, bool keepAlive);
  void openUpstream(const Endpoint& endpoint);
  void onUpstreamConnected();
  void onUpstreamFailed();
  void relay(QTcpSocket* from, QTcpSocket* to);
  void sendToClient(const QByteArray& data);
  void onDisconnected(QTcpSocket* from, QTcpSocket* to);
  void finishIfClosed();

  QTcpSocket* client_;
  QTcpSocket* upstream_ = nullptr;
  const ProxySettings& settings_;
  const RequestLog& log_;
  State state_ = State::ReadingHead;
  QByteArray buffer_;       // client bytes read but not yet handled or passed on
  qint64 discard_ = 0;      // body bytes of a refused request still to skip
  bool tunnel_ = false;     // CONNECT (raw bytes) rather than a forwarded request
  QByteArray forwardHead_;  // the request head sent to the origin
  bool responseHeadDone_ = false;
  QByteArray responseHead_;  // the origin's answer until its head is complete
};

}  // namespace standin
