// Sync: the dry run's entries, the error-file rule, the local guards and the alert rows; then the
// whole command against the stand-in tool for both account kinds over a local tree: the list of
// remote-only entries handed to the deletion, the "match" sheet, retries with the clock advanced,
// and a cancel.
#include "app/remote/sync/SyncOperation.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/remote/sync/SyncAlertWindow.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "widgets/KVTableView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

using synclists::LocalSide;

// A local side made of a fixed set of existing paths (folders end in "/").
LocalSide fakeSide(const QStringList& existing, const QStringList& unreadable = {},
                   const QStringList& mounted = {"/"}) {
  LocalSide side;
  side.exists = [=](const QString& p) { return existing.contains(p) || existing.contains(p + '/'); };
  side.isDirectory = [=](const QString& p) { return existing.contains(p + '/') || existing.contains(p); };
  side.isReadable = [=](const QString& p) { return !unreadable.contains(p); };
  side.mountedVolumes = [=] { return mounted; };
  side.volumeRoots = [] { return QStringList{"/media", "/mnt"}; };
  return side;
}

}  // namespace

TEST(SyncLists, DryRunEntries) {
  struct Case {
    const char* name;
    QStringList lines;
    std::optional<QStringList> expected;
  } cases[] = {
      {"entries after ./ up to the summary",
       {"receiving file list ... done", "./", "Sub/", "Sub/b.txt", "new.txt", "", "sent 1 bytes", "total size is 3"},
       QStringList{"Sub/", "Sub/b.txt", "new.txt"}},
      {"without ./", {"receiving file list ... done", "a.txt", "", "wrote 3 bytes"}, QStringList{"a.txt"}},
      {"nothing missing", {"receiving file list ... done", "./", "", "sent 1 bytes", "total"}, QStringList{}},
      {"no summary: nothing offered", {"receiving file list ... done", "./", "a.txt", "b.txt"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(synclists::listedEntries(c.lines), c.expected);
  }
  EXPECT_TRUE(synclists::errorFileAsksForRetry("\nrsync error: error in protocol data stream (code 12)\r\n"));
  EXPECT_FALSE(synclists::errorFileAsksForRetry("rsync error: some files could not be transferred (code 23)"));
  EXPECT_FALSE(synclists::errorFileAsksForRetry("\n\r"));
}

TEST(SyncLists, RemoteOnlyEntriesKeepToTheGuards) {
  const LocalSide side = fakeSide({"/Docs/", "/Docs/a.txt", "/Docs/Keep/", "/Docs/Locked/", "/media/"},
                                  {"/Docs/Locked"}, {"/", "/media/usb"});
  QStringList folders, files;
  synclists::collectRemoteOnly(
      "/Docs", "/Docs",
      {"Gone/", "Gone/x.txt", "Keep/", "Keep/y.txt", "a.txt", "old.txt", "Locked/z.txt", "../escape.txt"}, side,
      &folders, &files);
  EXPECT_EQ(folders, QStringList{"/Docs/Gone/"});
  EXPECT_EQ(files, (QStringList{"/Docs/Keep/y.txt", "/Docs/old.txt"}));

  // A volume that is not mounted is never offered; a mounted one is.
  EXPECT_FALSE(synclists::passesLocalGuards("/media/gone/file.txt", side));
  EXPECT_TRUE(synclists::passesLocalGuards("/media/usb/file.txt", side));

  QString local;
  EXPECT_TRUE(synclists::isDescendantOfMultipleMacFolder("/Mac 2/Docs/a", "Mac 2", &local));
  EXPECT_EQ(local, "/Docs/a");
  EXPECT_FALSE(synclists::isDescendantOfMultipleMacFolder("/Other/Docs", "Mac 2", &local));
}

// The alert window shows the main window's Sync alert rows: bullets on every row but the first,
// the messages, the rows' own heights, over the alert background; Continue only when offered.
TEST(SyncAlertWindow, BulletedMessagesOverTheAlertBackground) {
  const auto folders = [](const QString&) { return true; };
  SyncAlertWindow blocked({{}, false, false, folders}, false);
  EXPECT_EQ(blocked.messages().size(), 4);
  EXPECT_EQ(blocked.messages().value(3),
            "To proceed with sync operation, select folder in your Diviviz era Zid account.");
  EXPECT_EQ(blocked.continueButton(), nullptr);
  ASSERT_NE(blocked.closeButton(), nullptr);

  SyncAlertWindow ready({{"/Docs"}, true, true, folders}, true);
  ASSERT_EQ(ready.messages().size(), 3);
  EXPECT_TRUE(ready.messages()[0].isEmpty());
  EXPECT_TRUE(ready.messages()[1].startsWith("Sync option syncs your Diviviz era Zid account"));
  ASSERT_NE(ready.continueButton(), nullptr);
  KVTableView* table = ready.messageTable();
  EXPECT_FALSE(table->backgroundImage().isNull());
  const QAbstractItemModel* model = table->model();
  EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).isValid());
  for (int row = 1; row < 3; ++row)
    EXPECT_FALSE(model->data(model->index(row, 0), Qt::DecorationRole).value<QPixmap>().isNull()) << row;
  EXPECT_EQ(QList<int>({table->rowHeight(0), table->rowHeight(1), table->rowHeight(2)}), QList<int>({20, 80, 55}));
  EXPECT_TRUE(table->wordWrap());
}

