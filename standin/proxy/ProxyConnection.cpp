/*
 * Serves one client socket of an HTTP proxy as a state machine: request heads are cut from a
 * buffer, checked, and then either answered here or sent on to an upstream socket. A refused
 * request may leave the connection open for a next one, but once an upstream is opened the
 * connection carries that one exchange and ends. While relaying, both directions share one loop,
 * which pauses when the receiving socket holds too much and resumes on that socket's bytesWritten.
 * The object deletes itself when both sockets are unconnected.
 */
#include "ProxyConnection.h"

#include <QTcpSocket>

namespace standin {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;   // a longer request or response head is refused
constexpr qint64 kChunk = 64 * 1024;        // bytes moved per read while relaying
constexpr qint64 kHighWater = 1024 * 1024;  // stop reading while the other side holds this much
constexpr qint64 kReadBuffer = 256 * 1024;  // so a stalled side pushes back on its peer

// Repeated headers stay separate entries in their order of arrival, and are forwarded that way.
struct RequestHead {
  QByteArray method, target, version;
  QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, values trimmed
};

// Splitting at the line feed leaves a carriage return that trimmed() removes. The request line
// must have exactly three parts with single blanks between them: two blanks after the method give
// four parts and a refusal. One header line without a name before a colon fails the whole head,
// and `out` may then be partly filled.
bool parseHead(const QByteArray& head, RequestHead* out) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> parts = lines.first().trimmed().split(' ');
  if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/")) return false;
  out->method = parts[0];
  out->target = parts[1];
  out->version = parts[2];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return false;
    out->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
  }
  return true;
}

// The first match wins. Names are compared exactly, so `name` must be given in lower case; a null
// result means there is no such header.
QByteArray headerValue(const RequestHead& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return {};
}

bool hasHeader(const RequestHead& request, const QByteArray& name) {
  for (const auto& header : request.headers)
    if (header.first == name) return true;
  return false;
}

// The comma-separated tokens of every header called `name`, lower-cased.
QList<QByteArray> headerTokens(const RequestHead& request, const QByteArray& name) {
  QList<QByteArray> tokens;
  for (const auto& [key, value] : request.headers)
    if (key == name)
      for (const QByteArray& token : value.split(',')) tokens.append(token.trimmed().toLower());
  return tokens;
}

// Headers that concern only one hop; never passed on.
bool isHopByHop(const QByteArray& name) {
  // Transfer-encoding is not listed, because the body is relayed byte for byte, chunk framing
  // included, and the receiver needs the header to read it.
  static const QList<QByteArray> names = {
      "connection", "proxy-connection", "keep-alive", "proxy-authorization", "proxy-authenticate",
      "te",         "trailer",          "upgrade"};
  return names.contains(name);
}

}  // namespace

// The client socket becomes a child and is deleted with this object. Its bytesWritten resumes
// reading from upstream after a pause; relay() tests the state first, so upstream_ is not touched
// before there is one.
ProxyConnection::ProxyConnection(QTcpSocket* client, const ProxySettings& settings, const RequestLog& log)
    : client_(client), settings_(settings), log_(log) {
  client_->setParent(this);
  client_->setReadBufferSize(kReadBuffer);
  connect(client_, &QTcpSocket::readyRead, this, &ProxyConnection::onClientReadable);
  connect(client_, &QTcpSocket::bytesWritten, this, [this] { relay(upstream_, client_); });
  connect(client_, &QTcpSocket::disconnected, this, [this] {
    // Nobody is left to answer, so the attempt is dropped. The abort leaves the upstream
    // unconnected, which finishIfClosed() waits for.
    if (state_ == State::Connecting) upstream_->abort();
    onDisconnected(client_, upstream_);
  });
  onClientReadable();  // bytes may have arrived before the signals were connected
}

void ProxyConnection::onClientReadable() {
  if (state_ == State::Relaying) {
    relay(client_, upstream_);
  } else if (state_ == State::ReadingHead || state_ == State::DiscardingBody) {
    buffer_ += client_->readAll();
    processBuffer();
  }
  // While connecting upstream the bytes wait in the socket; they are relayed once connected.
}

