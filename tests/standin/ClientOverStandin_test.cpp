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
#include <QProcess>
#include <QScopeGuard>
#include <QTimeZone>
#include <QTimer>
#include <QXmlStreamReader>

#include <atomic>
#include <memory>
#include <thread>

#include "StandinInstance.h"
#include "StandinProxy.h"
#include "TestSupport.h"
#include "common/desktop/ThumbnailController.h"
#include "common/network/Backup.h"
#include "common/network/NetworkTrust.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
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
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
  }
  void TearDown() override {
    platform::Clock::reset();
    resetStringTableForTesting();
  }
  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
};

TEST_F(ClientOverStandin, HttpsRefusesAServerOfAnUnknownAuthority) {
  // Runs before any test of this program trusts the test authority (trust is process-wide).
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray page =
      wrapper.sendSynchronousRequest(URLRequest(QUrl(service_.webTlsBase() + "/help/index.html")), &error);
  EXPECT_TRUE(error.isError());
  EXPECT_TRUE(page.isEmpty());
  EXPECT_EQ(wrapper.lastStatusCode(), 0);
}

TEST_F(ClientOverStandin, HttpsRepliesWithTheTestAuthority) {
  ASSERT_TRUE(common::addTrustedAuthorities(vztest::StandinInstance::caFile()));
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray page =
      wrapper.sendSynchronousRequest(URLRequest(QUrl(service_.webTlsBase() + "/help/index.html")), &error);
  EXPECT_FALSE(error.isError()) << error.description.toStdString();
  EXPECT_EQ(wrapper.lastStatusCode(), 200);
  EXPECT_TRUE(page.contains("/help/index.html"));

  const QByteArray missing =
      wrapper.sendSynchronousRequest(URLRequest(QUrl(service_.webTlsBase() + "/cgi-bin/none")), &error);
  EXPECT_FALSE(error.isError());
  EXPECT_EQ(wrapper.lastStatusCode(), 404);
  EXPECT_EQ(missing, "Not Found");
}

// A chunked reply whose connection ends before its last chunk is no reply, however much of it
// came: cut inside a chunk or with only the last chunk missing, closed or reset, over http and
// https, every try fails with an error that says the reply was cut, and the bytes returned are
// the part that came. The same reply whole comes back whole every time. Qt's network access layer
// let a cut one pass as finished about half the time; many tries show a race, not one.
TEST_F(ClientOverStandin, ChunkedReplyCutShortNeverPassesForWhole) {
  ASSERT_TRUE(common::addTrustedAuthorities(vztest::StandinInstance::caFile()));
  ASSERT_TRUE(service_.createAccount({{"login", "jdoe"},
                                      {"password", "p@ss"},
                                      {"type", "VUDIZUV"},
                                      {"transferUser", "kv123"},
                                      {"transferPassword", "kvpw"}}));
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(service_.seedFile("jdoe", QStringLiteral("/Docs/file-%1.txt").arg(i), "hello"));
  auto listing = [](const QString& base) {
    URLRequest request(QUrl(base + "/cgi-bin/list_files_mac_new_long.cgi"));
    request.method = "POST";
    request.body = "user=kv123&passwd=kvpw&path=/Docs";
    request.setValue("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    return request;
  };
  SynchronousWrapper wrapper;
  platform::Error error;
  const QByteArray full = wrapper.sendSynchronousRequest(listing(service_.webTlsBase()), &error);
  ASSERT_FALSE(error.isError()) << error.description.toStdString();
  ASSERT_GT(full.size(), 3 * 64);

  struct Case {
    const char* action;
    int tries;
  };
  const Case cases[] = {
      {"chunked-cut:100000000", 200},  // every data chunk, only the last one missing
      {"chunked-cut:100", 200},        // inside a chunk
      {"chunked-reset:100", 50},
      {"chunked", 200},  // whole
  };
  for (const QString& base : {service_.webPlainBase(), service_.webTlsBase()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(QString(base + " " + c.action).toStdString());
      const bool whole = QByteArray(c.action) == "chunked";
      ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"action", c.action}, {"times", c.tries}}));
      int wrong = 0;
      for (int i = 0; i < c.tries; ++i) {
        error = {};
        const QByteArray reply = wrapper.sendSynchronousRequest(listing(base), &error);
        if (whole) {
          if (error.isError() || reply != full) ++wrong;
          continue;
        }
        if (!error.isError()) {
          ++wrong;
          continue;
        }
        EXPECT_EQ(SynchronousWrapper::failureOf(error), SynchronousWrapper::Failure::NoConnection);
        // A reset may take bytes already sent with it, but never ends the reply anywhere else.
        if (!QByteArray(c.action).startsWith("chunked-reset")) {
          EXPECT_TRUE(error.description.contains("last chunk missing")) << error.description.toStdString();
        }
        EXPECT_TRUE(full.startsWith(reply));
      }
      EXPECT_EQ(wrong, 0) << "of " << c.tries << (whole ? " whole replies not whole" : " cut replies taken as whole");
      // Each try reached the service once: the rule is used up.
      ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"action", "status:599"}, {"times", 1}}));
      wrapper.sendSynchronousRequest(listing(base), &error);
      EXPECT_EQ(wrapper.lastStatusCode(), 599);
      ASSERT_TRUE(service_.clearFaults());
    }
  }

  // A delegate is told of the failure, never of a finished load.
  struct Recorder : SynchronousWrapperDelegate {
    void didReceiveResponse(int statusCode) override { status = statusCode; }
    void didReceiveData(const QByteArray& data) override { received += data; }
    void didFinishLoading() override { ++finished; }
    void didFailWithError(const platform::Error& e) override { failures.append(e); }
    int status = 0, finished = 0;
    QByteArray received;
    QList<platform::Error> failures;
  } recorder;
  SynchronousWrapper delegating(&recorder);
  ASSERT_TRUE(service_.addFault({{"match", "list_files"}, {"action", "chunked-cut:100000000"}, {"times", 50}}));
  for (int i = 0; i < 50; ++i) delegating.connectRequest(listing(service_.webTlsBase()), &error);
  EXPECT_EQ(recorder.finished, 0);
  EXPECT_EQ(recorder.failures.size(), 50);
  EXPECT_EQ(recorder.status, 200);
  ASSERT_TRUE(service_.clearFaults());
}

