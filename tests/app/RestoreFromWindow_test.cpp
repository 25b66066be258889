// Restores and version history started from the main window, as a user starts them: a signed-in
// storage-service account of the stand-in service, the remote outline listed and ticked, the
// Restore and Show Version History commands run by the controller as its menus run them,
// and the search window's restore and version commands; the destination panel is answered with a
// temporary folder and the restored files are compared with the store. The completion sheet's
// Reveal reaches the file manager on the session bus. The runs' Cancel during a Sync cancels it.
#include "ChildProcesses.h"
#include "ControllerDoubles.h"
#include "PrivateBus.h"
#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"
#include "app/remote/SearchAndSync.h"
#include "app/remote/search/SearchController.h"
#include "app/remote/sync/SyncLists.h"
#include "app/remote/sync/SyncOperation.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteService.h"
#include "app/remote/tree/RemoteTransport.h"
#include "app/runs/InteractiveRestore.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RestoreDestination.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/VersionHistory.h"
#include "app/views/MainWindow.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/network/NetworkTrust.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "widgets/KVGradientSelectionOutlineView.h"
#include "widgets/KVGradientSelectionTableView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

using vztest::kFixedTime;

class RestoreFromWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    resetStringTableForTesting();  // this instance's string table
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    service_.mapToolPort(443);
    service_.setToolCancelFile(runs::interactiveRunPaths("jdoe").cancelFile);
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (r.kind == platform::AlertRequest::Kind::Modal) {
        if (vztest::isRestoreFolderPanel(r)) {
          events_ << "where to restore";
          return vztest::chooseRestoreFolder(r, chosen_.path());
        }
        if (r.title == "Sync") return platform::kModalResponseOK;  // Continue
        modals_ << r.title;
        if (onModal_) onModal_();
        return platform::kModalResponseCancel;
      }
      alerts_ << r.text;
      titles_ << r.title;
      events_ << r.title;
      if (onAlert_) onAlert_(r);
      events_ << r.title + " answered";
      return platform::kAlertSecondButtonReturn;  // OK, not Reveal in the file manager
    });

    calls_.defaultKeySet = true;
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    controller_->setExitHandler([](int) {});
    auto owned =
        std::make_unique<runs::InteractiveRuns>(*controller_, std::make_unique<ControllerRunsWindow>(*controller_));
    runs_ = owned.get();
    controller_->services().runs = std::move(owned);
    controller_->awakeFromNib();
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName("jdoe");
    a.setCurrentVudizuvPassword("tavpw");
    a.setCurrentTransferLogin("jdoe");
    a.setCurrentDerivudUserPassword("tavpw");
    a.setCurrentDerivudServer("127.0.0.1");
    a.setTavUserStatus(true, false);
    a.setKeyType("DEFAULT");
    a.setExecuterPath();

    // The program's remote side, search window and restore commands, put together as at start-up.
    auto remote = std::make_unique<RemoteService>(controller_, std::make_shared<remote::RemoteTransport>());
    RemoteService* remoteService = remote.get();
    RemoteFileTree::Session session;
    session.account = [this]() -> const SessionAccount& { return controller_->account(); };
    session.isJobsInProgress = [this] { return controller_->isJobsInProgress(); };
    auto remoteTree = std::make_unique<RemoteFileTree>(std::move(session), remoteService->treeListing());
    remoteTree->awakeFromNib(controller_->mainWindow()->remoteOutline());
    tree_ = remoteTree.get();
    remoteService->setTree(tree_);
    controller_->services().remoteFolderRefresh = std::move(remoteTree);
    controller_->services().remote = std::move(remote);
    const searchandsync::Installed installed = searchandsync::install(controller_, remoteService, tree_);
    search_ = installed.window;
    sync_ = installed.sync;
    runs_->connectRemoteSide(tree_, search_, sync_);
    searchandsync::setRestoreCommands(runs_->restoreSearchCommands());
  }
  void TearDown() override {
    searchandsync::setRestoreCommands(nullptr);
    SearchController::releaseSharedController();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  // The root listed into the outline, then `folder`'s level by expanding its row.
  void listTree(const QString& folder) {
    controller_->services().remote->fetchFilesFromServer("/");
    ASSERT_TRUE(vztest::waitUntil([&] { return tree_->isRootListed(); }, vztest::kRunBound));
    SimpleTreeNode* node = nodeAt(folder);
    ASSERT_NE(node, nullptr);
    tree_->outlineView()->expand(tree_->model()->indexForNode(node));
    ASSERT_TRUE(vztest::waitUntil([&] { return node->numberOfChildren() > 0; }, vztest::kRunBound));
  }
  SimpleTreeNode* nodeAt(const QString& path) {
    std::vector<SimpleTreeNode*> pending = tree_->getRemoteViewItems();
    while (!pending.empty()) {
      SimpleTreeNode* node = pending.back();
      pending.pop_back();
      if (node->nodePath() == path) return node;
      for (int i = 0; i < node->numberOfChildren(); ++i) pending.push_back(node->child(i));
    }
    return nullptr;
  }
  // A click in the row's tick box.
  void tick(const QString& path) {
    SimpleTreeNode* node = nodeAt(path);
    ASSERT_NE(node, nullptr) << path.toStdString();
    RemoteTreeModel* model = tree_->model();
    ASSERT_TRUE(model->setData(model->indexForNode(node, model->columnOf(RemoteTreeModel::kTickColumn)), Qt::Checked,
                               Qt::CheckStateRole));
  }
  void selectRow(const QString& path) {
    SimpleTreeNode* node = nodeAt(path);
    ASSERT_NE(node, nullptr) << path.toStdString();
    tree_->outlineView()->selectionModel()->select(tree_->model()->indexForNode(node),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QString session() { return vztest::readText(runs_->restoreRun()->sessionFilePath()); }
  bool restoreEnded() {
    return !runs_->isRestoreRunning() && !runs_->restore().hasRunningEngine() &&
           session().contains(QRegularExpression("Restore +(completed|could not be completed)"));
  }
  QByteArray restored(const QString& path) { return platform::readWholeFile(chosen_.path() + path); }

  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::StandinInstance service_;
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  runs::InteractiveRuns* runs_ = nullptr;
  RemoteFileTree* tree_ = nullptr;
  SearchController* search_ = nullptr;
  SyncOperation* sync_ = nullptr;
  QTemporaryDir chosen_;
  QStringList alerts_, titles_, modals_;
  QStringList events_;  // the folder questions and the messages, in the order they came
  std::function<void()> onModal_;
  // Called while an alert waits for its answer.
  std::function<void(const platform::AlertRequest&)> onAlert_;
};

// The desktop's file manager on the session bus: records the items it is asked to show.
class FakeFileManager : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowItems") return false;
    shown << message.arguments().value(0).toStringList();
    connection.send(message.createReply());
    return true;
  }
  QStringList shown;
};

