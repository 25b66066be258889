/*
 * Sends one HTTP request and blocks in a local event loop until the reply has finished, then
 * copies its status, body, error and headers into a plain struct, so no caller holds a Qt network
 * object.
 */
#include "WebClient.h"

#include "StandinInstance.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace vztest {

WebReply web(const QByteArray& method, const QByteArray& url, const QByteArray& body, int timeoutMs,
             const Headers& headers, const QNetworkProxy& proxy) {
  QNetworkAccessManager manager;
  manager.setProxy(proxy);
  QNetworkRequest request(QUrl::fromEncoded(url, QUrl::StrictMode));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslCertificate::fromPath(StandinInstance::caFile()));
  request.setSslConfiguration(tls);
  request.setTransferTimeout(timeoutMs);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // Passing even one header turns this default off, so such a caller names its own content type.
  if (!body.isEmpty() && headers.isEmpty())
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that has already finished emits no further signal, and the loop would never quit.
  if (!reply->isFinished()) loop.exec();
  WebReply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error(),
               reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->rawHeaderPairs()};
  delete reply;
  return out;
}

}  // namespace vztest
