// The remote views' service against a transport double: listings into the real remote tree and
// their failures, the tool's retries and outcomes, Recalculate and the upgrade offer, folder
// sizes and the snapshot switch. The clock is pinned, so the service's waits pass by advancing it.
#include "app/remote/tree/RemoteService.h"
#include "BrandTable.h"
#include "ControllerDoubles.h"
#include "IdleServices.h"
#include "TestSupport.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteListingSheet.h"
#include "app/remote/tree/SnapshotSheet.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/UserDefaults.h"
#include "widgets/KVGradientSelectionOutlineView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <atomic>

namespace {

using remote::ServiceReply;
using remote::ToolRun;

// Listings and quota scripts are answered off the main thread, so the recorded lists are guarded
// by one mutex. That mutex is also held while reply or tool runs. While a test holds an answer
// back, a call to scripts() from the main thread would block, and the test could no longer release
// the answer.
struct TransportDouble : remote::RemoteTransport {
  QMutex mutex;
  QList<URLRequest> requests;
  QList<QStringList> toolRuns;
  // Left unset, it makes send() answer with a default ServiceReply. Tests swap it between steps,
  // and the request is recorded before it is consulted.
  std::function<ServiceReply(const URLRequest&)> reply;
  std::function<ToolRun(int run)> tool = [](int) { return ToolRun{}; };

