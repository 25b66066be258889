// The controller's account check before a scheduled job: the transfer tool in check mode against
// the account's module, up to 6 attempts, its output in "SchedulerLoginInfo". The tool gets an
// argument vector (a name with blanks or "$(...)" is one argument) and the password only in its
// own environment; the daemon's environment is never changed. The run waits in a local event
// loop, so the daemon's timers keep being served meanwhile.
#include "common/logs/KVLogger.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/TransferTool.h"
#include "daemon/VudizuvDaemonController.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QEventLoop>
#include <QProcess>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

constexpr int kCheckAttempts = 6;
// From this attempt on a tunnel that was on is given up for the direct connection.
constexpr int kFirstDirectAttempt = 4;
// An account's servers are looked up again only after this many minutes.
constexpr qint64 kLookUpMinutes = 60;

}  // namespace

bool VudizuvDaemonController::isValidUser(const QString& loginName) {
  if (mJob.mIsTAVUser) return true;  // TAV accounts take the daily server look-up instead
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
                  : QStringLiteral("%1@%2::derivud").arg(loginName, mJob.gServerName)};
    trace(QStringLiteral("\"%1\" %2").arg(mDerivudExecutorPath, arguments.join(QLatin1Char(' '))));
    runCheckMode(arguments);
    if (isLoginSuccess()) return true;

    const QDateTime now = platform::Clock::now();
    const QDateTime last = mJob.lookUpTimes.value(loginName);
    if (!last.isValid() || scheduletimes::wholeMinutes(last, now) > kLookUpMinutes) {
      getDerivudDetailsForUser(loginName, mJob.gPasswordString);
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
      mJob.mIsTAVUser ? transfertool::Tool::Tav : transfertool::Tool::Classic, mJob.gPasswordString));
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

void VudizuvDaemonController::launchStunnel() { trace(text("Start of launchStunnel  ")); }

bool VudizuvDaemonController::getDerivudDetailsForUser(const QString& loginName, const QString&) {
  trace(QStringLiteral("Start of getDerivudDetailsForUser:%1").arg(loginName));
  return false;
}
