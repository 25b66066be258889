/*
 * Runs the transfer tool and turns its exit state, error text and output into a Result.
 * calculateQuota() leads: an optional run proves the key, a second run asks for the quota, and
 * then either the error is sorted into an outcome or the output is parsed line by line and the
 * used space stored. Both runs, and executeAuthListCommand(), rely on one convention of run(): an
 * empty error text means success. Errors without an outcome of their own go to failureOf().
 * Everything a check needs comes in with the Account.
 */
#include "app/account/TavQuotaCheck.h"

#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Alerts.h"

#include <QFile>
#include <QUrl>

namespace {

constexpr int kQuotaColumns = 5;
const QString kTimeout = QStringLiteral("--timeout=900");

QString proxyArgumentFor(const TavQuotaCheck::Account& account) {
  return ProxyController::initWithProxyDetailsFilePath(account.proxySettingsFile).proxyArgument();
}

QString destinationOf(const TavQuotaCheck::Account& account) {
  return transfertool::rootDestination(account.userName, account.server);
}

// Runs the tool; the error text is empty only for a run that ended with status 0.
QString run(VPCommandExecuter& executer, const TavQuotaCheck::Account& account, const QStringList& arguments,
            QString* output) {
  executer.setCommandString(account.toolPath);
  executer.setCommandArguments(arguments);
  executer.setPassword(account.password, transfertool::Tool::Tav);
  QString error;
  *output = executer.execute(&error, nullptr);
  const bool failed = executer.didCrash() || executer.terminationStatus() != 0;
  // A tool that fails silently gets a text made up here; otherwise the empty string returned below
  // would read as success.
  if (failed && error.trimmed().isEmpty())
    error = QStringLiteral("the tool ended with status %1").arg(executer.terminationStatus());
  // Text on the error channel counts as a failure even with status 0; blank text with status 0
  // does not.
  return failed || !error.trimmed().isEmpty() ? error : QString();
}

constexpr int kToolNotLaunchedStatus = 127;

bool mentions(const QString& text, const char* what) { return text.contains(QLatin1String(what), Qt::CaseInsensitive); }

// Bytes to megabytes with six decimals: 5242880 gives "5.000000".
QString megabytes(double bytes) { return QString::asprintf("%lf", bytes / 1048576.0); }

}  // namespace

// The first match wins, so the order of the tests decides. The crash test leads because `status`
// then holds a signal number: signal 10 would otherwise be taken for the tool's socket status 10
// and reported as NoConnection. An error naming both a handshake and a timeout comes out as
// CertificateRefused.
TavQuotaCheck::Failure TavQuotaCheck::failureOf(const QString& error, int status, bool crashed) {
  if (crashed) return Failure::ToolCrashed;
  // The service's refusal of the account, as the tool passes it on.
  if (mentions(error, "password mismatch") || mentions(error, "auth failed") || mentions(error, "unauthorized user"))
    return Failure::WrongPassword;
  // Status 127 together with "@ERROR" in the text is not taken as a failed launch and goes on to
  // the tests below.
  if (status == kToolNotLaunchedStatus && !error.contains(QLatin1String("@ERROR"))) return Failure::ToolNotStarted;
  // Stands ahead of the "proxy CONNECT failed" test, so a text holding both phrases is reported as
  // the proxy's refusal and not as a missing connection.
  if (mentions(error, "Proxy Authentication Required")) return Failure::ProxyRefused;
  if (mentions(error, "certificate") || mentions(error, "handshake") || mentions(error, "ssl error"))
    return Failure::CertificateRefused;
  // The tool's timeouts end with status 30 ("timeout in data send/receive").
  if (status == 30 || mentions(error, "timed out") || mentions(error, "timeout")) return Failure::TimedOut;
  // Its socket failures end with status 10 ("error in socket IO").
  if (status == 10 || mentions(error, "connection refused") || mentions(error, "failed to connect") ||
      mentions(error, "getaddrinfo") || mentions(error, "proxy CONNECT failed") ||
      mentions(error, "error in socket IO"))
    return Failure::NoConnection;
  return Failure::Unreadable;
}

// Both forms end with the destination. The key option is present only for a private key; with the
// default key `keyFile` is not looked at.
QStringList TavQuotaCheck::authListArguments(const Account& account, const QString& proxy) {
  if (account.defaultKey)
    return {proxy, account.portArgument, QStringLiteral("--auth-list2"), kTimeout, destinationOf(account)};
  return {account.portArgument,           proxy,    transfertool::privateKeyOption(account.keyFile),
          QStringLiteral("--auth-list2"), kTimeout, destinationOf(account)};
}

QStringList TavQuotaCheck::quotaArguments(const Account& account, const QString& proxy) {
  if (account.defaultKey)
    return {QStringLiteral("--calc-quota"), kTimeout, QStringLiteral("--xml-output"), proxy, account.portArgument,
            destinationOf(account)};
  return {
      QStringLiteral("--calc-quota"), kTimeout, account.portArgument,  transfertool::privateKeyOption(account.keyFile),
      QStringLiteral("--xml-output"), proxy,    destinationOf(account)};
}

// Holds the same options as authListArguments() in another order; the key option is slipped in
// before the destination, which has to be appended last.
QStringList TavQuotaCheck::standaloneAuthListArguments(const Account& account, const QString& proxy) {
  QStringList arguments{QStringLiteral("--auth-list2"), kTimeout, account.portArgument, proxy};
  if (!account.defaultKey) arguments << transfertool::privateKeyOption(account.keyFile);
  arguments << destinationOf(account);
  return arguments;
}