TEST_F(ClientOverStandin, HttpsThroughTheProxyOfTheSettingsFile) {
  ASSERT_TRUE(common::addTrustedAuthorities(vztest::StandinInstance::caFile()));
  vztest::StandinProxy proxy("basic:bob:right");
  ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
  ASSERT_TRUE(ProxyController::writeSettings(ProxyController::settingsFilePath(), true, "127.0.0.1",
                                             QString::number(proxy.port()), true, "bob", "right"));
  const URLRequest request(QUrl(service_.webTlsBase() + "/help/index.html"));
  {
    SynchronousWrapper wrapper;
    wrapper.setUserName("bob", "wrong");
    platform::Error error;
    wrapper.sendSynchronousRequest(request, &error);
    EXPECT_EQ(error.domain, "Auth error");
    EXPECT_EQ(error.code, 1001);
  }
  SynchronousWrapper wrapper;
  wrapper.setUserName("bob", "right");
  platform::Error error;
  EXPECT_TRUE(wrapper.sendSynchronousRequest(request, &error).contains("/help/index.html"));
  EXPECT_FALSE(error.isError()) << error.description.toStdString();
  const auto requests = proxy.requests();
  ASSERT_FALSE(requests.isEmpty());
  EXPECT_EQ(requests.last().method, "CONNECT");
  EXPECT_TRUE(requests.last().authorised);
}

