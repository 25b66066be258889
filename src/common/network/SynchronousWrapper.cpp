#include "common/network/SynchronousWrapper.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include "common/network/HttpReplyReader.h"
#include "common/network/NetworkTrust.h"
#include "common/network/ProxyController.h"

namespace {

// A proxy is offered the stored credentials at most this many times per request.
constexpr int kProxyCredentialOffers = 3;

platform::Error authError(const QString& challenge) {
  return platform::Error{QString::fromLatin1(SynchronousWrapper::kAuthErrorDomain),
                         SynchronousWrapper::kAuthErrorCode,
                         QStringLiteral("Authentication failed."),
                         {{QStringLiteral("challenge"), challenge}}};
}

std::optional<int>& deadlineForTesting() {
  static std::optional<int> milliseconds;
  return milliseconds;
}

platform::Error limitError(int code, const QString& description) {
  return platform::Error{QString::fromLatin1(SynchronousWrapper::kLimitErrorDomain), code, description, {}};
}

platform::Error networkFailure(QNetworkReply::NetworkError code, const QString& description) {
  return platform::Error{QStringLiteral("NetworkError"), int(code), description, {}};
}

// A socket's error as the network layer's error codes name it (the codes failureOf() sorts).
QNetworkReply::NetworkError networkErrorOfSocket(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
      return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
      return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
      return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
      return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
      return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
      return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
      return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
      return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
      return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
      return QNetworkReply::UnknownProxyError;
    default:
      return QNetworkReply::UnknownNetworkError;
  }
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "Basic <user:password in base64>", for a proxy's Proxy-Authorization field.
QByteArray basicCredentials(const QString& user, const QString& password) {
  return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// Whether one of a proxy's Proxy-Authenticate fields offers the Basic scheme.
bool offersBasic(const QList<QPair<QByteArray, QByteArray>>& fields) {
  for (const auto& [name, value] : fields)
    if (name.toLower() == "proxy-authenticate" && value.trimmed().toLower().startsWith("basic")) return true;
  return false;
}

// The request's head: the caller's fields, the host, a length for any body, and the end of the
// connection after the reply (one request per connection, so a reply's end is never guessed).
// A request handed to a proxy names its whole URL ("GET http://host:port/path") and may carry
// the proxy's credentials. Null when a field would break the head.
QByteArray requestHead(const QUrl& url, const QByteArray& method, const QByteArray& body,
                       const QList<QPair<QByteArray, QByteArray>>& fields, bool toProxy = false,
                       const QByteArray& proxyAuthorization = {}) {
  QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (!target.startsWith('/')) target.prepend('/');
  if (toProxy)
    target = url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + target;
  const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url.port());
  QByteArray head = method + ' ' + target + " HTTP/1.1\r\n";
  auto unsafe = [](const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
  };
  if (unsafe(method) || method.contains(' ') || unsafe(target) || target.contains(' ')) return {};
  bool hostGiven = false, agentGiven = false, typeGiven = false;
  QByteArray given;
  for (const auto& [name, value] : fields) {
    const QByteArray lower = name.toLower();
    // The framing of the request and of the connection is the wrapper's own.
    if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding" ||
        lower == "proxy-authorization")
      continue;
    if (name.isEmpty() || unsafe(name) || name.contains(':') || unsafe(value)) return {};
    hostGiven = hostGiven || lower == "host";
    agentGiven = agentGiven || lower == "user-agent";
    typeGiven = typeGiven || lower == "content-type";
    given += name + ": " + value + "\r\n";
  }
  if (!hostGiven) head += "Host: " + host + "\r\n";
  head += given;
  if (!proxyAuthorization.isEmpty()) head += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
  if (!agentGiven) head += "User-Agent: Mozilla/5.0\r\n";
  const bool sendsBody = !body.isEmpty() || method == "POST" || method == "PUT";
  if (sendsBody && !typeGiven) head += "Content-Type: application/x-www-form-urlencoded\r\n";
  if (sendsBody) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

void SynchronousWrapper::setDeadlineForTesting(std::optional<int> milliseconds) { deadlineForTesting() = milliseconds; }

SynchronousWrapper::Failure SynchronousWrapper::failureOf(const platform::Error& error) {
  if (!error.isError()) return Failure::None;
  if (error.domain == QLatin1String(kAuthErrorDomain)) return Failure::Authentication;
  if (error.domain == QLatin1String(kLimitErrorDomain))
    return error.code == kReplyTooLargeCode ? Failure::ReplyTooLarge : Failure::TimedOut;
  if (error.domain != QLatin1String("NetworkError")) return Failure::Other;
  switch (static_cast<QNetworkReply::NetworkError>(error.code)) {
    case QNetworkReply::SslHandshakeFailedError:
      return Failure::CertificateRefused;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the stall limit
    case QNetworkReply::ProxyTimeoutError:
      return Failure::TimedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownProxyError:
      return Failure::NoConnection;
    default:
      return Failure::Other;
  }
}

SynchronousWrapper::SynchronousWrapper(SynchronousWrapperDelegate* delegate)
    : delegate_(delegate), proxy_(ProxyController::networkProxyFromSettings()) {
  common::installTrustedAuthorities();
}

SynchronousWrapper::~SynchronousWrapper() = default;

void SynchronousWrapper::setUserName(const QString& userName, const QString& password) {
  userName_ = userName;
  password_ = password;
}

void SynchronousWrapper::setProxy(const QNetworkProxy& proxy) { proxy_ = proxy; }

QByteArray SynchronousWrapper::sendSynchronousRequest(const URLRequest& request, platform::Error* error) {
  return run(request, error, false);
}

void SynchronousWrapper::connectRequest(const URLRequest& request, platform::Error* error) {
  run(request, error, true);
}

QByteArray SynchronousWrapper::run(const URLRequest& request, platform::Error* error, bool notifyDelegate) {
  outputData_.clear();
  error_ = {};
  statusCode_ = 0;
  responseHeaders_.clear();
  inProgress_ = true;
  SynchronousWrapperDelegate* delegate = notifyDelegate ? delegate_ : nullptr;

  const qint64 maxReplyBytes = request.maxReplyBytes > 0 ? request.maxReplyBytes : kMaxReplyBytes;
  const int deadlineMs = deadlineForTesting().value_or(
      (request.deadlineSeconds > 0 ? request.deadlineSeconds : kDefaultDeadlineSeconds) * 1000);
  const int stallMs = std::max(0, request.timeoutSeconds) * 1000;  // 0: no stall limit

  // One loop for the whole request, redirects included: the deadline and the stall limit end it
  // from outside; a finished exchange ends it from inside.
  QEventLoop loop;
  bool pastDeadline = false, stalled = false, exchangeDone = false;
  auto endExchange = [&] {
    exchangeDone = true;
    loop.quit();
  };
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    pastDeadline = true;
    endExchange();
  });
  deadline.start(deadlineMs);
  QTimer stall;
  stall.setSingleShot(true);
  stall.setInterval(stallMs);
  auto progress = [&] {
    if (stallMs > 0) stall.start();
  };
  QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
    stalled = true;
    endExchange();
  });

  int proxyChallenges = 0;
  bool authFailed = false, tooLarge = false;
  QString challenge;
  QUrl url = request.url;
  QByteArray method = request.method;
  QByteArray body = request.body;
  QList<QPair<QByteArray, QByteArray>> fields = request.headers;

  // Through an HTTP proxy, https goes through a CONNECT tunnel and plain http is handed to the
  // proxy whole ("GET http://host/path"): many proxies tunnel to port 443 only. Credentials the
  // wrapper knows go with the first try (Basic), so no request pays a refused round trip first;
  // that try counts as one of the offers. A proxy that still challenges gets the remaining offers
  // as its challenge asks: a tunnel's challenge is answered by the socket layer, in whatever
  // scheme it names, and a handed-on request's by the wrapper in Basic, or, when the proxy wants
  // another scheme, by sending the request through a tunnel after all.
  const bool httpProxy = proxy_.type() == QNetworkProxy::HttpProxy;
  const QString proxyName = QStringLiteral("proxy %1:%2").arg(proxy_.hostName()).arg(proxy_.port());
  bool offerFirst = httpProxy && !userName_.isEmpty();
  bool tunnelPlain = false;

  for (int redirects = 0;;) {
    const bool tls = url.scheme() == QLatin1String("https");
    if (!tls && url.scheme() != QLatin1String("http")) {
      error_ = networkFailure(QNetworkReply::ProtocolUnknownError,
                              QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
      break;
    }
    const bool forward = httpProxy && !tls && !tunnelPlain;
    const bool preemptive = offerFirst && proxyChallenges < kProxyCredentialOffers;
    const QByteArray proxyAuthorization = preemptive ? basicCredentials(userName_, password_) : QByteArray();
    const QByteArray head = requestHead(url, method, body, fields, forward, proxyAuthorization);
    if (head.isNull()) {
      error_ = networkFailure(QNetworkReply::ProtocolInvalidOperationError,
                              QStringLiteral("The request to %1 has a malformed header").arg(url.host()));
      break;
    }

    exchangeDone = false;
    QSslSocket socket;
    QNetworkProxy socketProxy = forward ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy_;
    if (!forward && preemptive) socketProxy.setRawHeader("Proxy-Authorization", proxyAuthorization);  // CONNECT
    socket.setProxy(socketProxy);
    if (preemptive) ++proxyChallenges;
    if (tls) {
      // The process's trust (NetworkTrust.h), the server's name checked against its certificate,
      // and no certificate error ever ignored.
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
      socket.setSslConfiguration(configuration);
    }
    common::HttpReplyReader reader(method == "HEAD");
    bool headerNoted = false, redirect = false, closed = false, retry = false;
    QString socketFailure, certificateProblems;
    QNetworkReply::NetworkError socketError = QNetworkReply::NoError;

    // The reply's header, once: a redirect to follow, a server's challenge, a length past the
    // limit, or the reply to hand on.
    auto noteHeader = [&] {
      if (headerNoted || !reader.headerComplete()) return;
      headerNoted = true;
      const int status = reader.statusCode();
      if (forward && status == 407) {
        challenge = proxyName;
        if (userName_.isEmpty() || proxyChallenges >= kProxyCredentialOffers) {
          authFailed = true;
        } else if (offersBasic(reader.headers())) {
          offerFirst = retry = true;
        } else {
          tunnelPlain = retry = true;
          offerFirst = false;
        }
        return endExchange();
      }
      if (isRedirect(status) && !reader.header("Location").isNull()) {
        redirect = true;
        return endExchange();
      }
      if (status == 401 && !reader.header("WWW-Authenticate").isNull()) {
        const QByteArray offer = reader.header("WWW-Authenticate");
        const qsizetype realmAt = offer.toLower().indexOf("realm=\"");
        const QByteArray realm = realmAt < 0 ? QByteArray() : offer.mid(realmAt + 7).split('"').value(0);
        challenge = QStringLiteral("server %1 realm %2").arg(url.host(), QString::fromUtf8(realm));
        authFailed = true;  // a web server is never offered credentials
        return endExchange();
      }
      if (reader.announcedLength() > maxReplyBytes) {
        tooLarge = true;
        return endExchange();
      }
      statusCode_ = status;
      responseHeaders_ = reader.headers();
      if (delegate) delegate->didReceiveResponse(statusCode_);
    };
    auto takeBytes = [&] {
      if (exchangeDone) return;
      const QByteArray bytes = socket.readAll();
      if (!bytes.isEmpty()) progress();
      if (!reader.feed(bytes)) return endExchange();
      noteHeader();
      if (exchangeDone) return;
      const QByteArray chunk = reader.takeBody();
      if (outputData_.size() + chunk.size() > maxReplyBytes) {
        tooLarge = true;
        return endExchange();
      }
      outputData_.append(chunk);
      if (delegate && !chunk.isEmpty()) delegate->didReceiveData(chunk);
      if (reader.complete()) endExchange();
    };
    // The connection ended: what it carried decides whether the reply is whole.
    auto connectionEnded = [&] {
      if (exchangeDone || closed) return;
      closed = true;
      takeBytes();
      if (exchangeDone) return;
      reader.connectionClosed();
      noteHeader();  // a reply without a body ends with its connection
      endExchange();
    };

    QObject::connect(&socket, &QSslSocket::readyRead, &loop, takeBytes);
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, [&] {
      progress();
      if (!tls) socket.write(head + body);
    });
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
      progress();
      socket.write(head + body);
    });
    QObject::connect(&socket, &QIODevice::bytesWritten, &loop, progress);
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
      QStringList texts;
      for (const QSslError& e : errors) texts.append(e.errorString());
      certificateProblems = texts.join(QStringLiteral("; "));
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
      if (exchangeDone || closed) return;
      if (e == QAbstractSocket::RemoteHostClosedError) return connectionEnded();
      socketError = networkErrorOfSocket(e);
      socketFailure = socket.errorString();
      if (e == QAbstractSocket::SslHandshakeFailedError && !certificateProblems.isEmpty())
        socketFailure = QStringLiteral("The certificate of %1 is not trusted: %2").arg(url.host(), certificateProblems);
      endExchange();
    });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, connectionEnded);
    QObject::connect(&socket, &QAbstractSocket::proxyAuthenticationRequired, &loop,
                     [&](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                       challenge = QStringLiteral("proxy %1:%2").arg(proxy.hostName()).arg(proxy.port());
                       if (preemptive) {
                         // The Basic credentials of the CONNECT were refused: the next try goes
                         // without them and answers the challenge in the scheme it names.
                         offerFirst = false;
                         retry = true;
                         return;
                       }
                       if (!userName_.isEmpty() && proxyChallenges < kProxyCredentialOffers) {
                         ++proxyChallenges;
                         authenticator->setUser(userName_);
                         authenticator->setPassword(password_);
                         return;
                       }
                       authFailed = true;  // leaving the authenticator untouched refuses the challenge
                     });

    const quint16 port = quint16(url.port(tls ? 443 : 80));
    progress();
    if (forward)
      socket.connectToHost(proxy_.hostName(), proxy_.port());
    else if (tls)
      socket.connectToHostEncrypted(url.host(), port);
    else
      socket.connectToHost(url.host(), port);
    if (!exchangeDone) loop.exec();
    stall.stop();
    socket.disconnect(&loop);
    socket.abort();

    if (pastDeadline || stalled || tooLarge || authFailed) break;
    if (retry) continue;
    if (forward) {
      // The connection that failed was the proxy's.
      if (socketError == QNetworkReply::ConnectionRefusedError)
        socketError = QNetworkReply::ProxyConnectionRefusedError;
      if (socketError == QNetworkReply::HostNotFoundError) socketError = QNetworkReply::ProxyNotFoundError;
      if (socketError == QNetworkReply::TimeoutError) socketError = QNetworkReply::ProxyTimeoutError;
    }
    if (socketError != QNetworkReply::NoError) {
      error_ = networkFailure(socketError, socketFailure);
      if (socketError == QNetworkReply::ProxyAuthenticationRequiredError) authFailed = true;
      break;
    }
    if (reader.failed()) {
      // Cut short or broken: what arrived is no reply.
      error_ = networkFailure(reader.cutShort() ? QNetworkReply::RemoteHostClosedError : QNetworkReply::ProtocolFailure,
                              QStringLiteral("%1 (%2)").arg(reader.error(), url.host()));
      break;
    }
    if (!redirect) break;

    const QUrl target = url.resolved(QUrl::fromEncoded(reader.header("Location")));
    if (redirects >= kMaxRedirects) {
      error_ =
          networkFailure(QNetworkReply::TooManyRedirectsError,
                         QStringLiteral("More than %1 redirects from %2").arg(kMaxRedirects).arg(request.url.host()));
      break;
    }
    if (url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https")) {
      error_ = networkFailure(
          QNetworkReply::InsecureRedirectError,
          QStringLiteral("%1 redirected to a less safe address: %2").arg(url.host(), target.toDisplayString()));
      break;
    }
    // As Qt's network access layer did: 307 and 308 repeat the request as it was; 301, 302 and
    // 303 ask for the target with GET (a HEAD stays a HEAD), without the body.
    const int status = reader.statusCode();
    if (status != 307 && status != 308) {
      if (method != "HEAD") method = "GET";
      body.clear();
      fields.removeIf([](const QPair<QByteArray, QByteArray>& f) { return f.first.toLower() == "content-type"; });
    }
    url = target;
    ++redirects;
  }
  deadline.stop();

  if (tooLarge) outputData_.clear();
  if (tooLarge) {
    error_ =
        limitError(kReplyTooLargeCode,
                   QStringLiteral("The reply from %1 was larger than %2 bytes, more than any reply of the service, "
                                  "and was dropped")
                       .arg(request.url.host())
                       .arg(maxReplyBytes));
  } else if (pastDeadline) {
    error_ = limitError(kDeadlineCode, QStringLiteral("No complete answer from %1 within %2 seconds")
                                           .arg(request.url.host())
                                           .arg(deadlineMs / 1000.0));
  } else if (stalled) {
    error_ = networkFailure(QNetworkReply::OperationCanceledError,
                            QStringLiteral("No data from %1 for %2 seconds").arg(url.host()).arg(stallMs / 1000));
  } else if (authFailed) {
    error_ = authError(challenge);
  }

  if (delegate) {
    if (error_.isError())
      delegate->didFailWithError(error_);
    else
      delegate->didFinishLoading();
  }
  inProgress_ = false;
  if (error) *error = error_;
  return outputData_;
}
