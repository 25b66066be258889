#include "common/network/SynchronousWrapper.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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
    : delegate_(delegate), manager_(std::make_unique<QNetworkAccessManager>()) {
  common::installTrustedAuthorities();
  manager_->setProxy(ProxyController::networkProxyFromSettings());
}

SynchronousWrapper::~SynchronousWrapper() = default;

void SynchronousWrapper::SetUserName(const QString& userName, const QString& password) {
  mUserName = userName;
  mPassword = password;
}

void SynchronousWrapper::setProxy(const QNetworkProxy& proxy) { manager_->setProxy(proxy); }

QByteArray SynchronousWrapper::sendSynchronousRequest(const URLRequest& request,
                                                      platform::Error* error) {
  return run(request, error, false);
}

void SynchronousWrapper::ConnectRequest(const URLRequest& request, platform::Error* error) {
  run(request, error, true);
}

QByteArray SynchronousWrapper::run(const URLRequest& request, platform::Error* error,
                                   bool notifyDelegate) {
  outputData.clear();
  mError = {};
  statusCode_ = 0;
  responseHeaders_.clear();
  inProgress_ = true;
  SynchronousWrapperDelegate* delegate = notifyDelegate ? delegate_ : nullptr;

  QNetworkRequest networkRequest(request.url);
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
  networkRequest.setTransferTimeout(request.timeoutSeconds * 1000);
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::NoLessSafeRedirectPolicy);

  QNetworkReply* reply = manager_->sendCustomRequest(networkRequest, request.method, request.body);
  QEventLoop loop;
  const qint64 maxReplyBytes = request.maxReplyBytes > 0 ? request.maxReplyBytes : kMaxReplyBytes;
  bool tooLarge = false, pastDeadline = false;
  const int deadlineMs = deadlineForTesting().value_or(
      (request.deadlineSeconds > 0 ? request.deadlineSeconds : kDefaultDeadlineSeconds) * 1000);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    pastDeadline = true;
    reply->abort();
  });
  deadline.start(deadlineMs);
  // A reply larger than the limit is dropped as soon as its size shows: announced in its header,
  // or reached while it arrives.
  auto tooLargeNow = [&] {
    tooLarge = true;
    outputData.clear();
    reply->abort();
  };
  int proxyChallenges = 0;
  bool authFailed = false;
  QString challenge;
  bool headerSeen = false;

  auto noteHeader = [&] {
    if (headerSeen || tooLarge) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxReplyBytes) {
      tooLargeNow();
      return;
    }
    headerSeen = true;
    statusCode_ = status.toInt();
    responseHeaders_ = reply->rawHeaderPairs();
    if (delegate) delegate->didReceiveResponse(statusCode_);
  };

  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, noteHeader);
  // A redirect that is followed is not the reply: its target's header comes next.
  QObject::connect(reply, &QNetworkReply::redirected, &loop, [&] {
    headerSeen = false;
    statusCode_ = 0;
  });
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    noteHeader();
    if (tooLarge) return;
    const QByteArray chunk = reply->readAll();
    if (outputData.size() + chunk.size() > maxReplyBytes) {
      tooLargeNow();
      return;
    }
    outputData.append(chunk);
    if (delegate && !chunk.isEmpty()) delegate->didReceiveData(chunk);
  });
  QObject::connect(manager_.get(), &QNetworkAccessManager::proxyAuthenticationRequired, &loop,
                   [&](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                     challenge = QStringLiteral("proxy %1:%2").arg(proxy.hostName()).arg(proxy.port());
                     if (!mUserName.isEmpty() && proxyChallenges < kProxyCredentialOffers) {
                       ++proxyChallenges;
                       authenticator->setUser(mUserName);
                       authenticator->setPassword(mPassword);
                       return;
                     }
                     authFailed = true;  // leaving the authenticator empty cancels the request
                   });
  QObject::connect(manager_.get(), &QNetworkAccessManager::authenticationRequired, &loop,
                   [&](QNetworkReply*, QAuthenticator* authenticator) {
                     challenge = QStringLiteral("server %1 realm %2")
                                     .arg(request.url.host(), authenticator->realm());
                     authFailed = true;  // a web server is never offered credentials
                   });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();

  deadline.stop();
  if (!tooLarge && !pastDeadline) {
    noteHeader();
    const QByteArray rest = reply->readAll();
    if (outputData.size() + rest.size() > maxReplyBytes)
      tooLarge = true;
    else
      outputData.append(rest);
  }
  if (tooLarge) outputData.clear();
  const QNetworkReply::NetworkError networkError = reply->error();
  // A reply whose status came through is a reply, whatever its status (the network layer names
  // 4xx and 5xx statuses as content and server errors); a transport failure after the header,
  // such as a connection lost or timed out in the middle of the body, is still a failure.
  const bool statusError = (networkError >= QNetworkReply::ContentAccessDenied &&
                            networkError <= QNetworkReply::UnknownContentError) ||
                           (networkError >= QNetworkReply::InternalServerError &&
                            networkError <= QNetworkReply::UnknownServerError);
  const bool transportFailure =
      networkError != QNetworkReply::NoError && !(headerSeen && statusError);
  if (tooLarge) {
    mError = limitError(kReplyTooLargeCode,
                        QStringLiteral("The reply from %1 was larger than %2 bytes, more than any reply of the service, "
                                       "and was dropped")
                            .arg(request.url.host())
                            .arg(maxReplyBytes));
  } else if (pastDeadline) {
    mError = limitError(kDeadlineCode, QStringLiteral("No complete answer from %1 within %2 seconds")
                                           .arg(request.url.host())
                                           .arg(deadlineMs / 1000.0));
  } else if (authFailed || networkError == QNetworkReply::ProxyAuthenticationRequiredError ||
      networkError == QNetworkReply::AuthenticationRequiredError) {
    mError = authError(challenge);
  } else if (transportFailure) {
    mError = platform::Error{QStringLiteral("NetworkError"), int(networkError), reply->errorString(), {}};
  }
  delete reply;

  if (delegate) {
    if (mError.isError())
      delegate->didFailWithError(mError);
    else
      delegate->didFinishLoading();
  }
  inProgress_ = false;
  if (error) *error = mError;
  return outputData;
}
