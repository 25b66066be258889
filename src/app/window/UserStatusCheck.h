#pragma once
// The account-type test made at log-in: is the account new (created on or after 24 June 2010)
// and a storage-service account (created on or after 25 October 2010), both measured against
// local midnight. The answers are kept in the account's login details ("New User", "Tav User");
// once both are "YES" the service is not asked again.
//
// The service's user-status script answers "<word> <yyyy-mm-dd> <hh:mm:ss> [<word>]", the
// creation moment in UTC. A reply without both date and time, one that does not parse, or a
// failed request counts as a failure; the script is asked twice at most.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class UserStatusCheck {
 public:
  struct Result {
    bool ran = false;  // false: no login details file, nothing was asked
    bool isNewUser = false, isNewUserError = false;
    bool isTAVUser = false, isTAVUserError = false;
  };

  // Sends one GET and answers the reply's bytes, or sets `failed`.
  using Fetch = std::function<QByteArray(const QUrl& url, bool* failed)>;

  // Plain HTTP through the programs' request layer (proxy settings honoured).
  static QByteArray fetchOverHttp(const QUrl& url, bool* failed);

  // The script's host for the account's main web host: the second brand's main web host is
  // served by its CGI host (string-table keys "DerivudMainWebHost" and "DerivudCGIHost").
  static QString userStatusHost(const QString& mainServerName);

  // Runs the test for the tool account `accountUser`, with the flags the session holds now, and
  // writes the answers into the login details file at `loginDetailsPath`.
  static Result run(const QString& accountUser, const QString& mainServerName, const QString& loginDetailsPath,
                    Result current, const Fetch& fetch = fetchOverHttp);
};