  ServiceReply send(const URLRequest& request) override {
    QMutexLocker lock(&mutex);
    requests << request;
    return reply ? reply(request) : ServiceReply{};
  }
  ToolRun runTool(const QString&, const QStringList& arguments, const QString&) override {
    QMutexLocker lock(&mutex);
    toolRuns << arguments;
    // The arguments are appended first, so the first run is passed 1, not 0.
    return tool(toolRuns.size());
  }
  // Copies the paths under the lock, so a waitUntil condition can poll it while a worker is still
  // appending requests.
  QStringList scripts() {
    QMutexLocker lock(&mutex);
    QStringList paths;
    for (const URLRequest& r : std::as_const(requests)) paths << r.url.path();
    return paths;
  }
};

// Stands in for the quota check of the login window. It leaves both output strings untouched and
// reports success, so the log entry is the only trace that the check ran.
struct QuotaLogin : vztest::LoginDouble {
  using LoginDouble::LoginDouble;
  bool calculateQuota(QString*, QString*) override {
    calls->log << "login.calculateQuota";
    return true;
  }
};

// Writes into the fixture's log_, as MultipleMacDouble does, so the order of calls across both
// doubles can be compared as one list.
struct Neighbours : RemoteService::Neighbours {
  explicit Neighbours(QStringList* l) : log(l) {}
  void setupToolbar() override { *log << "toolbar"; }
  void upgradeAccount() override { *log << "upgrade"; }
  QStringList* log;
};

// Reads the answer list at each call rather than copying it at construction, so a test changes the
// tool's next answer by assigning toolSize_. A list that is too short yields empty strings.
struct SizesDouble : session::BackupSetSizes {
  explicit SizesDouble(QStringList* a) : answer(a) {}
  void pollBackupSetChange() override { polls++; }
  void getRemoteFolderSize(const QString&, QString* size, QString* fileCount) override {
    *size = answer->value(0);
    *fileCount = answer->value(1);
  }
  QStringList* answer;
  int polls = 0;
};

// Claims folder sizes for the local database and records each key it is asked for. The 2048 it
// returns is a size in KB: the panel expected from it shows 2048 × 1024 = 2097152 bytes, with a
// count of 3 files.
struct DatabaseDouble : vztest::IdleLocalDatabase {
  bool shouldUseLDB() override { return true; }
  double getRemoteFolderSizeFromLDB(const QString& key, qint64* count) override {
    keys << key;
    *count = 3;
    return 2048;
  }
  QStringList keys;
};

// Logs the calls that change state and leaves the two lookups unlogged. The "_X" suffix makes a
// name that went through getRemoteFolderName tell itself apart from the raw computer name:
// "Studio" becomes "Studio_X".
struct MultipleMacDouble : vztest::IdleMultipleMac {
  explicit MultipleMacDouble(QStringList* l) : log(l) {}
  QString getRemoteFolderName(const QString& name) override { return name + "_X"; }
  void setIsMultiplePCEnabled(bool on) override { *log << QString("enabled %1").arg(on); }
  void writeUserEnteredFolderNameToFile(const QString& name) override { *log << "folder " + name; }
  void takeMachineFolder(const QString& name) override {
    *log << "take " + name;
    // Kept so that multiplePCFolderName() answers with the folder just taken; until then it is
    // empty.
    folder = name;
  }
  QString multiplePCFolderName() override { return folder; }
  QString folder;
  void setRemoteFoldersList(const QVariantList& entries) override { *log << QString("list %1").arg(entries.size()); }
  void checkForMultiplePCFlag() override { *log << "check"; }
  QStringList* log;
};

// Builds a reply that did arrive, whatever its status. The failed flag keeps its default, so a 500
// made here takes a different path from transportFailure().
ServiceReply withStatus(const QByteArray& body, int status) {
  ServiceReply r;
  r.body = body;
  r.statusCode = status;
  return r;
}
ServiceReply ok(const QByteArray& body) { return withStatus(body, 200); }
// Builds a request that got no answer: failed is set, while body and status stay at their
// defaults.
ServiceReply transportFailure(const QString& text = {}, int code = 0) {
  ServiceReply r;
  r.failed = true;
  r.errorText = text;
  r.errorCode = code;
  return r;
}

// Builds a controller from doubles with the real service and the real remote tree inside it. The
// controller's services own both; service_ and tree_ are plain pointers that stop being valid once
// TearDown destroys the controller.
class RemoteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pinned before the controller exists, so that nothing built below sees the running clock.
    platform::Clock::setFixed(QDateTime(QDate(2026, 5, 4), QTime(10, 0)));
    // Answers alerts in place of a user and keeps their texts, so a test can compare the exact
    // list of what was shown.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return answer_;
    });
    session::Services services = vztest::controllerDoubles(&calls_);
    // Has to be replaced before init(), which takes the services over by move.
    services.loginWindow = std::make_unique<QuotaLogin>(&calls_);
    controller_ = ZedividivoRidController::init(std::move(services));
    // Records the status instead of letting a quit end the test process.
    controller_->setExitHandler([this](int status) { exits_ << status; });
    controller_->awakeFromNib();
    // The user name and the transfer login differ on purpose: a listing carries "kv123" in
    // snapshot folder names, and the tree is expected to show "alice" there.
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName("alice");
    a.setCurrentVudizuvPassword("pw");
    a.setCurrentTransferLogin("kv123");
    a.setCurrentDerivudUserPassword("xpw");
    a.setCurrentQuotaServer("server5.vudizuv.test");
    a.setWebDAVServerName("server5.vudizuv.test");
    a.setCurrentMainServerName("server1.vudizuv.test");

    // Shared, because the service uses it while the tests go on scripting answers and reading
    // requests through their own pointer.
    transport_ = std::make_shared<TransportDouble>();
    // Service and tree need each other: the tree is built from the service's treeListing(), and
    // the service is handed the tree afterwards through setTree(). So the service comes first, and
    // both raw pointers are taken before ownership moves to the controller.
    auto owned = std::make_unique<RemoteService>(controller_, transport_, std::make_unique<Neighbours>(&log_),
                                                 std::make_unique<SizesDouble>(&toolSize_));
    service_ = owned.get();
    RemoteFileTree::Session session;
    // Handed over as a callback returning a reference, so the tree sees account changes a test
    // makes later, such as a new user name.
    session.account = [this]() -> const SessionAccount& { return controller_->account(); };
    auto remoteTree = std::make_unique<RemoteFileTree>(std::move(session), service_->treeListing());
    remoteTree->awakeFromNib(controller_->mainWindow()->remoteOutline());
    tree_ = remoteTree.get();
    service_->setTree(tree_);
    controller_->services().remoteFolderRefresh = std::move(remoteTree);
    controller_->services().remote = std::move(owned);
  }
  void TearDown() override {
    // Goes first, while the members are still alive: the doubles inside the controller point at
    // calls_, log_ and toolSize_, and the exit handler captures the fixture.
    ZedividivoRidController::destroyForTesting();
    // The responder captures the fixture and is global, so it must not outlast this test.
    platform::setAlertResponder({});
    platform::Clock::reset();
  }

  // Keeps the order of the tree, so comparisons with it check sorting as well as content.
  QStringList rootNames() const {
    QStringList names;
    for (SimpleTreeNode* n : tree_->getRemoteViewItems()) names << n->nodePath();
    return names;
  }
  // Reads the figures back from the user's details file, so the quota tests check what was stored
  // rather than what the service holds in memory.
  QVariantMap quota() const {
    return settings::QuotaDetails::getQuotaDetails(controller_->pathForApplicationFile(appfile::UserDetailsPath));
  }
  // Both figures are in MB, the unit in which the service stores converted replies too.
  void storeQuota(double total, double used) {
    settings::QuotaDetails::updateQuotaDetails(
        controller_->pathForApplicationFile(appfile::UserDetailsPath),
        {{settings::QuotaDetails::kTotalKey, total}, {settings::QuotaDetails::kUsedKey, used}});
  }
  // Turns the account into one whose listings go through runTool() rather than send(), and gives
  // it the server that appears in the tool's arguments.
  void tav() {
    controller_->account().setTavUserStatus(true, false);
    controller_->account().setCurrentDerivudServer("tavsrvrip");
  }

  // Must stay ahead of config_, which is initialised from its path. Members are built in this
  // order and destroyed in reverse, so the directory also outlives the environment override.
  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  std::shared_ptr<TransportDouble> transport_;
  RemoteService* service_ = nullptr;
  RemoteFileTree* tree_ = nullptr;
  QStringList alerts_;
  QStringList log_;
  QList<int> exits_;
  QStringList toolSize_;
  int answer_ = platform::kAlertFirstButtonReturn;
};

}  // namespace

