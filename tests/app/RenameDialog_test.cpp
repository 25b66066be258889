// The rename sheet against a stand-in service and its vptav tool: the exact command lines of a
// file, a folder and an image (with its two thumbnails) for both key kinds, the failures with
// their alerts and session-record lines, silent thumbnail failures, and names that run nothing.
#include "ControllerDoubles.h"
#include "StandinInstance.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"
#include "app/account/TavAccountSetup.h"
#include "app/dialogs/VPRenameController.h"
#include "app/runs/ReportsAccount.h"
#include "app/runs/RunReports.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/EventSound.h"
#include "app/window/ZedividivoRidController.h"
#include "common/network/OnlineLogController.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <memory>

namespace {

class RenameTest : public ::testing::Test {
 protected:
  // Makes one account of each key kind: jdoe without a private key and jkey with one. The key text
  // must be the same as the one signIn() and seedThumbnails() use.
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                        {"password", "tavpw"},
                                        {"type", "KVSYNC"},
                                        {"enctype", "PRIVATE"},
                                        {"privateKey", "k3y-material"}}));
    // Answering at once with the first button keeps an alert from stopping the test. The text and
    // the buttons go to separate lists, one entry in each per alert. The lambda holds the fixture,
    // so TearDown has to take it out again.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      buttons_ << r.buttons;
      return platform::kAlertFirstButtonReturn;
    });
    eventsound::setPlayer([this](const QString& id) { sounds_ << id; });
  }
  // The controller goes first because its doubles were built with a pointer to calls_. The player
  // and the responder are process-wide and capture this fixture, so they are emptied before it is
  // destroyed.
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    eventsound::setPlayer({});
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  // The signed-in session of `user` (a storage-service account of the stand-in).
  void signIn(const QString& user, bool defaultKey) {
    // A test may sign in more than once, so an earlier controller is dropped before its call
    // record is reset. The key flag is set after the reset, which would wipe it, and before init()
    // gets the doubles.
    ZedividivoRidController::destroyForTesting();
    calls_ = {};
    calls_.defaultKeySet = defaultKey;
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    calls_.log.clear();  // what the controller did when it started
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName(user);
    a.setCurrentTransferLogin(user);
    a.setCurrentVudizuvPassword("tavpw");
    a.setCurrentDerivudUserPassword("tavpw");
    a.setCurrentDerivudServer("127.0.0.1");
    controller_->setTavUserStatus(true, false);
    // The key can be written only now: file() asks controller_ for the two paths, so the
    // controller must exist.
    if (!defaultKey) {
      ASSERT_TRUE(TavAccountSetup::writeEncKeyValueToEncPrefFile("k3y-material", user, file(appfile::EncPrefKeyPath),
                                                                 file(appfile::EncKeyPath)));
    }
  }

  // A fatal assertion in a helper returns from the helper alone; the calling test is marked as
  // failed but goes on.
  void seed(const QString& user, const QString& path) {
    ASSERT_TRUE(service_.seedFile(user, path, "data", vztest::kToolTime));
  }
  // Thumbnails go up as the thumbnail upload sends them.
  void seedThumbnails(const QString& user, const QString& path) {
    const QString folder = work_.path() + "/thumbs";
    // The path begins with a slash and is simply appended: "/a.jpg" gives thumbs/a.jpg_THINT and
    // thumbs/a.jpg_THSML under the work folder, the same names the list file gives relative to it.
    for (const char* suffix : {"_THINT", "_THSML"}) vztest::writeText(folder + path + suffix, "thumb");
    vztest::writeText(work_.path() + "/list.txt", path + "_THINT\n" + path + "_THSML\n");
    QStringList args{"--relative", "--timeout=90",
                     "--port=443", "--thumbnail",
                     "--proxy=",   "--files-from=" + work_.path() + "/list.txt",
                     folder,       user + "@127.0.0.1::derivud/"};
    // The private-key account needs its key for an upload too. The option is put in front so that
    // the source folder and the destination stay the last two arguments.
    if (user == "jkey") {
      vztest::writeText(work_.path() + "/key.txt", "k3y-material");
      args.prepend("--pvt-key=" + work_.path() + "/key.txt");
    }
    const vztest::ToolResult r = vztest::runTool(service_.vptavTool(), args, {{"TAV_PASSWORD", "tavpw"}});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
  }

  // Takes the sheet through one whole use and hands it back, so that a test can still ask it about
  // errors. The checks right after click() count on the rename being over when click() returns.
  // The field must start with the last part of the path: "/Docs/a.txt" shows "a.txt".
  std::unique_ptr<VPRenameController> rename(const QString& oldPath, const QString& name) {
    auto r = std::make_unique<VPRenameController>();
    r->loadUIForMainWindow(nullptr);
    r->setOldFilePath(oldPath);
    EXPECT_TRUE(r->window()->isVisible());
    EXPECT_EQ(r->renameTextField()->text(), oldPath.mid(oldPath.lastIndexOf('/') + 1));
    r->renameTextField()->setText(name);
    r->renameButton()->click();
    EXPECT_FALSE(r->window()->isVisible());
    return r;
  }

  // The argument vectors of the tool's runs since the `from`th, a key copy shown as "KEY" once it
  // is checked to be a per-run copy in the account's folder that is gone.
  QList<QStringList> argvs(int from = 0) {
    QList<QStringList> out;
    const QList<QJsonObject> runs = service_.toolRuns();
    for (int i = from; i < runs.size(); ++i) {
      QStringList argv;
      for (const QJsonValue& v : runs[i].value("argv").toArray()) {
        QString arg = v.toString();
        // The prefix is 10 characters long, so mid(10) leaves the path of the key. That path
        // differs from run to run, and the fixed word lets whole command lines be compared. The
        // copy must be gone by now, so call this only after the runs have ended.
        if (arg.startsWith("--pvt-key=")) {
          const QString key = arg.mid(10);
          EXPECT_TRUE(key.startsWith(file(appfile::UserFolder) + "/.")) << key.toStdString();
          EXPECT_FALSE(QFile::exists(key));
          arg = "KEY";
        }
        argv << arg;
      }
      EXPECT_EQ(runs[i].value("passwordVariable").toString(), "TAV_PASSWORD");
      EXPECT_TRUE(runs[i].value("passwordMatched").toBool());
      // The program is shown by its file name alone, which keeps the expected lines free of the
      // folder it was started from.
      argv.prepend(runs[i].value("argv0").toString().section('/', -1));
      out << argv;
    }
    return out;
  }

  // Sorting makes the result independent of the order in which the service lists its entries. The
  // comparison is by character code, capitals before small letters, so "/Docs/Sub 2/x.txt" comes
  // before "/Docs/c.txt", and "/b.jpg" after both.
  QStringList paths(const QString& user, const QString& area) {
    QStringList out;
    for (const QJsonValue& e : service_.dump(user, area).value("entries").toArray())
      out << e.toObject().value("path").toString();
    out.sort();
    return out;
  }

  // Needs a signed-in session: controller_ is null until signIn() has run.
  QString file(appfile::Id id) { return controller_->pathForApplicationFile(id); }
  OnlineLogController& record() { return OnlineLogController::sharedOnlineLogController(); }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  QTemporaryDir work_;
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  QStringList alerts_, sounds_;
  QList<QStringList> buttons_;
};

