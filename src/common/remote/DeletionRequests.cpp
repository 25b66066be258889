#include "common/remote/DeletionRequests.h"

#include "common/KVUtility.h"
#include "common/text/UrlExtensions.h"

#include <QUrl>

namespace deletionrequests {
namespace {

QString queryValue(const QString& text) { return stringByAddingRFC3875PercentEscapesUsingEncoding(text); }

// A user name or password as a query value: everything but letters, digits and "-._~" escaped.
QString loginValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString scriptBase(const ScriptLogin& login, const QString& script) {
  return QStringLiteral("https://%1/cgi-bin/%2?user=%3&password=%4")
      .arg(login.server, script, loginValue(login.user), loginValue(login.password));
}

QString pathField(int number) { return QStringLiteral("&path%1=").arg(number); }

}  // namespace

bool canDeleteFile(const QString& text) {
  static const QStringList refused = {QString(),
                                      QStringLiteral("."),
                                      QStringLiteral(".."),
                                      QStringLiteral("./"),
                                      QStringLiteral("././"),
                                      QStringLiteral("./.")};
  return !text.contains(u';') && !refused.contains(text);
}

QString servicePathText(const QString& path) {
  QString text = path;
  text.replace(u'+', QStringLiteral("plus_encode_mac"));
  text.replace(u'&', QStringLiteral("and_encode_mac"));
  return text;
}

QString batchBase(const ScriptLogin& login) {
  return scriptBase(login,
                    login.w2 ? QStringLiteral("delete_mac_1206.cgi") : QStringLiteral("delete_mac_long_1206.cgi"));
}

Batches batchRequests(const QString& base, const QStringList& paths, int limit) {
  Batches out;
  qsizetype next = 0;
  while (next < paths.size()) {
    QString request = base;
    // Escaping works character by character, so the escaped candidate's length is the sum of
    // its parts' escaped lengths: the request's is kept instead of escaping it again per path.
    qsizetype escapedRequest = queryValue(base).size();
    int count = 0;
    for (; next < paths.size() && count < kMaxPathsPerRequest; ++next) {
      const QString text = servicePathText(paths.at(next));
      const QString field = pathField(count + 1);
      const QString escapedText = queryValue(text);
      const qsizetype escapedField = queryValue(field).size();
      if (escapedRequest + escapedField + escapedText.size() >= limit) {
        if (count == 0) {
          out.tooLong = paths.at(next);
          return out;
        }
        break;
      }
      if (!canDeleteFile(text)) {
        out.refused.append(paths.at(next));
        continue;
      }
      request += field + escapedText;
      // Escaping an escaped value again only spells its "%" signs out ("%25").
      escapedRequest += escapedField + escapedText.size() + 2 * escapedText.count(u'%');
      ++count;
    }
    if (count > 0) out.urls.append(request);
  }
  return out;
}

bool isDeletablePath(const QString& path) {
  QStringList one{path};
  KVUtility::filterUndeletableFiles(one);
  return !one.isEmpty() && canDeleteFile(servicePathText(path));
}

QString singleRequest(const ScriptLogin& login, const QString& path) {
  if (!isDeletablePath(path)) return {};
  const QString script = login.w2 ? QStringLiteral("delete.cgi") : QStringLiteral("delete_long.cgi");
  // The standard URL escaping: "/" and the sub-delimiters stay, "%", "#", "?" and blanks go.
  const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(servicePathText(path), "/!$'()+,;=:@~*"));
  return scriptBase(login, script) + QStringLiteral("&path=") + escaped;
}

}  // namespace deletionrequests
