// The scheduler's account check before a scheduled job: the transfer tool in check mode against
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
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/scheduling/DaemonFileTable.h"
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

void trace(const QString& line) { KVLogger::logDaemonTrace(line); }

}  // namespace

namespace schedule {

bool Scheduler::isValidUser(const QString& loginName, ScheduledJob& job) {
  if (job.tav) {
    // TAV accounts are not checked with the tool: their servers are looked up once a day.
    makeScriptCallPerDay(loginName, job);
    return true;
  }
  for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
    host_.killPreviousTransfers();
    settings::CancelFile::startRSyncOperation();
    if (attempt >= kFirstDirectAttempt && host_.usesSSLTunnel()) {
      host_.logSessionLine(text("Primary connection has failed. Switching to alternate connection. Reason : Connection may "
                          "fail if the firewall settings do not allow necessary privileges for the application to "
                          "run."));
      host_.setUseSSLTunnel(false);
      settings::DaemonPreferences::setUseSSLTunnel(false, &trace);
    }
    const bool useSSL = host_.usesSSLTunnel();
    if (useSSL) tunnel_.launch(job.serverName, job.tav);
    const QStringList arguments = {
        text("-n"), text("-vvv"), text("-t"), text("-z"), text("--timeout=60"),
        transfertool::portOption(KVLocalizedString(useSSL ? text("DSSLPort") : text("NonSSLPort"))),
        useSSL ? loginName + text("@localhost::derivud")
               : QStringLiteral("%1@%2::derivud").arg(loginName, job.serverName)};
    trace(QStringLiteral("\"%1\" %2").arg(host_.executorPath(), arguments.join(QLatin1Char(' '))));
    runCheckMode(arguments, job);
    if (isLoginSuccess()) return true;

    const QDateTime now = platform::Clock::now();
    const QDateTime last = memory_.lookUpTimes.value(loginName);
    if (!last.isValid() || scheduletimes::wholeMinutes(last, now) > kLookUpMinutes) {
      if (host_.lookUpAccount(loginName, job.password, job)) applyLookUp(loginName, job);
      memory_.lookUpTimes.insert(loginName, now);
    }
  }
  return false;
}

void Scheduler::runCheckMode(const QStringList& arguments, const ScheduledJob& job) {
  const QString output = host_.pathForApplicationFile(daemonfile::SchedulerLoginInfo);
  // Created owner-only before the tool writes into it.
  platform::writeFileAtomically(output, QByteArray());
  QProcess tool;
  tool.setProcessEnvironment(transfertool::environmentWithPassword(
      job.tav ? transfertool::Tool::Tav : transfertool::Tool::Classic, job.password));
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.setStandardOutputFile(output, QIODevice::Truncate);
  tool.setStandardInputFile(QProcess::nullDevice());
  QEventLoop wait;
  QObject::connect(&tool, &QProcess::finished, &wait, &QEventLoop::quit);
  QObject::connect(&tool, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) wait.quit();
  });
  tool.start(host_.executorPath(), arguments);
  if (tool.state() != QProcess::NotRunning) wait.exec();
}

bool Scheduler::isLoginSuccess() {
  trace(text("Start of isLoginSuccess  "));
  const QString output = QString::fromUtf8(platform::readWholeFile(host_.pathForApplicationFile(daemonfile::SchedulerLoginInfo)));
  return transfertool::exitCodeFromVerboseOutput(output) == 0;
}

bool Scheduler::getDerivudDetailsForUser(const QString& loginName, const QString& password, ScheduledJob& job) {
  const bool firstBrand = ::isVudizuvApplication();
  QString name = loginName, secret = password;
  if (firstBrand && !job.tav) {
    // A first-brand classic account is looked up by the name and password it signs in with.
    name = host_.shownAccountName();
    const QString loginPlist =
        daemonfile::fillTemplate(host_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {name});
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
    reply = accountChecks_.requestScript(url, &error);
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
    job.serverName = details.value(text("tavsrvrip"));
    job.quotaServerName = details.value(text("tavwebsrvr"));
  } else if (type == QLatin1String("KVWIN") || type == QLatin1String("VUDIZUV")) {
    job.quotaServerName = details.value(text("server5"));
    job.serverName = details.value(text("server2"));
  }
  job.quotaServerName = servernames::quotaServerFromLookUp(job.quotaServerName);
  if (!job.serverName.isEmpty())
    job.userAtServer = QStringLiteral("%1@%2::derivud").arg(loginName, host_.usesSSLTunnel() ? text("localhost") : job.serverName);
  return true;
}