void ProxyConnection::processBuffer() {
  // One read may bring several requests, so after a refusal that keeps the connection the next
  // head is taken from the buffer at once. Any other state ends the loop.
  for (;;) {
    if (state_ == State::DiscardingBody) {
      // With 100 bytes to skip and 30 in the buffer, 30 are dropped, 70 remain in discard_, and
      // the next read carries on from there.
      const qint64 skipped = qMin<qint64>(discard_, buffer_.size());
      buffer_.remove(0, skipped);
      discard_ -= skipped;
      if (discard_ > 0) return;
      state_ = State::ReadingHead;
    }
    if (state_ != State::ReadingHead) return;
    while (buffer_.startsWith("\r\n")) buffer_.remove(0, 2);  // blank lines between requests
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
      if (buffer_.size() > kMaxHead)
        reply(431, "Request Header Fields Too Large", "Request head too long\n", false, false);
      return;
    }
    const QByteArray head = buffer_.left(end);
    // The head and its blank line go before the request is handled, so that buffer_ then starts
    // with the body, tunnel data or next request.
    buffer_.remove(0, end + 4);
    handleRequest(head);
  }
}

// Every path ends in reply() or openUpstream(), and both set the state that processBuffer() looks
// at next. Requests refused as malformed return before the log is written.
void ProxyConnection::handleRequest(const QByteArray& head) {
  RequestHead request;
  if (!parseHead(head, &request)) {
    reply(400, "Bad Request", "Malformed request\n", false, false);
    return;
  }

  // Where the request goes: CONNECT names "host:port"; anything else must be an absolute
  // "http://" URI, passed on in origin form ("/path?query").
  tunnel_ = request.method == "CONNECT";
  Endpoint endpoint;
  QByteArray path;
  QByteArray authority;
  bool wellFormed = false;
  if (tunnel_) {
    authority = request.target;
    wellFormed = splitAuthority(QString::fromLatin1(authority), 0, &endpoint) && endpoint.port != 0;
  } else if (request.target.toLower().startsWith("http://")) {
    const QByteArray rest = request.target.mid(7);
    qsizetype cut = rest.size();
    for (char stop : {'/', '?', '#'})
      if (const qsizetype at = rest.indexOf(stop); at >= 0) cut = qMin(cut, at);
    authority = rest.left(cut);
    path = rest.mid(cut);
    if (!path.startsWith('/')) path.prepend('/');
    // An authority carrying user information (an "@") is refused.
    wellFormed = !authority.contains('@') && splitAuthority(QString::fromLatin1(authority), 80, &endpoint);
  }
  if (!wellFormed) {
    reply(400, "Bad Request", "Expected CONNECT host:port or an absolute http:// URI\n", false, false);
    return;
  }

  // The connection can carry a next request only when this one's end is known.
  bool framed = !hasHeader(request, "transfer-encoding");
  // Without either header the request has no body, and 0 stands. A length such as "12x" or "-5"
  // clears `framed`, so the value is not used for skipping and the connection closes after a
  // refusal.
  qint64 bodyLength = 0;
  if (const QByteArray length = headerValue(request, "content-length"); !length.isNull()) {
    bool ok = false;
    bodyLength = length.toLongLong(&ok);
    framed = framed && ok && bodyLength >= 0;
  }
  // This matters only for refusals, as a forwarded request closes the connection anyway. An
  // HTTP/1.0 client is not kept, even if it asks to be.
  const bool keepAlive = framed && request.version == "HTTP/1.1" &&
                         !headerTokens(request, "connection").contains("close") &&
                         !headerTokens(request, "proxy-connection").contains("close");

  bool authorised = true;
  bool challenge = false;
  // Only a failed Basic check sets `challenge`, which turns the refusal from a 403 into a 407 that
  // invites the client to send credentials.
  switch (settings_.mode) {
    case ProxySettings::Mode::Open:
      break;
    case ProxySettings::Mode::Deny:
      authorised = false;
      break;
    case ProxySettings::Mode::ForbidConnect:
      authorised = !tunnel_;
      break;
    case ProxySettings::Mode::Basic:
      authorised = isAuthorised(request.headers);
      challenge = !authorised;
      break;
  }
  log_.record(request.method, request.target, authorised);
  if (!authorised) {
    // Must be set before reply(), which picks the next state by it. Without the skip, the refused
    // request's body would be read as the next request head.
    discard_ = keepAlive ? bodyLength : 0;
    if (challenge)
      reply(407, "Proxy Authentication Required", "Proxy authentication required\n", true, keepAlive);
    else
      reply(403, "Forbidden", "Request refused by the proxy\n", false, keepAlive);
    return;
  }

  if (!tunnel_) {
    // Hop-by-hop headers stay here, and so does every header the client's Connection names.
    const QList<QByteArray> named = headerTokens(request, "connection");
    // The origin is addressed as HTTP/1.1 whatever version the client spoke.
    forwardHead_ = request.method + ' ' + path + " HTTP/1.1\r\n";
    // Set only for a Host header that is passed on, so one dropped because Connection names it is
    // replaced from the authority too.
    bool hasHost = false;
    for (const auto& [name, value] : request.headers) {
      if (isHopByHop(name) || named.contains(name)) continue;
      hasHost = hasHost || name == "host";
      forwardHead_ += name + ": " + value + "\r\n";
    }
    if (!hasHost) forwardHead_ += "host: " + authority + "\r\n";
    forwardHead_ += "Connection: close\r\n\r\n";
  }
  // The socket goes where route() says, while the forwarded head keeps the host the client asked
  // for.
  openUpstream(settings_.route(endpoint.host, endpoint.port));
}

