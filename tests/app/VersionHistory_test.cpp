// The version history of a remote file and the restore of one version, against the stand-in:
// the listing's command line and rows, its three failure texts with the key file removed every
// time, the version list file's marker, and a version restore on engine 1 only.
#include "app/runs/VersionHistory.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RestoreDestination.h"

#include "QuietRunHosts.h"
#include "RunHostDoubles.h"
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using runs::InteractiveRestoreRun;
using runs::VersionHistoryController;

using vztest::kFixedTime;

// Plays two parts for one run: the controller that supplies the account and key file, and the
// receiver of engine events. That is why the fixture passes it to run_ twice.
class FakeRunController : public vztest::QuietRestoreController, public VudizuvProcessLibController {
 public:
  bool isJobsInProgress() override { return false; }
  InteractiveRestoreRun::Account account() override { return runAccount; }
  // Writes the key file afresh on every call, always at the same path. A test can therefore look
  // for keyFile after a listing and take its absence as proof that the listing removed it.
  QString pvtKeySessionFileForUser() override {
    keyFile = keys.path() + "/session_k.txt";
    vztest::writeText(keyFile, "k3y");
    return keyFile;
  }
  void appendOperationMessage(const QString& line) override { online << line; }
  void trace(const QString& line) override { traces << line; }
  // The restore's end arrives here; tests wait on this counter before they read what the run left
  // behind.
  void processFinishedOfEngine(VudizuvProcessLib*) override { ++ended; }
  void getError(const QString& text, VudizuvProcessLib*) override { errors += text; }
  void updateProgress(const QString&, VudizuvProcessLib*) override {}

  InteractiveRestoreRun::Account runAccount;
  QTemporaryDir keys;
  QString keyFile, errors;
  QStringList online, traces;
  int ended = 0;
};

class FakeVersionController : public VersionHistoryController::Controller {
 public:
  QString selectedRemotePath() override { return selected; }
  bool isDefaultKeySet() override { return defaultKey; }
  bool isMultiplePCEnabled() override { return multipleMac; }
  QString selected;
  bool defaultKey = true;
  bool multipleMac = false;
};

class FakeSearchPanel : public vztest::QuietSearchPanel {
 public:
  void orderOutPrefsPanel() override { calls << "out"; }
  QStringList calls;
};

class VersionHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount(
        {{"login", "jkey"}, {"password", "tavpw"}, {"type", "KVSYNC"}, {"enctype", "PRIVATE"}, {"privateKey", "k3y"}}));
    // Three versions of one path, with times one second apart so that they differ. The text names
    // the version, so a restored file shows which one was fetched: "version 2" for the second.
    for (const QString login : {"jdoe", "jkey"})
      for (int v = 1; v <= 3; ++v)
        ASSERT_TRUE(service_.seedFile(login, "/Docs/a.txt", QString("version %1").arg(v).toUtf8(), kFixedTime + v));
    service_.setToolCancelFile(runs::interactiveRunPaths("jdoe").cancelFile);
    account("jdoe");
    // Stands in for the user. Modal windows must be answered here or the call that opened them
    // would wait; other alerts are noted as "sheet|text" or "alert|text", so tests check the form
    // as well as the words.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        if (r.title != "WhereToRestore") return platform::kModalResponseCancel;  // the version window
        // An empty destination_ plays the user cancelling the folder panel.
        if (destination_.isEmpty()) return platform::kModalResponseCancel;
        runs::setChosenRestoreFolder(static_cast<QFileDialog*>(r.window), destination_);
        return platform::kModalResponseOK;
      }
      alerts_ << QString("%1|%2").arg(r.sheet ? "sheet" : "alert", r.text);
      return platform::kAlertFirstButtonReturn;
    });
  }
  void TearDown() override { platform::setAlertResponder({}); }
  // Switches the fixture to another login. The record is emptied first so that nothing of the
  // previous account stays, and versions_ is kept in step because the key setting is asked of both
  // fakes.
  void account(const QString& login) {
    auto& a = controller_.runAccount;
    a = {};
    a.accountName = a.user = login;
    a.server = "127.0.0.1";
    a.password = "tavpw";
    a.executerPath = service_.vptavTool();
    a.tav = true;
    // Only jdoe uses the default key; for jkey the listing has to fetch a key file and pass it to
    // the tool.
    a.defaultKey = login == "jdoe";
    a.privateKey = "k3y";
    a.proxyArgument = "--proxy=";
    versions_.defaultKey = a.defaultKey;
  }
  QStringList argv(const QJsonObject& r) {
    QStringList out;
    for (const QJsonValue& v : r.value("argv").toArray()) out << v.toString();
    return out;
  }
  // Finds the row by version number, so tests do not depend on the listing's sort order. A number
  // that is not listed leaves the selection as it was.
  void select(int version) {
    for (int row = 0; row < history_.versionsArray().size(); ++row)
      if (history_.versionsArray()[row].versionID.toInt() == version) history_.versionTableView()->selectRow(row);
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  FakeRunController controller_;
  FakeVersionController versions_;
  FakeSearchPanel search_;
  InteractiveRestoreRun run_{controller_, search_, &controller_};
  run::EnginePair& engines_ = run_.engines();
  VersionHistoryController history_{versions_, controller_, run_, search_};
  QTemporaryDir chosen_;
  QString destination_ = chosen_.path();
  QStringList alerts_;
};

