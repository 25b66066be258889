// Prints the stand-in transfer tool's upload and download throughput over loopback (MiB/s) for
// 1,000 files of 64 KiB and for one file of 256 MiB, beside `cp` of the same data. It starts its
// own stand-in service (demo store) in a temporary folder and runs the tool as the client does.
#include "StandinService.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Creates the parent folders too, so callers can pass a path in a tree that does not exist yet.
bool writeFile(const QString& path, qint64 size, char fill) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // The block is at most 1 MiB: a 64 KiB file goes out in one write, a 256 MiB file in 256 writes
  // of the same block. Size 0 gives an empty block, but then the loop never runs and the file
  // stays empty.
  const QByteArray block(qint64(std::min<qint64>(size, 1 << 20)), fill);
  for (qint64 left = size; left > 0; left -= block.size())
    f.write(block.constData(), std::min<qint64>(left, block.size()));
  return true;
}

// Runs a program directly (no shell); returns the seconds it took, or -1 on failure.
double timed(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  // Only standard output is dropped; standard error stays readable for the failure message below.
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  // The wait has no time limit and also returns false when the program could not be started. A
  // crash or a nonzero exit code counts as failure as well.
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return -1;
  }
  return double(clock.nsecsElapsed()) / 1e9;
}

void row(const char* what, double bytes, double toolUp, double toolDown, double cp) {
  // A time of zero or less, such as the -1 of a failed run, gives a rate of 0 instead of a
  // division by zero or a negative figure. For 1,000 files of 64 KiB, 62.5 MiB in 0.5 s is 125
  // MiB/s.
  auto rate = [bytes](double s) { return s > 0 ? bytes / kMiB / s : 0.0; };
  std::printf("%-22s  upload %8.1f MiB/s  download %8.1f MiB/s  cp %8.1f MiB/s\n", what, rate(toolUp), rate(toolDown),
              rate(cp));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir dir;
  const QString tools = dir.path() + "/tools";
  QDir().mkpath(tools);
  // The tool is run through this link, under the link's name and from the tools folder that is
  // also handed to the service.
  QFile::link(bin + "/vz-transfer", tools + "/vz-vptav");

  QProcess service;
  if (bench::startStandinService(service, bin, dir.path(), tools, {"--demo"}).isEmpty()) return 1;

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAV_PASSWORD", "tav123");
  const QString tool = tools + "/vz-vptav";
  const QString remote = "tav.demo@127.0.0.1::derivud";

  struct Set {
    const char* name;
    int files;
    qint64 size;
  } sets[] = {{"1,000 files of 64 KiB", 1000, 64 << 10}, {"1 file of 256 MiB", 1, qint64(256) << 20}};
  for (const Set& set : sets) {
    // The file count names the work folder here and the remote folder below (bench1000, bench1),
    // so two sets with equal counts would share both.
    const QString work = dir.path() + "/" + QString::number(set.files);
    const QString source = work + "/src";
    QStringList entries;
    for (int i = 0; i < set.files; ++i) {
      // File 7 becomes /data/f0007.bin. The leading slash lets the same entry be appended to the
      // local source and to the remote folder.
      const QString rel = QString("/data/f%1.bin").arg(i, 4, 10, QChar('0'));
      if (!writeFile(source + rel, set.size, char('a' + i % 26))) return 1;
      entries.append(rel);
    }
    QFile list(work + "/list.txt");
    list.open(QIODevice::WriteOnly);
    list.write(entries.join('\n').toUtf8() + '\n');
    // Closing flushes the list to disk before the tool, a separate process, reads it.
    list.close();
    QStringList remotes;
    // The restore list names the files where the upload puts them, for example
    // /bench1000/data/f0007.bin, so the download depends on the upload having run first.
    for (const QString& e : entries) remotes.append("/bench" + QString::number(set.files) + e);
    QFile restoreList(work + "/restore.txt");
    restoreList.open(QIODevice::WriteOnly);
    restoreList.write(remotes.join('\n').toUtf8() + '\n');
    restoreList.close();

    // The interactive backup and restore lines of the vptav tool (no throttle file).
    const double up = timed(tool,
                            {"--relative", "--add-progress", "--xml-output", "--timeout=900", "--port=443",
                             "--proxy=", "--files-from=" + work + "/list.txt", source,
                             remote + "/bench" + QString::number(set.files) + "/"},
                            env);
    const double down = timed(tool,
                              {"--relative", "--add-progress", "--xml-output", "--port=443", "--timeout=900",
                               "--proxy=", "--files-from=" + work + "/restore.txt", remote + "/", work + "/restored"},
                              env);
    // The copy folder does not exist yet, so cp creates it as the copy of data.
    const double cp = timed("cp", {"-r", source + "/data", work + "/copy"}, env);
    // A transfer that failed, or brought back fewer files, measured nothing.
    int restored = 0;
    // Counts at any depth, so the check does not depend on which folders the download creates
    // below restored.
    for (QDirIterator it(work + "/restored", QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
      ++restored;
    if (up < 0 || down < 0 || cp < 0 || restored != set.files) {
      std::fprintf(stderr, "%s: the transfers did not complete (%d of %d files restored)\n", set.name, restored,
                   set.files);
      return 1;
    }
    // The sizes are multiplied as doubles, and the same byte count is the basis for all three
    // rates.
    row(set.name, double(set.files) * double(set.size), up, down, cp);
  }
  service.terminate();
  service.waitForFinished(3000);
  return 0;
}