// Records are split by "||" and their fields by "|". From the three root records the ".." entry is
// dropped, "_kv123" becomes "_alice", and the snapshot folder comes before "/Docs" although the
// server sent it second.
TEST_F(RemoteServiceTest, ClassicRootAndFolderListingsFillTheTree) {
  transport_->reply = [](const URLRequest& r) {
    // The requested path ends the body, so this tells the root listing from the folder listing
    // that the expansion asks for.
    if (r.body.endsWith("path=/"))
      return ok("/r//Docs|0|2024-01-01 10:00:00|40755||/r//BackUp_nightly.2_kv123|0|d|40755||/r//..|0|d|40755");
    return ok("/r//Docs/a.txt|5|2024-01-01 10:00:00|100644||/r//Docs/b b|0|2024-01-01 10:00:00|40755");
  };
  service_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_EQ(rootNames(), (QStringList{"/BackUp_nightly.2_alice", "/Docs"}));

  // Row 1 is "/Docs" after sorting. Its children are fetched only on expansion, hence the second
  // wait; "b b" checks that a name with a space survives.
  tree_->outlineViewItemDidExpand(tree_->getRemoteViewItems().at(1));
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->getRemoteViewItems().at(1)->numberOfChildren() == 2; }));
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_FALSE(service_->isListing());
}

// The computer name goes through getRemoteFolderName ("Studio" to "Studio_X") before it is taken
// as the folder and written down. The log is compared whole, so it also shows that neither the
// "enabled" call nor the delayed "check" has been made by then.
TEST_F(RemoteServiceTest, NewAccountsRootListingSettlesTheMachineFolderAndChecksASecondLater) {
  platform::setComputerNameForTesting(QString("Studio"));
  controller_->services().multipleMac = std::make_unique<MultipleMacDouble>(&log_);
  controller_->account().setUserStatus(true, false);
  controller_->account().setCurrentVudizuvUserName("new.user");
  transport_->reply = [](const URLRequest&) { return ok("/r//Docs|0|2024-01-01 10:00:00|40755||"); };
  service_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_EQ(log_, (QStringList{"take Studio_X", "folder Studio_X", "list 1"}));
  // The state file names the folder as the machine folder, which a backup takes as its
  // destination (not only as the typed name).
  EXPECT_TRUE(settings::MultipleMacState::isMultipleMacEnabled("new.user"));
  // The double only logs, so the name in the file did not come from its
  // writeUserEnteredFolderNameToFile().
  EXPECT_EQ(settings::MultipleMacState::multipleMacFolderNameFromFile("new.user"), QString("Studio_X"));
  // The check waits on the pinned clock, so it cannot come until the clock has moved a full
  // second.
  platform::Clock::advance(1000);
  ASSERT_TRUE(vztest::waitUntil([&] { return log_.contains("check"); }));
  // The override is global and would otherwise reach the tests that follow.
  platform::setComputerNameForTesting(std::nullopt);
}

// A request that never got through and an answer with status 500 must end alike. The alert is
// checked straight after isListing() turns false with no further wait, so it has to be raised by
// that point.
TEST_F(RemoteServiceTest, FailedClassicListingAlertsAndKeepsTheTree) {
  for (const ServiceReply& failure : {transportFailure("Connection refused", 1), withStatus("oops", 500)}) {
    alerts_.clear();
    transport_->reply = [failure](const URLRequest&) { return failure; };
    service_->fetchFilesFromServer("/");
    ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isListing(); }));
    EXPECT_EQ(alerts_, QStringList{"Unable to retrieve files.Try again."});
    EXPECT_FALSE(tree_->isRootListed());
  }
}

