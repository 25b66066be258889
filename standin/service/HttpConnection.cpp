#include "HttpConnection.h"

#include <QDateTime>
#include <QFile>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <sys/socket.h>

namespace standin {
namespace {

constexpr int kMaxHeaderLines = 200;
// The size of the chunks of a chunked reply: small, so that even a short reply has several.
constexpr qint64 kChunkBytes = 64;
// How long a held reply waits at most for its file.
constexpr qint64 kHoldLimitMs = 10 * 60 * 1000;

QByteArray reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Listener listener, const QString& spoolFolder, Dispatch dispatch,
                               Lost lost)
    : socket_(socket),
      listener_(listener),
      spoolFolder_(spoolFolder),
      dispatch_(std::move(dispatch)),
      lost_(std::move(lost)) {
  socket->setParent(this);
  connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
  connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::ended);
  readAvailable();
}

void HttpConnection::ended() {
  // Closed by the client (a connection this side ends is Closed before it goes): its last
  // request may have been cut short.
  if (state_ != State::Closed && lost_ && !lastBegun_.method.isEmpty()) lost_(lastBegun_);
  state_ = State::Closed;
  deleteLater();
}

HttpConnection::~HttpConnection() { dropSpool(); }

void HttpConnection::dropSpool() {
  if (!spool_) return;
  spool_->close();  // unmaps the body
  spool_->remove();
  spool_.reset();
}

void HttpConnection::readAvailable() {
  if (!socket_ || state_ == State::Closed) return;
  buffer_ += socket_->readAll();
  process();
}

void HttpConnection::process() {
  for (;;) {
    if (state_ == State::Head) {
      const qsizetype end = buffer_.indexOf("\r\n\r\n");
      if ((end < 0 && buffer_.size() > kMaxHead) || end > kMaxHead) return refuse(431);
      if (end < 0 || !parseHead(end)) return;
      buffer_.remove(0, end + 4);
      state_ = State::Body;
    }
    if (state_ == State::Body) {
      receiveBody();
      if (state_ == State::Body) return;  // more to come
    }
    if (state_ != State::Head) return;
  }
}

bool HttpConnection::parseHead(qsizetype end) {
  const QList<QByteArray> lines = buffer_.left(end).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || requestLine[0].isEmpty() ||
      (!requestLine[1].startsWith('/') && !requestLine[1].startsWith("http"))) {
    refuse(400);
    return false;
  }
  if (lines.size() > kMaxHeaderLines) {
    refuse(431);
    return false;
  }
  request_ = Request{};
  request_.listener = listener_;
  request_.method = requestLine[0].toUpper();
  const QByteArray target = requestLine[1];
  const QUrl url = QUrl::fromEncoded(target.startsWith('/') ? "http://localhost" + target : target);
  request_.path = url.path();
  request_.query = url.query(QUrl::FullyEncoded).toLatin1();
  for (int i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0) continue;
    request_.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  const QByteArray connection = request_.header("connection").toLower();
  closeAfterReply_ =
      connection.contains("close") || (requestLine[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
  // Bodies come with a length; chunked bodies are not taken.
  lastBegun_ = request_;
  if (request_.headers.contains("transfer-encoding")) {
    refuse(411);
    return false;
  }
  bool ok = true;
  const QByteArray length = request_.header("content-length");
  bodyLength_ = length.isEmpty() ? 0 : length.toLongLong(&ok);
  if (!ok || bodyLength_ < 0) {
    refuse(400);
    return false;
  }
  if (bodyLength_ > kMaxBody) {
    refuse(413);
    return false;
  }
  dropSpool();
  if (bodyLength_ > kSpoolAbove) {
    spool_ =
        std::make_unique<QFile>(spoolFolder_ + QStringLiteral("/body-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!spool_->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      refuse(500);
      return false;
    }
  } else {
    request_.body.reserve(bodyLength_);
  }
  return true;
}

void HttpConnection::receiveBody() {
  const qint64 have = spool_ ? spool_->size() : request_.body.size();
  const qint64 take = std::min<qint64>(bodyLength_ - have, buffer_.size());
  if (take > 0) {
    if (spool_) {
      if (spool_->write(buffer_.constData(), take) != take) return refuse(500);
    } else {
      request_.body.append(buffer_.constData(), take);
    }
    buffer_.remove(0, take);
  }
  if (have + take == bodyLength_) finishRequest();
}

void HttpConnection::finishRequest() {
  state_ = State::Waiting;
  uchar* mapped = nullptr;
  if (spool_) {
    spool_->flush();
    mapped = spool_->map(0, bodyLength_);
    if (!mapped) return refuse(500);
    request_.body = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), bodyLength_);
  }
  dispatch_(this, request_);
  // The handler has used the body; the mapping and the spool file go now.
  request_ = Request{};
  dropSpool();
}