// One matching header is enough if there are several. The scheme is compared without regard to
// case, the decoded credentials byte for byte, and text that is not valid Base64 matches nothing.
bool ProxyConnection::isAuthorised(const Headers& headers) const {
  for (const auto& [name, value] : headers) {
    if (name != "proxy-authorization") continue;
    const qsizetype blank = value.indexOf(' ');
    if (blank < 0 || value.left(blank).toLower() != "basic") continue;
    const auto decoded =
        QByteArray::fromBase64Encoding(value.mid(blank + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && *decoded == settings_.credentials) return true;
  }
  return false;
}

// With `keepAlive`, discard_ must already hold the body bytes still to skip. Otherwise the state
// becomes Closing before the disconnect, so the disconnected handler does not take the connection
// for a running one; disconnectFromHost() still sends the pending answer first.
void ProxyConnection::reply(int status, const QByteArray& reason, const QByteArray& text, bool challenge,
                            bool keepAlive) {
  QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
  if (challenge) response += "Proxy-Authenticate: Basic realm=\"vz-standin-proxy\"\r\n";
  response += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(text.size()) + "\r\n";
  if (!keepAlive) response += "Connection: close\r\n";
  client_->write(response + "\r\n" + text);
  if (keepAlive) {
    state_ = discard_ > 0 ? State::DiscardingBody : State::ReadingHead;
  } else {
    state_ = State::Closing;
    buffer_.clear();
    client_->disconnectFromHost();
  }
}

// Runs at most once per connection, as no later state leads back to ReadingHead.
void ProxyConnection::openUpstream(const Endpoint& endpoint) {
  state_ = State::Connecting;
  upstream_ = new QTcpSocket(this);
  upstream_->setReadBufferSize(kReadBuffer);
  connect(upstream_, &QTcpSocket::connected, this, &ProxyConnection::onUpstreamConnected);
  connect(upstream_, &QTcpSocket::errorOccurred, this, [this] {
    // Later errors need no handling here: a peer's close is also reported as an error, and the
    // disconnected signal deals with it.
    if (state_ == State::Connecting) onUpstreamFailed();
  });
  connect(upstream_, &QTcpSocket::readyRead, this, [this] { relay(upstream_, client_); });
  // The counterpart of the client's bytesWritten connection: room in the upstream socket lets the
  // client be read again.
  connect(upstream_, &QTcpSocket::bytesWritten, this, [this] { relay(client_, upstream_); });
  connect(upstream_, &QTcpSocket::disconnected, this, [this] { onDisconnected(upstream_, client_); });
  upstream_->connectToHost(endpoint.host, endpoint.port);
}

// The order keeps the byte stream intact: the rewritten head, then what was buffered with it, then
// what has waited in the client socket since. The last step needs its own relay() call, because
// readyRead for those bytes may have fired while connecting.
void ProxyConnection::onUpstreamConnected() {
  state_ = State::Relaying;
  if (tunnel_)
    client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
  else
    upstream_->write(forwardHead_);
  upstream_->write(buffer_);  // what followed the head: a body's start, a TLS hello
  buffer_.clear();
  relay(client_, upstream_);
}

// The client has been sent nothing yet, not even a tunnel's 200, so a plain error answer can still
// be given.
void ProxyConnection::onUpstreamFailed() {
  reply(502, "Bad Gateway", upstream_->errorString().toUtf8() + '\n', false, false);
}

void ProxyConnection::relay(QTcpSocket* from, QTcpSocket* to) {
  // The limit is tested before each read, so a socket holding one byte less than 1 MiB still gets
  // a chunk of up to 64 KiB. Bytes left unread fill the sender's limited read buffer, and TCP then
  // slows the peer down.
  while (state_ == State::Relaying && from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater) {
    const QByteArray chunk = from->read(kChunk);
    if (to == client_)
      sendToClient(chunk);
    else
      to->write(chunk);
  }
}

void ProxyConnection::sendToClient(const QByteArray& data) {
  if (tunnel_ || responseHeadDone_) {
    client_->write(data);
    return;
  }
  // The origin's answer ends this connection: its head says so instead of whatever it said.
  responseHead_ += data;
  const qsizetype end = responseHead_.indexOf("\r\n\r\n");
  if (end < 0) {
    if (responseHead_.size() > kMaxHead) {
      upstream_->abort();
      reply(502, "Bad Gateway", "Response head too long\n", false, false);
    }
    return;
  }
  // The line ends are rebuilt: trimmed() takes the carriage return off and each kept line gets a
  // fresh pair. Content-Length and Transfer-Encoding stay, as the body is not changed.
  const QList<QByteArray> lines = responseHead_.left(end).split('\n');
  QByteArray head = lines.first().trimmed() + "\r\n";
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
    if (name == "connection" || name == "keep-alive" || name == "proxy-connection") continue;
    head += line + "\r\n";
  }
  // Body bytes that arrived with the head follow it in the same write; `end + 4` steps over the
  // blank line.
  client_->write(head + "Connection: close\r\n\r\n" + responseHead_.mid(end + 4));
  responseHead_.clear();
  // From here data passes straight through, and onDisconnected() no longer puts an error answer in
  // its place.
  responseHeadDone_ = true;
}

