#pragma once
// The check that admits a storage-service (TAV) account at sign-in and refreshes its quota
// later: the vptav tool's quota command, preceded by its authorization-list command when a
// newly typed private key must be proven first. A successful run proves password and key; its
// output gives the used space and the file count.
#include <QString>
#include <QStringList>

#include <functional>

class TavQuotaCheck {
 public:
  struct Account {
    QString toolPath;
    QString userName;           // the tool's account name
    QString password;           // goes into the tool's own environment only
    QString server;             // the transfer server
    QString totalQuotaBytes;    // the account's total quota, bytes as text
    QString quotaFile;          // the cached quota (application file 18)
    QString proxySettingsFile;  // application file 56
    QString portArgument = QStringLiteral("--port=443");
    bool defaultKey = true;
    QString keyFile;             // the plain key file of a private-key account
    bool removeKeyFile = false;  // a per-run copy: removed on every exit of the check
    bool localServer = false;    // the local test-server switch
  };

  enum class Outcome { Success, Maintenance, EncryptionFailed, ProtocolMismatch, Failed };

  // Why a check ended as Failed: the service refused the password, or the run failed on the way
  // (the password was never judged).
  enum class Failure {
    None,
    WrongPassword,       // the service refused the account name or password
    NoConnection,        // the tool could not reach the server (or the proxy)
    CertificateRefused,  // the server's certificate was not trusted
    TimedOut,            // the server did not answer in time
    ProxyRefused,        // the proxy refused the proxy settings' user name and password
    ToolNotStarted,      // the tool could not be launched
    ToolCrashed,         // the tool was ended by a signal
    Unreadable,          // the tool failed with an error of no known kind, or answered nothing usable
  };

  struct Result {
    Outcome outcome = Outcome::Failed;
    Failure failure = Failure::None;  // with Outcome::Failed
    // "account is under maintenance" or "encryption verification failed"; empty otherwise.
    QString error;
    QString fileCount;  // when the output carried one
    bool foundUsedQuota = false;
    bool hadOutput = false;  // a successful run with output: the key is proven
    bool ok() const { return outcome == Outcome::Success; }
  };

  // The kind of failure of a tool run that ended with `error` (its standard error, or how it
  // ended), `status` (exit status or signal number) and `crashed`.
  static Failure failureOf(const QString& error, int status, bool crashed);

  // The three command lines (without the executable), for `account`'s key kind.
  static QStringList authListArguments(const Account& account, const QString& proxyArgument);
  static QStringList quotaArguments(const Account& account, const QString& proxyArgument);
  static QStringList standaloneAuthListArguments(const Account& account, const QString& proxyArgument);

  // Runs the check on the calling thread, blocking it until the tool ends. `verifyKey` asks for
  // the authorization-list run first. A found used quota is stored in the quota file with the
  // total ("USEDQUOTASIZE", "TOTALQUOTASIZE", megabytes).
  static Result calculateQuota(const Account& account, bool verifyKey);

  // A tool newer than this program: traces and tells the user where the latest version is, then
  // ends the program through `exitProgram` with status 0.
  static void reportProtocolMismatch(const std::function<void(int)>& exitProgram);

  // The authorization-list command by itself: the tool's output; "encryption verification
  // failed" when its error says so; "" for any other failure.
  static QString executeAuthListCommand(const Account& account);
};