// A restore of its own session bus, on which the file manager answers.
class RestoreRevealed : public RestoreFromWindow {
 protected:
  vztest::PrivateBus bus_{"DBUS_SESSION_BUS_ADDRESS"};
};

TEST_F(RestoreRevealed, TheCompletionSheetsRevealShowsTheFolderInTheFileManager) {
  ASSERT_FALSE(bus_.address().isEmpty());
  FakeFileManager fileManager;
  QDBusConnection dbus = QDBusConnection::sessionBus();
  ASSERT_TRUE(dbus.registerService("org.freedesktop.FileManager1"));
  ASSERT_TRUE(dbus.registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
  platform::setAlertResponder([this](const platform::AlertRequest& r) {
    if (r.kind == platform::AlertRequest::Kind::Modal) {
      runs::setChosenRestoreFolder(static_cast<QFileDialog*>(r.window), chosen_.path());
      return platform::kModalResponseOK;
    }
    alerts_ << r.text;
    return platform::kAlertFirstButtonReturn;  // Reveal in the file manager
  });
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  listTree("/Docs");
  tick("/Docs/a.txt");
  controller_->perform(commands::Command::Restore);
  ASSERT_TRUE(vztest::waitUntil([&] { return !fileManager.shown.isEmpty(); }, vztest::kRunBound))
      << session().toStdString();
  EXPECT_EQ(alerts_.filter("has been successfully restored").size(), 1);
  EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(chosen_.path()).toString(QUrl::FullyEncoded)});
  EXPECT_EQ(restored("/Docs/a.txt"), "alpha");
  dbus.unregisterObject("/org/freedesktop/FileManager1");
  dbus.unregisterService("org.freedesktop.FileManager1");
}

