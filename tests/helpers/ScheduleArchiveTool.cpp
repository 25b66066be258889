// A second process for the schedules-archive tests.
//   ScheduleArchiveTool copy <from> <to>          reads one archive, writes its items to another;
//                                                  exit 3 when <from> reads as nothing
//   ScheduleArchiveTool add <path> <count> <tag>  adds <count> items named "<tag>-<n>", each in a
//                                                  read-modify-write of its own
#include "common/schedules/ScheduleArchive.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  const auto trace = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
  if (argc == 4 && QByteArray(argv[1]) == "copy") {
    const auto items =
        initWithContentsOfArchivedFile(QString::fromLocal8Bit(argv[2]), kSchedulesKey, trace);
    if (!items) return 3;
    return writeToArchivedFile(*items, QString::fromLocal8Bit(argv[3]), kSchedulesKey, trace) ? 0
                                                                                              : 1;
  }
  if (argc == 5 && QByteArray(argv[1]) == "add") {
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    const QString tag = QString::fromLocal8Bit(argv[4]);
    for (int n = 0; n < count; ++n) {
      const bool ok = updateArchivedFile(
          path, kSchedulesKey,
          [&](QList<VudizuvScheduleItem>& items) {
            VudizuvScheduleItem item;
            item.setUsername(QStringLiteral("%1-%2").arg(tag).arg(n));
            items.append(item);
          },
          trace);
      if (!ok) return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s copy <from> <to> | add <path> <count> <tag>\n", argv[0]);
  return 2;
}
