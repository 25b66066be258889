// A second process for the schedules-archive tests.
//   ScheduleArchiveTool copy <from> <to>          reads one archive, writes its items to another;
//                                                  exit 3 when <from> reads as nothing
//   ScheduleArchiveTool add <path> <count> <tag>  adds <count> items named "<tag>-<n>", each in a
//                                                  read-modify-write of its own
//   ScheduleArchiveTool status <path> <user> <n>  sets the status of <user>'s jobs to <n>, as the
//                                                  daemon does around a run
//   ScheduleArchiveTool delete <path> <user> <f>  removes <user>'s jobs of frequency <f>, as another
//                                                  program's deletion does
//   ScheduleArchiveTool dump <path>               prints every item's archived fields as JSON
#include "common/schedules/ScheduleArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  const auto trace = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
  if (argc == 4 && QByteArray(argv[1]) == "copy") {
    const auto items = initWithContentsOfArchivedFile(QString::fromLocal8Bit(argv[2]), kSchedulesKey, trace);
    if (!items) return 3;
    return writeToArchivedFile(*items, QString::fromLocal8Bit(argv[3]), kSchedulesKey, trace) ? 0 : 1;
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
  if (argc == 5 && QByteArray(argv[1]) == "status") {
    const QString user = QString::fromLocal8Bit(argv[3]);
    const int status = QByteArray(argv[4]).toInt();
    return updateArchivedFile(
               QString::fromLocal8Bit(argv[2]), kSchedulesKey,
               [&](QList<VudizuvScheduleItem>& items) {
                 for (VudizuvScheduleItem& item : items)
                   if (item.username() == user) item.setStatus(status);
               },
               trace)
               ? 0
               : 1;
  }
  if (argc == 5 && QByteArray(argv[1]) == "delete") {
    const QString user = QString::fromLocal8Bit(argv[3]);
    const int frequency = QByteArray(argv[4]).toInt();
    return updateArchivedFile(
               QString::fromLocal8Bit(argv[2]), kSchedulesKey,
               [&](QList<VudizuvScheduleItem>& items) {
                 items.removeIf([&](const VudizuvScheduleItem& item) {
                   return item.username() == user && item.frequency() == frequency;
                 });
               },
               trace)
               ? 0
               : 1;
  }
  if (argc == 3 && QByteArray(argv[1]) == "dump") {
    const auto items = initWithContentsOfArchivedFile(QString::fromLocal8Bit(argv[2]), kSchedulesKey, trace);
    if (!items) return 3;
    QJsonArray all;
    for (const VudizuvScheduleItem& item : *items) all.append(QJsonValue::fromVariant(item.encodeWithCoder()));
    std::fputs(QJsonDocument(all).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: %s copy <from> <to> | add <path> <count> <tag> | status <path> <user> <n> | delete <path> <user> <f> | dump <path>\n",
      argv[0]);
  return 2;
}
