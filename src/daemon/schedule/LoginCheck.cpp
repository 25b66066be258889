// The controller's account check before a scheduled job: the transfer tool in check mode against
// the account's module, up to 6 attempts, its output in "SchedulerLoginInfo". The tool gets an
// argument vector (a name with blanks or "$(...)" is one argument) and the password only in its
// own environment; the daemon's environment is never changed. The run waits in a local event
// loop, so the daemon's timers keep being served meanwhile.
#include "common/logs/KVLogger.h"
#include "common/network/ServerNames.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/network/KVXMLParserController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "platform/ClockTimer.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/TransferTool.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/schedule/AccountChecks.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

constexpr int kCheckAttempts = 6;
// From this attempt on a tunnel that was on is given up for the direct connection.
constexpr int kFirstDirectAttempt = 4;
// An account's servers are looked up again only after this many minutes (hourly rule, daily
// rule of TAV accounts).
constexpr qint64 kLookUpMinutes = 60;
constexpr qint64 kDailyLookUpMinutes = 1440;
// The waits after the first, second and third failed account-details request (the third ends it).
const QList<qint64> kLookUpWaits = {30, 60, 60};

}  // namespace

bool VudizuvDaemonController::isValidUser(const QString& loginName) {
  if (job_.tav) {
    // TAV accounts are not checked with the tool: their servers are looked up once a day.
    makeScriptCallPerDay(loginName);
    return true;
  }
  for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
    killPreviousDerivudSchRsyncExcutables();
    settings::CancelFile::startRSyncOperation();
    if (attempt >= kFirstDirectAttempt && mIsUseSSL) {
      logSessionLine(text("Primary connection has failed. Switching to alternate connection. Reason : Connection may "
                          "fail if the firewall settings do not allow necessary privileges for the application to "
                          "run."));
      mIsUseSSL = false;
      settings::DaemonPreferences::setUseSSLTunnel(false, &trace);
    }
    if (mIsUseSSL) launchStunnel();
    const QStringList arguments = {
        text("-n"), text("-vvv"), text("-t"), text("-z"), text("--timeout=60"),
        transfertool::portOption(KVLocalizedString(mIsUseSSL ? text("DSSLPort") : text("NonSSLPort"))),
        mIsUseSSL ? loginName + text("@localhost::derivud")
                  : QStringLiteral("%1@%2::derivud").arg(loginName, job_.serverName)};
    trace(QStringLiteral("\"%1\" %2").arg(mDerivudExecutorPath, arguments.join(QLatin1Char(' '))));
    runCheckMode(arguments);
    if (isLoginSuccess()) return true;

    const QDateTime now = platform::Clock::now();
    const QDateTime last = mJob.lookUpTimes.value(loginName);
    if (!last.isValid() || scheduletimes::wholeMinutes(last, now) > kLookUpMinutes) {
      if (getDerivudDetailsForUser(loginName, job_.password)) applyLookUp(loginName);
      mJob.lookUpTimes.insert(loginName, now);
    }
  }
  return false;
}

void VudizuvDaemonController::runCheckMode(const QStringList& arguments) {
  const QString output = pathForApplicationFile(daemonfile::SchedulerLoginInfo);
  // Created owner-only before the tool writes into it.
  platform::writeFileAtomically(output, QByteArray());
  QProcess tool;
  tool.setProcessEnvironment(transfertool::environmentWithPassword(
      job_.tav ? transfertool::Tool::Tav : transfertool::Tool::Classic, job_.password));
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.setStandardOutputFile(output, QIODevice::Truncate);
  tool.setStandardInputFile(QProcess::nullDevice());
  QEventLoop wait;
  QObject::connect(&tool, &QProcess::finished, &wait, &QEventLoop::quit);
  QObject::connect(&tool, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) wait.quit();
  });
  tool.start(mDerivudExecutorPath, arguments);
  if (tool.state() != QProcess::NotRunning) wait.exec();
}

bool VudizuvDaemonController::isLoginSuccess() {
  trace(text("Start of isLoginSuccess  "));
  const QString output = QString::fromUtf8(platform::readWholeFile(pathForApplicationFile(daemonfile::SchedulerLoginInfo)));
  return transfertool::exitCodeFromVerboseOutput(output) == 0;
}

