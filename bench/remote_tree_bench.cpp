// The remote tree at scale: one remote folder of 100,000 entries, listed by the stand-in's classic
// list script and parsed as the client parses it. The tree is shown in an outline, as in the main
// window, with the folder's row open. Prints the time to build the folder's level of the tree from
// its records until every row is shown, the longest single step the main thread spent meanwhile
// without returning to its event loop, the time to tick the folder (every child follows, the
// restore selection becomes the folder) and to untick it, each the median of five rounds, and the
// memory per remote node. It starts its own stand-in service in a temporary folder.
//
//   remote_tree_bench [--in-one-step: the level made and shown in one step, however large]
#include "BenchRounds.h"
#include "StandinService.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "widgets/KVOutlineView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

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
  if (argc > 1 && QByteArray(argv[1]) == "--in-one-step")
    RemoteFileTree::setBackgroundLevelThresholdForTesting(std::numeric_limits<int>::max());
  // Shown, as the main window's outline is: it lays out, sizes its columns and paints.
  KVOutlineView outline;
  tree.awakeFromNib(&outline);
  outline.resize(1000, 700);
  outline.show();

  // Runs the event loop until `done` holds; the longest single step of the main thread meanwhile,
  // as the longest gap between two ticks of a 1 ms timer (seconds).
  const auto longestStepUntil = [](const std::function<bool()>& done) {
    QElapsedTimer gap;
    gap.start();
    double longest = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      longest = std::max(longest, seconds(gap));
      if (done()) loop.quit();
      gap.restart();
    });
    tick.start();
    if (!done()) loop.exec();
    return longest;
  };

  std::vector<double> build, step, tick, untick;
  long bytesPerNode = 0;
  for (int round = 0; round < kRounds; ++round) {
    tree.loadRootListing({QVariantMap{{"filePath", "Many"}, {"fileSize", "0"}, {"fileModificationDate", ""}}});
    SimpleTreeNode* folder = tree.getRemoteViewItems().front();
    outline.expand(tree.model()->indexForNode(folder));
    QCoreApplication::processEvents();
    const long before = residentBytes();
    clock.restart();
    // The listing's answer arrives in one step of the event loop, as a reply does.
    QElapsedTimer callClock;
    callClock.start();
    tree.createRemoteSubNodesOfParent(folder, records);
    QCoreApplication::processEvents();
    const double callStep = seconds(callClock);
    const double longest = longestStepUntil([&] { return !tree.isMakingLevel(folder->nodePath()); });
    build.push_back(seconds(clock));
    step.push_back(std::max(callStep, longest));
    if (round == 0) bytesPerNode = (residentBytes() - before) / kEntries;
    if (folder->numberOfChildren() != kEntries) {
      std::fprintf(stderr, "the level holds %d of %d rows\n", folder->numberOfChildren(), kEntries);
      return 1;
    }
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
  std::printf("build its level: %.3f s to the last row shown; longest main-thread step meanwhile %.1f ms   "
              "tick it: %.3f s   untick it: %.3f s   (medians of %d rounds)\n",
              bench::median(build), bench::median(step) * 1000, bench::median(tick), bench::median(untick), kRounds);
  std::printf("memory per remote node: about %ld bytes\n", bytesPerNode);
  return 0;
}
