#pragma once
// The children of this process as /proc shows them now, for tests and benchmarks that check no
// tool run is left behind.
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QDir>
#include <QList>

#include <unistd.h>

namespace vztest {

// The command names of the children of this process that have not ended, leaving out the
// dbus-daemon of the process's own bus (PrivateBus::ofProcess), which lives as long as the process.
inline QList<QByteArray> livingChildCommands() {
  QList<QByteArray> names;
  const QByteArray self = QByteArray::number(::getpid());
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    const QByteArray stat = platform::readWholeFile("/proc/" + pid + "/stat");
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    const QByteArray name = stat.mid(open + 1, close - open - 1);
    if (fields.size() > 1 && fields[1] == self && fields[0] != "Z" && name != "dbus-daemon") names << name;
  }
  return names;
}

}  // namespace vztest
