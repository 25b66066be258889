#pragma once
// One HTTP(S) request whose caller waits for the whole reply. The wait runs the calling thread's
// own event loop, so timers and windows of that thread stay live meanwhile; the reply is delivered
// on the calling thread. A wrapper serves one request at a time; other threads make their own.
//
// Requests go through the proxy of the proxy settings file when one is enabled there: https
// through a CONNECT tunnel, plain http handed to the proxy as a request for the whole URL (many
// proxies tunnel to port 443 only). Credentials set with setUserName go to an HTTP proxy with the
// first try (Basic), so a request does not pay a refused round trip; they are offered at most
// three times in all, and a proxy challenge past that, or any challenge from the web server
// itself, ends the request with the error "Auth error" 1001. Server certificates are always verified
// (common/network/NetworkTrust.h). HTTP error statuses are not failures: their bodies come back as the reply and the
// status is available from lastStatusCode(). Redirects are followed (at most kMaxRedirects), never from https to http.
//
// The wrapper speaks HTTP/1.1 itself, one connection per request (common/network/HttpReplyReader.h),
// rather than through Qt's network access layer: that layer reports a chunked reply whose
// connection ends before the last chunk as finished without error about half the time, and a
// listing or a file cut short must never pass for a whole one. A reply counts only when its
// framing says it is whole; a cut one fails with the "NetworkError" RemoteHostClosedError and a
// description that says it was cut.
//
// Every request has limits a hostile or broken server cannot stretch: a stall limit (no byte for
// `timeoutSeconds`), an overall deadline for the whole request however it trickles
// (`deadlineSeconds`, by default kDefaultDeadlineSeconds) and a size limit for the reply
// (`maxReplyBytes`, by default kMaxReplyBytes, far above any reply of the service). A request
// past a limit ends at once with an error of the domain "Request limit" whose description says
// which limit it met.
#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QUrl>

#include <memory>
#include <optional>

#include "platform/Error.h"

// What a request carries: where, how, with which headers and body, and how long it may take.
struct URLRequest {
  QUrl url;
  QByteArray method = "GET";
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  int timeoutSeconds = 60;   // the longest stall
  int deadlineSeconds = 0;   // the whole request; 0: SynchronousWrapper::kDefaultDeadlineSeconds
  qint64 maxReplyBytes = 0;  // 0: SynchronousWrapper::kMaxReplyBytes

  URLRequest() = default;
  explicit URLRequest(const QUrl& u) : url(u) {}
  void setValue(const QByteArray& header, const QByteArray& value) { headers.append({header, value}); }
};

// Receives the events of a request sent with connectRequest.
class SynchronousWrapperDelegate {
 public:
  virtual ~SynchronousWrapperDelegate() = default;
  virtual void didReceiveResponse(int statusCode) = 0;
  virtual void didReceiveData(const QByteArray& data) = 0;
  virtual void didFinishLoading() = 0;
  virtual void didFailWithError(const platform::Error& error) = 0;
};

class SynchronousWrapper {
 public:
  static constexpr int kAuthErrorCode = 1001;
  static inline const char* const kAuthErrorDomain = "Auth error";
  static inline const char* const kLimitErrorDomain = "Request limit";
  static constexpr int kReplyTooLargeCode = 1;
  static constexpr int kDeadlineCode = 2;
  static constexpr int kDefaultDeadlineSeconds = 300;
  static constexpr qint64 kMaxReplyBytes = 64 * 1024 * 1024;
  static constexpr int kMaxRedirects = 50;

  // What made a request fail, as a person is told it.
  enum class Failure {
    None,
    Authentication,      // a proxy or the server asked for credentials that were refused
    NoConnection,        // no connection could be made, or it broke
    CertificateRefused,  // the server's certificate was not trusted
    TimedOut,            // no answer in time: a stall or the deadline
    ReplyTooLarge,       // the reply passed the size limit
    Other,
  };
  static Failure failureOf(const platform::Error& error);

  // Tests: the deadline of every request, whatever the request asks (nullopt: as asked).
  static void setDeadlineForTesting(std::optional<int> milliseconds);

  // `delegate` is not owned; it receives the events of connectRequest.
  explicit SynchronousWrapper(SynchronousWrapperDelegate* delegate = nullptr);
  ~SynchronousWrapper();
  SynchronousWrapper(const SynchronousWrapper&) = delete;
  SynchronousWrapper& operator=(const SynchronousWrapper&) = delete;

  // The credentials offered to a proxy that asks for them.
  void setUserName(const QString& userName, const QString& password);

  // Sends the request and returns the reply's bytes once it has finished or failed. On failure
  // `error` gets the reason and the bytes gathered so far are returned; on success it is cleared.
  QByteArray sendSynchronousRequest(const URLRequest& request, platform::Error* error);
  // The same wait, with every event also handed to the delegate.
  void connectRequest(const URLRequest& request, platform::Error* error);

  // The HTTP status of the last reply; 0 when no reply header arrived.
  int lastStatusCode() const { return statusCode_; }
  bool isSynchronousRequestInProgress() const { return inProgress_; }
  // The header fields of the last reply (a cookie the server sets, for instance); empty when no
  // reply header arrived.
  const QList<QPair<QByteArray, QByteArray>>& lastResponseHeaders() const { return responseHeaders_; }

  // The proxy used for the requests; by default the one of the proxy settings file.
  void setProxy(const QNetworkProxy& proxy);

 private:
  QByteArray run(const URLRequest& request, platform::Error* error, bool notifyDelegate);

  SynchronousWrapperDelegate* delegate_;
  QString userName_, password_;
  QByteArray outputData_;
  platform::Error error_;
  int statusCode_ = 0;
  QList<QPair<QByteArray, QByteArray>> responseHeaders_;
  bool inProgress_ = false;
  QNetworkProxy proxy_;
};
