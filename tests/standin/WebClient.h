#pragma once
// A web request as the client sends it: TLS verified against the stand-in CA, the URL's escapes
// kept exactly as written, no proxy unless one is given.
#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <utility>

namespace vztest {

struct WebReply {
  int status = 0;
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray contentType;
  QList<QNetworkReply::RawHeaderPair> headers;
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// How long a reply is waited for: minutes, as a busy machine may take them.
inline constexpr int kWebBoundMs = 120000;

// A body without headers goes out as a form.
WebReply web(const QByteArray& method, const QByteArray& url, const QByteArray& body = {}, int timeoutMs = kWebBoundMs,
             const Headers& headers = {}, const QNetworkProxy& proxy = QNetworkProxy(QNetworkProxy::NoProxy));

}  // namespace vztest
