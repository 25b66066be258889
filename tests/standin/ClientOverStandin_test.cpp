// The client's HTTP requests and uploads against a stand-in service instance and the stand-in
// transfer tool.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include "StandinInstance.h"
#include "StandinProxy.h"
#include "common/network/ProxyController.h"
#include "TestSupport.h"
#include "common/network/Backup.h"
#include "common/text/KVLocalizedString.h"
#include "common/network/NetworkTrust.h"
#include "common/network/OnlineLogController.h"
#include "common/text/StringExtensions.h"
#include "common/network/SynchronousWrapper.h"
#include "common/desktop/ThumbnailController.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

void storeKey(const QString& account, const QString& key) {
  ASSERT_TRUE(platform::writeFileAtomically(Backup::storedPrivateKeyPath(account), encryptedString(key).toUtf8()));
}

QStringList argvOf(const QJsonObject& run) {
  QStringList argv;
  for (const QJsonValue& v : run.value("argv").toArray()) argv << v.toString();
  return argv;
}

class ClientOverStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    KVLocalizedStringResetForTesting();
  }
  void TearDown() override {
    platform::Clock::reset();
    KVLocalizedStringResetForTesting();
  }
  vztest::ScopedStateRoot root;
  vztest::StandinInstance service;
};

TEST_F(ClientOverStandin, HttpsRefusesAServerOfAnUnknownAuthority) {
  // Runs before any test of this program trusts the test authority (trust is process-wide).
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray page = wrapper.sendSynchronousRequest(URLRequest(QUrl(service.webTlsBase() + "/help/index.html")), &error);
  EXPECT_TRUE(error.isError());
  EXPECT_TRUE(page.isEmpty());
  EXPECT_EQ(wrapper.lastStatusCode(), 0);
}

TEST_F(ClientOverStandin, HttpsRepliesWithTheTestAuthority) {
  ASSERT_TRUE(common::addTrustedAuthorities(vztest::StandinInstance::caFile()));
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray page = wrapper.sendSynchronousRequest(URLRequest(QUrl(service.webTlsBase() + "/help/index.html")), &error);
  EXPECT_FALSE(error.isError()) << error.description.toStdString();
  EXPECT_EQ(wrapper.lastStatusCode(), 200);
  EXPECT_TRUE(page.contains("/help/index.html"));

  const QByteArray missing = wrapper.sendSynchronousRequest(URLRequest(QUrl(service.webTlsBase() + "/cgi-bin/none")), &error);
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(wrapper.lastStatusCode(), 404);
  EXPECT_EQ(missing, "Not Found");
}

TEST_F(ClientOverStandin, HttpsThroughTheProxyOfTheSettingsFile) {
  ASSERT_TRUE(common::addTrustedAuthorities(vztest::StandinInstance::caFile()));
  vztest::StandinProxy proxy("basic:bob:right");
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  ASSERT_TRUE(ProxyController::writeSettings(ProxyController::settingsFilePath(), true, "127.0.0.1",
                                             QString::number(proxy.port()), true, "bob", "right"));
  const URLRequest request(QUrl(service.webTlsBase() + "/help/index.html"));
  {
    SynchronousWrapper wrapper;
    wrapper.SetUserName("bob", "wrong");
    platform::Error error;
    wrapper.sendSynchronousRequest(request, &error);
    EXPECT_EQ(error.domain, "Auth error");
    EXPECT_EQ(error.code, 1001);
  }
  SynchronousWrapper wrapper;
  wrapper.SetUserName("bob", "right");
  platform::Error error;
  EXPECT_TRUE(wrapper.sendSynchronousRequest(request, &error).contains("/help/index.html"));
  EXPECT_FALSE(error.isError()) << error.description.toStdString();
  const auto requests = proxy.requests();
  ASSERT_FALSE(requests.isEmpty());
  EXPECT_EQ(requests.last().method, "CONNECT");
  EXPECT_TRUE(requests.last().authorised);
}