bool VudizuvDaemonController::getDerivudDetailsForUser(const QString& loginName, const QString& password) {
  const bool firstBrand = isVudizuvApplication();
  QString name = loginName, secret = password;
  if (firstBrand && !job_.tav) {
    // A first-brand classic account is looked up by the name and password it signs in with.
    name = gVudizuvUserName;
    const QString loginPlist =
        daemonfile::fillTemplate(pathForApplicationFile(daemonfile::LoginDetailsFilePath), {gVudizuvUserName});
    secret = decryptedString(settings::readSharedDictionary(loginPlist).value(text("VudizuvPassword")).toString());
  }
  const QString script = firstBrand ? text("/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi")
                                    : text("/cgi-bin/get_kvwin_tav_details_xml_ip.cgi");
  trace(firstBrand ? text("get_vudizuv_tav_details_xml_ip.cgi\n") : text("\nget_kvwin_tav_details_xml_ip.cgi\n"));
  const QString url = KVLocalizedString(text("AccountServiceURL")) + script + text("?username=") +
                      stringByAddingRFC3875PercentEscapesUsingEncodingForKey(name) + text("&password=") +
                      stringByAddingRFC3875PercentEscapesUsingEncodingForKey(secret);

  QString reply;
  for (int attempt = 0;; ++attempt) {
    platform::Error error;
    reply = accountChecks_->requestScript(url, &error);
    if (!error.isError() && !reply.isEmpty()) break;
    trace(text("unable to fetch details from script"));
    if (attempt == kLookUpWaits.size() - 1) return false;
    waitOnClock(kLookUpWaits.at(attempt));
  }

  KVXMLParserController parser(reply.toUtf8());
  parser.parseXML();
  if (parser.iTemArray().isEmpty()) return true;
  const KVXMLParserController::Attributes details = parser.iTemArray().first();
  if (details.value(text("message")) == QLatin1String("FAILURE")) {
    KVLogger::logDerivudSession(text("Login failed. Error: password do not match"));
    return false;
  }
  const QString state = details.value(text("accstat"));
  if (state == QLatin1String("C") || state == QLatin1String("E") || state == QLatin1String("M")) {
    KVLogger::logDerivudSession(state == QLatin1String("C")   ? text("Login failed. Error: account has been canceled")
                                : state == QLatin1String("E") ? text("Login failed. Error: account has expired")
                                                              : text("Your account is under maintenance."));
    return false;
  }
  const QString type = details.value(text("acctype"));
  if (type == QLatin1String("KVSYNC")) {
    job_.serverName = details.value(text("tavsrvrip"));
    job_.quotaServerName = details.value(text("tavwebsrvr"));
  } else if (type == QLatin1String("KVWIN") || type == QLatin1String("VUDIZUV")) {
    job_.quotaServerName = details.value(text("server5"));
    job_.serverName = details.value(text("server2"));
  }
  job_.quotaServerName = servernames::quotaServerFromLookUp(job_.quotaServerName);
  if (!job_.serverName.isEmpty())
    job_.userAtServer = QStringLiteral("%1@%2::derivud").arg(loginName, mIsUseSSL ? text("localhost") : job_.serverName);
  return true;
}

QString VudizuvDaemonController::applyLookUpToJobs(const QString& loginName) {
  QString shownName;
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        for (VudizuvScheduleItem& item : items) {
          if (item.username() != loginName) continue;
          item.setUserAtServer(job_.userAtServer);
          item.setServerName(job_.serverName);
          item.setQuotaServerName(job_.quotaServerName);
          shownName = item.vudizuvUserName();
        }
      },
      &trace);
  return shownName;
}

void VudizuvDaemonController::applyLookUp(const QString& loginName) {
  // The account's jobs and its login details take the servers just learned.
  const QString shownName = applyLookUpToJobs(loginName);
  if (shownName.isEmpty() || !settings::isSafeAccountName(shownName)) return;
  writeLoginDetails(daemonfile::fillTemplate(pathForApplicationFile(daemonfile::LoginDetailsFilePath), {shownName}),
                    loginName);
}