TEST_F(RestoreFromWindow, TheRestoreCommandRestoresTheTickedItems) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/sub/b c.txt", "beta", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/skip.txt", "not ticked", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Other/o.txt", "other", kFixedTime));
  listTree("/Docs");
  tick("/Docs/a.txt");
  tick("/Docs/sub");

  controller_->perform(commands::Command::Restore);
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded(); }, vztest::kRunBound)) << session().toStdString();
  runs_->restoreRun()->waitForListWriter();

  EXPECT_EQ(restored("/Docs/a.txt"), "alpha");
  EXPECT_EQ(restored("/Docs/sub/b c.txt"), "beta");
  EXPECT_FALSE(QFile::exists(chosen_.path() + "/Docs/skip.txt"));
  EXPECT_FALSE(QFile::exists(chosen_.path() + "/Other"));
  EXPECT_TRUE(session().contains("Restore completed")) << session().toStdString();
  // The sheet comes once the restore's end is written.
  EXPECT_TRUE(vztest::waitUntil([&] { return !alerts_.filter("has been successfully restored").isEmpty(); },
                                vztest::kRunBound));
  EXPECT_EQ(alerts_.filter("has been successfully restored").size(), 1) << alerts_.join('\n').toStdString();
  // The run's online record goes up with its end report and lists each restored file.
  QString record;
  const auto recordUploaded = [&] {
    QDirIterator it(service_.storeFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (!path.contains("backup_restore_logs_do_not_delete") || !path.contains("/log/")) continue;
      record = QString::fromUtf8(platform::readWholeFile(path));
      if (record.contains("Restored file: ")) return true;
    }
    return false;
  };
  EXPECT_TRUE(vztest::waitUntil(recordUploaded, vztest::kRunBound));
  EXPECT_TRUE(record.contains("Success: Restored file: ") && record.contains("a.txt") && record.contains("b c.txt"))
      << record.toStdString();
  // The backup's engines were never asked.
  EXPECT_EQ(runs_->run(), nullptr);
}

