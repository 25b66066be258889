// Prints how fast a pause and a resume of an interactive backup reach the stand-in transfer tool:
// over 20 tries, the time from the Pause click (RunThrottle, as the progress window's button
// calls it) to the last byte the stand-in service received, and from the Resume click to the
// next byte, as median and maximum, beside the tool's own 0.5 s polling period. The storage-
// service tool uploads one large file over a link paced to 1 MiB/s; the service's request log
// tells when bytes arrived.
#include "BenchRounds.h"
#include "StandinService.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "common/run/RunThrottle.h"
#include "common/settings/PauseFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTries = 20;
constexpr qint64 kQuietMs = 1500;  // no byte for this long after a pause: the pause holds

QByteArray call(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
                const QByteArray& body = {}) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  return bench::replyBody(manager.sendCustomRequest(request, method, body));
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", (dir.path() + "/state").toUtf8());
  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  const QString tools = dir.path() + "/tools";
  QDir().mkpath(tools);
  QFile::link(bin + "/vz-transfer", tools + "/vz-vptav");

  QProcess service;
  const QJsonObject ports = bench::startStandinService(service, bin, dir.path(), tools, {"--demo"});
  if (ports.isEmpty()) return 1;
  const QString control = QStringLiteral("http://127.0.0.1:%1").arg(ports.value("control").toInt());
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  call(manager, "POST", QUrl(control + "/control/link"), R"({"kbps": 1024})");
  auto receivedBytes = [&] {
    qint64 bytes = 0;
    const QJsonArray log = QJsonDocument::fromJson(call(manager, "GET", QUrl(control + "/control/requests")))
                               .object()
                               .value("requests")
                               .toArray();
    for (const QJsonValue& r : log)
      if (r.toObject().value("path").toString().startsWith("/xfer/put"))
        bytes += qint64(r.toObject().value("bodySize").toDouble());
    return bytes;
  };

  // The signed-in storage-service account whose throttle files the tool reads.
  const QString user = "tav.demo";
  accountfiles::writeTavStatusToFile(appfile::pathForApplicationFile(appfile::TavUserDetails, user), true);
  runs::RunThrottle throttle;
  throttle.setAccount(user);
  const settings::PauseFiles files(user);
  QDir().mkpath(QFileInfo(files.throttlePath()).path());
  QFile(files.throttlePath()).open(QIODevice::WriteOnly);

  const QString source = dir.path() + "/src";
  QDir().mkpath(source);
  {
    QFile big(source + "/big.bin");
    big.open(QIODevice::WriteOnly);
    const QByteArray block(1 << 20, 'p');
    for (int i = 0; i < 256; ++i) big.write(block);
    QFile list(dir.path() + "/list.txt");
    list.open(QIODevice::WriteOnly);
    list.write("/big.bin\n");
  }
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAV_PASSWORD", "tav123");
  tool.setProcessEnvironment(env);
  tool.setStandardOutputFile(QProcess::nullDevice());
  tool.start(tools + "/vz-vptav",
             {"--bw-file=" + files.throttlePath(), "--relative", "--add-progress", "--xml-output", "--timeout=900",
              "--port=443", "--proxy=", "--files-from=" + dir.path() + "/list.txt", source,
              "tav.demo@127.0.0.1::derivud/bench/"});
  QElapsedTimer clock;
  clock.start();
  while (receivedBytes() == 0 && clock.elapsed() < 60000) QThread::msleep(20);

  std::vector<double> pauseMs, resumeMs;
  for (int t = 0; t < kTries && tool.state() == QProcess::Running; ++t) {
    // Pause: the last byte that still arrived after the click.
    qint64 bytes = receivedBytes();
    clock.restart();
    throttle.pauseResume(runs::RunThrottle::kPauseTitle);
    qint64 lastChange = 0;
    while (clock.elapsed() - lastChange < kQuietMs) {
      const qint64 now = receivedBytes();
      if (now != bytes) {
        bytes = now;
        lastChange = clock.elapsed();
      }
      QThread::msleep(10);
    }
    pauseMs.push_back(double(lastChange));
    // Resume: the first byte after the click.
    clock.restart();
    throttle.pauseResume(runs::RunThrottle::kResumeTitle);
    while (receivedBytes() == bytes && clock.elapsed() < 30000) QThread::msleep(10);
    resumeMs.push_back(double(clock.elapsed()));
  }
  tool.kill();
  tool.waitForFinished(5000);
  service.terminate();
  service.waitForFinished(5000);
  if (pauseMs.empty()) {
    std::fprintf(stderr, "the tool did not transfer\n");
    return 1;
  }
  std::printf("pause and resume against the stand-in tool (%zu tries, link 1 MiB/s, tool polls every 500 ms)\n",
              pauseMs.size());
  std::printf("  Pause click to last byte received   median %6.0f ms   max %6.0f ms\n", bench::median(pauseMs),
              *std::max_element(pauseMs.begin(), pauseMs.end()));
  std::printf("  Resume click to next byte received  median %6.0f ms   max %6.0f ms\n", bench::median(resumeMs),
              *std::max_element(resumeMs.begin(), resumeMs.end()));
  return 0;
}
