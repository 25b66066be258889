#include "PrivateBus.h"

#include <csignal>

#include <sys/prctl.h>

namespace vztest {

PrivateBus::PrivateBus(const char* variable) : variable_(variable) {
  hadPreviousAddress_ = qEnvironmentVariableIsSet(variable);
  previousAddress_ = qgetenv(variable);
  // The bus ends with the test process, also when the test crashes.
  daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted(10000)) return;
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  if (!address_.isEmpty()) qputenv(variable, address_.toUtf8());
}

PrivateBus::~PrivateBus() {
  daemon_.kill();
  daemon_.waitForFinished(10000);
  if (hadPreviousAddress_) qputenv(variable_.constData(), previousAddress_);
  else qunsetenv(variable_.constData());
}

}  // namespace vztest
