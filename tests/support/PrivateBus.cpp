#include "PrivateBus.h"

#include "TestSupport.h"

#include <QMutex>

#include <csignal>
#include <map>
#include <string>

#include <sys/prctl.h>

namespace vztest {

PrivateBus::PrivateBus(const char* variable) : variable_(variable) {
  hadPreviousAddress_ = qEnvironmentVariableIsSet(variable);
  previousAddress_ = qgetenv(variable);
  // The bus ends with the test process, also when the test crashes.
  daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted(vztest::kRunBoundMs)) return;
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(vztest::kRunBoundMs)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (!address_.isEmpty()) qputenv(variable, address_.toUtf8());
}

PrivateBus& PrivateBus::ofProcess(const char* variable) {
  static QMutex mutex;
  // Never destroyed: the buses serve until the process's last connection is gone, and their
  // daemons end with the process.
  static auto* buses = new std::map<std::string, PrivateBus*>;
  const QMutexLocker lock(&mutex);
  PrivateBus*& bus = (*buses)[variable];
  if (!bus) bus = new PrivateBus(variable);
  return *bus;
}

PrivateBus::~PrivateBus() {
  daemon_.kill();
  daemon_.waitForFinished(10000);
  if (hadPreviousAddress_)
    qputenv(variable_.constData(), previousAddress_);
  else
    qunsetenv(variable_.constData());
}

}  // namespace vztest
