/*
 * Asks the service about an account's status, quota and credential mapping, and puts the answers
 * into the quota file and the job record. A request runs from scriptURL, which builds the address,
 * through requestScript, which fetches it, to a parser in accountreplies. updateQuota falls
 * through to recalculateQuota when no usable total is stored, while checkForTotalQuota may go
 * through mappedCredentials, which can answer from stored login files. Quota changes take the
 * current details, replace one entry and write the map back. mappedCredentials also sets the
 * business flag on several of its exits, so calling it can change the job record.
 */
#include "daemon/schedule/AccountChecks.h"

#include "common/logs/KVLogger.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "daemon/schedule/AccountReplies.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/QuotaFile.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

#include <cmath>

namespace schedule {

namespace {

// More than this many megabytes left: no refresh is needed.
constexpr double kQuotaMarginMB = 10.0;

QString errorLine(const platform::Error& error) {
  return QStringLiteral(
             "Call to recalculate_mac.cgi Failed due to following reason (%1)\n error code:%2\n error Domain:%3")
      .arg(error.description)
      .arg(error.code)
      .arg(error.domain);
}

}  // namespace

AccountChecks::AccountChecks(DaemonContext& context, const QuotaFile& quota, JobRecord& job)
    : context_(context), quota_(quota), job_(job) {}

// Each value is escaped on its own before it is filled in, so a "&" or "/" inside a password stays
// part of that value and does not change the shape of the address.
QString AccountChecks::scriptURL(const QString& key, const QStringList& values) {
  QStringList escaped;
  for (const QString& value : values) escaped << stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
  return daemonfile::fillTemplate(localizedString(key), escaped);
}

// An error passed in is overwritten on success too, so a caller may reuse one. An empty result
// alone is ambiguous, as the script may really have answered with nothing; callers test the error
// to tell the two apart.
QString AccountChecks::requestScript(const QString& url, platform::Error* error) {
  platform::Error failure;
  const QByteArray body = context_.script(url, &failure);
  if (error) *error = failure;
  if (failure.isError()) return QString();
  return QString::fromUtf8(body);
}

// A missing login or password gives 0 without a request. The result 0 therefore means "no reason
// to stop known", not "confirmed active".
int AccountChecks::isAccountExpiredForUser(const QString& loginName, const QString& password) {
  if (loginName.isEmpty() || password.isEmpty()) return 0;
  platform::Error error;
  const QString reply =
      requestScript(scriptURL(QStringLiteral("AccountStatusScriptURL"), {loginName, password}), &error);
  if (error.isError()) {
    // A network failure is neither expired nor cancelled; it is traced as what it is.
    KVLogger::logDaemonTrace(QStringLiteral("Account status request failed: %1 (%2 %3)")
                                 .arg(error.description, error.domain)
                                 .arg(error.code));
    return 0;
  }
  return accountreplies::accountStatus(reply);
}

// The account name becomes a folder name here, so the caller has to pass it through
// isSafeAccountName first.
QString AccountChecks::planFilePath(const QString& account) {
  return context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1Char('/') + account +
         QStringLiteral("/.plan.txt");
}

void AccountChecks::isBusinessUser(const QString& account) {
  // An unsafe name yields no path and so an empty plan, which clears the business flag instead of
  // leaving the value of an earlier account in place.
  const QString path = settings::isSafeAccountName(account) ? planFilePath(account) : QString();
  setIsBusinessUser(path.isEmpty() ? QString() : QString::fromUtf8(platform::readWholeFile(path)));
}

// The comparison is exact and case-sensitive: "business", "Personal", an empty plan or "Business"
// followed by a line break all give false.
void AccountChecks::setIsBusinessUser(const QString& plan) { job_.mIsBusinessUser = plan == QLatin1String("Business"); }

void AccountChecks::checkForTotalQuota(const Account& account) {
  const QVariantMap quota = quota_.details();
  const double used = quota.value(settings::QuotaDetails::kUsedKey).toDouble();
  const double total = quota.value(settings::QuotaDetails::kTotalKey).toDouble();
  // A negative used value counts as 0, and the remainder is rounded before the margin is taken
  // off. With total 100 and used 89.4, 10.6 rounds to 11 and the method returns; with used 89.6,
  // 10.4 rounds to 10 and the refresh goes on. Missing entries read as 0, so an empty quota file
  // leads to a refresh as well.
  if (std::lround(total - std::max(used, 0.0)) - kQuotaMarginMB > 0) return;

  const QString loginPlist =
      daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {account.shownName});
  const QVariantMap login = QFileInfo::exists(loginPlist) ? settings::readSharedDictionary(loginPlist) : QVariantMap{};
  // nullopt means that no password is stored, which is kept apart from a stored empty one: only a
  // stored entry opens the mapping way below, while the script call sends an empty password in its
  // place.
  const std::optional<QString> password =
      login.contains(QStringLiteral("VudizuvPassword"))
          ? std::optional<QString>(decryptedString(login.value(QStringLiteral("VudizuvPassword")).toString()))
          : std::nullopt;

