/*
 * Works out two account flags from the account's creation moment and caches them in the login
 * details file. run() starts from the flags passed in, adds the cached answers, and asks the
 * server while either flag is still unset; a date that arrives then decides both. The request goes
 * through a Fetch callable, so a caller can supply its own transport. When both attempts fail, the
 * new-user error flag is set and the file stays as it was.
 */
#include "app/window/UserStatusCheck.h"

#include "common/logs/KVLogger.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

const QString kNewUserKey = QStringLiteral("New User");
const QString kTavUserKey = QStringLiteral("Tav User");

QString yesNo(bool flag) { return flag ? QStringLiteral("YES") : QStringLiteral("NO"); }

// The creation moment of a reply, invalid when the reply is not one.
QDateTime creationMoment(const QByteArray& reply) {
  const QStringList fields = QString::fromUtf8(reply).split(QLatin1Char(' '));
  if (fields.size() != 3 && fields.size() != 4) return {};
  // fields[0] is skipped. The time may be the last field, so trimmed() takes off a line end that
  // would make the parse fail.
  const QString text = fields[1] + QLatin1Char(' ') + fields[2].trimmed();
  const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!parsed.isValid()) return {};
  // fromString() reads the text as local time. Building the value again from its date and time
  // marks the same digits as UTC without shifting them.
  return QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}

QDateTime localMidnight(int year, int month, int day) {
  return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime);
}

}  // namespace

QByteArray UserStatusCheck::fetchOverHttp(const QUrl& url, bool* failed) {
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray reply = wrapper.sendSynchronousRequest(URLRequest(url), &error);
  *failed = error.isError();
  return reply;
}

QString UserStatusCheck::userStatusHost(const QString& mainServerName) {
  if (mainServerName == localizedString(QStringLiteral("DerivudMainWebHost")))
    return localizedString(QStringLiteral("DerivudCGIHost"));
  return mainServerName;
}

UserStatusCheck::Result UserStatusCheck::run(const QString& accountUser, const QString& mainServerName,
                                             const QString& loginDetailsPath, Result current, const Fetch& fetch) {
  Result result = current;
  if (loginDetailsPath.isEmpty() || !QFileInfo::exists(loginDetailsPath)) return result;
  result.ran = true;
  const QVariantMap details = settings::readSharedDictionary(loginDetailsPath);
  // A cached "YES" can set a flag, but any other value leaves the caller's flag alone and leads to
  // a request.
  if (details.value(kNewUserKey).toString() == QLatin1String("YES")) result.isNewUser = true;
  if (details.value(kTavUserKey).toString() == QLatin1String("YES")) result.isTAVUser = true;
  if (result.isNewUser && result.isTAVUser) return result;

  const QUrl url(
      QStringLiteral("http://%1/cgi-bin/get_user_status?user=%2").arg(userStatusHost(mainServerName), accountUser),
      QUrl::TolerantMode);
  QDateTime created;
  for (int attempt = 0; attempt < 2 && !created.isValid(); ++attempt) {
    bool failed = false;
    const QByteArray reply = fetch ? fetch(url, &failed) : QByteArray();
    if (!failed) created = creationMoment(reply);
    if (!created.isValid()) {
      // A failed attempt also drops flags that came from the cache or the caller; a good second
      // attempt sets them again below.
      result.isNewUser = result.isTAVUser = false;
      result.isNewUserError = true;
      result.isTAVUserError = false;
    }
  }
  if (!created.isValid()) {
    KVLogger::logInteractiveTrace(QStringLiteral("User status request failed for %1").arg(accountUser));
    return result;
  }
  result.isNewUserError = false;
  // The comparison is between instants. At UTC+2, local midnight is 22:00 UTC of the day before,
  // so an account created on 23 June at 23:00 UTC counts as new.
  result.isNewUser = created >= localMidnight(2010, 6, 24);
  result.isTAVUser = created >= localMidnight(2010, 10, 25);
  settings::updateSharedDictionary(loginDetailsPath, [&](QVariantMap& map) {
    map.insert(kNewUserKey, yesNo(result.isNewUser));
    map.insert(kTavUserKey, yesNo(result.isTAVUser));
    return true;
  });
  return result;
}