TEST(VersionListFile, TheMarkerPadsTheNumberToThreeDigits) {
  // The contents are "/", a line break, then the path with "_KVVER" and the number: 5 gives 005,
  // 42 gives 042, and 123 already fills the three places.
  const struct {
    int version;
    const char* contents;
  } cases[] = {{0, "/\n/a_KVVER000"},  {5, "/\n/a_KVVER005"},   {7, "/\n/a_KVVER007"},
               {9, "/\n/a_KVVER009"},  {10, "/\n/a_KVVER010"},  {42, "/\n/a_KVVER042"},
               {99, "/\n/a_KVVER099"}, {100, "/\n/a_KVVER100"}, {123, "/\n/a_KVVER123"}};
  for (const auto& c : cases) EXPECT_EQ(runs::versionListFileContents("/a", c.version), c.contents) << c.version;
}

// The heading, the blank line and the free text between the records are dropped without ending the
// parse, so the record after them still becomes the second row, in the order of the listing.
TEST(VersionListFile, OnlyVersionRecordsBecomeRows) {
  const auto rows = runs::parseVersionList(
      "listing versions\n<version mod_time=\"2024-05-01 10:20:30\" size=\"1234\" ver=\"3\"/>\n\nnot a record\n"
      "<version mod_time=\"2024-04-20 09:00:00\" size=\"2048\" ver=\"2\"/>\n");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].lmd, "2024-05-01 10:20:30");
  EXPECT_EQ(rows[0].mSizeInBytes, 1234);
  EXPECT_EQ(rows[0].version, "3");
  EXPECT_EQ(rows[0].versionID.toInt(), 3);
  EXPECT_EQ(rows[1].versionID.toInt(), 2);
}