void ProxyConnection::onDisconnected(QTcpSocket* from, QTcpSocket* to) {
  if (state_ == State::Relaying) {
    // Pass on what the closed side still held, then close the other side once it is written.
    while (from->bytesAvailable() > 0) {
      const QByteArray chunk = from->read(kChunk);
      if (to == client_)
        sendToClient(chunk);
      else
        to->write(chunk);
    }
    // Set before the other side is closed, so that its own disconnected signal skips this block
    // and goes on to the final check.
    state_ = State::Closing;
    if (to == client_ && !tunnel_ && !responseHeadDone_) {
      // The origin closed before a whole answer head: the client learns it from the proxy.
      responseHead_.clear();
      reply(502, "Bad Gateway", "The origin closed the connection without an answer\n", false, false);
    } else {
      to->disconnectFromHost();
    }
  }
  finishIfClosed();
}

void ProxyConnection::finishIfClosed() {
  // A connection whose requests were all refused has no upstream, which counts as closed.
  // deleteLater() is needed because this runs inside a signal of a child socket that is deleted
  // along with the object.
  if (client_->state() == QAbstractSocket::UnconnectedState &&
      (!upstream_ || upstream_->state() == QAbstractSocket::UnconnectedState))
    deleteLater();
}

}  // namespace standin