// Through the proxy of the settings file, plain http is handed to the proxy as a request for the
// whole URL and https goes through a CONNECT tunnel, as the proxy's own log shows; a proxy that
// refuses CONNECT still carries plain http. Credentials the programs know go with the first try,
// so a proxy that asks for them refuses nothing, tunnel or not. Each request has a wrapper of its
// own, as the programs make them.
TEST_F(ClientOverStandin, PlainHttpIsHandedToTheProxyAndHttpsTunnelled) {
  ASSERT_TRUE(common::addTrustedAuthorities(vztest::StandinInstance::caFile()));
  ASSERT_TRUE(service_.createAccount({{"login", "jdoe"},
                                      {"password", "p@ss"},
                                      {"type", "VUDIZUV"},
                                      {"transferUser", "kv123"},
                                      {"transferPassword", "kvpw"}}));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "hello"));
  URLRequest listing(QUrl(service_.webPlainBase() + "/cgi-bin/list_files_mac_new_long.cgi"));
  listing.method = "POST";
  listing.body = "user=kv123&passwd=kvpw&path=/Docs";
  platform::Error error;
  const QByteArray direct = SynchronousWrapper().sendSynchronousRequest(listing, &error);
  ASSERT_FALSE(error.isError()) << error.description.toStdString();
  ASSERT_TRUE(direct.contains("/Docs/a.txt")) << direct.toStdString();
  listing.url = QUrl("http://www.vudizuv.test/cgi-bin/list_files_mac_new_long.cgi");

  struct Case {
    const char* mode;
    bool credentials;
    bool tunnels;  // the proxy lets CONNECT through
  };
  const Case cases[] = {
      {"open", false, true},
      {"basic:bob:right", true, true},
      {"forbid-connect", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    vztest::StandinProxy proxy(c.mode, {QStringLiteral(".test:80=127.0.0.1:%1").arg(service_.webPlainPort()),
                                        QStringLiteral(".test:443=127.0.0.1:%1").arg(service_.webTlsPort())});
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
    ASSERT_TRUE(ProxyController::writeSettings(ProxyController::settingsFilePath(), true, "127.0.0.1",
                                               QString::number(proxy.port()), c.credentials, "bob", "right"));
    auto wrapper = [&] {
      auto made = std::make_unique<SynchronousWrapper>();
      const ProxyController settings =
          ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath());
      if (c.credentials) made->setUserName(settings.proxyData().userName(), settings.proxyData().password());
      return made;
    };
    QStringList expected;
    for (int round = 0; round < 2; ++round) {
      auto page = wrapper();
      EXPECT_TRUE(page->sendSynchronousRequest(URLRequest(QUrl("http://www.vudizuv.test/help/index.html")), &error)
                      .contains("/help/index.html"));
      EXPECT_FALSE(error.isError()) << error.description.toStdString();
      EXPECT_EQ(page->lastStatusCode(), 200);
      EXPECT_EQ(wrapper()->sendSynchronousRequest(listing, &error), direct);
      EXPECT_FALSE(error.isError()) << error.description.toStdString();
      const QByteArray secure =
          wrapper()->sendSynchronousRequest(URLRequest(QUrl("https://www.vudizuv.test/help/index.html")), &error);
      EXPECT_EQ(secure.contains("/help/index.html"), c.tunnels);
      EXPECT_EQ(error.isError(), !c.tunnels) << error.description.toStdString();
      expected << "GET http://www.vudizuv.test/help/index.html yes"
               << "POST http://www.vudizuv.test/cgi-bin/list_files_mac_new_long.cgi yes"
               << QStringLiteral("CONNECT www.vudizuv.test:443 %1").arg(c.tunnels ? "yes" : "no");
    }
    QStringList logged;
    for (const auto& r : proxy.requests())
      logged << QStringLiteral("%1 %2 %3").arg(r.method, r.target, r.authorised ? "yes" : "no");
    EXPECT_EQ(logged, expected);
  }
}