TEST_F(VersionHistoryTest, TheStoredVersionsGiveOneRowEachWithEitherKey) {
  for (const QString login : {"jdoe", "jkey"}) {
    SCOPED_TRACE(login.toStdString());
    account(login);
    const qsizetype before = service_.toolRuns().size();
    history_.versionHistory("/Docs/a.txt", false);
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();
    // No wait is needed: the listing has ended and its rows are in place when versionHistory
    // returns.
    EXPECT_EQ(history_.versionsArray().size(), 3);
    EXPECT_EQ(runs::pathForShowVersion(), "/Docs/a.txt");
    EXPECT_EQ(history_.versionFilepathLabel()->text(), "/Docs/a.txt");  // no machine folder: the whole path
    // No row is selected yet, so there is nothing to restore.
    EXPECT_FALSE(history_.versionRestoreBtn()->isEnabled());
    EXPECT_TRUE(history_.versionHistoryWindow()->isVisible());  // the sheet on the main window
    // The whole command line is compared, order included. The key argument, when there is one,
    // goes between the options and the remote name.
    QStringList expected{"--version-info", "--no-relative", "--timeout=900", "--proxy=", "--xml-output", "--port=443"};
    if (login == "jkey") expected << "--pvt-key=" + controller_.keyFile;
    expected << login + "@127.0.0.1::derivud/Docs/a.txt";
    EXPECT_EQ(argv(service_.toolRuns().value(before)), expected);
    if (login == "jkey") {
      EXPECT_FALSE(QFile::exists(controller_.keyFile));
    }
    history_.closeVersionHistoryWindow();
    EXPECT_FALSE(history_.versionHistoryWindow()->isVisible());
  }
}

// With multiple-Mac backup on, the account's top folders are machine folders: the window names
// the file without it, and the listing asks for the file where it is stored.
TEST_F(VersionHistoryTest, TheWindowShowsThePathWithoutTheMachineFolder) {
  // Two versions here against three of /Docs/a.txt, so the row count tells which of the two files
  // was listed.
  ASSERT_TRUE(service_.seedFile("jdoe", "/LAB_MAC/Docs/a.txt", "one", kFixedTime + 1));
  ASSERT_TRUE(service_.seedFile("jdoe", "/LAB_MAC/Docs/a.txt", "two", kFixedTime + 2));
  versions_.multipleMac = true;
  const qsizetype before = service_.toolRuns().size();
  history_.versionHistory("/LAB_MAC/Docs/a.txt", false);
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();
  EXPECT_EQ(history_.versionsArray().size(), 2);
  EXPECT_EQ(history_.versionFilepathLabel()->text(), "/Docs/a.txt");
  EXPECT_EQ(history_.versionFilepathLabel()->toolTip(), "/Docs/a.txt");
  EXPECT_EQ(argv(service_.toolRuns().value(before)).last(), "jdoe@127.0.0.1::derivud/LAB_MAC/Docs/a.txt");
  // Only the label is shortened. The stored path keeps the machine folder, since this is the path
  // a restore starts from.
  EXPECT_EQ(runs::pathForShowVersion(), "/LAB_MAC/Docs/a.txt");
  history_.closeVersionHistoryWindow();
}

TEST_F(VersionHistoryTest, FailedListingsShowTheirTextsAndLeaveNoKeyFile) {
  account("jkey");
  // First failure: the account itself is in maintenance, and the listing is turned away.
  ASSERT_TRUE(service_.updateAccount({{"login", "jkey"}, {"state", "M"}}));
  history_.versionHistory("/Docs/a.txt", false);
  EXPECT_FALSE(QFile::exists(controller_.keyFile));
  // The account must be active again, or the next two listings would stop at the maintenance text
  // and never meet their faults.
  ASSERT_TRUE(service_.updateAccount({{"login", "jkey"}, {"state", "A"}}));
  // Each fault is set for one use, so it is spent by the listing that follows and cannot colour
  // the next one.
  ASSERT_TRUE(
      service_.addFault({{"target", "transfer"}, {"match", "versions"}, {"action", "error:key"}, {"times", 1}}));
  history_.versionHistory("/Docs/a.txt", false);
  EXPECT_FALSE(QFile::exists(controller_.keyFile));
  // Here the tool's output is replaced by text that holds no version record, which is reported as
  // an absence of versions.
  ASSERT_TRUE(service_.addFault(
      {{"target", "tool"}, {"match", "versions"}, {"action", "stdout:nothing to see"}, {"times", 1}}));
  history_.versionHistory("/Docs/a.txt", false);

  EXPECT_EQ(alerts_, QStringList({"sheet|Your account is under maintenance. Try later.",
                                  "alert|Unable to fetch version details of the selected file. Try again.",
                                  "alert|There are no versions available for the selected file."}));
  // Three listings were refused but only two leave this trace line.
  EXPECT_TRUE(controller_.traces.filter("Error in VersionHistory: ").size() == 2);
}

