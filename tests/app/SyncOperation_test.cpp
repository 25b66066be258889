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
  // Each lambda captures by value, so the returned side keeps its own copies of the lists and can
  // be used after the arguments are gone. A path is found with or without its trailing slash:
  // "/Docs/Keep" matches the listed "/Docs/Keep/".
  LocalSide side;
  side.exists = [=](const QString& p) { return existing.contains(p) || existing.contains(p + '/'); };
  side.isDirectory = [=](const QString& p) { return existing.contains(p + '/') || existing.contains(p); };
  side.isReadable = [=](const QString& p) { return !unreadable.contains(p); };
  side.mountedVolumes = [=] { return mounted; };
  side.volumeRoots = [] { return QStringList{"/media", "/mnt"}; };
  return side;
}

}  // namespace

// Entries start after the "./" line, or after the "receiving file list" line when there is no
// "./", and stop at the blank line ahead of the summary.
TEST(SyncLists, DryRunEntries) {
  struct Case {
    const char* name;
    QStringList lines;
    // An empty list and no value mean different things here. An empty list is a complete listing
    // with nothing missing, while nullopt is a listing that never reached its summary, so a run
    // that broke off cannot pass a partial list on to the deletion.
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
  // The text counts with line breaks around it. Code 12 asks for another run, code 23 does not,
  // and a file holding nothing but line breaks is treated as no error at all.
  EXPECT_TRUE(synclists::errorFileAsksForRetry("\nrsync error: error in protocol data stream (code 12)\r\n"));
  EXPECT_FALSE(synclists::errorFileAsksForRetry("rsync error: some files could not be transferred (code 23)"));
  EXPECT_FALSE(synclists::errorFileAsksForRetry("\n\r"));
}

TEST(SyncLists, RemoteOnlyEntriesKeepToTheGuards) {
  // Docs, a.txt and Keep exist locally, Locked exists but cannot be read, and /media/usb is the
  // one mounted volume below the volume roots.
  const LocalSide side = fakeSide({"/Docs/", "/Docs/a.txt", "/Docs/Keep/", "/Docs/Locked/", "/media/"},
                                  {"/Docs/Locked"}, {"/", "/media/usb"});
  QStringList folders, files;
  // Gone/ is missing locally and goes to the folders, which also covers Gone/x.txt, so that file
  // is not listed again. Keep/ and a.txt exist and drop out, but Keep/y.txt and old.txt are
  // missing and go to the files. Locked/z.txt is left out because its parent cannot be read, which
  // means its absence is not proven. The "../" entry is left out because it would lead outside the
  // selected folder.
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
  // The machine folder is cut off the front of the path and the rest is returned through the out
  // parameter: "/Mac 2/Docs/a" becomes "/Docs/a".
  EXPECT_TRUE(synclists::isDescendantOfMultipleMacFolder("/Mac 2/Docs/a", "Mac 2", &local));
  EXPECT_EQ(local, "/Docs/a");
  EXPECT_FALSE(synclists::isDescendantOfMultipleMacFolder("/Other/Docs", "Mac 2", &local));
}

// The alert window shows the main window's Sync alert rows: bullets on every row but the first,
// the messages, the rows' own heights, over the alert background; Continue only when offered.
TEST(SyncAlertWindow, BulletedMessagesOverTheAlertBackground) {
  // Every path counts as a folder here, so the rows depend on the selection and the two flags
  // alone.
  const auto folders = [](const QString&) { return true; };
  // With nothing selected there is a fourth row asking for a folder; the window below, with a
  // folder selected, stops at three.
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
  // The first row has empty text and must have no decoration, while the rows after it each need a
  // pixmap that is not null.
  EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).isValid());
  for (int row = 1; row < 3; ++row)
    EXPECT_FALSE(model->data(model->index(row, 0), Qt::DecorationRole).value<QPixmap>().isNull()) << row;
  EXPECT_EQ(QList<int>({table->rowHeight(0), table->rowHeight(1), table->rowHeight(2)}), QList<int>({20, 80, 55}));
  EXPECT_TRUE(table->wordWrap());
}

