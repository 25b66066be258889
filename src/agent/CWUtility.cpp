/*
 * Builds and converts the short strings that pass between the agent, the service and the
 * application. The functions keep no state of their own. The reply look-up settles the no-request
 * text itself and hands other replies on to the error table.
 */
#include "agent/CWUtility.h"

#include "agent/ErrorHandler.h"

#include <QStringList>

bool CWUtility::isString(const QString& text, const QString& key) {
  if (text.isNull() || key.isNull()) return false;
  return text.contains(key, Qt::CaseInsensitive);
}

QString CWUtility::FileMode(bool isFolder, int permissions) {
  // Octal 0755 is decimal 493, so a folder gives "40493"; the mask drops the file-type bits.
  return (isFolder ? QStringLiteral("40") : QStringLiteral("00")) + QString::number(permissions & 07777);
}

QString CWUtility::CGIScripServer(const QString& serverName) {
  const QStringList labels = serverName.split(QLatin1Char('.'));
  // A first label shorter than four characters (other than "www") or fewer than three labels
  // cannot be read: the name is returned as it came.
  if (labels.size() < 3) return serverName;
  const QString& first = labels.first();
  QString label;
  if (first == QLatin1String("www") || (first.size() >= 4 && (first.at(3) == u'1' || first.at(3) == u'2')))
    label = QStringLiteral("web");
  else if (first.size() >= 4)
    label = QStringLiteral("web") + first.mid(3);
  else
    return serverName;
  return label + u'.' + kSecondBrandDomainWord + u'.' + labels.at(2);
}

QString CWUtility::EmailListWebToAppFormate(const QString& addresses) {
  QStringList kept;
  for (const QString& part : addresses.split(QLatin1Char(';')))
    if (part.contains(QLatin1Char('@'))) kept << part;
  return kept.isEmpty() ? QString() : kept.join(QLatin1Char(','));
}

QString CWUtility::EmailListAppToWebFormate(const QString& addresses) {
  // Nothing is filtered in this direction, so empty entries keep their place: "a,,b" becomes
  // "a;;b".
  return addresses.split(QLatin1Char(',')).join(QLatin1Char(';'));
}

bool CWUtility::LookupErrorMsg(const QString& reply, bool* retry, int* number) {
  if (isString(reply, kNoServiceRequest)) {
    *retry = true;
    return false;
  }
  return ErrorHandler::SharedErrorHandler().LookupErrorMsg(reply, retry, number);
}