TEST_F(ClientOverStandin, PrivateKeySessionRecordsOfOneDayTravelAsOneFile) {
  ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                      {"password", "tavpw"},
                                      {"type", "KVSYNC"},
                                      {"enctype", "PRIVATE"},
                                      {"privateKey", "k3y-material"}}));
  storeKey("jkey", "k3y-material");
  const QDateTime day1(QDate(2026, 12, 11), QTime(9, 0), QTimeZone::systemTimeZone());
  platform::Clock::setFixed(day1);

  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  log.setUserName("jkey");
  log.setPassword("tavpw");
  log.setServerIp("127.0.0.1");
  log.setExecuterPath(service_.vptavTool());
  log.setTavUser(true);
  log.setDefaultKeyFlag(false);
  log.setSessionPath(root_.path() + "/sessions");
  const QString local = root_.path() + "/records/";
  const QString remote = "/backup_restore_logs_do_not_delete/Lab & Co/";

  log.appendOperationMessage("Backup started");
  log.appendMessageSessionUpload(
      OnlineLogController::sessionRecord("2026-12-11 09:00:00", "jkey", "Success", "one & only", "Backup", "a.txt"),
      local, remote);
  log.waitForUpload();
  EXPECT_EQ(log.state(), 1);
  platform::Clock::advance(3600);
  log.appendMessageSessionUpload(
      OnlineLogController::sessionRecord("2026-12-11 10:00:00", "jkey", "Success", "<two>", "Restore", "No File"),
      local, remote);
  log.waitForUpload();
  EXPECT_EQ(log.state(), 1);

  // The tool ran with the upload's exact command line, and the key copy is gone.
  const QList<QJsonObject> runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 2);
  const QStringList argv = argvOf(runs.last());
  ASSERT_EQ(argv.size(), 12);
  EXPECT_EQ(argv.mid(0, 4), QStringList({"--backup-log", "--relative", "--timeout=90", "--port=443"}));
  const QString keyCopy = argv[4].mid(QStringLiteral("--pvt-key=").size());
  EXPECT_TRUE(argv[4].startsWith("--pvt-key=" + QFileInfo(Backup::storedPrivateKeyPath("jkey")).path() + "/."));
  EXPECT_TRUE(keyCopy.endsWith("_k.txt"));
  EXPECT_FALSE(QFile::exists(keyCopy));
  EXPECT_TRUE(argv[5].startsWith("--errlog-from=" + local + "TEMP"));
  // The upload's own cancel file, beside its error file: no run's cancel stops it.
  EXPECT_EQ(argv[6], "--chk-cancel=" + QFileInfo(argv[5].mid(QStringLiteral("--errlog-from=").size())).path() +
                         "/upload-cancel.txt");
  // The upload's files, its list among them, lie in a folder of its own, named for this program.
  EXPECT_TRUE(argv[10].startsWith(local + "TEMP_standintests_")) << argv[10].toStdString();
  EXPECT_EQ(argv.mid(7, 3), QStringList({"--proxy=", "--temp=" + QDir::cleanPath(argv[10]),
                                         "--files-from=" + argv[10] + "BAckup_01.txt"}));
  EXPECT_EQ(argv[11], "jkey@127.0.0.1::derivud/backup_restore_logs_do_not_delete/");
  EXPECT_TRUE(runs.last().value("passwordMatched").toBool());
  EXPECT_EQ(runs.last().value("exit").toInt(), 0);

  // One day file on the account holding both records, and the first operation's message file.
  const QString accountFolder =
      service_.storeFolder() + "/accounts/jkey/files/backup_restore_logs_do_not_delete/Lab & Co";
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
  log.appendMessageSessionUpload(
      OnlineLogController::sessionRecord("2026-12-12 09:00:00", "jkey", "Success", "three", "Backup", "No File"), local,
      remote);
  log.waitForUpload();
  QStringList localFiles = QDir(local).entryList({"*.xml"}, QDir::Files);
  ASSERT_EQ(localFiles.size(), 1);
  EXPECT_TRUE(localFiles.first().startsWith("12-12-2026_"));
  EXPECT_TRUE(QFile::exists(local + "BackupTime.txt"));
  EXPECT_EQ(argvOf(service_.lastToolRun()).size(), 12);
}

TEST_F(ClientOverStandin, ThumbnailsOfABackupRunReachTheThumbnailArea) {
  ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
  const QString pictures = root_.path() + "/Pictures";
  QDir().mkpath(pictures);
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const QString work = root_.path() + "/thumbs-work";
  ThumbnailController controller(work, {{"username", "jdoe"},
                                        {"password", "tavpw"},
                                        {"server", "127.0.0.1"},
                                        {"port", "--port=443"},
                                        {"isTAVUser", true},
                                        {"isDefaultKey", true},
                                        {"privateKeyPath", ""},
                                        {"ExePath", service_.vptavTool()},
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
  ASSERT_TRUE(vztest::waitUntil([&] { return owner.finished; }, vztest::kRunBound));
  EXPECT_FALSE(QDir(work).exists());

  const QList<QJsonObject> runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 1);
  const QStringList argv = argvOf(runs.first());
  EXPECT_EQ(argv,
            QStringList({"--relative", "--timeout=90", "--port=443", "--errlog-from=" + work + "/error.rtf",
                         "--chk-cancel=" + work + "/upload-cancel.txt", "--thumbnail", "--proxy=", "--temp=" + work,
                         "--files-from=" + work + "/source.txt", work + "/", "jdoe@127.0.0.1::derivud/Mac1"}));
  const QJsonArray thumbs = service_.dump("jdoe", "thumbs").value("entries").toArray();
  EXPECT_EQ(thumbs.size(), 902);
  EXPECT_TRUE(service_.dump("jdoe").value("entries").toArray().isEmpty());
}

}  // namespace

// ---- two programs' session uploads on one account ----

