// Remote deletion end to end through the stand-in service and tool: 10,000 items of a classic
// account deleted through the delete script's batches (requests one at a time), and 10,000 items
// of a storage-service account deleted to the trash by one tool run, each from the confirmed
// selection until the deleted-items buffer is handed to the database step. Prints items per
// second. It starts its own stand-in service in a temporary folder.
#include "../tests/support/DeletionHostDouble.h"
#include "EventWait.h"
#include "StandinService.h"
#include "app/remote/deletion/RemoteDeletion.h"
#include "app/session/ApplicationFileTable.h"
#include "common/network/NetworkTrust.h"
#include "platform/Alerts.h"

#include <QApplication>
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
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int kItems = 10000;

// The main window's side: files in the bench's folder, the buffer emptied by the database step.
class BenchHost : public vztest::DeletionHostDouble {
 public:
  explicit BenchHost(QString folder) : folder_(std::move(folder)) {}
  SessionAccount& account() override { return sessionAccount; }
  QString pathForApplicationFile(int) const override { return folder_; }
  QString transferToolPath() override { return tool; }
  QStringList tickedRemotePaths() override { return ticked; }
  QByteArray& deletedItems() override { return buffer_; }
  void deleteFilesFromLDB(const LDBDeletionContext&) override {
    reported = QString::fromUtf8(buffer_).count(u'\n');
    buffer_.clear();
  }

  SessionAccount sessionAccount;
  QString tool;
  QStringList ticked;
  qsizetype reported = 0;

 private:
  QString folder_;
  QByteArray buffer_;
};

QStringList seeded(int controlPort, const QString& login) {
  bench::control(controlPort, "POST", "/control/seed/bulk", {{"login", login}, {"folder", "/Many"}, {"count", kItems}});
  QStringList paths;
  const QJsonObject dump = bench::control(controlPort, "GET", "/control/dump?login=" + login + "&area=files");
  for (const QJsonValue& v : dump.value("entries").toArray()) paths << v.toObject().value("path").toString();
  return paths;
}

// Runs one confirmed deletion of every ticked item; items reported per second, or -1.
double deleteAll(BenchHost& host) {
  // Without the items in the store the run would delete nothing and report a rate for it.
  if (host.ticked.size() != kItems) {
    std::fprintf(stderr, "the store was seeded with %lld of %d items\n", qlonglong(host.ticked.size()), kItems);
    return -1;
  }
  RemoteDeletion deletion(host);
  QElapsedTimer clock;
  clock.start();
  deletion.onRemoteMultipleDeletions(true);
  deletion.onRemoteDeletionOK();
  if (!bench::runUntil([&] { return !deletion.isDeletionInProgress() && !deletion.isToolRunning(); }, 3600 * 1000)) {
    std::fprintf(stderr, "the deletion did not end\n");
    return -1;
  }
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (host.reported != host.ticked.size()) {
    std::fprintf(stderr, "%lld of %lld items were reported deleted\n", qlonglong(host.reported),
                 qlonglong(host.ticked.size()));
    return -1;
  }
  return host.reported / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::setAlertResponder([](const platform::AlertRequest& r) {
    std::fprintf(stderr, "alert: %s\n", qPrintable(r.text));
    return platform::kAlertFirstButtonReturn;
  });
  const QString bin = QCoreApplication::applicationDirPath() + "/../bin";
  QTemporaryDir dir;
  const QString tools = dir.path() + "/tools";
  QDir().mkpath(tools);
  QFile::link(QDir(bin).absoluteFilePath("vz-transfer"), tools + "/vz-vptav");
  qputenv("VUDIZUV_ROOT", dir.path().toUtf8() + "/root");
  QProcess service;
  const QJsonObject p = bench::startStandinService(service, bin, dir.path(), tools);
  if (p.isEmpty()) return 1;
  QFile config(tools + "/vz-standin-tool.json");
  if (config.open(QIODevice::ReadOnly))
    common::addTrustedAuthorities(QJsonDocument::fromJson(config.readAll()).object().value("ca").toString());
  const int controlPort = p.value("control").toInt();
  bench::control(controlPort, "POST", "/control/accounts",
                 {{"login", "classic"},
                  {"password", "pw"},
                  {"type", "VUDIZUV"},
                  {"transferUser", "kvc"},
                  {"transferPassword", "pw2"}});
  bench::control(controlPort, "POST", "/control/accounts", {{"login", "tav"}, {"password", "pw"}, {"type", "KVSYNC"}});

  const QString work = dir.path() + "/work";
  QDir().mkpath(work);
  BenchHost classic(work);
  classic.sessionAccount.setCurrentVudizuvUserName("classic");
  classic.sessionAccount.setCurrentTransferLogin("kvc");
  classic.sessionAccount.setCurrentDerivudUserPassword("pw2");
  classic.sessionAccount.setWebDAVServerName(QStringLiteral("127.0.0.1:%1").arg(p.value("webTls").toInt()));
  classic.sessionAccount.setCurrentMainServerName("www.vudizuv.test");
  classic.ticked = seeded(controlPort, "classic");
  const double classicRate = deleteAll(classic);

  BenchHost tav(work);
  tav.sessionAccount.setCurrentVudizuvUserName("tav");
  tav.sessionAccount.setCurrentTransferLogin("tav");
  tav.sessionAccount.setCurrentDerivudUserPassword("pw");
  tav.sessionAccount.setCurrentDerivudServer("127.0.0.1");
  tav.sessionAccount.setTavUserStatus(true, false);
  tav.tool = tools + "/vz-vptav";
  tav.ticked = seeded(controlPort, "tav");
  const double tavRate = deleteAll(tav);

  service.terminate();
  service.waitForFinished(10000);
  if (classicRate < 0 || tavRate < 0) return 1;
  std::printf("classic deletion of %lld items in requests of 25: %.0f items/s\n", qlonglong(classic.ticked.size()),
              classicRate);
  std::printf("storage-service deletion of %lld items in one tool run: %.0f items/s\n", qlonglong(tav.ticked.size()),
              tavRate);
  return 0;
}