namespace {

// Stands in for the main window: it answers from plain fields and records what the operation asks
// for, so a test can set the fields before a run and read the records after it.
struct SyncHost : SyncOperation::Host {
  const SessionAccount& account() const override { return sessionAccount; }
  QString executerPath() const override { return tool; }
  // Any id other than the error file's maps to the command output file, so a test can look for
  // either one under the state root.
  QString pathForApplicationFile(int id) const override {
    return files + (id == appfile::SyncErrorFile ? "/SyncErrorFile.txt" : "/SyncCommandOutput.txt");
  }
  QStringList selectedRemotePaths() override { return selection; }
  // The name alone decides: a path is a folder unless it ends in ".txt". Remote paths used in
  // these tests have to follow that.
  bool isRemoteDirectory(const QString& path) override { return !path.endsWith(".txt"); }
  QString proxyArgument() override { return "--proxy="; }
  void showProgressSheet(const QString& caption) override {
    captions << caption;
    // Runs inside the call that shows the sheet, which lets a test act at exactly that point of
    // the operation, before control returns to it.
    if (onProgress) onProgress();
  }
  void closeBackupProgressWindow() override { ++closes; }
  // Replaces the earlier list instead of adding to it. If the operation never calls this, the list
  // of the previous run stays, so a test with two runs has to clear it in between.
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

  SessionAccount sessionAccount;
  QString tool, files;
  QStringList selection, captions, deleted;
  std::function<void()> onProgress;
  int closes = 0;
};

class SyncOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    // toInt() gives 0 for text that is not a number, and in that case no port is mapped.
    const int nonSSL = localizedString(QStringLiteral("NonSSLPort")).toInt();
    if (nonSSL > 0) service_.mapToolPort(nonSSL);
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    // Answers every alert at once so that no run waits for a user. Modal requests are kept by
    // title and the others by text, in separate lists.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        modals_ << r.title;
        return platform::kModalResponseOK;
      }
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    auto owned = std::make_unique<SyncHost>();
    // The operation takes ownership of the host; this plain pointer is for looking in and is valid
    // only as long as sync_ holds the host.
    host_ = owned.get();
    host_->files = root_.path();
    sync_ = std::make_unique<SyncOperation>(std::move(owned));
    // The canonical path resolves symbolic links in the temporary directory, so the paths expected
    // by the tests compare equal to resolved ones.
    docs_ = QDir(local_.path()).canonicalPath() + "/Docs";
    host_->selection = {docs_};
    // The local tree holds a.txt and an empty Keep folder. Against the files seeded in signIn(),
    // this leaves old.txt, Gone/x.txt and Keep/y.txt as remote-only.
    vztest::writeText(docs_ + "/a.txt", "mine");
    QDir().mkpath(docs_ + "/Keep");
  }
  void TearDown() override {
    // Clock and alert responder are global to the process. The responder captures this fixture, so
    // it has to be removed before the fixture is destroyed.
    platform::Clock::reset();
    platform::setAlertResponder({});
  }
  // Account kind, login, password and tool have to change together, since each login exists in the
  // service with one type. The remote files are seeded for the same login, so call this before a
  // run.
  void signIn(bool tav) {
    SessionAccount& a = host_->sessionAccount;
    a.setTavUserStatus(tav, false);
    a.setCurrentVudizuvUserName(tav ? "jdoe" : "ann");
    a.setCurrentTransferLogin(tav ? "jdoe" : "ann");
    a.setCurrentDerivudUserPassword(tav ? "tavpw" : "annpw");
    a.setCurrentDerivudServer("127.0.0.1");
    host_->tool = tav ? service_.vptavTool() : service_.classicTool();
    const QString login = tav ? "jdoe" : "ann";
    // a.txt has a local counterpart. The ".vpxlist" file has none, yet no test expects it among
    // the entries handed to the deletion.
    for (const char* name : {"/a.txt", "/old.txt", "/Gone/x.txt", "/Keep/y.txt", "/.a.txt.vpxlist"})
      ASSERT_TRUE(service_.seedFile(login, docs_ + QLatin1String(name), "x"));
  }
  void runSync() {
    bool finished = false;
    // Connected ahead of onSync(), so a finish signalled during that call, as after an early
    // cancel, is not missed.
    QObject::connect(sync_.get(), &SyncOperation::syncFinished, [&] { finished = true; });
    sync_->onSync();
    ASSERT_TRUE(vztest::waitUntil([&] { return finished; }, vztest::kRunBound));
  }
  // Counts runs having the word as a whole argument, not as part of one. The log covers the whole
  // test, so a second run adds to the count.
  int toolRunsWith(const QString& word) {
    int n = 0;
    for (const QJsonObject& r : service_.toolRuns())
      if (r.value("argv").toArray().contains(QJsonValue(word))) ++n;
    return n;
  }

  // The order of these members matters: config_ is built from root_.path(), so root_ has to be
  // declared first.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::StandinInstance service_;
  QTemporaryDir local_;
  QString docs_;
  SyncHost* host_ = nullptr;
  std::unique_ptr<SyncOperation> sync_;
  QStringList alerts_, modals_;
};

}  // namespace