class SessionUploads : public ClientOverStandin {
 protected:
  void SetUp() override {
    ClientOverStandin::SetUp();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
    log.setUserName("ann");
    log.setPassword("tavpw");
    log.setServerIp("127.0.0.1");
    log.setExecuterPath(service_.vptavTool());
    log.setTavUser(true);
    log.setDefaultKeyFlag(true);
    log.setOperationSessionFile(QString());
  }
  void TearDown() override {
    platform::setFullDiskForTesting({});
    OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
    log.waitForUpload();
    log.setOperationSessionFile(QString());
    log.setExecuterPath(QString());
    ClientOverStandin::TearDown();
  }
  // Another program's run end (SessionUploadTool), begun once `go` exists, in the pinned second.
  std::unique_ptr<QProcess> otherProgram(const QString& program, const QString& go, const QString& sessions,
                                         const QString& local, const QString& remote, const QString& room = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(VZ_BIN_DIR "/SessionUploadTool");
    const QString second = QString::number(kSecond.toSecsSinceEpoch());
    QStringList arguments{program, second, go, service_.vptavTool(), "ann", "tavpw", "127.0.0.1", sessions, local};
    arguments << remote;
    if (!room.isEmpty()) arguments << room;
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return process;
  }
  // The service's copy of the account folder `remote` ("/backup_restore_logs_do_not_delete/vm").
  QString onService(const QString& remote, const QString& account = "ann") const {
    return service_.storeFolder() + "/accounts/" + account + "/files" + remote;
  }
  // The records of the one day file on the service, by their content; empty when there is none.
  QStringList recordsOnService(const QString& remote, const QString& account = "ann") const {
    const QStringList dayFiles = QDir(onService(remote, account)).entryList({"*.xml"}, QDir::Files);
    if (dayFiles.size() != 1) return {};
    QStringList contents;
    QXmlStreamReader xml(vztest::readText(onService(remote, account) + "/" + dayFiles.first()).toUtf8());
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"content")
        contents << xml.readElementText();
    contents.sort();
    return contents;
  }
  // The service's logs of `remote`, each "name: text".
  QStringList logsOnService(const QString& remote) const {
    QStringList logs;
    for (const QString& name : QDir(onService(remote) + "/log").entryList(QDir::Files, QDir::Name))
      logs << name + ": " + vztest::readText(onService(remote) + "/log/" + name).trimmed();
    return logs;
  }
  static inline const QDateTime kSecond{QDate(2026, 12, 12), QTime(10, 0, 0), QTimeZone::systemTimeZone()};
};