// The expected command line in the form argvs() returns. The comparison is exact, order included:
// the key stands between the port and the old path, and the destination comes last.
QStringList renameLine(bool privateKey, const QString& user, const QString& from, const QString& to) {
  QStringList argv{"vz-vptav", "-v", "--rename", "--timeout=90", "--proxy=", "--xml-output", "--port=443"};
  if (privateKey) argv << "KEY";
  return argv << "--old-path=" + from << "--new-path=" + to << user + "@127.0.0.1::derivud";
}

TEST_F(RenameTest, AFileAFolderAndAnImageWithItsThumbnailsForBothKeyKinds) {
  for (const auto& [user, defaultKey] : {std::pair<QString, bool>{"jdoe", true}, {"jkey", false}}) {
    SCOPED_TRACE(user.toStdString());
    seed(user, "/Docs/a.txt");
    seed(user, "/Docs/Sub/x.txt");
    seed(user, "/a.jpg");
    seedThumbnails(user, "/a.jpg");
    signIn(user, defaultKey);
    // Taken after seeding, because sending the thumbnails runs the tool as well; argvs(before)
    // then holds the renames alone.
    const int before = int(service_.toolRuns().size());

    rename("/Docs/a.txt", "c.txt");
    // The blanks at both ends are dropped and the inner one is kept, so the folder becomes "Sub 2"
    // and the file in it moves along.
    rename("/Docs/Sub", " Sub 2 ");
    rename("/a.jpg", "b.jpg");

    const bool key = !defaultKey;
    // Three renames make five runs: one for the file, one for the folder, and three for the image,
    // whose thumbnails follow it in this order.
    EXPECT_EQ(argvs(before), (QList<QStringList>{
                                 renameLine(key, user, "/Docs/a.txt", "/Docs/c.txt"),
                                 renameLine(key, user, "/Docs/Sub", "/Docs/Sub 2"),
                                 renameLine(key, user, "/a.jpg", "/b.jpg"),
                                 renameLine(key, user, "/a.jpg_THINT", "/b.jpg_THINT"),
                                 renameLine(key, user, "/a.jpg_THSML", "/b.jpg_THSML"),
                             }));
    EXPECT_EQ(paths(user, "files"), (QStringList{"/Docs/Sub 2/x.txt", "/Docs/c.txt", "/b.jpg"}));
    EXPECT_EQ(paths(user, "thumbs"), (QStringList{"/b.jpg_THINT", "/b.jpg_THSML"}));
    EXPECT_TRUE(alerts_.isEmpty());
    // Each rename refreshes the view and then logs its new path with an empty message. The two
    // thumbnail runs add no entries of their own.
    EXPECT_EQ(calls_.log, (QStringList{"remote.refresh", "remote.log /Docs/c.txt | ", "remote.refresh",
                                       "remote.log /Docs/Sub 2 | ", "remote.refresh", "remote.log /b.jpg | "}));
    EXPECT_TRUE(controller_->account().renameSelected());
    EXPECT_EQ(record().operationStatus(), "Success");
    EXPECT_EQ(record().sessionPath(), file(appfile::RootUserFolder) + "/SessionUpload/Int");
    // The start time is real, so only its shape is checked: a date with a four-digit year and a
    // time ending in AM or PM.
    EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (AM|PM)$)")
                    .match(record().operationStartTime())
                    .hasMatch())
        << record().operationStartTime().toStdString();
  }
}

