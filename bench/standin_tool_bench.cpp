// Prints the stand-in tool's search time over 100,000 stored files beside a `find` walk of the
// same store folder (median of alternating rounds); the time of 1,000 small uploads into an empty
// account beside the same into an account already holding 10,000 files (the service's cost per
// upload must not grow with what an account holds); and the time from SIGTERM to the tool's exit
// in each state a run can be in: connecting, waiting for the service, paused, crawling.
// It starts its own stand-in service in a temporary folder and runs the tool as the client does.
#include "BenchRounds.h"
#include "EventWait.h"
#include "StandinService.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

constexpr int kFolders = 1000, kFilesPerFolder = 100, kRounds = 3;

double seconds(const std::function<bool()>& run);

class Bench {
 public:
  bool start() {
    bin_ = QCoreApplication::applicationDirPath();
    tools_ = dir_.path() + "/tools";
    QDir().mkpath(tools_);
    QFile::link(bin_ + "/vz-transfer", tools_ + "/vz-vptav");
    const QJsonObject ports = bench::startStandinService(service_, bin_, dir_.path(), tools_);
    if (ports.isEmpty()) return false;
    controlPort_ = ports.value("control").toInt();
    for (const char* login : {"bench", "empty", "full"})
      if (!control("POST", "/control/accounts", {{"login", login}, {"password", "pw"}, {"type", "KVSYNC"}})
               .value("ok")
               .toBool())
        return false;
    return true;
  }
  ~Bench() {
    service_.terminate();
    service_.waitForFinished(3000);
  }

  QJsonObject control(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
    return bench::control(controlPort_, method, path, body);
  }

  // The files, written straight into the account's file area (the search walks the folders).
  QString seed() {
    const QString files = dir_.path() + "/service/store/accounts/bench/files";
    for (int d = 0; d < kFolders; ++d) {
      const QString folder = files + QString("/Folder %1 & co").arg(d, 3, 10, QChar('0'));
      QDir().mkpath(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        QFile file(folder + QString("/file+%1 it's.txt").arg(f, 3, 10, QChar('0')));
        file.open(QIODevice::WriteOnly);
        file.write("x");
      }
    }
    return files;
  }

  // Uploads `count` small files below `folder` of `login` with one run; its seconds.
  double upload(const QString& login, const QString& folder, int count) {
    const QString source = dir_.path() + "/small";
    QStringList entries;
    for (int i = 0; i < count; ++i) {
      const QString rel = QString("/f%1.txt").arg(i, 5, 10, QChar('0'));
      if (!QFile::exists(source + rel)) {
        QDir().mkpath(source);
        QFile f(source + rel);
        f.open(QIODevice::WriteOnly);
        f.write("small file");
      }
      entries.append(rel);
    }
    QFile list(dir_.path() + "/small.txt");
    list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    list.write(entries.join('\n').toUtf8() + '\n');
    list.close();
    return seconds([&] {
      QProcess* p =
          tool({"--relative", "--timeout=90", "--port=443", "--proxy=", "--files-from=" + dir_.path() + "/small.txt",
                source, login + "@127.0.0.1::derivud/" + folder});
      const bool ok = p->waitForFinished(-1) && p->exitCode() == 0;
      delete p;
      return ok;
    });
  }

  QProcess* tool(const QStringList& args) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAV_PASSWORD", "pw");
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(tools_ + "/vz-vptav", args);
    p->waitForStarted();
    return p;
  }
  QString path() const { return dir_.path(); }
  QString toolConfig() const { return tools_ + "/vz-standin-tool.json"; }

 private:
  QTemporaryDir dir_;
  QString bin_, tools_;
  QProcess service_;
  int controlPort_ = 0;
};

double seconds(const std::function<bool()>& run) {
  QElapsedTimer clock;
  clock.start();
  if (!run()) return -1;
  return double(clock.nsecsElapsed()) / 1e9;
}

bool waitFor(const std::function<bool()>& condition, int ms = 20000) { return bench::runUntil(condition, ms); }