TEST_F(VersionHistoryTest, AVersionRestoreRunsEngineOneOnTheVersionListFile) {
  history_.versionHistory("/Docs/a.txt", true);  // from the search window: a modal window
  ASSERT_EQ(history_.versionsArray().size(), 3);
  EXPECT_TRUE(run_.isRestoreFromSearchPanel());
  // Taken from the middle of three rows, so it is the same version whether the list runs up or
  // down.
  const int middle = history_.versionsArray()[1].versionID.toInt();
  select(middle);
  ASSERT_TRUE(history_.versionRestoreBtn()->isEnabled());
  // Counted after the listing, so that the runs looked at below are the restore's alone.
  const qsizetype before = service_.toolRuns().size();
  history_.versionRestore();
  // Unlike the listing, the restore goes on after the call returns; files and tool runs may be
  // read only once the engine has reported its end.
  ASSERT_TRUE(vztest::waitUntil([&] { return controller_.ended == 1; }, vztest::kRunBound));

  const run::RunPaths paths = runs::interactiveRunPaths("jdoe");
  EXPECT_EQ(platform::readWholeFile(paths.processFolder + "/version"),
            runs::versionListFileContents("/Docs/a.txt", middle));
  EXPECT_EQ(platform::readWholeFile(appfile::pathForApplicationFile(appfile::ApplicationRootFolderPath, "jdoe") +
                                    "/restore_start.vprs"),
            "\n");
  // The tool writes into the run's staging folder inside the chosen one; the run's end places it.
  const QString into = run_.restoreStagingPath();
  EXPECT_TRUE(into.startsWith(destination_ + "/.restoring-")) << into.toStdString();
  EXPECT_EQ(platform::readWholeFile(into + "/Docs/a.txt"), "version 2") << controller_.errors.toStdString();
  const auto runsAfter = service_.toolRuns().mid(before);
  ASSERT_EQ(runsAfter.size(), 1);  // engine 1 only
  EXPECT_TRUE(argv(runsAfter[0]).contains("--files-from=" + paths.engine(1).sourceList));
  // The remote source is the last argument but one. It names the root of the account, because the
  // wanted file comes from the list given by --files-from.
  EXPECT_EQ(argv(runsAfter[0]).at(argv(runsAfter[0]).size() - 2), "jdoe@127.0.0.1::derivud///");
  EXPECT_EQ(search_.calls, QStringList{"out"});
  const QString line = QString("File selected for Restore: /Docs/a.txt (version: %1)").arg(middle);
  EXPECT_EQ(controller_.online, QStringList{line});
  // The same line goes to the online log and to the session file.
  EXPECT_TRUE(vztest::readText(run_.sessionFilePath()).contains(line));
  EXPECT_FALSE(history_.versionHistoryWindow()->isVisible());
}