TEST_F(RemoteServiceTest, TheLoadingSheetIsUpWhileAListingRuns) {
  // Held by the test, it keeps the answer waiting on the worker thread, which gives a stable
  // moment to look at the sheet while the listing runs.
  QMutex gate;
  gate.lock();
  transport_->reply = [&](const URLRequest&) {
    QMutexLocker wait(&gate);
    return ok("/r//Docs|0|2024-01-01 10:00:00|40755||");
  };
  RemoteListingSheet& sheet = service_->listingSheet();
  service_->fetchFilesFromServer("/");
  // No wait here: the sheet has to be up by the time fetchFilesFromServer() returns.
  ASSERT_TRUE(sheet.isShown());
  EXPECT_EQ(sheet.sheet()->parentWidget(), controller_->mainWindow());
  EXPECT_EQ(sheet.sheet()->objectName(), "remoteFileProgressWin");
  // A progress bar with a maximum of 0 shows Qt's busy animation, so the maximum tells whether the
  // spinner turns.
  EXPECT_EQ(sheet.spinner()->maximum(), 0) << "the spinner runs";
  gate.unlock();
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_FALSE(sheet.isShown());
  EXPECT_NE(sheet.spinner()->maximum(), 0) << "the spinner stopped";

  // Cancel takes the sheet down and marks the cancel; the listing still fills the tree.
  gate.lock();
  transport_->reply = [&](const URLRequest&) {
    QMutexLocker wait(&gate);
    return ok("/r//Docs|0|2024-01-01 10:00:00|40755||/r//Music|0|2024-01-01 10:00:00|40755||");
  };
  // It comes up over its window, wherever the window was moved since it was last up.
  controller_->mainWindow()->show();
  // Moving the window between two showings catches a sheet that keeps its earlier position.
  controller_->mainWindow()->move(300, 200);
  service_->refreshRemoteServer();
  ASSERT_TRUE(sheet.isShown());
  EXPECT_TRUE(controller_->mainWindow()->frameGeometry().contains(sheet.sheet()->frameGeometry().center()))
      << "the sheet is away from its window";
  sheet.cancelButton()->click();
  EXPECT_FALSE(sheet.isShown());
  EXPECT_TRUE(controller_->services().runs->runFlags().isBackupCancel);
  gate.unlock();
  // The first listing left one root entry and this one brings two, so a count of 2 can only come
  // from the listing whose sheet was cancelled.
  ASSERT_TRUE(vztest::waitUntil([&] { return rootNames().size() == 2; }));
  EXPECT_FALSE(sheet.isShown());

  // A failure takes the sheet down before it is told.
  transport_->reply = [&](const URLRequest&) { return transportFailure("Connection refused", 1); };
  // Starts as true so that the final check fails if no alert is raised at all.
  bool sheetUpAtAlert = true;
  // Replaces the fixture's responder, so alerts_ no longer grows in this test; the sheet's state
  // is sampled at the very moment of the alert.
  platform::setAlertResponder([&](const platform::AlertRequest&) {
    sheetUpAtAlert = sheet.isShown();
    return platform::kAlertFirstButtonReturn;
  });
  service_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isListing(); }));
  EXPECT_FALSE(sheetUpAtAlert);
}

// A log-out while a listing is on its way: the listing belongs to the session that sent it, so the
// next session's tree stays as that session lists it.
TEST_F(RemoteServiceTest, AListingSentBeforeTheLogOutFillsNothingAfterIt) {
  QMutex gate;
  gate.lock();
  transport_->reply = [&](const URLRequest&) {
    QMutexLocker wait(&gate);
    return ok("/r//Docs|0|2024-01-01 10:00:00|40755||");
  };
  service_->fetchFilesFromServer("/");
  ASSERT_TRUE(service_->isListing());
  // Called while the gate is still closed, which guarantees that the answer arrives after the
  // session has ended.
  service_->endSessionRequests();
  gate.unlock();
  ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isListing(); }));
  EXPECT_FALSE(tree_->isRootListed());
  EXPECT_EQ(rootNames(), QStringList());
  EXPECT_FALSE(service_->listingSheet().isShown());

  // The next session's own listing fills it.
  service_->fetchFilesFromServer("/");
  // The gate is open now, so the same reply passes straight through; the service has to accept
  // listings again after endSessionRequests().
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_EQ(rootNames(), QStringList{"/Docs"});
}

// The refusal happens before anything is sent: no listing is marked as running and the transport
// has recorded no request.
TEST_F(RemoteServiceTest, NothingIsListedWhileAJobRuns) {
  calls_.backupRunning = true;
  service_->fetchFilesFromServer("/");
  EXPECT_FALSE(service_->isListing());
  EXPECT_TRUE(transport_->scripts().isEmpty());
}