namespace {

struct SyncHost : SyncOperation::Host {
  const SessionAccount& account() const override { return account_; }
  QString executerPath() const override { return tool; }
  QString pathForApplicationFile(int id) const override {
    return files + (id == appfile::SyncErrorFile ? "/SyncErrorFile.txt" : "/SyncCommandOutput.txt");
  }
  QStringList selectedRemotePaths() override { return selection; }
  bool isRemoteDirectory(const QString& path) override { return !path.endsWith(".txt"); }
  QString proxyArgument() override { return "--proxy="; }
  void showProgressSheet(const QString& caption) override {
    captions << caption;
    if (onProgress) onProgress();
  }
  void closeBackupProgressWindow() override { ++closes; }
  void deleteForSync(const QStringList& paths) override { deleted = paths; }
  bool isJobsInProgress() override { return false; }
  bool isDefaultKeySet() override { return true; }
  QString pvtKeySessionFileForUser() override { return {}; }
  bool remoteTreeHasItems() override { return true; }
  QStringList childrenOfRemoteFolder(const QString&) override { return {}; }
  QWidget* mainWindow() override { return nullptr; }
  void launchStunnel() override {}
  void cleanExecutables() override {}
  bool shouldDisplayMachineName() override { return false; }

  SessionAccount account_;
  QString tool, files;
  QStringList selection, captions, deleted;
  std::function<void()> onProgress;
  int closes = 0;
};

class SyncOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    const int nonSSL = localizedString(QStringLiteral("NonSSLPort")).toInt();
    if (nonSSL > 0) service.mapToolPort(nonSSL);
    ASSERT_TRUE(service.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        modals << r.title;
        return platform::kModalResponseOK;
      }
      alerts << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    auto owned = std::make_unique<SyncHost>();
    host = owned.get();
    host->files = root.path();
    sync = std::make_unique<SyncOperation>(std::move(owned));
    docs = QDir(local.path()).canonicalPath() + "/Docs";
    host->selection = {docs};
    vztest::writeText(docs + "/a.txt", "mine");
    QDir().mkpath(docs + "/Keep");
  }
  void TearDown() override {
    platform::Clock::reset();
    platform::setAlertResponder({});
  }
  void signIn(bool tav) {
    SessionAccount& a = host->account_;
    a.setTavUserStatus(tav, false);
    a.setCurrentVudizuvUserName(tav ? "jdoe" : "ann");
    a.setCurrentTransferLogin(tav ? "jdoe" : "ann");
    a.setCurrentDerivudUserPassword(tav ? "tavpw" : "annpw");
    a.setCurrentDerivudServer("127.0.0.1");
    host->tool = tav ? service.vptavTool() : service.classicTool();
    const QString login = tav ? "jdoe" : "ann";
    for (const char* name : {"/a.txt", "/old.txt", "/Gone/x.txt", "/Keep/y.txt", "/.a.txt.vpxlist"})
      ASSERT_TRUE(service.seedFile(login, docs + QLatin1String(name), "x"));
  }
  void runSync() {
    bool finished = false;
    QObject::connect(sync.get(), &SyncOperation::syncFinished, [&] { finished = true; });
    sync->onSync();
    ASSERT_TRUE(vztest::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
  }
  int toolRunsWith(const QString& word) {
    int n = 0;
    for (const QJsonObject& r : service.toolRuns())
      if (r.value("argv").toArray().contains(QJsonValue(word))) ++n;
    return n;
  }

  vztest::ScopedStateRoot root;
  vztest::ScopedEnv config{"XDG_CONFIG_HOME", root.path() + "/config"};
  vztest::StandinInstance service;
  QTemporaryDir local;
  QString docs;
  SyncHost* host = nullptr;
  std::unique_ptr<SyncOperation> sync;
  QStringList alerts, modals;
};

}  // namespace