// The main application and the daemon end a run at one moment, the first of the day, each with a
// log begun in one second: both records go up in the day file and both logs under names of
// their own, also when the folder where names are claimed cannot be used (then each program
// says so in its trace).
TEST_F(SessionUploads, TwoProgramsEndingRunsAtOneMomentBothReachTheService) {
  struct Case {
    const char* name;
    bool spoilClaims;
  } cases[] = {{"claims usable", false}, {"a file where the claim folder belongs", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString top = root_.path() + QStringLiteral("/case%1").arg(++n);
    const QString remote = QStringLiteral("/backup_restore_logs_do_not_delete/vm%1").arg(n);
    const QString claims = top + "/SessionUpload/.log-names";
    if (c.spoilClaims) vztest::writeText(claims, "not a folder");
    const QString go = top + "/go";
    const QString local = top + "/SessionUpload/vm/";
    auto app = otherProgram("ZedividivoRid", go, top + "/SessionUpload/Int", local, remote);
    auto daemon = otherProgram("VudizuvDaemon", go, top + "/SessionUpload/Sch", local, remote);
    ASSERT_TRUE(app->waitForStarted(vztest::kRunBoundMs));
    ASSERT_TRUE(daemon->waitForStarted(vztest::kRunBoundMs));
    vztest::writeText(go, "");
    ASSERT_TRUE(app->waitForFinished(vztest::kRunBoundMs));
    ASSERT_TRUE(daemon->waitForFinished(vztest::kRunBoundMs));
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(daemon->exitCode(), 0);
    const QString appLog = QString::fromUtf8(app->readAllStandardOutput()).trimmed();
    const QString daemonLog = QString::fromUtf8(daemon->readAllStandardOutput()).trimmed();
    EXPECT_NE(appLog, daemonLog);

    EXPECT_EQ(recordsOnService(remote), QStringList({"VudizuvDaemon", "ZedividivoRid"}));
    QStringList expectedLogs{appLog + ": run of ZedividivoRid", daemonLog + ": run of VudizuvDaemon"};
    expectedLogs.sort();
    EXPECT_EQ(logsOnService(remote), expectedLogs);
    const QString traced = "Log names cannot be claimed in " + claims;
    EXPECT_EQ(vztest::readText(localizedPath("DaemonTraceFilePath")).contains(traced), c.spoilClaims);
    EXPECT_EQ(vztest::readText(localizedPath("InteractiveTraceFilePath")).contains(traced), c.spoilClaims);
  }
}

// The daemon queues uploads from two threads at once: a run's end its record to one account (the
// main thread), the database upkeep another account's list of files (its own thread). Each upload
// goes to the account its caller gave, whatever the controller's shared setters hold meanwhile.
TEST_F(SessionUploads, UploadsQueuedFromTwoThreadsEachReachTheirOwnAccount) {
  ASSERT_TRUE(service_.createAccount({{"login", "bob"}, {"password", "bobpw"}, {"type", "KVSYNC"}}));
  platform::Clock::setFixed(kSecond);  // one day file
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  // The setters hold an account the service does not know: an upload that took them fails.
  log.setUserName("carl");
  log.setPassword("carlpw");
  const auto account = [&](const QString& login, const QString& password) {
    OnlineLogController::Account a;
    a.executerPath = service_.vptavTool();
    a.userName = login;
    a.password = password;
    a.serverIP = "127.0.0.1";
    a.isTAVUser = true;
    return a;
  };
  const OnlineLogController::Account ann = account("ann", "tavpw");
  const OnlineLogController::Account bob = account("bob", "bobpw");
  const QString remote = "/backup_restore_logs_do_not_delete/vm";
  const QString annFolder = root_.path() + "/ann/SessionUpload/vm/";
  const QString bobFolder = root_.path() + "/bob/SessionUpload/vm/";
  ASSERT_TRUE(platform::makeDirectories(bobFolder));
  constexpr int kEach = 4;
  QStringList bobFiles;
  for (int i = 1; i <= kEach; ++i) {
    bobFiles << QStringLiteral("details%1.xml").arg(i);
    vztest::writeText(bobFolder + bobFiles.last(), "<details/>");
    vztest::writeText(bobFolder + QStringLiteral("list%1.txt").arg(i), "/" + bobFiles.last());
  }

  std::atomic<bool> go{false};
  std::thread upkeep([&] {
    while (!go) std::this_thread::yield();
    for (int i = 1; i <= kEach; ++i) {
      QVariantMap details;
      details["Seesion file"] = QString(bobFolder + QStringLiteral("list%1.txt").arg(i));
      details["Server Path"] = remote;
      details["Relative Path"] = bobFolder;
      log.backupSessionFile(bob, details);
    }
  });
  go = true;
  QStringList annRecords;
  for (int i = 1; i <= kEach; ++i) {
    annRecords << QStringLiteral("run %1").arg(i);
    log.appendMessageSessionUpload(
        ann,
        OnlineLogController::sessionRecord("2026-12-12 10:00:00", "ann", "Success", annRecords.last(), "Backup", {}),
        annFolder, remote);
  }
  upkeep.join();
  log.waitForUpload();

  EXPECT_EQ(recordsOnService(remote, "ann"), annRecords);  // the day file alone
  EXPECT_EQ(QDir(onService(remote, "bob")).entryList({"*.xml"}, QDir::Files, QDir::Name), bobFiles);  // no day file
  EXPECT_FALSE(QFileInfo::exists(service_.storeFolder() + "/accounts/carl"));
}

// A run's log that cannot be staged for its upload (the account folder full, and the system's
// temporary space full too; or staged there, and that upload failed) stays where it is and goes
// up with the next upload: the service ends up with both runs' records and logs.
TEST_F(SessionUploads, ALogThatDidNotGoUpGoesWithTheNextUpload) {
  struct Case {
    const char* name;
    bool scratchFull;  // the system's temporary space has no room either
    bool firstTransferFails;
  } cases[] = {{"no room to stage anywhere", true, false},
               {"staged in the temporary space, its upload failed", false, true}};
  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString top = root_.path() + QStringLiteral("/case%1").arg(++n);
    const QString remote = QStringLiteral("/backup_restore_logs_do_not_delete/vm%1").arg(n);
    const QString local = top + "/SessionUpload/vm/";
    log.setSessionPath(top + "/SessionUpload/Int");
    const auto endRun = [&](const QString& text) {
      log.appendOperationMessage(text);
      const QString file = log.operationSessionFile();
      log.appendMessageSessionUpload(OnlineLogController::sessionRecord("2026-12-12 10:00:00", "ann", "Success", text,
                                                                        "Backup", QFileInfo(file).fileName()),
                                     local, remote);
      log.waitForUpload();
      return file;
    };
    platform::setFullDiskForTesting([&](const QString& path) {
      return path.startsWith(local + "TEMP_") || (c.scratchFull && path.contains("/session-upload-"));
    });
    if (c.firstTransferFails) {
      ASSERT_TRUE(
          service_.addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "status:500"}, {"times", 1}}));
    }
    const QString first = endRun("first run");
    EXPECT_EQ(log.state(), 0);
    EXPECT_TRUE(QFile::exists(first));  // where it was
    if (c.scratchFull) {
      EXPECT_TRUE(vztest::readText(localizedPath("InteractiveTraceFilePath"))
                      .contains("The session upload could not be staged in " + local));
    }
    EXPECT_TRUE(logsOnService(remote).isEmpty());

    platform::setFullDiskForTesting({});
    const QString second = endRun("second run");
    EXPECT_EQ(log.state(), 1);
    EXPECT_EQ(recordsOnService(remote), QStringList({"first run", "second run"}));
    EXPECT_EQ(logsOnService(remote), QStringList({QFileInfo(first).fileName() + ": first run",
                                                  QFileInfo(second).fileName() + ": second run"}));
    EXPECT_FALSE(QFile::exists(first));  // the service has it now
    EXPECT_TRUE(QDir(local).entryList({"TEMP*"}, QDir::Dirs).isEmpty());
  }
}