// Each failing case makes three runs whatever the error says; the error text only decides the
// alert and whether the stored encryption key is kept.
TEST_F(RemoteServiceTest, ToolListingRetriesAndReportsItsFailure) {
  tav();
  struct Case {
    QString error;
    QString alert;
    int runs;
  };
  for (const Case& c : {Case{"rsync error: connection reset", "Unable to retrieve files.Try again.", 3},
                        Case{"account is under maintenance", "Your account is under maintenance. Try later.", 3},
                        Case{"encryption verification failed", "Enter a valid encryption key", 3}}) {
    alerts_.clear();
    transport_->toolRuns.clear();
    const QString keyFile = controller_->pathForApplicationFile(appfile::EncKeyPath);
    // Written anew for each case, since the key-verification failure removes it.
    vztest::writeText(keyFile, "stored");
    // The output has lines in it, yet the run counts as failed because its error text is not
    // empty.
    transport_->tool = [c](int) { return ToolRun{"a\nb\nc\n", c.error}; };
    const qint64 before = platform::Clock::currentMSecsSinceEpoch();
    service_->fetchFilesFromServer("/");
    ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isListing(); }));
    EXPECT_EQ(transport_->toolRuns.size(), c.runs) << c.error.toStdString();
    // The service's pauses move the pinned clock themselves. Three runs have two gaps, so 2 × 2000
    // = 4000 ms; a pause after the last run would make it 6000.
    EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - before, 4000) << "two pauses of 2 s";
    EXPECT_EQ(alerts_, QStringList{c.alert});
    // Only the alert that asks for a key begins with "Enter", so the file must be gone in that
    // case and still be there in the other two.
    EXPECT_EQ(QFile::exists(keyFile), !c.alert.startsWith("Enter")) << c.error.toStdString();
  }
  // A clean run ends the retries and lists.
  transport_->toolRuns.clear();
  // The two leading lines are not entries and must not turn up in the tree; the bracketed line
  // yields "/Pics" from its last field.
  transport_->tool = [](int) {
    return ToolRun{"authenticated\nlisting of /\n[drwxr-xr-x][0][1][2024-01-01][Pics]\n", ""};
  };
  service_->fetchFilesFromServer("/");
  ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }));
  EXPECT_EQ(transport_->toolRuns.size(), 1);
  // The source joins the transfer login with the server set by tav(), not with the name the user
  // logs in by.
  EXPECT_EQ(transport_->toolRuns.first().last(), "kv123@tavsrvrip::derivud//");
  EXPECT_EQ(rootNames(), QStringList{"/Pics"});
}

// The call returns its outcome directly, here without entries, while the quit follows through the
// event loop. That is why the exit status needs a wait and the outcome does not.
TEST_F(RemoteServiceTest, SilentToolListingOfAnOutdatedClientQuitsInOrder) {
  tav();
  transport_->tool = [](int) { return ToolRun{"", "@ERROR: protocol version mismatch"}; };
  const remote::ListingOutcome outcome = service_->listFolderSilently("/BackUp_nightly.1_alice");
  EXPECT_TRUE(outcome.entries.isEmpty());
  ASSERT_TRUE(vztest::waitUntil([&] { return !exits_.isEmpty(); }));
  EXPECT_EQ(exits_, QList<int>{0});
}

// Two replies make up the stored figures. Used space comes from the first: 524288 KB / 1024 = 512
// MB. The total comes from the second: 5368709120 bytes / 1048576 = 5120 MB, not the 1024 MB that
// the first reply's 1048576 KB would give. 512 of 5120 is the 10 percent shown.
TEST_F(RemoteServiceTest, ProgramRecalculationStoresBothFirstBrandFigures) {
  transport_->reply = [](const URLRequest& r) {
    return r.url.path().contains("recalculate") ? ok("1048576:524288") : ok("derivud:kv123:xpw:5368709120:Personal");
  };
  service_->recalculateQuota(false);
  EXPECT_TRUE(service_->isScriptRunning());
  // Both conditions are needed: a service that is merely idle would not prove that the account
  // details were requested as well.
  ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isScriptRunning() && transport_->scripts().size() == 2; }));
  ASSERT_TRUE(vztest::waitUntil([&] { return quota().value("TOTALQUOTASIZE").toDouble() == 5120.0; }));
  EXPECT_DOUBLE_EQ(quota().value("USEDQUOTASIZE").toDouble(), 512.0);
  ASSERT_TRUE(vztest::waitUntil([&] { return service_->percentText() == "10"; }));
  EXPECT_TRUE(alerts_.isEmpty());
}

// A click yields two alerts: the notice that recalculating takes time, then the failure. Had the
// failure left the pending state set, the second click would not begin with that notice again.
TEST_F(RemoteServiceTest, FailedRecalculationIsReportedOnceAfterAClickAndEndsThePendingState) {
  transport_->reply = [](const URLRequest&) { return transportFailure("timed out", 5); };
  service_->recalculateQuota(true);
  ASSERT_TRUE(vztest::waitUntil([&] { return alerts_.size() == 2; }));
  EXPECT_TRUE(alerts_.last().startsWith("Unable to retrieve the quota details."));
  EXPECT_FALSE(service_->isScriptRunning());
  // The next click starts a new recalculation rather than saying one is in progress.
  alerts_.clear();
  service_->recalculateQuota(true);
  ASSERT_FALSE(alerts_.isEmpty());
  EXPECT_TRUE(alerts_.first().startsWith("Recalculating quota may take some time"));
}