// The progress panel's Cancel during a restore reaches the restore's end, not the backup's: the
// restore's clock stops at once and the window keeps the time the restore took.
TEST_F(RestoreFromWindow, CancelDuringARestoreEndsTheRestore) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(service_.seedFile("jdoe", QString("/Big/%1.bin").arg(i), QByteArray(2 << 20, 'a'), kFixedTime));
  ASSERT_TRUE(service_.setLinkKBps(64));
  listTree("/Big");
  tick("/Big");
  controller_->perform(commands::Command::Restore);
  ASSERT_TRUE(vztest::waitUntil([&] { return runs_->restore().hasRunningEngine(); }, vztest::kRunBound));
  EXPECT_TRUE(controller_->isJobsInProgress());
  // The walk has counted the selection (a tool starts with the first chunk, before the walk ends;
  // a cancel during the walk leaves the count unknown, and the log without it).
  ASSERT_TRUE(vztest::waitUntil([&] { return runs_->restoreRun()->filesEnumerationComplete(); }, vztest::kRunBound));

  // While "Restore canceled!" waits for its answer, the restore has ended: its session log has
  // its counts and its cancel line, its record is at the service and no tool runs.
  const qsizetype recordsBefore = service_.events("session-record").size();
  struct AtMessage {
    QString session;
    bool recorded = false;
    QList<QByteArray> children;
  };
  std::optional<AtMessage> atMessage;
  onAlert_ = [&](const platform::AlertRequest& r) {
    if (r.title != "Restore canceled!") return;
    AtMessage at;
    at.recorded =
        vztest::waitUntil([&] { return service_.events("session-record").size() > recordsBefore; }, vztest::kRunBound);
    at.session = session();
    // A restore's tools are asked to end and end by themselves: waited for, the message still open.
    const auto noTool = [&] {
      at.children = vztest::livingChildCommands();
      return std::none_of(at.children.begin(), at.children.end(),
                          [](const QByteArray& name) { return name == "vz-transfer" || name == "vz-vptav"; });
    };
    vztest::waitUntil(noTool, vztest::kRunBound);
    atMessage = at;
  };
  const QString took = runs_->progressWindow()->elapsedText();
  controller_->services().runs->cancelBackupProcess();
  EXPECT_FALSE(runs_->restore().run().isElapsedClockActive());
  EXPECT_EQ(runs_->progressWindow()->elapsedText(), took);
  // The window says at once that the cancel was taken and its Cancel no longer acts; the menu's
  // Cancel, pressed again while the tools end, changes nothing.
  runs::RunProgressWindow* window = runs_->progressWindow();
  EXPECT_TRUE(window->statusText() == runs::InteractiveRuns::kCancelingNote ||
              window->waitingNote() == runs::InteractiveRuns::kCancelingNote)
      << window->statusText().toStdString();
  EXPECT_FALSE(window->cancelButton()->isEnabled());
  controller_->perform(commands::Command::CancelRun);
  ASSERT_TRUE(vztest::waitUntil([&] { return titles_.contains("Restore canceled!"); }, vztest::kRunBound))
      << session().toStdString();
  ASSERT_TRUE(atMessage.has_value());
  EXPECT_TRUE(atMessage->session.contains("Number of files considered for restore"))
      << atMessage->session.toStdString();
  EXPECT_TRUE(atMessage->session.contains("Restore operation canceled by user")) << atMessage->session.toStdString();
  EXPECT_TRUE(atMessage->recorded);
  EXPECT_TRUE(std::none_of(atMessage->children.begin(), atMessage->children.end(), [](const QByteArray& name) {
    return name == "vz-transfer" || name == "vz-vptav";
  })) << atMessage->children.join(", ").toStdString();
  runs_->restoreRun()->waitForListWriter();
  ASSERT_TRUE(vztest::waitUntil([&] { return !runs_->restore().hasRunningEngine(); }, vztest::kRunBound));
  EXPECT_FALSE(runs_->isRestoreRunning());
  EXPECT_FALSE(controller_->isJobsInProgress());
  EXPECT_TRUE(session().contains("Restore operation canceled by user")) << session().toStdString();
  EXPECT_EQ(session().count("Clicked on cancel"), 1) << session().toStdString();
  EXPECT_EQ(titles_.count("Restore canceled!"), 1);
}

TEST_F(RestoreFromWindow, NothingTickedShowsTheSelectionSheetAndStartsNothing) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  listTree("/Docs");
  const qsizetype before = service_.toolRuns().size();
  controller_->perform(commands::Command::Restore);
  EXPECT_EQ(alerts_, QStringList{"Select the file(s)/folder(s) for restore."});
  EXPECT_FALSE(runs_->isRestoreRunning());
  EXPECT_EQ(service_.toolRuns().size(), before);
}

TEST_F(RestoreFromWindow, TheSearchWindowRestoresItsTickedRows) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/b.txt", "beta", kFixedTime));
  search_->orderFrontSearchPanelForWindow(controller_->mainWindow(), "a");
  search_->addSearchedObject({{"filePath", "/Docs/a.txt"}});
  bool ended = false;
  QObject::connect(search_, &SearchController::searchFinished, [&] { ended = true; });
  search_->searchDidFinish(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return ended; }));
  search_->selectDeselectAll(true);

  search_->restoreFromSearchPanel();
  // The window steps aside for the restore and comes back over the main window at its end.
  EXPECT_FALSE(search_->isVisible());
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded(); }, vztest::kRunBound)) << session().toStdString();
  runs_->restoreRun()->waitForListWriter();
  ASSERT_TRUE(vztest::waitUntil([&] { return search_->isVisible(); }));
  EXPECT_EQ(search_->parentWidget(), controller_->mainWindow());
  EXPECT_EQ(restored("/Docs/a.txt"), "alpha");
  EXPECT_FALSE(QFile::exists(chosen_.path() + "/Docs/b.txt"));
  // No completion sheet for a restore from the search window.
  EXPECT_TRUE(alerts_.filter("has been successfully restored").isEmpty()) << alerts_.join('\n').toStdString();
}