// A program ends with its run's log unsent (it could not be staged anywhere; or staged in the
// system's temporary space, and that upload failed): the log stays in the session folder, and the
// next start's first upload carries it, so the service ends up with both runs' records and logs.
TEST_F(SessionUploads, ALogAnEarlierStartLeftGoesWithTheNextStartsUpload) {
  struct Case {
    const char* name;
    const char* room;
    bool transferFails;
  } cases[] = {{"no room to stage anywhere", "none", false},
               {"staged in the temporary space, its upload failed", "temp-only", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString top = root_.path() + QStringLiteral("/case%1").arg(++n);
    const QString remote = QStringLiteral("/backup_restore_logs_do_not_delete/vm%1").arg(n);
    const QString local = top + "/SessionUpload/vm/";
    const QString sessions = top + "/SessionUpload/Int";
    vztest::writeText(top + "/go", "");
    if (c.transferFails) {
      ASSERT_TRUE(
          service_.addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "status:500"}, {"times", 1}}));
    }
    const auto run = [&](const QString& program, const QString& room) {
      auto process = otherProgram(program, top + "/go", sessions, local, remote, room);
      EXPECT_TRUE(process->waitForFinished(vztest::kRunBoundMs));
      return std::make_pair(process->exitCode(), QString::fromUtf8(process->readAllStandardOutput()).trimmed());
    };
    const auto [firstStatus, firstLog] = run("ZedividivoRid", c.room);
    EXPECT_EQ(firstStatus, 1);
    EXPECT_TRUE(QFile::exists(sessions + "/" + firstLog));
    EXPECT_TRUE(logsOnService(remote).isEmpty());

    const auto [secondStatus, secondLog] = run("ZedividivoRid", QString());
    EXPECT_EQ(secondStatus, 0);
    EXPECT_EQ(recordsOnService(remote), QStringList({"ZedividivoRid", "ZedividivoRid"}));
    QStringList expected{firstLog + ": run of ZedividivoRid", secondLog + ": run of ZedividivoRid"};
    expected.sort();
    EXPECT_EQ(logsOnService(remote), expected);
    EXPECT_TRUE(QDir(sessions).entryList(QDir::Files).isEmpty());  // the service has them now
    EXPECT_TRUE(QDir(local).entryList({"TEMP*"}, QDir::Dirs).isEmpty());
  }
}

