#include "StandinProxy.h"

#include <sys/prctl.h>

#include <csignal>

#include <QCoreApplication>
#include <QProcessEnvironment>

#include "TestSupport.h"

namespace vztest {

StandinProxy::StandinProxy(const QString& mode, const QStringList& hostMap) {
  QStringList arguments = {QStringLiteral("--log"), logPath()};
  for (const QString& entry : hostMap) arguments << QStringLiteral("--map") << entry;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("VZ_STANDIN_PROXY_MODE"), mode);
  process_.setProcessEnvironment(environment);
  // A test that crashes or times out takes its stand-in with it.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vz-standin-proxy"), arguments);
  // The proxy prints its port on the first line of its output once it listens; a busy machine
  // may take a good while to start it.
  waitUntil([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, vztest::kRunBound);
  if (process_.canReadLine()) port_ = process_.readLine().trimmed().toUShort();
}

StandinProxy::~StandinProxy() { stop(); }

QString StandinProxy::errorOutput() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

QNetworkProxy StandinProxy::networkProxy(const QString& user, const QString& password) const {
  return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_, user, password);
}

QString StandinProxy::logPath() const { return dir_.filePath(QStringLiteral("requests.log")); }

QList<StandinProxy::Request> StandinProxy::requests() const {
  QList<Request> result;
  for (const QString& line : readText(logPath()).split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(u' ');
    if (fields.size() == 3) result.append({fields[0], fields[1], fields[2] == u"yes"});
  }
  return result;
}

void StandinProxy::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

}  // namespace vztest