TEST_F(RenameTest, FailuresAlertRecordAndDoNotRefresh) {
  seed("jdoe", "/Docs/a.txt");
  seed("jdoe", "/Docs/c.txt");
  seed("jdoe", "/Docs/d.txt");
  signIn("jdoe", true);
  // The session log's wording for this case differs from the alert's, which tells the user to try
  // later.
  const QString maintenance = "Unable to rename. Reason: Your account is under maintenance.";
  // An empty fault or state means that nothing is set up for the case. The first case needs
  // neither, since c.txt is already there; e.txt does not exist, so the other cases can fail only
  // through what they set up.
  const struct {
    const char* name;
    QString target;
    QJsonObject fault, state;
    QString alert, button, logged;
  } cases[] = {
      {"target exists",
       "c.txt",
       {},
       {},
       "An older item named \"c.txt\" already exists in this location.",
       "OK",
       "remote.log /Docs/c.txt | An older item named \"c.txt\" already exists in this location."},
      {"upload in progress",
       "e.txt",
       {{"target", "transfer"}, {"match", "rename"}, {"action", "error:upload-in-progress"}},
       {},
       "Data upload is in progress for this account. Try later.",
       "OK",
       "remote.log /Docs/e.txt | Data upload is in progress for this account. Try later."},
      {"maintenance",
       "e.txt",
       {},
       {{"login", "jdoe"}, {"state", "M"}},
       "Your account is under maintenance. Try later.",
       "OK",
       "remote.log /Docs/e.txt | " + maintenance},
      {"another failure",
       "e.txt",
       {{"target", "transfer"}, {"match", "rename"}, {"action", "error:out-of-memory"}},
       {},
       "Unable to rename the selected file/folder. Try again.",
       "OK",
       "remote.log /Docs/e.txt | Unable to rename. Reason: @ERROR: out of memory"},
  };
  // The cases share one source file, which works because each rename fails and leaves a.txt where
  // it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.clear();
    buttons_.clear();
    calls_.log.clear();
    if (!c.fault.isEmpty()) {
      ASSERT_TRUE(service_.addFault(c.fault));
    }
    if (!c.state.isEmpty()) {
      ASSERT_TRUE(service_.updateAccount(c.state));
    }
    const auto r = rename("/Docs/a.txt", c.target);
    EXPECT_TRUE(r->isErrorInRename());
    EXPECT_EQ(alerts_, QStringList{c.alert});
    EXPECT_EQ(buttons_, QList<QStringList>{{c.button}});
    // The whole log is compared, so a "remote.refresh" before or after this one line would fail
    // the case.
    EXPECT_EQ(calls_.log, QStringList{c.logged});
    EXPECT_EQ(record().operationStatus(), "Failure");
    EXPECT_FALSE(r->progressIndicator()->isVisible());
    // Both are undone after each case; a fault or a maintenance state left behind would decide the
    // next one.
    ASSERT_TRUE(service_.clearFaults());
    ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", "A"}}));
  }
  EXPECT_EQ(paths("jdoe", "files"), (QStringList{"/Docs/a.txt", "/Docs/c.txt", "/Docs/d.txt"}));
}

TEST_F(RenameTest, AMissingThumbnailIsSilentAndTheViewIsRefreshed) {
  seed("jdoe", "/p.png");
  signIn("jdoe", true);
  const int before = int(service_.toolRuns().size());
  const auto r = rename("/p.png", "q.png");
  EXPECT_FALSE(r->isErrorInRename());
  // The image and both thumbnails are tried, although no thumbnail was seeded and the last two
  // runs have nothing to rename.
  EXPECT_EQ(argvs(before).size(), 3);
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_EQ(calls_.log, (QStringList{"remote.refresh", "remote.log /q.png | "}));
  EXPECT_EQ(paths("jdoe", "files"), QStringList{"/q.png"});
}