TavQuotaCheck::Result TavQuotaCheck::calculateQuota(const Account& account, bool verifyKey) {
  // The destructor removes a per-run key copy on each return path below. It holds a reference, so
  // `account` must outlive the call, and it stands first so that no return can come before it.
  struct KeyCopyRemoval {
    const Account& account;
    ~KeyCopyRemoval() {
      if (account.removeKeyFile && !account.keyFile.isEmpty()) QFile::remove(account.keyFile);
    }
  } removal{account};

  Result result;
  const QString proxy = proxyArgumentFor(account);
  VPCommandExecuter executer;
  QString output;
  if (verifyKey) {
    const QString error = run(executer, account, authListArguments(account, proxy), &output);
    // A rejected key ends the check here. Other errors of this run are dropped, because the quota
    // run that follows decides the outcome.
    if (error.contains(QLatin1String(transfertool::kEncryptionVerificationFailed))) {
      result.outcome = Outcome::EncryptionFailed;
      result.error = QLatin1String(transfertool::kEncryptionVerificationFailed);
      return result;
    }
  }

  // `output` is overwritten, so the authorization list from the first run is never parsed as quota
  // records.
  const QString error = run(executer, account, quotaArguments(account, proxy), &output);
  if (!error.isEmpty()) {
    const bool maintenance = error.contains(QLatin1String(transfertool::kAccountMaintenance));
    // With the local test server a failing run still admits the account. Maintenance is passed on
    // in `error` only, and hadOutput stays false.
    if (account.localServer) {
      result.outcome = Outcome::Success;
      if (maintenance) result.error = QLatin1String(transfertool::kAccountMaintenance);
      return result;
    }
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(QStringLiteral("Error in calculateQuota: ") + error,
                                                                 true);
    if (maintenance) {
      result.outcome = Outcome::Maintenance;
      result.error = QLatin1String(transfertool::kAccountMaintenance);
    } else if (error.contains(QLatin1String(transfertool::kEncryptionVerificationFailed))) {
      result.outcome = Outcome::EncryptionFailed;
      result.error = QLatin1String(transfertool::kEncryptionVerificationFailed);
    } else if (error.contains(QLatin1String(transfertool::kProtocolMismatch))) {
      result.outcome = Outcome::ProtocolMismatch;
    } else {
      // The outcome keeps its default, Failed; the executer still holds the status and crash flag
      // of the quota run.
      result.failure = failureOf(error, executer.terminationStatus(), executer.didCrash());
    }
    return result;
  }

  // A silent success admits the account but leaves hadOutput false, so callers do not take the key
  // as proven.
  if (output.isEmpty()) {
    result.outcome = Outcome::Success;
    return result;
  }
  QString usedQuota;
  bool anyRecord = false;
  QuotaHandlerData record;
  // Lines the parser rejects are skipped, and where several lines carry a value the last one wins.
  // A null string means the value was absent; an empty one still counts as a record.
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    if (KVSYNCParser::parseLineStr(line, record, kQuotaColumns) != 0) continue;
    if (!record.usedQuota().isNull()) usedQuota = record.usedQuota();
    if (!record.totalFilesCount().isNull()) result.fileCount = record.totalFilesCount();
    anyRecord = anyRecord || !record.usedQuota().isNull() || !record.totalFilesCount().isNull();
  }
  // An answer that holds no quota record proves neither password nor key.
  if (!anyRecord && !account.localServer) {
    KVBackupProgressLogger::progressLogger().logInteractiveTrace(
        QStringLiteral("Error in calculateQuota: the answer holds no quota record: ") + output.left(200), true);
    result.failure = Failure::Unreadable;
    return result;
  }
  result.outcome = Outcome::Success;
  result.hadOutput = true;
  // A file count alone leaves the quota file untouched. Text that is no number converts to 0; a
  // total of "10737418240" bytes is stored as "10240.000000".
  if (!usedQuota.isNull()) {
    result.foundUsedQuota = true;
    settings::QuotaDetails::updateQuotaDetails(
        account.quotaFile, {{settings::QuotaDetails::kUsedKey, megabytes(usedQuota.toDouble())},
                            {settings::QuotaDetails::kTotalKey, megabytes(account.totalQuotaBytes.toDouble())}});
  }
  return result;
}

void TavQuotaCheck::reportProtocolMismatch(const std::function<void(int)>& exitProgram) {
  const QString message = QStringLiteral(
      "You are currently using an older version of the application. Download and install the latest version");
  // Only the host part of the service URL goes into the trace.
  const QString site = QUrl(localizedString(QStringLiteral("ServiceURL"))).host();
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(message + QStringLiteral(" from ") + site, true);
  platform::runAlert(localizedString(QStringLiteral("ApplicationName")), localizedString(message),
                     {localizedString(QStringLiteral("OK"))});
  // Comes last, so the trace and the alert are done before the program is told to end.
  exitProgram(0);
}

// Unlike calculateQuota(), this leaves `keyFile` in place whatever removeKeyFile says. An empty
// answer can mean a failure or a run without output.
QString TavQuotaCheck::executeAuthListCommand(const Account& account) {
  VPCommandExecuter executer;
  QString output;
  const QString error =
      run(executer, account, standaloneAuthListArguments(account, proxyArgumentFor(account)), &output);
  if (error.isEmpty()) return output;
  return error.contains(QLatin1String(transfertool::kEncryptionVerificationFailed))
             ? QLatin1String(transfertool::kEncryptionVerificationFailed)
             : QString();
}
