// Prints the stand-in list script's time (the classic listing the client requests over https) for
// a folder of 100,000 entries, the median of five rounds, beside a `find` walk of the same store
// folder. It starts its own stand-in service in a temporary folder and seeds the files with the
// control API's bulk seeding (whose time it prints too).
#include "BenchRounds.h"
#include "StandinService.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Serves as both the number of files seeded and the number of records a listing must hold, so the
// two cannot drift apart.
constexpr int kEntries = 100000;
constexpr int kRounds = 5;

// The test authority the service's certificate chains to (named in the tool configuration).
QString gAuthority;

// Serves both the control calls over http and the listing over https, and hands back the reply
// body. It reads gAuthority on each call, so main has to fill that in before the first request.
QByteArray send(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url, const QByteArray& body,
                const QByteArray& contentType) {
  QNetworkRequest request(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // Replaces the default authorities rather than adding to them, so the https connection is
  // checked against the test authority alone.
  tls.setCaCertificates(QSslCertificate::fromPath(gAuthority));
  request.setSslConfiguration(tls);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  // Ten minutes in milliseconds, since seeding 100,000 files may keep a request waiting far longer
  // than a usual one.
  request.setTransferTimeout(600000);
  return bench::replyBody(manager.sendCustomRequest(request, method, body));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir dir;
  // Declared after dir, so it is destroyed first: on an early return the process is ended before
  // its folder is removed.
  QProcess service;
  const QJsonObject p = bench::startStandinService(service, bin, dir.path(), dir.path());
  if (p.isEmpty()) return 1;
  QFile config(dir.path() + "/vz-standin-tool.json");
  config.open(QIODevice::ReadOnly);
  // The configuration is read only once the service has started; both folders passed to the start
  // call are dir, hence the path above.
  gAuthority = QJsonDocument::fromJson(config.readAll()).object().value("ca").toString();
  const QString control = QStringLiteral("http://127.0.0.1:%1").arg(p.value("control").toInt());
  const QString web = QStringLiteral("https://127.0.0.1:%1").arg(p.value("webTls").toInt());

  QNetworkAccessManager manager;
  // Keeps the loopback requests away from any proxy set for the system.
  manager.setProxy(QNetworkProxy::NoProxy);
  auto controlCall = [&](const QString& path, const QJsonObject& body) {
    return QJsonDocument::fromJson(
               send(manager, "POST", QUrl(control + path), QJsonDocument(body).toJson(), "application/json"))
        .object();
  };
  controlCall("/control/accounts", {{"login", "bench"}, {"password", "pw"}, {"type", "KVWIN"}});
  const QJsonObject seeded =
      controlCall("/control/seed/bulk", {{"login", "bench"}, {"folder", "/Many"}, {"count", kEntries}});
  // Both figures come from the service's own answer, so the time excludes the client's side of the
  // request.
  std::printf("bulk seeding of %d files: %.2f s\n", seeded.value("written").toInt(),
              seeded.value("milliseconds").toDouble() / 1000.0);

  std::vector<double> listing, walk;
  qsizetype bytes = 0;
  const QString folder = dir.path() + "/service/store/accounts/bench/files/Many";
  for (int round = 0; round < kRounds; ++round) {
    // Started before the request is built, so the figure covers connection, script and the
    // transfer of the whole reply.
    QElapsedTimer clock;
    clock.start();
    const QByteArray reply =
        send(manager, "POST", QUrl(web + "/cgi-bin/list_files_mac_new_long.cgi"), "user=bench&passwd=pw&path=/Many",
             "application/x-www-form-urlencoded; charset=utf-8");
    listing.push_back(double(clock.nsecsElapsed()) / 1e9);
    bytes = reply.size();
    // Records are separated by "||", so 100,000 of them hold 99,999 separators. An empty reply
    // counts as 1 and is refused too.
    if (reply.count("||") + 1 != kEntries) {
      std::fprintf(stderr, "the listing held %lld records\n", qlonglong(reply.count("||") + 1));
      return 1;
    }
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    clock.restart();
    // Printing size, time and mode makes find look up each entry's metadata instead of just
    // reading names; the depth limit keeps it to this one folder.
    find.start("find", {folder, "-maxdepth", "1", "-printf", "%P|%s|%T@|%m\\n"});
    find.waitForFinished(-1);
    walk.push_back(double(clock.nsecsElapsed()) / 1e9);
  }
  std::printf("list script, %d entries (%.1f MiB reply): %.3f s median of %d   find walk: %.3f s\n", kEntries,
              double(bytes) / (1024.0 * 1024.0), bench::median(listing), kRounds, bench::median(walk));
  service.terminate();
  service.waitForFinished(10000);
  return 0;
}
