// Contacts and shares: the contact list and the share generation of both brands.
#include "Escaping.h"
#include "Service.h"

#include <QRegularExpression>

namespace standin {
namespace {

// The reply is empty text alike for a request without user=, an unknown account and an empty
// contact list. Otherwise a trailing ";" and a newline close the list: contacts a and b give "a;
// b;" plus the newline.
Reply contactList(Service& service, const Request& r) {
  const auto fields = splitByKeys(r.query, {"user="});
  const auto account = fields.isEmpty() ? std::nullopt : service.store().account(decodeRaw(fields[0]));
  if (!account || account->contacts.isEmpty()) return Reply::text(QString());
  return Reply::text(account->contacts.join(QStringLiteral("; ")) + QStringLiteral(";\n"));
}

// No share is built here: the request is decoded into one JSON object and recorded as a "share"
// event. The script path goes in with it, so the event tells which of the registered paths was
// called.
Reply generateShare(Service& service, const Request& r, const QString& script) {
  const auto f =
      splitByKeys(r.query, {"username=", "&password=", "&sharepassword=", "&downloads=", "&writeenable=", "&newfile=",
                            "&imagegallery=", "&locking=", "&mailto=", "&mailcc=", "&validdays="});
  // This check has to come before the reads of f[0] to f[10] below.
  if (f.isEmpty()) return Reply{400, "Bad request"};
  QJsonObject share{{"script", script},
                    {"username", decodeEscaped(f[0])},
                    {"password", decodeEscaped(f[1])},
                    {"sharepassword", decodeEscaped(f[2])},
                    {"downloads", decodeRaw(f[3])},
                    {"writeenable", decodeRaw(f[4])},
                    {"newfile", decodeRaw(f[5])},
                    {"imagegallery", decodeRaw(f[6])},
                    {"locking", decodeRaw(f[7])},
                    {"mailto", decodeRaw(f[8])},
                    {"mailcc", decodeRaw(f[9])},
                    {"validdays", decodeRaw(f[10])}};
  static const QRegularExpression item(
      QStringLiteral("<filename>(.*)</filename><filepath>(.*)</filepath><fileflag>(.*)</fileflag>"));
  QJsonArray items;
  const QList<QByteArray> pieces = r.body.split('&');
  // Pieces are "resdetails=<filename>...": names are escaped, so "&" only separates pieces.
  for (const QByteArray& piece : pieces) {
    if (!piece.startsWith("resdetails=")) continue;
    // 11 is the length of "resdetails=". The three parts must stand next to each other in this
    // order, or the piece is skipped while the share is still recorded.
    const auto m = item.match(QString::fromUtf8(piece.mid(11)));
    if (!m.hasMatch()) continue;
    items.append(QJsonObject{{"name", decodeEscaped(m.captured(1).toUtf8())},
                             {"folder", decodeEscaped(m.captured(2).toUtf8())},
                             {"fileflag", m.captured(3)}});
  }
  share.insert("items", items);
  service.recordEvent(QStringLiteral("share"), share);
  return Reply::text(QStringLiteral("OK"));
}

}  // namespace

void registerSharing(Service& service) {
  for (const char* path : {"/vudizuve/jsp/VudizuvGetContactList.jsp", "/qmanager/jsp/DerivudGetContactList.jsp"})
    service.routeWeb("GET", QString::fromLatin1(path),
                     [&service](const Request& r) { return contactList(service, r); });
  for (const char* path : {"/vudizuve/kvsjsp/VPTAVGenerateShareNew.jsp", "/qmanager/kvsjsp/KVSGenerateShareNew.jsp",
                           "/qmanager/jsp/DerivudGenerateShareNew.jsp"}) {
    // The handler outlives this loop pass, so it captures the script path by value. The service is
    // captured by reference and must outlive its routes.
    const QString script = QString::fromLatin1(path);
    service.routeWeb("POST", script,
                     [&service, script](const Request& r) { return generateShare(service, r, script); });
  }
}

}  // namespace standin