// A program ends while its upload is held by the service, a hold that outlasts any wait of its
// end: the program still ends (the transfer asked to stop, then stopped), and the upload stays
// staged, so the next start sends both runs' records and logs.
TEST_F(SessionUploads, AProgramEndsWhileItsUploadIsHeld) {
  const QString remote = "/backup_restore_logs_do_not_delete/vm";
  const QString local = root_.path() + "/SessionUpload/vm/";
  const QString sessions = root_.path() + "/SessionUpload/Int";
  const QString release = root_.path() + "/release";
  const QString quit = root_.path() + "/quit";
  vztest::writeText(root_.path() + "/go", "");
  ASSERT_TRUE(service_.addFault({{"target", "transfer"},
                                 {"match", QString("put " + remote + "/")},
                                 {"action", QString("hold:" + release)},
                                 {"times", 1}}));
  const auto releaseAtEnd = qScopeGuard([&] { vztest::writeText(release, ""); });
  auto first = otherProgram("ZedividivoRid", root_.path() + "/go", sessions, local, remote, "quit:" + quit);
  ASSERT_TRUE(vztest::waitUntil([&] {
    for (const QJsonValue& r : service_.requests())
      if (r.toObject().value("path").toString().startsWith("/xfer/put")) return true;
    return false;
  }));
  vztest::writeText(quit, "");
  ASSERT_TRUE(first->waitForFinished(vztest::kRunBoundMs));
  EXPECT_FALSE(QFile::exists(release));  // it ended while held
  const QString firstLog = QString::fromUtf8(first->readAllStandardOutput()).trimmed();
  EXPECT_TRUE(logsOnService(remote).isEmpty());
  EXPECT_EQ(QDir(local).entryList({"TEMP_ZedividivoRid_*"}, QDir::Dirs).size(), 1);

  vztest::writeText(release, "");
  auto second = otherProgram("ZedividivoRid", root_.path() + "/go", sessions, local, remote);
  ASSERT_TRUE(second->waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(second->exitCode(), 0);
  const QString secondLog = QString::fromUtf8(second->readAllStandardOutput()).trimmed();
  EXPECT_EQ(recordsOnService(remote), QStringList({"ZedividivoRid", "ZedividivoRid"}));
  EXPECT_EQ(logsOnService(remote),
            QStringList({firstLog + ": run of ZedividivoRid", secondLog + ": run of ZedividivoRid"}));
}

// Another program's upload held by the service never holds up this program's main thread: two
// runs end, the event loop goes on turning, and both runs' records and logs reach the service
// while the hold lasts; once it ends the other program's record and log are there too, in the
// day file's last copy on the service.
TEST_F(SessionUploads, AnotherProgramsHeldUploadHoldsNothingHere) {
  const QString remote = "/backup_restore_logs_do_not_delete/vm";
  const QString local = root_.path() + "/SessionUpload/vm/";
  const QString release = root_.path() + "/release";
  platform::Clock::setFixed(kSecond);  // one day, one day file, for both programs
  ASSERT_TRUE(service_.addFault({{"target", "transfer"},
                                 {"match", QString("put " + remote + "/")},
                                 {"action", QString("hold:" + release)},
                                 {"times", 1}}));
  vztest::writeText(root_.path() + "/go", "");
  auto daemon = otherProgram("VudizuvDaemon", root_.path() + "/go", root_.path() + "/SessionUpload/Sch", local, remote);
  const auto releaseAtEnd = qScopeGuard([&] {
    vztest::writeText(release, "");
    daemon->waitForFinished(vztest::kRunBoundMs);
  });
  // The daemon's upload is under way, its first file held.
  ASSERT_TRUE(vztest::waitUntil([&] {
    for (const QJsonValue& r : service_.requests())
      if (r.toObject().value("path").toString().startsWith("/xfer/put")) return true;
    return false;
  }));

  OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
  log.setSessionPath(root_.path() + "/SessionUpload/Int");
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(1);
  QStringList names;
  for (const QString text : {"Backup Now 1", "Backup Now 2"}) {
    log.appendOperationMessage(text);
    names << QFileInfo(log.operationSessionFile()).fileName();
    log.appendMessageSessionUpload(
        OnlineLogController::sessionRecord("2026-12-12 10:00:00", "ann", "Success", text, "Backup", names.last()),
        local, remote);
  }
  ASSERT_TRUE(vztest::waitUntil([&] {
    return turns > 10 && recordsOnService(remote).contains("Backup Now 2") && logsOnService(remote).size() == 2;
  }));
  EXPECT_EQ(daemon->state(), QProcess::Running);  // still held
  EXPECT_EQ(logsOnService(remote), QStringList({names[0] + ": Backup Now 1", names[1] + ": Backup Now 2"}));

  vztest::writeText(release, "");
  ASSERT_TRUE(daemon->waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(daemon->exitCode(), 0);
  log.waitForUpload();
  EXPECT_EQ(recordsOnService(remote), QStringList({"Backup Now 1", "Backup Now 2", "VudizuvDaemon"}));
  EXPECT_EQ(logsOnService(remote).size(), 3);
}