// The version history of the outline's selected file as a sheet on the main window, and of the
// search window's selected row as a modal window; a version restored from the sheet.
TEST_F(RestoreFromWindow, VersionHistoryFromTheOutlineAndFromTheSearchWindow) {
  for (int v = 1; v <= 3; ++v)
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", QString("version %1").arg(v).toUtf8(), kFixedTime + v));
  listTree("/Docs");
  selectRow("/Docs/a.txt");
  controller_->perform(commands::Command::VersionHistory);
  runs::VersionHistoryController* history = runs_->versionHistory();
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();
  ASSERT_EQ(history->versionsArray().size(), 3);
  EXPECT_EQ(runs::pathForShowVersion(), "/Docs/a.txt");
  ASSERT_NE(history->versionHistoryWindow(), nullptr);
  EXPECT_TRUE(history->versionHistoryWindow()->isVisible());
  EXPECT_EQ(history->versionHistoryWindow()->parentWidget(), controller_->mainWindow());
  EXPECT_FALSE(runs_->restoreRun()->isRestoreFromSearchPanel());

  int middle = 0;
  for (int row = 0; row < history->versionsArray().size(); ++row)
    if (history->versionsArray()[row].versionID.toInt() == 2) {
      middle = 2;
      history->versionTableView()->selectRow(row);
    }
  ASSERT_EQ(middle, 2);
  history->versionRestoreBtn()->click();
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded(); }, vztest::kRunBound)) << session().toStdString();
  EXPECT_EQ(restored("/Docs/a.txt"), "version 2");
  EXPECT_FALSE(history->versionHistoryWindow()->isVisible());
  // The version's size is the whole restore: the window measured the progress against it.
  EXPECT_EQ(runs_->progressWindow()->percentText(), "100.00%");

  // From the search window: a modal window over it, its rows the same versions.
  search_->orderFrontSearchPanelForWindow(controller_->mainWindow(), "a");
  search_->addSearchedObject({{"filePath", "/Docs/a.txt"}, {"Version1", "3"}});
  bool ended = false;
  QObject::connect(search_, &SearchController::searchFinished, [&] { ended = true; });
  search_->searchDidFinish(false);
  ASSERT_TRUE(vztest::waitUntil([&] { return ended; }));
  qsizetype rowsShown = -1;
  onModal_ = [&] { rowsShown = history->versionsArray().size(); };
  search_->tableView()->selectRow(0);
  search_->showVersionHistory();
  EXPECT_EQ(modals_, QStringList{"VersionHistory"});
  EXPECT_EQ(rowsShown, 3);
  EXPECT_TRUE(runs_->restoreRun()->isRestoreFromSearchPanel());
}

// A Sync's worker held at its first folder: the runs' Cancel (no backup has run yet) cancels the
// Sync, and the worker, let go, ends without offering anything.
TEST_F(RestoreFromWindow, TheRunsCancelDuringASyncCancelsTheSync) {
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  listTree("/Docs");
  tick("/Docs");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<std::atomic<bool>>(false);
  const std::thread::id mainThread = std::this_thread::get_id();
  synclists::LocalSide local = synclists::LocalSide::fileSystem();
  local.isDirectory = [mainThread, released, held](const QString&) {
    if (std::this_thread::get_id() == mainThread) return true;  // the alert's check: Continue offered
    *held = true;
    released.wait();
    return false;
  };
  sync_->setLocalSide(local);
  bool finished = false;
  QObject::connect(sync_, &SyncOperation::syncFinished, [&] { finished = true; });

  sync_->onSync();
  EXPECT_TRUE(sync_->isContinueOffered());
  EXPECT_TRUE(sync_->isSyncRunning());
  ASSERT_TRUE(vztest::waitUntil([&] { return held->load(); }));
  controller_->services().runs->cancelBackupProcess();
  EXPECT_FALSE(sync_->isSyncRunning());
  EXPECT_TRUE(sync_->isCanceled());
  release.set_value();
  ASSERT_TRUE(vztest::waitUntil([&] { return finished; }, vztest::kRunBound));
  EXPECT_TRUE(sync_->foundPaths().isEmpty());
}

