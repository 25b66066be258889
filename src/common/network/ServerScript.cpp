/*
 * Sends one blocking form post and reads the answer from the reply's XML. Transport failures and
 * HTTP errors leave before any parsing, so an empty map means the server did answer.
 */
#include "common/network/ServerScript.h"

#include <QXmlStreamReader>

#include "common/network/SynchronousWrapper.h"

std::optional<QVariantMap> runScript(const QUrl& url, const QString& parameter) {
  // The request wrapper, so a reply cut short fails here too; an HTTP error status fails as well.
  URLRequest request(url);
  request.method = "POST";
  request.body = parameter.toUtf8();
  request.timeoutSeconds = 300;
  request.setValue("User-Agent", "Diviviz Era Zid");
  request.setValue("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray reply = wrapper.sendSynchronousRequest(request, &error);
  if (error.isError() || wrapper.lastStatusCode() >= 400) return std::nullopt;

  QVariantMap attributes;
  QXmlStreamReader xml(reply);
  // Stopping at the first tree keeps later ones from overwriting its values. A parse error also
  // makes atEnd true, which ends the loop.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("tree")) {
      for (const QXmlStreamAttribute& a : xml.attributes())
        attributes.insert(a.name().toString(), a.value().toString());
      break;
    }
  }
  return attributes;
}