TEST_F(ClientOverStandin, PrivateKeySessionRecordsOfOneDayTravelAsOneFile) {
  ASSERT_TRUE(service.createAccount({{"login", "jkey"}, {"password", "tavpw"}, {"type", "KVSYNC"},
                                     {"enctype", "PRIVATE"}, {"privateKey", "k3y-material"}}));
  storeKey("jkey", "k3y-material");
  const QDateTime day1(QDate(2026, 12, 11), QTime(9, 0), QTimeZone::systemTimeZone());
  platform::Clock::setFixed(day1);

  OnlineLogController& log = OnlineLogController::SharedOnlineLogController();
  log.SetUserName("jkey");
  log.SetPassword("tavpw");
  log.SetServerIP("127.0.0.1");
  log.SetExecuterPath(service.vptavTool());
  log.SetTAVUser(true);
  log.SetDefaultKeyFlag(false);
  log.SetSessionPath(root.path() + "/sessions");
  const QString local = root.path() + "/records/";
  const QString remote = "/backup_restore_logs_do_not_delete/Lab & Co/";

  log.AppendOperationMessage("Backup started");
  log.AppendMessageSessionUpload(OnlineLogController::sessionRecord("2026-12-11 09:00:00", "jkey", "Success", "one & only", "Backup", "a.txt"),
                                 local, remote);
  log.waitForUpload();
  EXPECT_EQ(log.state(), 1);
  platform::Clock::advance(3600);
  log.AppendMessageSessionUpload(OnlineLogController::sessionRecord("2026-12-11 10:00:00", "jkey", "Success", "<two>", "Restore", "No File"),
                                 local, remote);
  log.waitForUpload();
  EXPECT_EQ(log.state(), 1);

  // The tool ran with the upload's exact command line, and the key copy is gone.
  const QList<QJsonObject> runs = service.toolRuns();
  ASSERT_EQ(runs.size(), 2);
  const QStringList argv = argvOf(runs.last());
  ASSERT_EQ(argv.size(), 11);
  EXPECT_EQ(argv.mid(0, 4), QStringList({"--backup-log", "--relative", "--timeout=90", "--port=443"}));
  const QString keyCopy = argv[4].mid(QStringLiteral("--pvt-key=").size());
  EXPECT_TRUE(argv[4].startsWith("--pvt-key=" + QFileInfo(Backup::storedPrivateKeyPath("jkey")).path() + "/."));
  EXPECT_TRUE(keyCopy.endsWith("_k.txt"));
  EXPECT_FALSE(QFile::exists(keyCopy));
  EXPECT_TRUE(argv[5].startsWith("--errlog-from=" + local + "TEMP"));
  EXPECT_EQ(argv.mid(6, 3), QStringList({"--proxy=", "--temp=" + QDir::cleanPath(local), "--files-from=" + local + "BAckup_01.txt"}));
  EXPECT_TRUE(argv[9].startsWith(local + "TEMP"));
  EXPECT_EQ(argv[10], "jkey@127.0.0.1::derivud/backup_restore_logs_do_not_delete/");
  EXPECT_TRUE(runs.last().value("passwordMatched").toBool());
  EXPECT_EQ(runs.last().value("exit").toInt(), 0);

  // One day file on the account holding both records, and the first operation's message file.
  const QString accountFolder = service.storeFolder() + "/accounts/jkey/files/backup_restore_logs_do_not_delete/Lab & Co";
  const QStringList dayFiles = QDir(accountFolder).entryList({"*.xml"}, QDir::Files);
  ASSERT_EQ(dayFiles.size(), 1);
  const QString uploaded = vztest::readText(accountFolder + "/" + dayFiles.first());
  EXPECT_EQ(uploaded.count("<record>"), 2);
  EXPECT_TRUE(uploaded.contains("one &amp; only"));
  EXPECT_TRUE(uploaded.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><records><record>"));
  EXPECT_EQ(QDir(accountFolder + "/log").entryList(QDir::Files).size(), 1);
  // Successful uploads leave no temporary folder behind.
  EXPECT_TRUE(QDir(local).entryList({"TEMP*"}, QDir::Dirs).isEmpty());

  // The next day's first upload starts a new day file and keeps "BackupTime.txt".
  vztest::writeText(local + "BackupTime.txt", "12/11/2026");
  platform::Clock::setFixed(day1.addDays(1));
  log.AppendMessageSessionUpload(OnlineLogController::sessionRecord("2026-12-12 09:00:00", "jkey", "Success", "three", "Backup", "No File"),
                                 local, remote);
  log.waitForUpload();
  QStringList localFiles = QDir(local).entryList({"*.xml"}, QDir::Files);
  ASSERT_EQ(localFiles.size(), 1);
  EXPECT_TRUE(localFiles.first().startsWith("12-12-2026_"));
  EXPECT_TRUE(QFile::exists(local + "BackupTime.txt"));
  EXPECT_EQ(argvOf(service.toolRuns().last()).size(), 11);
}

TEST_F(ClientOverStandin, ThumbnailsOfABackupRunReachTheThumbnailArea) {
  ASSERT_TRUE(service.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  const QString pictures = root.path() + "/Pictures";
  QDir().mkpath(pictures);
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const QString work = root.path() + "/thumbs-work";
  ThumbnailController controller(work, {{"username", "jdoe"}, {"password", "tavpw"}, {"server", "127.0.0.1"},
                                        {"port", "--port=443"}, {"isTAVUser", true}, {"isDefaultKey", true},
                                        {"privateKeyPath", ""}, {"ExePath", service.vptavTool()},
                                        {"destination", "Mac1"}});
  struct Owner : ThumbnailControllerHandler {
    void didThumbnailOperationFinished(ThumbnailController*) override { finished = true; }
    bool finished = false;
  } owner;
  controller.setDelegate(&owner);
  for (int i = 0; i < 451; ++i) {
    const QString path = pictures + QStringLiteral("/p%1.png").arg(i);
    if (i < 2) {
      ASSERT_TRUE(image.save(path, "PNG"));
    } else {
      QFile::copy(pictures + "/p0.png", path);
    }
    controller.checkAndConstructSourceFiles(path);
    if (i == 449) {
      EXPECT_TRUE(QFile::exists(work + "/source_0.kvthmtxt"));
    }
  }
  controller.checkAndConstructSourceFiles(pictures + "/notes.txt");
  EXPECT_FALSE(QFile::exists(work + "/source_1.kvthmtxt"));
  controller.generateAndBackupThumbnails();
  ASSERT_TRUE(vztest::waitUntil([&] { return owner.finished; }, std::chrono::seconds(60)));
  EXPECT_FALSE(QDir(work).exists());

  const QList<QJsonObject> runs = service.toolRuns();
  ASSERT_EQ(runs.size(), 1);
  const QStringList argv = argvOf(runs.first());
  EXPECT_EQ(argv, QStringList({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work + "/error.rtf",
                               "--thumbnail", "--proxy=", "--temp=" + work, "--files-from=" + work + "/source.txt",
                               work + "/", "jdoe@127.0.0.1::derivud/Mac1"}));
  const QJsonArray thumbs = service.dump("jdoe", "thumbs").value("entries").toArray();
  EXPECT_EQ(thumbs.size(), 902);
  EXPECT_TRUE(service.dump("jdoe").value("entries").toArray().isEmpty());
}

}  // namespace
