// The remote tree at scale: one remote folder of 100,000 entries, listed by the stand-in's classic
// list script and parsed as the client parses it. Prints the time to build the folder's level of
// the tree from its records, to tick the folder (every child follows, the restore selection
// becomes the folder) and to untick it, each the median of five rounds, and the memory per remote
// node. It starts its own stand-in service in a temporary folder.
#include "BenchRounds.h"
#include "StandinService.h"
#include "app/session/SessionAccount.h"
#include "app/remote/RemoteFileTree.h"
#include "common/KVUtility.h"

#include <QApplication>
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

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kEntries = 100000;
constexpr int kRounds = 5;

QString gAuthority;

QByteArray send(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& body, const QByteArray& type) {
  QNetworkRequest request(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslCertificate::fromPath(gAuthority));
  request.setSslConfiguration(tls);
  request.setHeader(QNetworkRequest::ContentTypeHeader, type);
  request.setTransferTimeout(600000);
  return bench::replyBody(manager.post(request, body));
}

long residentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

double seconds(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e9; }

struct NoListing : remote::RemoteListing {
  void fetchFilesFromServer(const QString&) override {}
  void listFolderSilently(const QString&, std::function<void(const remote::ListingOutcome&)> done) override {
    done({});
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir dir;
  QProcess service;
  const QJsonObject p = bench::startStandinService(service, bin, dir.path(), dir.path());
  if (p.isEmpty()) return 1;
  QFile config(dir.path() + "/vz-standin-tool.json");
  if (config.open(QIODevice::ReadOnly))
    gAuthority = QJsonDocument::fromJson(config.readAll()).object().value("ca").toString();
  const QString control = QStringLiteral("http://127.0.0.1:%1").arg(p.value("control").toInt());
  const QString web = QStringLiteral("https://127.0.0.1:%1").arg(p.value("webTls").toInt());

  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  auto controlCall = [&](const QString& path, const QJsonObject& body) {
    return send(manager, QUrl(control + path), QJsonDocument(body).toJson(), "application/json");
  };
  controlCall("/control/accounts", {{"login", "bench"}, {"password", "pw"}, {"type", "KVWIN"}});
  controlCall("/control/seed/bulk", {{"login", "bench"}, {"folder", "/Many"}, {"count", kEntries}});
  const QByteArray reply = send(manager, QUrl(web + "/cgi-bin/list_files_mac_new_long.cgi"),
                                "user=bench&passwd=pw&path=/Many", "application/x-www-form-urlencoded; charset=utf-8");
  service.terminate();
  service.waitForFinished(10000);

  QElapsedTimer clock;
  clock.start();
  QVariantList records;
  for (const QVariantMap& entry : KVUtility::collectServerFiles(QString::fromUtf8(reply), QString())) records << entry;
  const double parse = seconds(clock);
  if (records.size() != kEntries) {
    std::fprintf(stderr, "the listing held %lld records\n", qlonglong(records.size()));
    return 1;
  }
  // collectServerFiles records "/<name>": the folder's own entries live below "/Many".
  for (const QVariant& record : std::as_const(records))
    KVUtility::setRemoteDirectoryState("not directory", "/Many/" + record.toMap().value("filePath").toString());
  KVUtility::setRemoteDirectoryState("directory", "/Many");

  SessionAccount account;
  account.setCurrentVudizuvUserName("bench");
  RemoteFileTree::Session session;
  session.account = [&account]() -> const SessionAccount& { return account; };
  RemoteFileTree tree(std::move(session), std::make_unique<NoListing>());

  std::vector<double> build, tick, untick;
  long bytesPerNode = 0;
  for (int round = 0; round < kRounds; ++round) {
    tree.loadRootListing({QVariantMap{{"filePath", "Many"}, {"fileSize", "0"}, {"fileModificationDate", ""}}});
    SimpleTreeNode* folder = tree.getRemoteViewItems().front();
    const long before = residentBytes();
    clock.restart();
    tree.createRemoteSubNodesOfParent(folder, records);
    build.push_back(seconds(clock));
    if (round == 0) bytesPerNode = (residentBytes() - before) / kEntries;
    clock.restart();
    tree.setTickState(folder, 1);
    tick.push_back(seconds(clock));
    clock.restart();
    tree.setTickState(folder, 0);
    untick.push_back(seconds(clock));
    if (folder->numberOfChildren() != kEntries || !tree.restoreSelectedFiles().isEmpty()) {
      std::fprintf(stderr, "the level was not built as listed\n");
      return 1;
    }
  }
  std::printf("remote folder of %d entries (%.1f MiB listing): parse %.3f s\n", kEntries,
              double(reply.size()) / (1024.0 * 1024.0), parse);
  std::printf("build its level: %.3f s   tick it: %.3f s   untick it: %.3f s   (medians of %d rounds)\n",
              bench::median(build), bench::median(tick), bench::median(untick), kRounds);
  std::printf("memory per remote node: about %ld bytes\n", bytesPerNode);
  return 0;
}
