// Prints the classic transfer tool's upload throughput (MiB/s) of one 256 MiB file through the
// client's SSL tunnel (the tool in plain text to stunnel on the first brand's accept port, stunnel
// over TLS to the service's tunnel end on 10900) beside the same upload straight to the service
// over TLS on loopback. It starts its own stand-in service in a temporary folder and the tunnel
// the way the main application does; rounds alternate, the medians are printed.
//
// The tunnel's ports are fixed (43720, 10900): where they cannot be bound, it says so and ends.
#include "BenchRounds.h"
#include "StandinService.h"
#include "common/network/StunnelTunnel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr qint64 kFileSize = qint64(256) << 20;
constexpr int kRounds = 3;
constexpr int kAcceptPort = 43720;
constexpr int kTunnelEnd = 10900;

QJsonObject readJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Data that does not compress, so neither path gains from it.
bool writeNoise(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  QRandomGenerator random(20);
  for (qint64 left = size; left > 0; left -= block.size()) {
    random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / int(sizeof(quint32)));
    if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0) return false;
  }
  return true;
}

// One upload of the list's file to `destination` with the tool's port option; MiB/s, or -1.
double upload(const QString& tool, const QString& list, int port, const QString& destination,
              const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start(tool, {"-t", "--inplace", "--relative", "--timeout=900", "--port=" + QString::number(port),
                 "--files-from=" + list, "/", destination});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "upload to %s failed: %s\n", qPrintable(destination), p.readAllStandardError().constData());
    return -1;
  }
  return double(kFileSize) / kMiB / (double(clock.nsecsElapsed()) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel4"));
  if (stunnel.isEmpty()) stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel"));
  if (stunnel.isEmpty()) {
    std::printf("tunnel upload: skipped, stunnel is not installed (scripts/install-deps installs stunnel4)\n");
    return 0;
  }

  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir dir;
  const QString tools = dir.path() + "/tools";
  QDir().mkpath(tools);
  const QString tool = tools + "/vz-transfer";
  QFile::link(bin + "/vz-transfer", tool);

  QProcess service;
  const QString toolConfig = tools + "/vz-standin-tool.json";
  const quint16 controlPort =
      quint16(bench::startStandinService(service, bin, dir.path(), tools).value("control").toInt());
  if (controlPort == 0) return 1;
  auto end = [&service](int status) {
    service.terminate();
    service.waitForFinished(3000);
    return status;
  };
  const QJsonObject account{{"login", "bench"}, {"password", "benchpw"}, {"type", "KVWIN"}, {"quota", 1099511627776.0}};
  if (!bench::control(controlPort, "POST", "/control/accounts", account).value("ok").toBool()) {
    std::fprintf(stderr, "the bench account could not be made\n");
    return end(1);
  }
  const QJsonObject tunnelEnd = bench::control(controlPort, "POST", "/control/tunnel-end", {{"port", kTunnelEnd}});
  if (!tunnelEnd.value("ok").toBool()) {
    std::printf("tunnel upload: skipped, cannot listen on %d (%s)\n", kTunnelEnd,
                qPrintable(tunnelEnd.value("error").toString()));
    return end(0);
  }

  // The tunnel as the main application starts it, trusting the service's test authority.
  tunnel::StunnelTunnel tunnel(stunnel, dir.path() + "/stunnel.conf", dir.path() + "/stunnel.pid",
                               dir.path() + "/stunnel.log");
  tunnel::Configuration configuration = tunnel::Configuration::forBrand(true, kAcceptPort);
  configuration.server = QStringLiteral("127.0.0.1");
  configuration.caFile = dir.path() + "/authorities.pem";
  QString error;
  if (!tunnel::writeAuthorityFile(configuration.caFile, readJson(toolConfig).value("ca").toString(), &error) ||
      !tunnel.launch(configuration, &error)) {
    std::printf("tunnel upload: skipped, the tunnel did not start (%s)\n", qPrintable(error));
    return end(0);
  }

  const QString source = dir.path() + "/src/big.bin";
  QDir().mkpath(dir.path() + "/src");
  QFile list(dir.path() + "/list.txt");
  if (!writeNoise(source, kFileSize) || !list.open(QIODevice::WriteOnly)) return end(1);
  list.write(source.toUtf8() + '\n');
  list.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("RSYNC_PASSWORD", "benchpw");
  int round = 0;
  // Each upload goes to a folder of its own, so none finds the file already there.
  const bench::PairedRounds rates = bench::alternate(
      kRounds,
      [&] {
        return upload(tool, list.fileName(), kAcceptPort,
                      QStringLiteral("bench@localhost::derivud/tunnel%1/").arg(++round), env);
      },
      [&] {
        return upload(tool, list.fileName(), 443, QStringLiteral("bench@127.0.0.1::derivud/direct%1/").arg(++round),
                      env);
      });
  tunnel.stop();
  for (const double rate : rates.a)
    if (rate < 0) return end(1);
  for (const double rate : rates.b)
    if (rate < 0) return end(1);
  std::printf("1 file of 256 MiB, median of %d rounds\n", kRounds);
  std::printf("  through the tunnel   upload %8.1f MiB/s\n", bench::median(rates.a));
  std::printf("  direct over loopback upload %8.1f MiB/s\n", bench::median(rates.b));
  std::printf("  tunnel / direct      %8.2f\n", bench::median(rates.ratios()));
  return end(0);
}
