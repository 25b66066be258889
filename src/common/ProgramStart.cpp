/*
 * Runs the steps each program takes at its start: a help check on the raw arguments, then a start
 * sequence that loads the string table, names the application, sets up quit signals and clears a
 * stale backup mark. The string table comes first because a failure there must end the program
 * before the later steps touch anything, and because the brand returned at the end is read from
 * it.
 */
#include "common/ProgramStart.h"

#include "common/logs/KVLogger.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/QuitSignals.h"

#include <cstdio>
#include <cstring>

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
  // A main application killed during a run leaves its backup marked running: whichever program
  // starts next clears it, so the other programs' Backup Now is not refused for ever.
  const settings::Trace trace = [&programName](const QString& line) {
    // The trace goes to the log of the program that is starting; a name other than these two uses
    // the interactive log.
    if (programName == QLatin1String("VudizuvDaemon"))
      KVLogger::logDaemonTrace(line);
    else if (programName == QLatin1String("VudizuvMonitor"))
      KVLogger::logMonitorTrace(line);
    else
      KVLogger::logInteractiveTrace(line);
  };
  settings::ApplicationStatus::clearStaleInteractiveStatus(trace);
  return ProgramInfo{programName, isVudizuvApplication(), applicationName()};
}

bool printedHelp(int argc, char* argv[], const char* programName, const char* description) {
  // Starts at 1 to pass over the program's own name; unknown arguments are skipped, so "--x -h"
  // still prints the help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) continue;
    std::printf("Usage: %s [--help]\n%s\n", programName, description);
    std::fputs("Environment:\n"
               "  VUDIZUV_BRAND   the brand: vudizuv (default) or derivud\n"
               "  VUDIZUV_BUNDLE  a resource folder to use instead of the brand's one beside the program\n"
               "  VUDIZUV_ROOT    a folder to keep all state in (support files and home folder)\n",
               stdout);
    return true;
  }
  return false;
}

}  // namespace common
