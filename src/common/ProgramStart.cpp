#include "common/ProgramStart.h"

#include "common/text/KVLocalizedString.h"
#include "platform/QuitSignals.h"

namespace common {

ProgramInfo startProgram(const QString& programName) {
  QCoreApplication::setApplicationName(programName);
  QCoreApplication::setOrganizationName(QStringLiteral("Vudizuv"));
  platform::quitOnTerminationSignals();
  return ProgramInfo{programName, isVudizuvApplication(), applicationName()};
}

}  // namespace common