// A version whose remote name would leave the chosen folder is never written into a list nor
// handed to the tool: ".." components, the private characters that stand for "." and "/", and a
// link already inside the folder that leads out of it.
TEST_F(VersionHistoryTest, NamesThatWouldLeaveTheRestoreFolderAreRefused) {
  // These are the ASCII codes of the two characters with F7 in front: 2E is "." and 2F is "/". A
  // check that looks only for plain dots and slashes would let them through.
  const QString dot(QChar(0xF72E)), slash(QChar(0xF72F));
  QTemporaryDir outside;
  // The link points at an empty folder, so anything written through it shows up in the isEmpty
  // check at the end of each round.
  ASSERT_TRUE(QFile::link(outside.path(), destination_ + "/Linked"));
  const struct {
    const char* name;
    // "/Docs/../../a.txt" goes down one folder and up two, ending above the chosen one. "/Docs/"
    // with two private dots would only come back to the chosen folder, yet it is refused too.
    // "/Linked/a.txt" looks ordinary and is caught only by following the link on disk.
    QString path;
  } cases[] = {
      {"parent components", "/Docs/../../a.txt"},
      {"the folder's parent", "/.."},
      {"private characters for ../", "/" + dot + dot + slash + dot + dot + slash + "a.txt"},
      {"private characters in one name", "/Docs/" + dot + dot},
      {"a link leading out", "/Linked/a.txt"},
  };
  const run::RunPaths paths = runs::interactiveRunPaths("jdoe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    // Clears what an earlier round could have left, so that the absence of the file below speaks
    // for this round.
    QFile::remove(paths.processFolder + "/version");
    // The listing is made with a good name, to get rows that can be selected; only then is the
    // stored path exchanged for the bad one.
    history_.versionHistory("/Docs/a.txt", false);
    ASSERT_EQ(history_.versionsArray().size(), 3);
    select(history_.versionsArray()[0].versionID.toInt());
    runs::pathForShowVersion(c.path);  // as a hostile listing would have named the file
    // Taken after the listing, which is a tool run of its own; any increase from here on would be
    // the refused restore.
    const qsizetype before = service_.toolRuns().size();
    history_.versionRestore();
    EXPECT_EQ(alerts_, QStringList{"alert|The selected file cannot be restored: its name would place it outside the "
                                   "chosen folder."});
    EXPECT_EQ(service_.toolRuns().size(), before);
    EXPECT_FALSE(run_.isRestoreRunning());
    EXPECT_FALSE(QFile::exists(paths.processFolder + "/version"));
    EXPECT_FALSE(controller_.traces.filter("Refused the entry '" + c.path + "'").isEmpty());
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    history_.closeVersionHistoryWindow();
  }
}

TEST_F(VersionHistoryTest, AnUnwritableDestinationIsRefusedWithTheSheet) {
  history_.versionHistory("/Docs/a.txt", false);
  select(history_.versionsArray()[0].versionID.toInt());
  // A folder that does not exist counts as not writable. Unlike one with its permissions taken
  // away, it also fails when the tests run as root.
  destination_ = chosen_.path() + "/gone";
  history_.versionRestore();
  EXPECT_EQ(alerts_, QStringList{"sheet|The destination folder selected does not have write permission"});
  EXPECT_FALSE(run_.isRestoreRunning());
  EXPECT_TRUE(history_.versionHistoryWindow()->isVisible());  // still open for another choice
}

}  // namespace

// The panel opens in the user's home, wherever the program was started from.
TEST(RestoreFolderPanel, OpensInTheHomeFolderNotTheWorkingFolder) {
  vztest::ScopedStateRoot root;
  const QString home = platform::paths::homeFolder();
  // The state root may not contain the home folder yet, and a panel cannot open in a folder that
  // is missing.
  ASSERT_TRUE(QDir().mkpath(home));
  const QString before = QDir::currentPath();
  // Moves the working folder away from home; otherwise a panel that opened in the working folder
  // could pass by chance.
  QDir::setCurrent(QDir::rootPath());
  QString shown;
  // The folder is read while the panel is up, then the panel is cancelled, which makes
  // chooseRestoreFolder return an empty path.
  platform::setAlertResponder([&shown](const platform::AlertRequest& r) {
    if (auto* panel = qobject_cast<QFileDialog*>(r.window)) shown = panel->directory().absolutePath();
    return platform::kModalResponseCancel;
  });
  EXPECT_EQ(runs::chooseRestoreFolder(nullptr), QString());
  // The responder refers to a local variable, so it has to be removed before this function ends.
  platform::setAlertResponder({});
  QDir::setCurrent(before);
  EXPECT_EQ(shown, QDir(home).absolutePath());
}
