// Problem reports, error reports and e-mail notifications. Bodies are split only at their key
// markers; only "%26" and "%3D" in the contents are undone (the client escapes nothing else).
#include "Escaping.h"
#include "Service.h"

namespace standin {
namespace {

const QString kQueued = QStringLiteral("Mail queued");

// The "boundary=" parameter of a multipart content type, without quotes.
QByteArray boundaryOf(const QByteArray& contentType) {
  const qsizetype at = contentType.indexOf("boundary=");
  if (at < 0) return {};
  QByteArray value = contentType.mid(at + 9);
  const qsizetype end = value.indexOf(';');
  if (end >= 0) value.truncate(end);
  value = value.trimmed();
  if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
  return value;
}

Reply problemReport(Service& service, const Request& r) {
  const QString agent = QString::fromUtf8(r.header("user-agent"));
  if (!r.query.isEmpty()) {
    // Error report: the addresses in the query, the report in the multipart part "errorreport".
    const auto q = splitByKeys(r.query, {"EMAIL=", "&SUBJECT=", "&user_email="});
    // The part ends at the multipart boundary the content type names; report lines that begin
    // with "--" are part of the report.
    const QByteArray marker = "name=\"errorreport\"\r\n\r\n";
    const qsizetype start = r.body.indexOf(marker);
    const qsizetype end =
        start < 0 ? -1
                  : r.body.indexOf(QByteArray("\r\n--" + boundaryOf(r.header("content-type"))), start + marker.size());
    QJsonObject event{{"userAgent", agent},
                      {"contentType", QString::fromUtf8(r.header("content-type"))},
                      {"errorreport", start < 0 || end < 0 ? QString()
                                                           : QString::fromUtf8(r.body.mid(
                                                                 start + marker.size(), end - start - marker.size()))}};
    if (!q.isEmpty()) {
      event.insert("EMAIL", decodeEscaped(q[0]));
      event.insert("SUBJECT", decodeEscaped(q[1]));
      event.insert("user_email", decodeEscaped(q[2]));
    }
    service.recordEvent(QStringLiteral("errorreport"), event);
    return Reply::text(kQueued);
  }
  const auto f = splitByKeys(r.body, {"EMAIL=", "&SUBJECT=", "&CONTENT=", "&user_email="});
  QJsonObject event{{"raw", QString::fromUtf8(r.body)}, {"userAgent", agent}};
  if (!f.isEmpty()) {
    event.insert("EMAIL", QString::fromUtf8(f[0]));
    event.insert("SUBJECT", QString::fromUtf8(f[1]));
    event.insert("CONTENT", decodeAmpEquals(f[2]));
    event.insert("user_email", QString::fromUtf8(f[3]));
  }
  service.recordEvent(QStringLiteral("report"), event);
  return Reply::text(kQueued);
}

Reply notification(Service& service, const Request& r, const QString& script) {
  const auto f = splitByKeys(r.body, {"EMAIL=", "&SUBJECT=", "&CONTENT="});
  QJsonObject event{
      {"script", script}, {"raw", QString::fromUtf8(r.body)}, {"userAgent", QString::fromUtf8(r.header("user-agent"))}};
  if (!f.isEmpty()) {
    event.insert("EMAIL", QString::fromUtf8(f[0]));
    event.insert("SUBJECT", QString::fromUtf8(f[1]));
    event.insert("CONTENT", decodeAmpEquals(f[2]));
  }
  service.recordEvent(QStringLiteral("notification"), event);
  return Reply::text(kQueued);
}

}  // namespace

void registerReports(Service& service) {
  service.routeWeb("POST", "/cgi-bin/Notify_unicode",
                   [&service](const Request& r) { return problemReport(service, r); });
  for (const char* path : {"/cgi-bin/Notify_email_vudizuv", "/cgi-bin/Notify_email"}) {
    const QString script = QString::fromLatin1(path);
    service.routeWeb("POST", script, [&service, script](const Request& r) { return notification(service, r, script); });
  }
}

}  // namespace standin