void HttpConnection::respond(const Reply& reply) {
  if (!socket_ || state_ != State::Waiting) return;
  if (reply.drop) {
    state_ = State::Closed;
    socket_->abort();
    return;
  }
  if (reply.hang) return;  // the client's time-out decides
  if (!reply.holdUntil.isEmpty()) {
    // Looked for every 50 ms; the wait ends after ten minutes whatever happens.
    if (holdStartMs_ < 0) holdStartMs_ = QDateTime::currentMSecsSinceEpoch();
    if (!QFile::exists(reply.holdUntil) && QDateTime::currentMSecsSinceEpoch() - holdStartMs_ < kHoldLimitMs) {
      QTimer::singleShot(50, this, [this, reply] { respond(reply); });
      return;
    }
    holdStartMs_ = -1;
    Reply released = reply;
    released.holdUntil.clear();
    return respond(released);
  }
  if (reply.delayMs > 0) {
    Reply late = reply;
    late.delayMs = 0;
    QTimer::singleShot(reply.delayMs, this, [this, late] { respond(late); });
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) +
                    "\r\nContent-Type: " + reply.contentType + "\r\n";
  if (reply.chunked)
    head += "Transfer-Encoding: chunked\r\n";
  else
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (closeAfterReply_) head += "Connection: close\r\n";
  head += "\r\n";
  socket_->write(head);
  if (reply.chunked) {
    // Chunks of kChunkBytes; a cut falls wherever its byte count says, inside a chunk or between
    // two, and the zero-length last chunk never comes.
    const qint64 sent = reply.cutAfter >= 0 ? reply.cutAfter : reply.body.size();
    for (qint64 at = 0; at < sent; at += kChunkBytes) {
      const QByteArray chunk = reply.body.mid(at, kChunkBytes);
      socket_->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk.left(sent - at));
      if (at + chunk.size() <= sent) socket_->write("\r\n");
    }
    if (reply.cutAfter >= 0) return reply.reset ? resetWhenSent() : close();
    socket_->write("0\r\n\r\n");
  } else if (reply.cutAfter >= 0) {
    // The full length promised, fewer bytes sent, then the connection ends.
    socket_->write(reply.body.left(reply.cutAfter));
    return close();
  } else {
    socket_->write(reply.body);
  }
  if (closeAfterReply_) return close();
  state_ = State::Head;
  QTimer::singleShot(0, this, [this] { process(); });
}

void HttpConnection::resetWhenSent() {
  state_ = State::Closed;
  buffer_.clear();
  auto* ssl = qobject_cast<QSslSocket*>(socket_.data());
  auto unsent = [this, ssl] { return socket_->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0); };
  // Once the system has every byte, a zero linger time makes the close a reset (RST), with no
  // TLS close alert before it.
  auto reset = [this] {
    if (!socket_) return;
    const int fd = int(socket_->socketDescriptor());
    const linger abortive{1, 0};
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    socket_->abort();
  };
  // Checked after each write's signal has returned: a socket is never aborted inside its own
  // signal.
  auto check = [this, unsent, reset] {
    QTimer::singleShot(0, this, [this, unsent, reset] {
      if (socket_ && !resetDone_ && unsent() == 0) {
        resetDone_ = true;
        reset();
      }
    });
  };
  connect(socket_, &QIODevice::bytesWritten, this, check);
  if (ssl) connect(ssl, &QSslSocket::encryptedBytesWritten, this, check);
  check();
}

void HttpConnection::refuse(int status) {
  if (!socket_) return;
  socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  close();
}

void HttpConnection::close() {
  state_ = State::Closed;
  buffer_.clear();
  if (socket_) socket_->disconnectFromHost();
}

}  // namespace standin
