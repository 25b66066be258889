#include "common/ProgramStart.h"

#include "common/text/KVLocalizedString.h"
#include "platform/QuitSignals.h"

#include <cstdio>

namespace common {

std::optional<ProgramInfo> startProgram(const QString& programName) {
  QString error;
  if (!loadStringTable(&error)) {
    std::fprintf(stderr, "%s: cannot start: %s\n", qPrintable(programName), qPrintable(error));
    return std::nullopt;
  }
  QCoreApplication::setApplicationName(programName);
  QCoreApplication::setOrganizationName(QStringLiteral("Vudizuv"));
  platform::quitOnTerminationSignals();
  return ProgramInfo{programName, isVudizuvApplication(), applicationName()};
}

}  // namespace common