TEST_F(SyncOperationTest, ClassicListsTheRemoteOnlyEntriesAndHandsThemToTheDeletion) {
  signIn(false);
  runSync();
  EXPECT_EQ(host_->captions, QStringList{"Sync is in progress..."});
  // The classic account hands on the missing folder as one entry with a trailing slash, where the
  // storage service names the file inside it.
  EXPECT_EQ(host_->deleted, (QStringList{docs_ + "/Gone/", docs_ + "/Keep/y.txt", docs_ + "/old.txt"}));
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
  EXPECT_FALSE(QFile::exists(root_.path() + "/SyncCommandOutput.txt"));

  // Everything present locally: the "match" sheet.
  vztest::writeText(docs_ + "/old.txt", "o");
  vztest::writeText(docs_ + "/Keep/y.txt", "y");
  vztest::writeText(docs_ + "/Gone/x.txt", "x");
  host_->deleted.clear();
  runSync();
  EXPECT_TRUE(host_->deleted.isEmpty());
  EXPECT_EQ(alerts_,
            QStringList{"The contents of the folder(s) selected for the sync operation in your Diviviz era Zid "
                        "account match that on your local computer."});
  EXPECT_FALSE(sync_->isSyncRunning());
}

TEST_F(SyncOperationTest, StorageServiceOffersFilesWithoutALocalCounterpart) {
  signIn(true);
  runSync();
  EXPECT_EQ(host_->deleted, (QStringList{docs_ + "/Gone/x.txt", docs_ + "/Keep/y.txt", docs_ + "/old.txt"}));
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('|').toStdString();
}

TEST_F(SyncOperationTest, RetriesFollowTheClockAndGiveUpTheTunnel) {
  signIn(false);
  // With a fixed clock the waits between tries move the clock instead of taking real time, and the
  // differences below come out exact.
  platform::Clock::setFixed(QDateTime::fromSecsSinceEpoch(1714558830));
  settings::DaemonPreferences::setUseSSLTunnel(true);
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "hello"}, {"action", "status:500"}, {"times", -1}}));
  const qint64 start = platform::Clock::currentMSecsSinceEpoch();
  runSync();
  // Ten failing runs advance the clock by 600,000 ms, which is one minute for each run, the last
  // included.
  EXPECT_EQ(toolRunsWith("--ignore-existing"), 10);
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start, 10 * 60 * 1000);
  // The tunnel was switched on above, so finding it off shows that the failing runs changed the
  // stored preference.
  EXPECT_FALSE(settings::DaemonPreferences::useSSLTunnel());
  EXPECT_TRUE(host_->deleted.isEmpty());

  // Storage service: three runs 100 s apart while the server asks to try later.
  ASSERT_TRUE(service_.clearFaults());
  signIn(true);
  ASSERT_TRUE(
      service_.addFault({{"target", "transfer"}, {"match", "find"}, {"action", "error:try-later"}, {"times", -1}}));
  // Measured afresh, because the classic retries have already moved the clock by ten minutes.
  const qint64 tavStart = platform::Clock::currentMSecsSinceEpoch();
  runSync();
  EXPECT_EQ(toolRunsWith("--search"), 3);
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - tavStart, 3 * 100 * 1000);
  EXPECT_TRUE(alerts_.contains("Failed to retrieve the information. Try later"));
}

TEST_F(SyncOperationTest, ACancelDropsTheResult) {
  signIn(false);
  // The cancel arrives while the progress sheet is being shown, before the tool has started. The
  // run must still report its finish, or runSync() would fail at its time limit, yet no tool run
  // is logged.
  host_->onProgress = [this] { sync_->cancelSyncOperation(); };
  runSync();
  EXPECT_TRUE(host_->deleted.isEmpty());
  EXPECT_FALSE(sync_->isSyncRunning());
  EXPECT_EQ(toolRunsWith("--ignore-existing"), 0);

  // Files only: no folder, no Continue.
  host_->onProgress = nullptr;
  host_->selection = {docs_ + "/a.txt"};
  sync_->onSync();
  EXPECT_FALSE(sync_->isContinueOffered());
  ASSERT_EQ(sync_->alertRows().size(), 4);
  EXPECT_EQ(sync_->alertRows()[3], "To proceed with sync operation, select folder in your Diviviz era Zid account.");
  // The single caption is left from the cancelled run; this attempt showed no progress sheet.
  EXPECT_TRUE(host_->captions.size() == 1);
}