// For this kind of account no script is sent. The click disables the button and shows the spinner
// at once, and the login window's quota check runs one second later and undoes both.
TEST_F(RemoteServiceTest, StorageServiceRecalculateRunsTheQuotaCheckAfterASecond) {
  tav();
  QProgressBar* spinner = controller_->mainWindow()->quotaCalculationProgress();
  EXPECT_TRUE(spinner->isHidden());
  service_->recalculateQuota(true);
  EXPECT_TRUE(service_->isRecalculateClicked());
  EXPECT_FALSE(service_->isRecalculateButtonEnabled());
  EXPECT_FALSE(spinner->isHidden());
  // Lets anything already due run first, so the missing log entry shows that the check waits for
  // the clock and not just for the event loop.
  QCoreApplication::processEvents();
  EXPECT_FALSE(calls_.log.contains("login.calculateQuota"));
  platform::Clock::advance(1000);
  ASSERT_TRUE(vztest::waitUntil([&] { return calls_.log.contains("login.calculateQuota"); }));
  EXPECT_FALSE(service_->isRecalculateClicked());
  EXPECT_TRUE(service_->isRecalculateButtonEnabled());
  EXPECT_TRUE(spinner->isHidden());
  service_->recalculateQuota(true);
  calls_.backupRunning = true;  // nothing starts while a job runs
  // Clears the click made two lines above. Without this the flag would still be set from that
  // click, and the last expectation could not show that a click during a job is ignored.
  service_->endSessionRequests();
  service_->recalculateQuota(true);
  EXPECT_FALSE(service_->isRecalculateClicked());
}

// A second-brand classic account on the local database with no total yet: Recalculate asks the
// service, and the spinner turns until the answer is in.
TEST_F(RemoteServiceTest, ClassicRecalculateShowsTheSpinnerUntilTheReply) {
  vztest::BrandTable derivud("derivud");
  controller_->services().localDatabase = std::make_unique<DatabaseDouble>();
  storeQuota(5, 0);  // MB: under the 10 MB of a total not known yet
  // Set on the main thread and polled on the worker thread, hence atomic.
  std::atomic<bool> release{false};
  transport_->reply = [&release](const URLRequest&) {
    while (!release) QThread::msleep(1);
    return ok("102400:51200");
  };
  QProgressBar* spinner = controller_->mainWindow()->quotaCalculationProgress();
  ASSERT_TRUE(spinner->isHidden());
  service_->recalculateQuota(true);
  EXPECT_TRUE(service_->isScriptRunning());
  EXPECT_FALSE(spinner->isHidden());
  release = true;
  ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isScriptRunning(); }));
  // Checked without a further wait, so the spinner must be gone by the time isScriptRunning()
  // turns false.
  EXPECT_TRUE(spinner->isHidden());
}

// The limit is 90 percent and includes it: 90 of 100 raises the offer, 89.9 does not. The first
// button is the answer here, which leads on to the upgrade.
TEST_F(RemoteServiceTest, UpgradeOfferShowsOncePerOpening) {
  storeQuota(100, 90);
  controller_->setMainWindowLaunched(true);
  service_->displayQuotaExceedOnLogin();
  service_->displayQuotaExceedOnLogin();
  EXPECT_EQ(alerts_, QStringList{"You have utilized the allocated quota. For further backups, upgrade your account."});
  EXPECT_EQ(log_, QStringList{"upgrade"});

  storeQuota(100, 89.9);
  // Set again because the first offer used it up; otherwise the silence below would come from the
  // flag and not from the 89.9 percent.
  controller_->setMainWindowLaunched(true);
  service_->displayQuotaExceedOnLogin();
  EXPECT_EQ(alerts_.size(), 1);
}

TEST_F(RemoteServiceTest, QuotaViewShowsRecalculationOrPercent) {
  // 150 used of 100 would be 150 percent; both the text and the bar are capped at 100.
  storeQuota(100, 150);
  service_->updateQuotaUIWithInfo();
  EXPECT_EQ(service_->percentText(), "100");
  EXPECT_EQ(controller_->mainWindow()->quotaLevelIndicator()->value(), 100);
  // The figures stand beside the bar, as in its tool tip.
  MainWindow* window = controller_->mainWindow();
  EXPECT_FALSE(window->usedQuotaField()->text().isEmpty());
  EXPECT_EQ(window->quotaLevelIndicator()->toolTip(),
            window->usedQuotaField()->text() + " / " + window->totalQuotaField()->text());
  service_->setRecalculateButtonEnable(false);
  EXPECT_FALSE(window->recalculateButton()->isEnabled());
  service_->setRecalculateButtonEnable(true);
  EXPECT_TRUE(window->recalculateButton()->isEnabled());
  // While the classic recalculation is pending the field says so, and shows the figure after.
  std::atomic<bool> release{false};
  transport_->reply = [&release](const URLRequest& r) {
    while (!release) QThread::msleep(1);
    // 51200 KB is 50 MB used. The total is 100 MB by either reply, 102400 KB or 104857600 bytes,
    // so the 50 percent expected below holds whether or not the second reply is already in.
    return r.url.path().contains("recalculate") ? ok("102400:51200") : ok("derivud:kv123:xpw:104857600:Personal");
  };
  service_->recalculateQuota(false);
  service_->updateQuotaUIWithInfo(std::nullopt);
  EXPECT_EQ(service_->percentText(), "Recalculating in progress…");
  release = true;
  ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isScriptRunning(); }));
  service_->updateQuotaUIWithInfo(std::nullopt);
  EXPECT_EQ(service_->percentText(), "50");
}