TEST_F(RenameTest, AnUnchangedOrBlankNameRunsNothingAndLongNamesAreCut) {
  seed("jdoe", "/a.txt");
  signIn("jdoe", true);
  const int before = int(service_.toolRuns().size());
  rename("/a.txt", "a.txt");
  // Nothing is left of this name once it is trimmed. The sheet still closes, as rename() checks.
  rename("/a.txt", " \n ");
  EXPECT_EQ(int(service_.toolRuns().size()), before);
  EXPECT_TRUE(calls_.log.isEmpty());

  VPRenameController r;
  r.loadUIForMainWindow(nullptr);
  r.setOldFilePath("/a.txt");
  // Of the 300 characters the first 250 stay, with a single beep for the whole cut. The sheet is
  // driven by hand here because rename() would go on to click the button.
  r.renameTextField()->setText(QString(300, 'n'));
  EXPECT_EQ(r.renameTextField()->text(), QString(250, 'n'));
  EXPECT_EQ(sounds_, QStringList{eventsound::kBeep});
  r.close();
  EXPECT_FALSE(r.window()->isVisible());
}

}  // namespace

namespace {

TEST_F(RenameTest, ThumbnailNamesDecideWhetherAFailureCounts) {
  // A thumbnail whose new name is taken is a failure like any rename's: its alert names the old
  // thumbnail, and the view is not refreshed.
  seed("jdoe", "/a.jpg");
  seedThumbnails("jdoe", "/a.jpg");
  signIn("jdoe", true);
  // The match names the thumbnail, so the image's own rename goes through and the fault meets only
  // the run that follows it.
  ASSERT_TRUE(service_.addFault(
      {{"target", "transfer"},
       {"match", "rename /a.jpg_THINT"},
       {"action", R"(body:{"ok": false, "exit": 23, "lines": ["vptav: new path already exists: /b.jpg_THINT"]})"}}));
  auto r = rename("/a.jpg", "b.jpg");
  EXPECT_TRUE(r->isErrorInRename());
  EXPECT_EQ(alerts_, QStringList{"An older item named \"/a.jpg_THINT\" already exists in this location."});
  EXPECT_EQ(calls_.log,
            QStringList{"remote.log /b.jpg_THINT | An older item named \"/a.jpg_THINT\" already exists in this "
                        "location."});
  // The image keeps its new name: a failed thumbnail does not undo the rename already made.
  EXPECT_EQ(paths("jdoe", "files"), QStringList{"/b.jpg"});

  // A new name that itself reads like a thumbnail's: its other failures are passed over.
  alerts_.clear();
  calls_.log.clear();
  seed("jdoe", "/n.txt");
  ASSERT_TRUE(service_.clearFaults());
  // This match is wider than the one before and meets every rename, so the earlier fault is
  // cleared first.
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "rename"}, {"action", "error:out-of-memory"}}));
  r = rename("/n.txt", "n_THINT.txt");
  EXPECT_FALSE(r->isErrorInRename());
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_EQ(calls_.log, (QStringList{"remote.refresh", "remote.log /n_THINT.txt | "}));
}

// The session record of a rename or a put back, sent with the account the deletions' host builds:
// a private-key account's record goes up with its key and reaches the account.
TEST_F(RenameTest, ARenameRecordOfAPrivateKeyAccountReachesTheAccount) {
  signIn("jkey", false);
  EXPECT_EQ(runs::reportsAccountFor(*controller_).keyPath, file(appfile::EncKeyPath));
  // Counted before the upload, so the wait below ends only on a record that arrived after this
  // point.
  const qsizetype before = service_.events("session-record").size();
  // The record is filled by hand; no rename runs in this test, which is about the upload alone.
  record().setOperationStatus("Success");
  record().appendOperationMessage("Renamed '/Docs/a.txt' to '/Docs/c.txt'");
  runs::RunReports reports;
  reports.account() = runs::reportsAccountFor(*controller_);
  reports.sessionLogsUploadWithOperationsDetails("Rename");
  record().waitForUpload();
  // The service may note the record a little later than the upload ends here, hence the wait with
  // a bound. On failure the last tool run is printed, with a guard because last() must not be
  // called on an empty list.
  EXPECT_TRUE(vztest::waitUntil([&] { return service_.events("session-record").size() > before; }, vztest::kRunBound))
      << QJsonDocument(service_.toolRuns().isEmpty() ? QJsonObject() : service_.toolRuns().last())
             .toJson()
             .toStdString();
}

}  // namespace