QString Scheduler::applyLookUpToJobs(const QString& loginName, const ScheduledJob& job) {
  QString shownName;
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        for (VudizuvScheduleItem& item : items) {
          if (item.username() != loginName) continue;
          item.setUserAtServer(job.userAtServer);
          item.setServerName(job.serverName);
          item.setQuotaServerName(job.quotaServerName);
          shownName = item.vudizuvUserName();
        }
      },
      &trace);
  return shownName;
}

void Scheduler::applyLookUp(const QString& loginName, ScheduledJob& job) {
  // The account's jobs and its login details take the servers just learned.
  const QString shownName = applyLookUpToJobs(loginName, job);
  if (shownName.isEmpty() || !settings::isSafeAccountName(shownName)) return;
  writeLoginDetails(daemonfile::fillTemplate(host_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {shownName}),
                    loginName, job);
}

void Scheduler::writeLoginDetails(const QString& path, const QString& loginName, ScheduledJob& job) {
  if (!QFileInfo::exists(path)) return;  // a look-up never creates the file
  settings::updateSharedDictionary(
      path,
      [&](QVariantMap& details) {
        if (job.quotaServerName.isEmpty()) job.quotaServerName = details.value(text("quotaServername")).toString();
        details.insert(text("UserAtServer"), job.userAtServer);
        details.insert(text("quotaServername"), job.quotaServerName);
        details.insert(text("serverName"), job.serverName);
        // The second brand's main web host names the transfer server, and the transfer server
        // the quota server, as the main application reads them at sign-in.
        const QString mainHost = servernames::getServername1(job.quotaServerName);
        if (!mainHost.isEmpty() && !job.serverName.isEmpty()) details.insert(mainHost, job.serverName);
        if (!job.serverName.isEmpty() && !job.quotaServerName.isEmpty())
          details.insert(job.serverName, job.quotaServerName);
        if (!mainHost.isEmpty() && !loginName.isEmpty()) details.insert(loginName, mainHost);
        return true;
      },
      &trace);
}

bool Scheduler::makeScriptCall(const QString& loginName, ScheduledJob& job) {
  if (memory_.scriptCallMade) return true;
  memory_.scriptCallMade = true;
  const QDateTime now = platform::Clock::now();
  const QDateTime last = memory_.lookUpTimes.value(loginName);
  if (last.isValid() && scheduletimes::wholeMinutes(last, now) < kLookUpMinutes && !job_.specialErrorOnAccountMove)
    return true;
  job_.specialErrorOnAccountMove = false;
  const bool found = host_.lookUpAccount(loginName, job.password, job);
  memory_.lookUpTimes.insert(loginName, now);
  if (!found) return false;
  const QString shownName = applyLookUpToJobs(loginName, job);
  if (shownName.isEmpty()) return true;
  if (settings::isSafeAccountName(shownName))
    writeLoginDetails(daemonfile::fillTemplate(host_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {shownName}),
                      loginName, job);
  writeLoginDetails(host_.pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath), loginName, job);
  return true;
}

bool Scheduler::makeScriptCallPerDay(const QString& loginName, ScheduledJob& job) {
  if (memory_.scriptCallMade) return true;
  memory_.scriptCallMade = true;
  const QDateTime now = platform::Clock::now();
  const QDateTime last = memory_.dailyLookUpTimes.value(loginName);
  if (last.isValid() && scheduletimes::wholeMinutes(last, now) <= kDailyLookUpMinutes) return true;
  const bool found = host_.lookUpAccount(loginName, job.password, job);
  memory_.dailyLookUpTimes.insert(loginName, now);
  if (!found) return false;
  trace(text("makeScriptCallPerDay"));
  applyLookUp(loginName, job);
  return true;
}

bool Scheduler::isValidTavUser(ScheduledJob& job) {
  // Continuous passes always take the direct connection; the test-server switch decides the
  // tool's port.
  host_.setUseSSLTunnel(false);
  localserver::readSwitch();
  servernames::getServername(job.serverName, job.quotaServerName);
  trace(text("gServerName in Validation:") + job.serverName);
  if (job.serverName.isEmpty()) {
    job_.isValidUser = false;
    return false;
  }
  job.userAtServer = host_.transferLogin() + text("@") + job.serverName + text("::derivud");
  // No request is made and no tool runs: an earlier check's output must not be read as this one's.
  QFile::remove(host_.pathForApplicationFile(daemonfile::SchedulerLoginInfo));
  trace(text("loginSuccess :YES"));
  return true;
}

void Scheduler::waitOnClock(qint64 seconds) {
  // Follows platform::Clock, so a test that pins the clock advances it past the wait.
  QEventLoop wait;
  platform::ClockTimer::singleShot(seconds * 1000, &wait, [&wait] { wait.quit(); });
  wait.exec();
}

}  // namespace schedule