  if (isVudizuvApplication() && password) {
    const std::optional<QStringList> mapped = mappedCredentials(account.shownName, *password);
    // The list can be empty: without a last-login file, mappedCredentials returns no fields when
    // the unrounded remainder is above the margin, such as the 10.4 MB that rounded to 10 above.
    // The size test keeps at(2) within the list.
    if (!mapped || mapped->size() < 3) return;
    QVariantMap details = quota_.details();
    details.insert(settings::QuotaDetails::kTotalKey, accountreplies::megabytesFromBytes(mapped->at(2).toDouble()));
    quota_.update(details);
    return;
  }

  KVLogger::logDaemonTrace(QStringLiteral("\ncheckForTotalQuota script call\n"));
  platform::Error error;
  const QString reply = requestScript(scriptURL(QStringLiteral("RecalculateQuotaScriptURL"),
                                                {account.quotaServer, account.shownName, password.value_or(QString())}),
                                      &error);
  // Only the total is taken from this reply; the used quota on file stays. After a failed request
  // the reply is empty and does not parse either, so the stored total is kept in both cases.
  const std::optional<accountreplies::QuotaKilobytes> kb = accountreplies::recalculatedQuota(reply);
  if (error.isError() || !kb) return;
  QVariantMap details = quota_.details();
  details.insert(settings::QuotaDetails::kTotalKey, accountreplies::megabytesFromKilobytes(kb->total));
  quota_.update(details);
}

// Recalculates unless the quota file holds a total above zero. A missing file, a missing entry, an
// unreadable number and a total of 0 are all treated as no total.
void AccountChecks::updateQuota(const Account& account) {
  const QString path = quota_.path();
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    const QVariant stored = settings::readSharedDictionary(path).value(settings::QuotaDetails::kTotalKey);
    bool ok = false;
    // The stored total may be encrypted text or a plain number, so its type decides whether it is
    // decrypted before it is read.
    const double total =
        stored.typeId() == QMetaType::QString ? decryptedString(stored.toString()).toDouble(&ok) : stored.toDouble(&ok);
    if (ok && total > 0) return;
  }
  recalculateQuota(account);
}

// Makes two independent requests: the recalculation supplies the used quota, the credential
// mapping the total. A failure of the first is only traced and the second is still sent, so one
// value can be refreshed without the other.
void AccountChecks::recalculateQuota(const Account& account) {
  KVLogger::logDaemonTrace(QStringLiteral("Start of recalculateQuota In ZedividivoRidController"));
  platform::Error error;
  const QString reply = requestScript(
      scriptURL(QStringLiteral("RecalculateQuotaScriptURL"), {account.quotaServer, account.login, account.password}),
      &error);
  if (error.isError()) {
    KVLogger::logDaemonTrace(errorLine(error));
  } else if (reply.isEmpty()) {
    KVLogger::logDaemonTrace(
        QStringLiteral("Call to recalculate_mac.cgi Failed due to quotaString(%1) is invalid reason  ").arg(reply));
  } else if (const auto kb = accountreplies::recalculatedQuota(reply); !kb) {
    KVLogger::logDaemonTrace(
        QStringLiteral(
            "Call to recalculate_mac.cgi Failed either due to values are not proper or  quotaString(%1) is invalid reason  ")
            .arg(reply));
  } else {
    double used = accountreplies::megabytesFromKilobytes(kb->used);
    // Written as a negation so that NaN is caught too, since every comparison with NaN is false. A
    // reply of "2048:abc" parses with used as NaN and is stored as 0 used.
    if (!(used >= 0)) {
      KVLogger::logDaemonTrace(
          QStringLiteral("Call to recalculate_mac.cgi Failed  due invalid Used Quota Value  (%1) -- Quota String (%2) ")
              .arg(QString::number(0.0, 'f', 6), reply));
      used = 0;
    }
    QVariantMap details = quota_.details();
    details.insert(settings::QuotaDetails::kUsedKey, used);
    quota_.update(details);
  }

  KVLogger::logDaemonTrace(QStringLiteral("1. call: vudizuve_get_derivud_and_vudizuv_new"));
  platform::Error mappingError;
  const QString mapping = requestScript(
      scriptURL(QStringLiteral("CredentialMappingScriptURL"), {account.login, account.password}), &mappingError);
  if (mappingError.isError()) {
    KVLogger::logDaemonTrace(errorLine(mappingError));
  } else if (!mapping.isEmpty()) {
    if (const auto fields = accountreplies::credentialMapping(mapping)) {
      KVLogger::logDaemonTrace(QStringLiteral("In recalculateQuota totalQuotaString is (%1)").arg(fields->quotaBytes));
      const double total = accountreplies::megabytesFromBytes(fields->quotaBytes.toDouble());
      // The details are fetched again here, because a map taken before the update above would
      // write the old used quota back.
      QVariantMap details = quota_.details();
      details.insert(settings::QuotaDetails::kTotalKey, total);
      quota_.update(details);
      KVLogger::logDaemonTrace(
          QStringLiteral("In recalculateQuota -- total Quota Size is %1 MB").arg(QString::number(total, 'f', 6)));
    } else {
      KVLogger::logDaemonTrace(QString::fromLatin1(
          "Call to recalculate_mac.cgi  failed. Error: Unable to connect to the Server. Incorrect Username and/or Password."));
    }
  }
  KVLogger::logDaemonTrace(QStringLiteral("End of recalculateQuota In ZedividivoRidController"));
}

