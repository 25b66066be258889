#pragma once
// The account and quota checks before a scheduled job: the account status of a login that failed
// its check, the business flag, the mapping of a first-brand login to its transfer account, and
// the refresh of the total and used quota from the service. Hosts and script paths come from the
// string table's URL templates; the values are percent-escaped into them. Quota totals reach the
// quota details as numbers (megabytes).
#include "daemon/job/JobRecord.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class DaemonContext;
class QuotaFile;

namespace schedule {

class AccountChecks {
 public:
  // The job's account as the checks use it.
  struct Account {
    QString shownName;  // as the user knows it (first brand)
    QString login;      // the transfer account's
    QString password;
    QString quotaServer;
  };

  // The business flag goes into `job`, where the run and its reports read it. `context` gives the
  // application files and the requests (through the user's proxy settings); `quota` is the job's
  // account's quota file (megabytes).
  AccountChecks(DaemonContext& context, const QuotaFile& quota, JobRecord& job);

  // The script address of string-table key `key` with `values` percent-escaped into it.
  static QString scriptURL(const QString& key, const QStringList& values);
  // The reply of the script at `url` as text; "" and the error on a failure.
  QString requestScript(const QString& url, platform::Error* error);

  // 0, 1 expired or 2 cancelled; 0 also when the service cannot be asked.
  int isAccountExpiredForUser(const QString& loginName, const QString& password);
  // The business flag from the account's stored plan, or from a plan name.
  void isBusinessUser(const QString& account);
  void setIsBusinessUser(const QString& plan);
  // With 10 MB or less left, the total quota is asked of the service again.
  void checkForTotalQuota(const Account& account);
  // Without a stored total the quota is recalculated.
  void updateQuota(const Account& account);
  // The used quota and the total from the service.
  void recalculateQuota(const Account& account);
  // [login, password, quota bytes] of the transfer account of a first-brand login; nullopt when
  // there is none (a refused login, a second-brand account, a failed request).
  std::optional<QStringList> mappedCredentials(const QString& name, const QString& password);

 private:
  QString planFilePath(const QString& account);

  DaemonContext& context_;
  const QuotaFile& quota_;
  JobRecord& job_;
};

}  // namespace schedule