// The server answers with a size in KB and a file count: "2048 17" shows 2048 × 1024 = 2097152
// bytes and leaves the 17 out. A size without a count is treated like a failed request. The panel
// is checked without a wait, so the call returns only after showing it.
TEST_F(RemoteServiceTest, FolderSizePanels) {
  struct Case {
    ServiceReply reply;
    QString panel;
  };
  for (const Case& c :
       {Case{ok("2048 17"), "Size of folder '/Docs'  is " + KVUtility::formattedFileSizeAsString(2097152.0) + "."},
        Case{ok("2048"), "Unable to retrieve the file size at this moment. Try again later. "},
        Case{transportFailure(), "Unable to retrieve the file size at this moment. Try again later. "}}) {
    alerts_.clear();
    transport_->reply = [c](const URLRequest&) { return c.reply; };
    service_->showRemoteFolderSize("/Docs");
    EXPECT_EQ(alerts_, QStringList{c.panel});
  }
}

TEST_F(RemoteServiceTest, RemoteMenuItemsReachTheSelectedRow) {
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  // Fills the tree directly, so the size request is the only thing here that needs the transport.
  // "Docs" becomes the path "/Docs".
  tree_->loadRootListing({QVariantMap{{"filePath", "Docs"}, {"fileSize", "0"}}});
  const QModelIndex docs = tree_->model()->index(0, 0);
  ASSERT_EQ(tree_->model()->nodeForIndex(docs)->nodePath(), "/Docs");
  tree_->outlineView()->selectionModel()->select(docs, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Selected row and current row are set separately; NoUpdate moves the current index without
  // disturbing the selection just made.
  tree_->outlineView()->selectionModel()->setCurrentIndex(docs, QItemSelectionModel::NoUpdate);
  transport_->reply = [](const URLRequest&) { return ok("2048 17"); };
  // The action is found by its object name, which ends in a colon; renaming it breaks this lookup.
  QAction* size = controller_->remoteMenu()->findChild<QAction*>("showRemoteFolderSize:");
  ASSERT_TRUE(size);
  size->trigger();
  EXPECT_EQ(alerts_,
            QStringList{"Size of folder '/Docs'  is " + KVUtility::formattedFileSizeAsString(2097152.0) + "."});
}

// Three sources can measure a folder: the local database, the server script and the tool. Each has
// its own wording for the file count.
TEST_F(RemoteServiceTest, FolderSizeFromTheDatabaseAndTheTool) {
  auto database = std::make_unique<DatabaseDouble>();
  // Taken before the move and valid only until localDatabase is replaced further down.
  DatabaseDouble* db = database.get();
  controller_->services().localDatabase = std::move(database);
  service_->showRemoteFolderSize("/Docs");
  EXPECT_EQ(alerts_, QStringList{"Size of folder '/Docs'  is " + KVUtility::formattedFileSizeAsString(2097152.0) +
                                 ".\nContains : 3  file(s)"});
  EXPECT_EQ(db->keys, QStringList{"/Docs"});
  // Inside a snapshot the server measures.
  alerts_.clear();
  transport_->reply = [](const URLRequest&) { return ok("8 1"); };
  service_->showRemoteFolderSize("/BackUp_nightly.2_alice/Docs");
  // The database was not asked again: the one key is still that of "/Docs", and the only script
  // sent is for the snapshot folder.
  EXPECT_EQ(db->keys.size(), 1);
  EXPECT_EQ(transport_->scripts(), QStringList{"/cgi-bin/compute_size_long.cgi"});

  // Takes the answering database away so that the tool's figures are used.
  controller_->services().localDatabase = std::make_unique<vztest::IdleLocalDatabase>();
  tav();
  struct Case {
    QStringList answer;
    QString panel;
  };
  // Negative sizes are codes: -2 means maintenance, -1 no size. The tool's size is already in
  // bytes, so 4096 is shown unscaled. The count is grouped by the last three digits and then in
  // pairs: 1234567 becomes 12,34,567.
  for (const Case& c : {Case{{"-2", "0"}, "Your account is under maintenance. Try later."},
                        Case{{"-1", "0"}, "Unable to retrieve the file size at this moment. Try again later. "},
                        Case{{"4096", "1234567"},
                             "Size of folder '/Docs'  is " + KVUtility::formattedFileSizeAsString(4096.0) +
                                 "\nContains: 12,34,567 files"}}) {
    alerts_.clear();
    toolSize_ = c.answer;
    service_->showRemoteFolderSize("/Docs");
    EXPECT_EQ(alerts_, QStringList{c.panel});
  }
}

TEST_F(RemoteServiceTest, SnapshotSwitch) {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  // Accepted: a second's pause, then the root is listed again and the toolbar rebuilt.
  transport_->reply = [](const URLRequest&) { return ok("Y"); };
  service_->onSnapshotCommand();
  EXPECT_TRUE(service_->isSnapshotOperationRunning());
  // The sheet says what is going on until the switch is over.
  EXPECT_TRUE(service_->snapshotSheet().isShown());
  EXPECT_EQ(service_->snapshotSheet().status(), "Loading File Snapshots...");
  ASSERT_TRUE(vztest::waitUntil([&] { return transport_->scripts().size() == 1; }));
  EXPECT_TRUE(defaults.boolValue(settings::prefkeys::kShowSnapshots));
  // The reply reaches the main thread some time after the request was sent (long on a busy
  // machine), and the pause starts only then: the pinned clock goes on a second at a time until
  // the pause is over.
  ASSERT_TRUE(vztest::waitUntil([&] {
    if (log_.contains("toolbar")) return true;
    platform::Clock::advance(1000);
    return false;
  }));
  ASSERT_TRUE(
      vztest::waitUntil([&] { return transport_->scripts().contains("/cgi-bin/list_files_mac_new_long.cgi"); }));
  EXPECT_FALSE(service_->isSnapshotOperationRunning());
  EXPECT_FALSE(service_->snapshotSheet().isShown());

  // A server error flips the setting back and says so.
  transport_->reply = [](const URLRequest&) { return withStatus("Y", 500); };
  service_->onSnapshotButtonClick();
  EXPECT_EQ(service_->snapshotSheet().status(), "Loading File Snapshots...");
  ASSERT_TRUE(vztest::waitUntil([&] { return !alerts_.isEmpty(); }));
  EXPECT_TRUE(alerts_.first().startsWith("An error has occurred while enabling/disabling"));
  EXPECT_FALSE(defaults.boolValue(settings::prefkeys::kShowSnapshots));

  // A refusal in the first brand hides them without a word.
  alerts_.clear();
  // Switched on again by hand, since the error just before left it off and the refusal must be
  // seen to turn it off.
  defaults.setValue(settings::prefkeys::kShowSnapshots, true);
  transport_->reply = [](const URLRequest&) { return ok("N"); };
  service_->onSnapshotButtonClick();
  // This case has no alert to wait for, so the end of the operation is the signal.
  ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isSnapshotOperationRunning(); }));
  EXPECT_TRUE(alerts_.isEmpty());
  EXPECT_FALSE(defaults.boolValue(settings::prefkeys::kShowSnapshots));

  // The second brand says that snapshots are not set up for the account, in words.
  {
    // Lives only in this block, so the steps after it do not run with the second brand's table.
    // The transport still answers "N".
    vztest::BrandTable derivud("derivud");
    defaults.setValue(settings::prefkeys::kShowSnapshots, true);
    service_->onSnapshotButtonClick();
    ASSERT_TRUE(vztest::waitUntil([&] { return !service_->isSnapshotOperationRunning(); }));
    ASSERT_EQ(alerts_.size(), 1);
    // The raw key would show up if the text lookup failed, so the alert must differ from it.
    EXPECT_NE(alerts_.first(), "SnapshotsNotConfigured");
    EXPECT_TRUE(alerts_.first().contains("support@")) << alerts_.first().toStdString();
    alerts_.clear();
  }

  // At quit: switched off on the server, and off here.
  defaults.setValue(settings::prefkeys::kShowSnapshots, true);
  transport_->reply = [](const URLRequest&) { return ok("Y"); };
  service_->disableSnapshot();
  // Read without a wait: at quit the request has to be sent before disableSnapshot() returns.
  EXPECT_TRUE(transport_->scripts().last().endsWith("/disable_snapshots"));
  EXPECT_FALSE(service_->isSnapshotEnabled());

  // Not while a backup runs.
  calls_.backupRunning = true;
  // Counted beforehand because earlier steps have sent requests; during a job the command must add
  // none and leave the setting off.
  const int sent = transport_->scripts().size();
  service_->onSnapshotCommand();
  EXPECT_EQ(transport_->scripts().size(), sent);
  EXPECT_FALSE(defaults.boolValue(settings::prefkeys::kShowSnapshots));
}
