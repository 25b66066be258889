#pragma once
// What every program does first: name itself, read its brand from the string table and turn
// quit requests (SIGTERM, SIGINT, SIGHUP) into a normal return from the event loop.
#include <QCoreApplication>
#include <QString>

namespace common {

struct ProgramInfo {
  QString name;      // the program's name, also its user-defaults domain
  bool firstBrand;   // isVudizuvApplication()
  QString displayName;
};

// Call right after the application object is created.
ProgramInfo startProgram(const QString& programName);

}  // namespace common