// Milliseconds from SIGTERM to the tool's exit; -1 when the state was not reached.
double sigtermToExit(QProcess* p, const std::function<bool()>& inState) {
  const bool reached = waitFor(inState);
  double ms = -1;
  if (reached && p->state() == QProcess::Running) {
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p->processId()), SIGTERM);
    p->waitForFinished(10000);
    ms = double(clock.nsecsElapsed()) / 1e6;
  }
  if (p->state() != QProcess::NotRunning) {
    p->kill();
    p->waitForFinished(3000);
  }
  delete p;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Bench bench;
  if (!bench.start()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    return 1;
  }
  const QString files = bench.seed();
  const QString remote = "bench@127.0.0.1::derivud";

  // Search over every file against a find walk, alternating, median of the rounds.
  std::vector<double> search, pattern, find;
  for (int round = 0; round < kRounds; ++round) {
    search.push_back(seconds([&] {
      QProcess* p =
          bench.tool({"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443", remote + "/*"});
      const bool ok = p->waitForFinished(-1) && p->exitCode() == 0;
      delete p;
      return ok;
    }));
    pattern.push_back(seconds([&] {
      QProcess* p = bench.tool(
          {"-v", "--search", "--xml-output", "--timeout=900", "--proxy=", "--port=443", remote + "/file+05*"});
      const bool ok = p->waitForFinished(-1) && p->exitCode() == 0;
      delete p;
      return ok;
    }));
    find.push_back(seconds([&] {
      QProcess p;
      p.setStandardOutputFile(QProcess::nullDevice());
      p.start("find", {files});
      return p.waitForFinished(-1) && p.exitCode() == 0;
    }));
  }
  // Cost per upload against what the account holds.
  bench.upload("full", "held", 10000);
  std::vector<double> intoEmpty, intoFull;
  for (int round = 0; round < kRounds; ++round) {
    intoEmpty.push_back(bench.upload("empty", QString("round%1").arg(round), 1000));
    intoFull.push_back(bench.upload("full", QString("round%1").arg(round), 1000));
  }
  // A run that failed (-1) measured nothing.
  for (const std::vector<double>* figures : {&search, &pattern, &find, &intoEmpty, &intoFull})
    if (std::any_of(figures->begin(), figures->end(), [](double v) { return v < 0; })) {
      std::fprintf(stderr, "a search, walk or upload failed\n");
      return 1;
    }
  std::printf(
      "1,000 small uploads: empty account %.3f s, account holding 10,000 files %.3f s (ratio %.2f, median of %d)\n",
      bench::median(intoEmpty), bench::median(intoFull), bench::median(intoFull) / bench::median(intoEmpty), kRounds);

  std::printf("%d files: tool search \"*\" %.3f s, tool search \"file+05*\" %.3f s, find walk %.3f s (median of %d)\n",
              kFolders * kFilesPerFolder, bench::median(search), bench::median(pattern), bench::median(find), kRounds);

  // SIGTERM in each state.
  QTcpServer silent;  // accepts, never answers the TLS handshake
  silent.listen(QHostAddress::LocalHost);
  QFile config(bench.toolConfig());
  config.open(QIODevice::ReadOnly);
  QJsonObject o = QJsonDocument::fromJson(config.readAll()).object();
  config.close();
  QJsonObject ports = o.value("ports").toObject();
  ports.insert("9443", silent.serverPort());
  o.insert("ports", ports);
  config.open(QIODevice::WriteOnly | QIODevice::Truncate);
  config.write(QJsonDocument(o).toJson());
  config.close();
  const QStringList quota{"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", remote + "/"};

  QStringList connecting = quota;
  connecting[4] = "--port=9443";
  // The wait runs the event loop, which may take the connection in before the look does.
  const double whileConnecting = sigtermToExit(
      bench.tool(connecting), [&] { return silent.hasPendingConnections() || silent.waitForNewConnection(10); });

  bench.control("POST", "/control/faults",
                {{"target", "transfer"}, {"match", "quota"}, {"action", "hang"}, {"times", 1}});
  const double whileWaiting = sigtermToExit(
      bench.tool(quota), [&] { return bench.control("GET", "/control/faults").value("faults").toArray().isEmpty(); });

  const QString src = bench.path() + "/src";
  QDir().mkpath(src);
  QFile big(src + "/big.bin");
  big.open(QIODevice::WriteOnly);
  big.write(QByteArray(8 << 20, 'b'));
  big.close();
  QFile list(bench.path() + "/list.txt");
  list.open(QIODevice::WriteOnly);
  list.write("/big.bin\n");
  list.close();
  const QString staging = bench.path() + "/service/store/accounts/bench/staging";
  auto transferWith = [&](const char* throttle) {
    QFile bw(bench.path() + "/bw.txt");
    bw.open(QIODevice::WriteOnly | QIODevice::Truncate);
    bw.write(throttle);
    bw.close();
    return bench.tool({"--bw-file=" + bench.path() + "/bw.txt", "--proxy=", "--relative", "--add-progress",
                       "--xml-output", "--timeout=900", "--port=443", "--files-from=" + bench.path() + "/list.txt", src,
                       remote + "/"});
  };
  auto uploading = [&] { return !QDir(staging).entryList(QDir::Files).isEmpty(); };
  const double whilePaused = sigtermToExit(transferWith("-1"), uploading);
  waitFor([&] { return !uploading(); });
  const double whileCrawling = sigtermToExit(transferWith("0"), uploading);

  std::printf(
      "SIGTERM to exit: connecting %.0f ms, waiting for the service %.0f ms, paused %.0f ms, crawling %.0f ms\n",
      whileConnecting, whileWaiting, whilePaused, whileCrawling);
  // A state the tool never reached was not measured.
  if (whileConnecting < 0 || whileWaiting < 0 || whilePaused < 0 || whileCrawling < 0) {
    std::fprintf(stderr, "the tool did not reach every state (-1 above)\n");
    return 1;
  }
  return 0;
}
