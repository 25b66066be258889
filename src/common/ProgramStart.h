#pragma once
// What every program does first: name itself, read its brand from the string table and turn
// quit requests (SIGTERM, SIGINT, SIGHUP) into a normal return from the event loop.
#include <QCoreApplication>
#include <QString>

#include <optional>

namespace common {

struct ProgramInfo {
  QString name;     // the program's name, also its user-defaults domain
  bool firstBrand;  // isVudizuvApplication()
  QString displayName;
};

// Call right after the application object is created. Without its string table a program has no
// paths, names or texts: then this says so on standard error, naming the resource folder it looked
// in, and returns nothing; the program ends at once, having written nothing.
std::optional<ProgramInfo> startProgram(const QString& programName);

// Call first in main, before the application object: with "--help" or "-h" among the arguments,
// prints the program's usage (its name, `description` and the environment every program reads) on
// standard output and answers true, so the program ends at once, before anything needs a display,
// the session bus or the string table: anyone can see that the installed program starts.
bool printedHelp(int argc, char* argv[], const char* programName, const char* description);

}  // namespace common