// Answers from the stored mapping when it can and asks the service otherwise. The local answer
// needs a quota file with more than 10 MB left, and either a matching stored login or no
// last-login file at all; in that last case the returned list is empty, so callers must check its
// size. The local answer leaves the business flag as it was.
std::optional<QStringList> AccountChecks::mappedCredentials(const QString& name, const QString& password) {
  // A stored mapping of this login and password, from the last login or the account's own copy.
  const QString lastLogin = context_.pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath);
  QStringList stored;
  bool storedMatched = false;
  const bool lastLoginExists = QFileInfo::exists(lastLogin);
  if (lastLoginExists) {
    QStringList candidates = {lastLogin};
    // The name goes into a path, so the account's own copy is considered only for a safe name.
    if (settings::isSafeAccountName(name)) candidates << daemonfile::fillTemplate(lastLogin, {name});
    for (const QString& candidate : candidates) {
      if (!QFileInfo::exists(candidate)) continue;
      const QVariantMap map = settings::readSharedDictionary(candidate);
      // The password has to match as well as the name, so a changed password leads to a request
      // instead of an outdated mapping.
      if (map.value(QStringLiteral("VudizuvUsername")).toString() == name &&
          decryptedString(map.value(QStringLiteral("VudizuvPassword")).toString()) == password) {
        // Same order as the list built from the service's reply at the end: login, password, quota
        // in bytes. Callers read the quota by its index 2.
        stored = {map.value(QStringLiteral("Username")).toString(),
                  decryptedString(map.value(QStringLiteral("Password")).toString()),
                  map.value(QStringLiteral("VudizuvQuota")).toString()};
        storedMatched = true;
        break;
      }
    }
  }
  // A last-login file without a match goes straight to the request, however much quota is left.
  if (!lastLoginExists || storedMatched) {
    const QVariantMap quota = quota_.details();
    const double left = quota.value(settings::QuotaDetails::kTotalKey).toDouble() -
                        quota.value(settings::QuotaDetails::kUsedKey).toDouble();
    const QString details = quota_.path();
    if (!details.isEmpty() && QFileInfo::exists(details) && left > kQuotaMarginMB) return stored;
  }

  KVLogger::logDaemonTrace(QStringLiteral("2. call: vudizuve_get_derivud_and_vudizuv_new"));
  platform::Error error;
  const QString reply =
      requestScript(scriptURL(QStringLiteral("CredentialMappingScriptURL"), {name, password}), &error);
  if (error.isError() || reply.isEmpty()) {
    if (error.isError())
      KVLogger::logDaemonTrace(QStringLiteral("Credential mapping request failed: %1 (%2 %3)")
                                   .arg(error.description, error.domain)
                                   .arg(error.code));
    else
      KVLogger::logDaemonSession(QStringLiteral("Login failed. Error: Invalid username or password."));
    // A failed request also resets the flag, so a business account counts as personal until a
    // later answer or the stored plan sets it again.
    setIsBusinessUser(QStringLiteral("Personal"));
    return std::nullopt;
  }
  // Tested before parsing, because this reply has no fields and would otherwise end in the general
  // failure below, without its own message and with the business flag reset.
  if (reply == accountreplies::kWindowsUser) {
    KVLogger::logDaemonSession(QString::fromLatin1(
        "Login failed. Error:This is an Vudizuv for Windows account. It cannot be used with the Diviviz era Zid "
        "application, as Windows and Mac accounts are not inter-operable."));
    return std::nullopt;
  }
  const std::optional<accountreplies::CredentialMapping> mapping = accountreplies::credentialMapping(reply);
  if (!mapping) {
    setIsBusinessUser(QStringLiteral("Personal"));
    return std::nullopt;
  }
  setIsBusinessUser(mapping->plan);
  return QStringList{mapping->login, mapping->password, mapping->quotaBytes};
}

}  // namespace schedule
