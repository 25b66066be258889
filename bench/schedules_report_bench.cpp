// Prints the time and peak memory to build a problem report from six 500 MB logs and from six
// 20 KB logs (only each log's tail enters the report), and the time to reload a 10,000-job
// schedules archive through the window's list rules beside a plain property-list read of the
// same file. The large logs are sparse files with a written tail, so they take no disk space.
#include "common/report/ProblemReport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/ScheduleJobList.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Resets the peak resident size, so each figure is that step's own.
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

long peakKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

ProblemReport::Sources logsOf(const QString& folder, qint64 size) {
  ProblemReport::Sources sources;
  const QByteArray tail = QByteArray("a line of the log's tail\n").repeated(1000);
  for (int i = 0; i < 6; ++i) {
    const QString path = QStringLiteral("%1/log%2-%3.log").arg(folder).arg(size).arg(i);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    if (size > tail.size()) f.resize(size - tail.size());  // a hole: no disk space
    f.seek(f.size());
    f.write(tail.left(int(std::min<qint64>(size, tail.size()))));
    sources.logPaths[i] = path;
  }
  return sources;
}

void reportFigures(const char* name, const ProblemReport::Sources& sources) {
  const ProblemReport::Form form{"ann", "ann@example.test", "", "", "feedback", "text"};
  resetPeak();
  QElapsedTimer timer;
  timer.start();
  const QString report = ProblemReport::reportText(form, sources);
  const double ms = timer.nsecsElapsed() / 1e6;
  std::printf("report from six %s logs: %.1f ms, peak %ld KiB, %lld characters\n", name, ms, peakKiB(),
              static_cast<long long>(report.size()));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", dir.path().toUtf8());

  reportFigures("20 KB", logsOf(dir.path(), 20 * 1024));
  reportFigures("500 MB", logsOf(dir.path(), qint64(500) * 1024 * 1024));

  const QString archive = dir.path() + QStringLiteral("/Schedules.plist");
  QList<VudizuvScheduleItem> jobs;
  for (int i = 0; i < 10000; ++i) {
    VudizuvScheduleItem job;
    job.setUsername(QStringLiteral("user%1").arg(i % 50));
    job.setScheduleTime(QDateTime::currentDateTime().addSecs(i * 60));
    job.setDestination(QStringLiteral("MyVudizuv"));
    jobs.append(job);
  }
  writeToArchivedFile(jobs, archive, kSchedulesKey);

  QElapsedTimer timer;
  timer.start();
  const QVariant plain = platform::plist::readFile(archive);
  const double plainMs = timer.nsecsElapsed() / 1e6;

  timer.restart();
  ScheduleJobList list(archive);
  QList<VudizuvScheduleItem> all;
  list.refreshDestinations([](const VudizuvScheduleItem& job) { return job.destination(); }, &all);
  const QList<VudizuvScheduleItem> mine = ScheduleJobList::jobsForUser(all, QStringLiteral("user7"));
  const double reloadMs = timer.nsecsElapsed() / 1e6;
  std::printf("10,000-job archive: plain property-list read %.1f ms; window reload %.1f ms "
              "(%lld jobs, %lld of one account)\n",
              plainMs, reloadMs, static_cast<long long>(all.size()), static_cast<long long>(mine.size()));
  return plain.isValid() ? 0 : 1;
}