void VudizuvDaemonController::writeLoginDetails(const QString& path, const QString& loginName) {
  if (!QFileInfo::exists(path)) return;  // a look-up never creates the file
  settings::updateSharedDictionary(
      path,
      [&](QVariantMap& details) {
        if (job_.quotaServerName.isEmpty()) job_.quotaServerName = details.value(text("quotaServername")).toString();
        details.insert(text("UserAtServer"), job_.userAtServer);
        details.insert(text("quotaServername"), job_.quotaServerName);
        details.insert(text("serverName"), job_.serverName);
        // The second brand's main web host names the transfer server, and the transfer server
        // the quota server, as the main application reads them at sign-in.
        const QString mainHost = servernames::getServername1(job_.quotaServerName);
        if (!mainHost.isEmpty() && !job_.serverName.isEmpty()) details.insert(mainHost, job_.serverName);
        if (!job_.serverName.isEmpty() && !job_.quotaServerName.isEmpty())
          details.insert(job_.serverName, job_.quotaServerName);
        if (!mainHost.isEmpty() && !loginName.isEmpty()) details.insert(loginName, mainHost);
        return true;
      },
      &trace);
}

bool VudizuvDaemonController::makeScriptCall(const QString& loginName) {
  if (mJob.mScriptCall) return true;
  mJob.mScriptCall = true;
  const QDateTime now = platform::Clock::now();
  const QDateTime last = mJob.lookUpTimes.value(loginName);
  if (last.isValid() && scheduletimes::wholeMinutes(last, now) < kLookUpMinutes && !mJob.specialErrorOnAccountMove)
    return true;
  mJob.specialErrorOnAccountMove = false;
  const bool found = getDerivudDetailsForUser(loginName, job_.password);
  mJob.lookUpTimes.insert(loginName, now);
  if (!found) return false;
  const QString shownName = applyLookUpToJobs(loginName);
  if (shownName.isEmpty()) return true;
  if (settings::isSafeAccountName(shownName))
    writeLoginDetails(daemonfile::fillTemplate(pathForApplicationFile(daemonfile::LoginDetailsFilePath), {shownName}),
                      loginName);
  writeLoginDetails(pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath), loginName);
  return true;
}

bool VudizuvDaemonController::makeScriptCallPerDay(const QString& loginName) {
  if (mJob.mScriptCall) return true;
  mJob.mScriptCall = true;
  const QDateTime now = platform::Clock::now();
  const QDateTime last = mJob.dailyLookUpTimes.value(loginName);
  if (last.isValid() && scheduletimes::wholeMinutes(last, now) <= kDailyLookUpMinutes) return true;
  const bool found = getDerivudDetailsForUser(loginName, job_.password);
  mJob.dailyLookUpTimes.insert(loginName, now);
  if (!found) return false;
  trace(text("makeScriptCallPerDay"));
  applyLookUp(loginName);
  return true;
}

bool VudizuvDaemonController::isValidTavUser(const QString& accountName) {
  Q_UNUSED(accountName);
  // Continuous passes always take the direct connection; the test-server switch decides the
  // tool's port.
  mIsUseSSL = false;
  localserver::readSwitch();
  servernames::getServername(job_.serverName, job_.quotaServerName);
  trace(text("gServerName in Validation:") + job_.serverName);
  if (job_.serverName.isEmpty()) {
    mJob.isValidUser = false;
    return false;
  }
  job_.userAtServer = currentDerivudUserName() + text("@") + job_.serverName + text("::derivud");
  // No request is made and no tool runs: an earlier check's output must not be read as this one's.
  QFile::remove(pathForApplicationFile(daemonfile::SchedulerLoginInfo));
  trace(text("loginSuccess :YES"));
  return true;
}

void VudizuvDaemonController::waitOnClock(qint64 seconds) {
  // Follows platform::Clock, so a test that pins the clock advances it past the wait.
  QEventLoop wait;
  platform::ClockTimer::singleShot(seconds * 1000, &wait, [&wait] { wait.quit(); });
  wait.exec();
}