TEST_F(SyncOperationTest, ClassicListsTheRemoteOnlyEntriesAndHandsThemToTheDeletion) {
  signIn(false);
  runSync();
  EXPECT_EQ(host->captions, QStringList{"Sync is in progress..."});
  EXPECT_EQ(host->deleted, (QStringList{docs + "/Gone/", docs + "/Keep/y.txt", docs + "/old.txt"}));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
  EXPECT_FALSE(QFile::exists(root.path() + "/SyncCommandOutput.txt"));

  // Everything present locally: the "match" sheet.
  vztest::writeText(docs + "/old.txt", "o");
  vztest::writeText(docs + "/Keep/y.txt", "y");
  vztest::writeText(docs + "/Gone/x.txt", "x");
  host->deleted.clear();
  runSync();
  EXPECT_TRUE(host->deleted.isEmpty());
  EXPECT_EQ(alerts, QStringList{"The contents of the folder(s) selected for the sync operation in your Diviviz era Zid "
                                "account match that on your local computer."});
  EXPECT_FALSE(sync->isSyncRunning());
}

TEST_F(SyncOperationTest, StorageServiceOffersFilesWithoutALocalCounterpart) {
  signIn(true);
  runSync();
  EXPECT_EQ(host->deleted, (QStringList{docs + "/Gone/x.txt", docs + "/Keep/y.txt", docs + "/old.txt"}));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
}

TEST_F(SyncOperationTest, RetriesFollowTheClockAndGiveUpTheTunnel) {
  signIn(false);
  platform::Clock::setFixed(QDateTime::fromSecsSinceEpoch(1714558830));
  settings::DaemonPreferences::setUseSSLTunnel(true);
  ASSERT_TRUE(service.addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "status:500"}, {"times", -1}}));
  const qint64 start = platform::Clock::currentMSecsSinceEpoch();
  runSync();
  EXPECT_EQ(toolRunsWith("--ignore-existing"), 10);
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start, 10 * 60 * 1000);
  EXPECT_FALSE(settings::DaemonPreferences::useSSLTunnel());
  EXPECT_TRUE(host->deleted.isEmpty());

  // Storage service: three runs 100 s apart while the server asks to try later.
  ASSERT_TRUE(service.clearFaults());
  signIn(true);
  ASSERT_TRUE(
      service.addFault({{"target", "transfer"}, {"match", "find"}, {"action", "error:try-later"}, {"times", -1}}));
  const qint64 tavStart = platform::Clock::currentMSecsSinceEpoch();
  runSync();
  EXPECT_EQ(toolRunsWith("--search"), 3);
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - tavStart, 3 * 100 * 1000);
  EXPECT_TRUE(alerts.contains("Failed to retrieve the information. Try later"));
}

TEST_F(SyncOperationTest, ACancelDropsTheResult) {
  signIn(false);
  host->onProgress = [this] { sync->cancelSyncOperation(); };
  runSync();
  EXPECT_TRUE(host->deleted.isEmpty());
  EXPECT_FALSE(sync->isSyncRunning());
  EXPECT_EQ(toolRunsWith("--ignore-existing"), 0);

  // Files only: no folder, no Continue.
  host->onProgress = nullptr;
  host->selection = {docs + "/a.txt"};
  sync->onSync();
  EXPECT_FALSE(sync->isContinueOffered());
  ASSERT_EQ(sync->alertRows().size(), 4);
  EXPECT_EQ(sync->alertRows()[3], "To proceed with sync operation, select folder in your Diviviz era Zid account.");
  EXPECT_TRUE(host->captions.size() == 1);
}