// Restore pressed again the moment each restore ends: each restore starts in a second of its own,
// so it has its own session file with one end line, and its record names a log that the service
// holds with that restore's lines.
TEST_F(RestoreFromWindow, RestoresPressedBackToBackEachKeepTheirOwnLogs) {
  constexpr int kRestores = 3;
  ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", "alpha", kFixedTime));
  listTree("/Docs");
  tick("/Docs/a.txt");
  QStringList sessionFiles;
  for (int i = 0; i < kRestores; ++i) {
    const QString before = runs_->restoreRun()->sessionFilePath();
    controller_->perform(commands::Command::Restore);  // no wait of the test's own
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          return runs_->restoreRun()->sessionFilePath() != before && restoreEnded() && !runs_->endingUnderWay() &&
                 !runs_->isStartWaiting();
        },
        vztest::kRunBound))
        << session().toStdString();
    runs_->restoreRun()->waitForListWriter();
    sessionFiles << runs_->restoreRun()->sessionFilePath();
  }
  EXPECT_EQ(QSet<QString>(sessionFiles.begin(), sessionFiles.end()).size(), kRestores)
      << sessionFiles.join('\n').toStdString();
  for (const QString& file : sessionFiles) {
    const QString text = vztest::readText(file);
    EXPECT_EQ(text.count(QRegularExpression("Restore +completed")), 1) << text.toStdString();
  }
  // Each record names a log of its own that the service holds with its restore's line.
  QHash<QString, QString> held;
  QStringList named;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        held.clear();
        QDirIterator it(service_.storeFolder() + "/accounts/jdoe", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
          const QString path = it.next();
          if (QFileInfo(path).dir().dirName() == "log") held.insert(QFileInfo(path).fileName(), vztest::readText(path));
        }
        named.clear();
        for (const QJsonValue& value : service_.events("session-record"))
          if (value.toObject().value("optype").toString() == "Interactive Restore")
            named << value.toObject().value("lpath").toString();
        return named.size() == kRestores && std::all_of(named.begin(), named.end(), [&](const QString& name) {
                 return held.value(name).count("Restored file: ") == 1;
               });
      },
      vztest::kRunBound))
      << named.join(' ').toStdString();
  EXPECT_EQ(QSet<QString>(named.begin(), named.end()).size(), kRestores);
}

// Restore pressed while the cancelled restore before it ends waits, and asks where to restore only
// once "Restore canceled!" has been answered: the question never covers the message.
TEST_F(RestoreFromWindow, ARestorePressedAfterACancelAsksOnceTheCancelledRestoresMessageIsAnswered) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(service_.seedFile("jdoe", QString("/Big/%1.bin").arg(i), QByteArray(2 << 20, 'a'), kFixedTime));
  ASSERT_TRUE(service_.setLinkKBps(64));
  listTree("/Big");
  tick("/Big");
  controller_->perform(commands::Command::Restore);
  ASSERT_TRUE(vztest::waitUntil([&] { return runs_->restore().hasRunningEngine(); }, vztest::kRunBound));
  bool askedWhileOpen = false;
  onAlert_ = [&](const platform::AlertRequest& r) {
    if (r.title != "Restore canceled!") return;
    // The cancelled restore's end is over once its message shows; the waiting restore still
    // waits while the message is up (a question would come within the wait's next look).
    vztest::waitUntil([&] { return runs_->endingUnderWay() == nullptr; }, vztest::kRunBound);
    askedWhileOpen = vztest::waitUntil([&] { return events_.contains("where to restore"); }, std::chrono::seconds(2));
  };
  events_.clear();
  controller_->services().runs->cancelBackupProcess();
  controller_->perform(commands::Command::Restore);
  EXPECT_TRUE(runs_->isStartWaiting());
  ASSERT_TRUE(vztest::waitUntil([&] { return events_.contains("where to restore"); }, vztest::kRunBound))
      << events_.join(", ").toStdString();
  EXPECT_FALSE(askedWhileOpen);
  const qsizetype message = events_.indexOf("Restore canceled! answered");
  ASSERT_GE(message, 0) << events_.join(", ").toStdString();
  EXPECT_GT(events_.indexOf("where to restore"), message) << events_.join(", ").toStdString();
  ASSERT_TRUE(service_.setLinkKBps(0));
  ASSERT_TRUE(vztest::waitUntil([&] { return restoreEnded() && !runs_->isStartWaiting(); }, vztest::kRunBound))
      << session().toStdString();
  runs_->restoreRun()->waitForListWriter();
}

}  // namespace
