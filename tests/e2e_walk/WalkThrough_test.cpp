// The README's walk through the main application, step by step as a person takes it, on a desktop
// of the test's own (an X server with a window manager): the program as its main() starts it,
// against the stand-in service and its transfer tool, with the daemon as a child for the folder
// sizes. At each step a screenshot goes to <build>/test-output/walkthrough/ and the windows the
// step shows are checked as the X server shows them: mapped, inside the screen with their title
// bars, and not blank. The program's questions are answered on screen: the test finds the window
// and presses its button with the pointer. A storage (TAV) account with the default key walks
// all ten steps: it keeps versions and backs up into this computer's own folder. The second
// brand's classic account (a sub-account root, its SSL tunnel through the client's proxy) walks
// sign-in, the remote listing, a backup and a folder restore, its screenshots in
// <build>/test-output/walkthrough-second-brand/.
#include "DaemonChild.h"
#include "FixtureHome.h"
#include "LocalTreeDriver.h"
#include "OnScreen.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "app/local/LocalBackupSet.h"
#include "app/remote/machines/MultipleMacBackup.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteTreeModel.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRestore.h"
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/VersionHistory.h"
#include "app/session/ApplicationFileTable.h"
#include "app/settings/PreferenceController.h"
#include "app/views/MainWindow.h"
#include "app/views/MainWindowTables.h"
#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidController.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

extern vztest::VirtualDesktop* gWalkDesktop;

namespace {

using namespace std::chrono_literals;

const QString kLogin = QStringLiteral("tav.walk");
const QString kPassword = QStringLiteral("walk-pass");
const QString kOtherMachine = QStringLiteral("/JohnsMac2");

template <typename T>
T* findWidget(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name)
      if (auto* w = qobject_cast<T*>(top)) return w;
    if (T* w = top->findChild<T*>(name)) return w;
  }
  return nullptr;
}

class WalkThrough : public ::testing::Test {
 protected:
  explicit WalkThrough(const QString& brand = QStringLiteral("vudizuv"),
                       const QString& shots = QStringLiteral(VZ_TEST_OUTPUT_DIR "/walkthrough"))
      : world_(brand), shotsFolder_(shots) {}

  void SetUp() override {
    ASSERT_TRUE(gWalkDesktop) << "no desktop";
    ASSERT_TRUE(gWalkDesktop->error().isEmpty()) << gWalkDesktop->error().toStdString();
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    ASSERT_TRUE(world_.service.createAccount({{"login", kLogin},
                                              {"password", kPassword},
                                              {"type", "KVSYNC"},
                                              {"enctype", "DEFAULT"},
                                              {"configured", true},
                                              {"quota", double(1LL << 30)}}));
    // Another computer already backs up into the account, into a machine folder of its own.
    for (const auto& [path, bytes] : otherMachineFiles())
      ASSERT_TRUE(world_.service.seedFile(kLogin, kOtherMachine + path, bytes, 1700000000)) << path.toStdString();
    const QString table = world_.service.resourceFolder() + "/Localizable.plist";
    QVariantMap strings = platform::plist::readDictionary(table);
    strings.insert("TrustedAuthorityFile", vztest::StandinInstance::caFile());
    ASSERT_TRUE(platform::plist::writeFile(table, strings));
    resetStringTableForTesting();
    home_ = std::make_unique<e2e::FixtureHome>(world_.root.homeFolder(), e2e::FixtureHome::Size::Small);
    screen_ = std::make_unique<walk::OnScreen>(*gWalkDesktop, shotsFolder_);
    questions_ = std::make_unique<walk::Questions>(*screen_);
    std::printf("[walk-through] screenshots go to %s\n", qPrintable(screen_->folder()));
  }

  void TearDown() override {
    if (questions_) {
      EXPECT_TRUE(questions_->problems().isEmpty()) << questions_->problems().join("\n").toStdString();
      std::printf("[walk-through] questions answered on screen:\n  %s\n", qPrintable(questions_->seen().join("\n  ")));
    }
    program_.reset();
    questions_.reset();
    e2e::stopDaemon(daemon_);
    e2e::FixtureHome::removeTree(world_.root.homeFolder());
    for (const QString& restored : QDir(world_.root.path()).entryList({"restored-*"}, QDir::Dirs))
      e2e::FixtureHome::removeTree(world_.root.path() + u'/' + restored);
  }

  static QList<std::pair<QString, QByteArray>> otherMachineFiles() {
    return {{"/Users/john/Pictures/beach trip.jpg", e2e::FixtureHome::noise(32 << 10, 101)},
            {"/Users/john/Pictures/2023/snow.png", e2e::FixtureHome::noise(16 << 10, 102)},
            {"/Users/john/Notes/todo.txt", "call the plumber\n"}};
  }

  ZedividivoRidController* controller() const { return program_->controller(); }
  MainWindow* mainWindow() const { return controller()->mainWindow(); }
  runs::InteractiveRuns* runs() const {
    return dynamic_cast<runs::InteractiveRuns*>(controller()->services().runs.get());
  }
  LocalBackupSet* backupSet() const { return dynamic_cast<LocalBackupSet*>(controller()->services().backupSet.get()); }
  RemoteFileTree* remoteTree() const {
    return dynamic_cast<RemoteFileTree*>(controller()->services().remoteFolderRefresh.get());
  }
  QString file(appfile::Id id) const { return controller()->pathForApplicationFile(id); }
  QString sessionLog() const {
    KVBackupProgressLogger::progressLogger().logDerivudSession(QString(), true);  // flushes
    return vztest::readText(file(appfile::InteractiveSessionLog));
  }
  runs::RunProgressWindow* progressWindow() const { return findWidget<runs::RunProgressWindow>("runProgressWindow"); }

  // The questions expected so far were all asked and answered on screen.
  void answered(const char* step) {
    ASSERT_TRUE(questions_->waitAnswered(vztest::kRunBound)) << step << ": a question did not appear; seen so far:\n"
                                                             << questions_->seen().join("\n").toStdString();
  }

  // Signs in as a person does: the name and password typed into the login window and Login
  // pressed; the first sign-in's notice is answered on screen, and the main window carries the
  // account's name.
  void signInOnScreen(const QString& account) {
    auto* login = findWidget<QWidget>("Login");
    ASSERT_TRUE(login);
    screen_->look("sign-in", {login});
    auto* user = login->findChild<QLineEdit*>("mUserName");
    auto* password = login->findChild<QLineEdit*>("mPassword");
    ASSERT_TRUE(user && password);
    const bool typed = screen_->typeInto(user, account) && screen_->typeInto(password, kPassword);
    ASSERT_TRUE(typed && user->text() == account && password->text() == kPassword)
        << "typed: \"" << user->text().toStdString() << "\", a password of " << password->text().size()
        << " characters";
    questions_->expect(QStringLiteral("have been selected for backup"), QStringLiteral("OK"));
    ASSERT_TRUE(screen_->press(login->findChild<QPushButton*>("mLoginButton")));
    ASSERT_TRUE(vztest::waitUntil([&] { return controller()->didUserLogin(); }, vztest::kRunBound));
    answered("sign-in");
    EXPECT_EQ(mainWindow()->windowTitle(), account + " : " + ZedividivoRidController::applicationName());
  }

  QString sizeCell(const QString& path) const {
    auto* model = backupSet()->backupSetTableModel();
    const int row = int(backupSet()->backupSetPaths().indexOf(path));
    return model->data(model->index(row, model->columnOf("backup set size"))).toString();
  }

  // The bytes the account's folder in the store holds.
  qint64 receivedBytes() {
    const QString account = world_.service.storeFolder() + "/accounts/" + kLogin;
    qint64 total = 0;
    for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(account))) {
      std::error_code error;
      const auto size = std::filesystem::file_size(f, error);
      if (!error) total += qint64(size);
    }
    return total;
  }
  // Where the account keeps a backed-up local path: below this computer's folder.
  QString storedPath(const QString& local) {
    for (const QJsonValue& e : world_.service.dump(kLogin).value("entries").toArray()) {
      const QString path = e.toObject().value("path").toString();
      if (path.endsWith(local)) return path;
    }
    return {};
  }

  // Backup Now from the toolbar's menu item, as the File menu gives it.
  void backUpNow() {
    controller()->onBackup();
    ASSERT_TRUE(
        vztest::waitUntil([&] { return progressWindow() && progressWindow()->isVisible(); }, vztest::kRunBound));
  }
  void waitForRunEnd() {
    ASSERT_TRUE(vztest::waitUntil(
        [&] { return !runs()->isBackupRunning() && !runs()->isStartWaiting() && runs()->endingUnderWay() == nullptr; },
        300s))
        << sessionLog().toStdString();
    runs()->run()->waitForListWriter();
  }

  // ---- Remote tree ---------------------------------------------------------------------------

  SimpleTreeNode* remoteNode(const QString& path) const {
    std::vector<SimpleTreeNode*> pending = remoteTree()->getRemoteViewItems();
    while (!pending.empty()) {
      SimpleTreeNode* node = pending.back();
      pending.pop_back();
      if (node->nodePath() == path) return node;
      for (int i = 0; i < node->numberOfChildren(); ++i) pending.push_back(node->child(i));
    }
    return nullptr;
  }
  // The remote root listed, then each folder down to `path` opened as a user opens it: only
  // while no listing runs (its sheet is window-modal: a person cannot touch the tree then) and no
  // job runs. Each pass starts again at the top, since a root listing that ends meanwhile (the
  // one after a run) rebuilds the tree with its folders closed.
  void showRemote(const QString& path) {
    RemoteFileTree* tree = remoteTree();
    const auto listing = [] {
      auto* sheet = findWidget<QWidget>("remoteFileProgressWin");
      return sheet && sheet->isVisible();
    };
    ASSERT_TRUE(vztest::waitUntil([&] { return !controller()->isJobsInProgress() && !listing(); }, vztest::kRunBound));
    if (!tree->isRootListed() || tree->getRemoteViewItems().empty())
      controller()->services().remote->fetchFilesFromServer("/");
    ASSERT_TRUE(vztest::waitUntil([&] { return tree->isRootListed() && !tree->getRemoteViewItems().empty(); },
                                  vztest::kRunBound));
    QStringList folders;
    QString folder;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
      folder += u'/' + part;
      if (folder != path) folders << folder;
    }
    QString stuck;
    QElapsedTimer opened;
    const bool shown = vztest::waitUntil(
        [&] {
          if (controller()->isJobsInProgress() || listing()) return false;
          for (const QString& f : folders) {
            SimpleTreeNode* node = remoteNode(f);
            stuck = f;
            if (!node) return false;
            const QModelIndex index = tree->model()->indexForNode(node);
            if (node->numberOfChildren() > 0) {
              if (!tree->outlineView()->isExpanded(index)) tree->outlineView()->expand(index);
              continue;
            }
            // Opened, its listing over, and still empty (it was opened while the tree took no
            // listing): closed, to be opened again on the next pass.
            if (tree->outlineView()->isExpanded(index)) {
              if (!opened.isValid() || opened.elapsed() > 2000) tree->outlineView()->collapse(index);
              return false;
            }
            tree->outlineView()->expand(index);
            opened.start();
            return false;
          }
          stuck = path;
          return remoteNode(path) != nullptr;
        },
        vztest::kRunBound);
    ASSERT_TRUE(shown) << "not shown: " << stuck.toStdString() << " on the way to " << path.toStdString();
    tree->outlineView()->scrollTo(tree->model()->indexForNode(remoteNode(path)));
  }
  void tickRemote(const QString& path) {
    SimpleTreeNode* node = remoteNode(path);
    ASSERT_TRUE(node) << path.toStdString();
    RemoteTreeModel* model = remoteTree()->model();
    ASSERT_TRUE(model->setData(model->indexForNode(node, model->columnOf(RemoteTreeModel::kTickColumn)), Qt::Checked,
                               Qt::CheckStateRole));
  }
  // A restore started by `start` into a new folder chosen in the folder panel, answered on
  // screen, then the message that it ended.
  void restoreInto(const std::function<void()>& start) {
    static int count = 0;
    restoreTo_ = world_.root.path() + QStringLiteral("/restored-%1").arg(++count);
    ASSERT_TRUE(QDir().mkpath(restoreTo_));
    questions_->expectFolder(restoreTo_);
    questions_->expect(QStringLiteral("successfully restored"), QStringLiteral("OK"));
    start();
    answered("restore");
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          return !runs()->isStartWaiting() && !runs()->isRestoreRunning() && !runs()->restore().hasRunningEngine();
        },
        300s));
    runs()->restoreRun()->waitForListWriter();
  }

  // ---- What the progress window shows while a backup runs ---------------------------------------

  // Samples the progress window's percentage and its "out of" total while a backup's tools run
  // (paused or not).
  void watchFigures() {
    percents_.clear();
    totals_.clear();
    figureWatch_ = std::make_unique<QTimer>();
    QObject::connect(figureWatch_.get(), &QTimer::timeout, [this] {
      runs::RunProgressWindow* window = progressWindow();
      if (!window || !runs()->isBackupRunning() || !runs()->hasOwnTransfer() || !window->onProgressPage()) return;
      const QString percent = window->percentText();
      if (!percent.isEmpty() && (percents_.isEmpty() || percents_.last() != percent)) percents_ << percent;
      const QString status = window->statusText();
      const qsizetype at = status.indexOf(" out of ");
      if (at >= 0) {
        const QString total = status.mid(at + 8).section(" (", 0, 0);
        if (totals_.isEmpty() || totals_.last() != total) totals_ << total;
      }
    });
    figureWatch_->start(20);
  }
  // The percentages shown while the run went on only grew and never said 100 %; with `total`,
  // every "out of" figure was that total.
  void checkFigures(const char* step, const QString& total = {}) {
    figureWatch_.reset();
    SCOPED_TRACE(step);
    EXPECT_FALSE(percents_.isEmpty()) << "no percentage was seen";
    double last = -1;
    for (const QString& text : percents_) {
      const double value = QString(text).remove('%').toDouble();
      EXPECT_GE(value, last) << "the percentage went back: " << percents_.join(", ").toStdString();
      EXPECT_LT(value, 100.0) << "100 % while the run went on: " << percents_.join(", ").toStdString();
      last = value;
    }
    if (!total.isEmpty()) {
      for (const QString& shown : totals_) EXPECT_EQ(shown, total) << totals_.join(", ").toStdString();
    }
  }

  // ---- Modes of the files a restore brings back ------------------------------------------------

  // Files of the odd folder with the modes a person's files have: a script, a file the group
  // writes, a plain one.
  QList<std::pair<QString, int>> modedFiles() const {
    return {{home_->odd() + "/run.sh", 0755},
            {home_->odd() + "/shared.txt", 0664},
            {home_->odd() + "/with blank 'q' \"dq\" $(x).txt", 0644}};
  }
  void giveModes() {
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(home_->odd() + "/run.sh"), "#!/bin/sh\necho restored\n"));
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(home_->odd() + "/shared.txt"), "the group's notes\n"));
    for (const auto& [path, mode] : modedFiles())
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0) << path.toStdString();
  }
  // The restored copies of those files, at `restoredOdd`, have their modes.
  void checkRestoredModes(const QString& restoredOdd) {
    for (const auto& [path, mode] : modedFiles()) {
      const QString restored = restoredOdd + path.mid(home_->odd().size());
      EXPECT_EQ(vztest::modeOf(restored) & 07777, mode) << restored.toStdString();
    }
  }

  // ---- The restore's question --------------------------------------------------------------------

  // The folder restored into the same place again after a local edit: the person is asked
  // before the edited file is replaced, and keeps both.
  void restoreAgainOverALocalEdit(const QString& remoteOdd) {
    const QString edited = restoreTo_ + remoteOdd + "/shared.txt";
    const QByteArray backedUp = e2e::FixtureHome::contents(QFile::encodeName(edited).toStdString());
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(edited), "edited after the restore\n"));
    ASSERT_NO_FATAL_FAILURE(showRemote(remoteOdd));
    ASSERT_NO_FATAL_FAILURE(tickRemote(remoteOdd));
    questions_->expectFolder(restoreTo_);
    questions_->expect(QStringLiteral("already exists"), QStringLiteral("Keep Both"));
    questions_->expect(QStringLiteral("successfully restored"), QStringLiteral("OK"));
    controller()->perform(commands::Command::Restore);
    answered("the second restore");
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          return !runs()->isStartWaiting() && !runs()->isRestoreRunning() && !runs()->restore().hasRunningEngine();
        },
        300s));
    runs()->restoreRun()->waitForListWriter();
    EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(edited).toStdString()), "edited after the restore\n");
    EXPECT_EQ(
        e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteOdd + "/shared (restored).txt").toStdString()),
        backedUp);
    // Only the edited file was asked about; nothing is left of the staging folder.
    EXPECT_EQ(questions_->seen().filter("already exists").size(), 1) << questions_->seen().join("\n").toStdString();
    EXPECT_TRUE(QDir(restoreTo_).entryList({".restoring-*"}, QDir::Hidden | QDir::AllEntries).isEmpty());
    screen_->look("restored-again", {mainWindow()});
  }

  // ---- Default buttons of the questions that delete or stop --------------------------------------

  // The progress window closed while a backup runs: Return keeps the run (and the program) going.
  void returnOnClosingTheProgressWindow() {
    questions_->expectReturn(QStringLiteral("Backup is in progress"));
    QWidget* panel = mainWindow()->progressPanel();
    QTimer::singleShot(0, panel, [panel] { panel->close(); });
    answered("closing the progress window");
    EXPECT_TRUE(questions_->defaults().last().endsWith("-> No")) << questions_->defaults().join("\n").toStdString();
    EXPECT_TRUE(runs()->isBackupRunning());
    EXPECT_TRUE(panel->isVisible());
  }
  // Delete asked of a remote file: Return keeps it.
  void returnOnDeleting(const QString& remote) {
    ASSERT_NO_FATAL_FAILURE(showRemote(remote));
    remoteTree()->outlineView()->selectionModel()->select(
        remoteTree()->model()->indexForNode(remoteNode(remote)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    questions_->expectReturn(QStringLiteral("deleted permanently"));
    QTimer::singleShot(0, controller(), [this] { controller()->perform(commands::Command::DeleteRemote); });
    answered("deleting");
    EXPECT_TRUE(questions_->defaults().last().endsWith("-> No")) << questions_->defaults().join("\n").toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(storedPath(remote).isEmpty()) << "deleted on Return";
  }

  // ---- Window order and size ---------------------------------------------------------------------

  // The main window's size now, as the program and as the X server see it (the server's once it
  // agrees with the program's, or after a bound).
  std::pair<QSize, QSize> mainWindowSizes() const {
    QSize shown;
    vztest::waitUntil(
        [&] {
          shown = gWalkDesktop->windowState(mainWindow()->winId()).client.size();
          return shown == mainWindow()->size();
        },
        10s);
    return {mainWindow()->size(), shown};
  }
  // The main window kept the size it had after sign-in: nothing but its user resizes it.
  void expectMainWindowSize(const char* after) {
    const auto [own, shown] = mainWindowSizes();
    const auto text = [](const QSize& size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); };
    EXPECT_EQ(text(own), text(mainSize_)) << "the main window's size after " << after;
    EXPECT_EQ(text(shown), text(mainSize_)) << "the main window's size on the screen after " << after;
  }

  // The multiple-computers question asked from the preferences, as a person asks it: the
  // Options... button where the box is fixed, else the box ticked.
  void askMultipleComputers() {
    for (const char* name : {"multipleMacOptionsBtnForTAV", "multipleMacOptionsBtn"}) {
      auto* options = findWidget<QPushButton>(name);
      if (options && options->isVisible()) {
        ASSERT_TRUE(screen_->press(options));
        return;
      }
    }
    for (const char* name : {"enableMultipleMacBackupForTAV", "enableMultipleMacBackup"}) {
      auto* box = findWidget<QCheckBox>(name);
      if (!box || !box->isVisible() || !box->isEnabled()) continue;
      if (box->isChecked()) {
        // Unticked first (that asks nothing), to be ticked again.
        ASSERT_TRUE(screen_->press(box));
        ASSERT_TRUE(vztest::waitUntil([&] { return !box->isChecked(); }, vztest::kRunBound));
      }
      ASSERT_TRUE(screen_->press(box));
      return;
    }
    FAIL() << "the preferences show neither the box nor the button of multiple computers";
  }
  // The question answered with OK, then asked again and cancelled: each time the preferences
  // window is the active window again, in front of the main window, and the main window kept its
  // size.
  void questionFromThePreferences() {
    auto* item = controller()->mainMenu()->findChild<QAction*>("orderFrontPrefsPanel:");
    ASSERT_TRUE(item);
    item->trigger();
    QWidget* preferences = PreferenceController::sharedPreferenceController();
    ASSERT_TRUE(vztest::waitUntil([&] { return preferences && preferences->isVisible(); }));
    screen_->look("preferences-in-front", {mainWindow(), preferences}, preferences);
    for (const QString& answer : {QStringLiteral("OK"), QStringLiteral("Cancel")}) {
      questions_->expectWindow(MultipleMacBackup::kMultiplePCWindowForPref, answer);
      ASSERT_NO_FATAL_FAILURE(askMultipleComputers());
      answered("the multiple-computers question");
      screen_->look("preferences-after-question-" + answer.toLower(), {mainWindow(), preferences}, preferences);
      expectMainWindowSize(qPrintable("the multiple-computers question's " + answer));
    }
    preferences->close();
    ASSERT_TRUE(vztest::waitUntil([&] { return !preferences->isVisible(); }));
  }
  // After sign-in: a backup and its closing question, then the question of the preferences.
  void windowsKeepTheirPlaceAndSize() {
    ASSERT_TRUE(vztest::waitUntil([&] { return !controller()->isJobsInProgress(); }, vztest::kRunBound));
    mainSize_ = mainWindowSizes().first;
    ASSERT_TRUE(world_.service.setLinkKBps(0));
    questions_->expect(QStringLiteral("Backup completed"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(backUpNow());
    ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
    answered("the backup");
    screen_->look("backed-up", {mainWindow()}, mainWindow());
    expectMainWindowSize("a backup");
    ASSERT_NO_FATAL_FAILURE(questionFromThePreferences());
  }

  vztest::ScopedEnv tempFolder_{"TMPDIR", e2e::FixtureHome::unexcludedFolder(VZ_BIN_DIR "/..", "vz-walk-temp")};
  vztest::StandinSetup world_;
  const QString shotsFolder_;
  std::unique_ptr<e2e::FixtureHome> home_;
  std::unique_ptr<walk::OnScreen> screen_;
  std::unique_ptr<walk::Questions> questions_;
  std::unique_ptr<MainApplicationStart> program_;
  QProcess daemon_;
  QString restoreTo_;
  std::unique_ptr<QTimer> figureWatch_;
  QStringList percents_, totals_;
  QSize mainSize_;
};

TEST_F(WalkThrough, TheTenStepsOfTheReadme) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);

  // 1. Sign in: the name and password typed into the login window and Login pressed. The first
  // sign-in on this computer ticks the usual home folders and says so.
  ASSERT_NO_FATAL_FAILURE(signInOnScreen(kLogin));
  // The local tree shows the home folder's contents at once, without Refresh.
  LocalBackupSet* set = backupSet();
  vztest::LocalTreeDriver tree(set);
  EXPECT_TRUE(vztest::waitUntil([&] { return tree.rowOf(home_->documents()).isValid(); }, vztest::kRunBound))
      << "the local tree is empty after sign-in";
  screen_->look("main-window", {mainWindow()});

  // 2. Pick files: of the usual folders Documents and Pictures stay, a file inside a ticked
  // folder is unticked, and a single file and a folder of odd names join them. The files of a
  // ticked folder show ticked boxes.
  ASSERT_TRUE(tree.selectSideBar(home_->home()));
  for (const char* name : {"Desktop", "Downloads", "Music", "Videos"}) {
    const QString folder = home_->home() + '/' + name;
    for (int clicks = 0; clicks < 2 && tree.state(folder) != 0; ++clicks) ASSERT_TRUE(tree.clickTick(folder)) << name;
  }
  ASSERT_EQ(tree.state(home_->documents()), 1);
  ASSERT_TRUE(tree.expand(home_->documents()));
  EXPECT_EQ(tree.state(home_->documents() + "/letter.txt"), 1);
  ASSERT_TRUE(tree.expand(home_->notes()));
  ASSERT_TRUE(tree.clickTick(home_->leftOutNote()));
  EXPECT_EQ(tree.state(home_->documents()), -1);
  ASSERT_TRUE(tree.expand(home_->pictures()));
  ASSERT_TRUE(tree.expand(home_->holiday()));
  EXPECT_EQ(tree.state(home_->holiday() + "/beach.png"), 1);
  ASSERT_TRUE(tree.expand(home_->media()));
  ASSERT_TRUE(tree.clickTick(home_->bigFile()));
  ASSERT_TRUE(tree.clickTick(home_->odd()));
  const QStringList expectedSet{home_->documents() + "/letter.txt",
                                home_->documents() + "/plans.md",
                                home_->notes() + "/deep",
                                home_->notes() + "/todo.txt",
                                home_->pictures(),
                                home_->bigFile(),
                                home_->odd()};
  QStringList shown = set->backupSetPaths();
  shown.sort();
  QStringList expected = expectedSet;
  expected.sort();
  EXPECT_EQ(shown, expected);
  screen_->look("backup-set", {mainWindow()});

  // 3. See the sizes: files at once, folders once the daemon has measured them.
  ASSERT_NO_FATAL_FAILURE(giveModes());
  EXPECT_EQ(sizeCell(home_->odd()), "--");
  ASSERT_TRUE(e2e::moveSchedulesAway());
  ASSERT_TRUE(e2e::startDaemon(daemon_));
  EXPECT_TRUE(
      vztest::waitUntil([&] { return sizeCell(home_->odd()) != "--" && sizeCell(home_->pictures()) != "--"; }, 120s));
  screen_->look("sizes", {mainWindow()});

  // 4. Back up: the progress window while the run goes, its percentage rising to the set's total
  // and never past it, "Successfully completed backup" at its end and the result on screen; the
  // file whose name holds a newline is listed as left out. The side bar's total stays the set's.
  const QString setTotal = mainWindow()->totalSizeField()->text();
  ASSERT_TRUE(world_.service.setLinkKBps(128));
  questions_->expect(QStringLiteral("Backup completed"), QStringLiteral("OK"));
  watchFigures();
  ASSERT_NO_FATAL_FAILURE(backUpNow());
  ASSERT_TRUE(vztest::waitUntil([&] { return !progressWindow()->percentText().isEmpty(); }, vztest::kRunBound));
  screen_->look("backing-up", {mainWindow(), progressWindow()});
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  checkFigures("the first backup", setTotal);
  answered("the first backup's result");
  EXPECT_EQ(mainWindow()->totalSizeField()->text(), setTotal);
  EXPECT_TRUE(sessionLog().contains("Successfully completed backup")) << sessionLog().toStdString();
  EXPECT_TRUE(sessionLog().contains(home_->newlineName()));
  EXPECT_FALSE(sessionLog().contains("has logged out")) << "the person is still signed in";
  screen_->look("backed-up", {mainWindow()});

  // 5. Pause and resume: the transfer stops while the tool stays alive, then goes on. The link is
  // slow enough that the run does not end before the Pause lands, however busy the machine.
  const QString recording = home_->holiday() + "/recording.bin";
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(recording), e2e::FixtureHome::noise(3 << 20, 5)));
  ASSERT_TRUE(world_.service.setLinkKBps(32));
  qint64 before = receivedBytes();
  watchFigures();
  ASSERT_NO_FATAL_FAILURE(backUpNow());
  ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes() > before + (64 << 10); }, vztest::kRunBound));
  auto* pause = findWidget<QPushButton>("pauseButton");
  ASSERT_TRUE(pause);
  ASSERT_TRUE(screen_->press(pause));
  ASSERT_TRUE(vztest::waitUntil([&] { return pause->text() == "Resume"; }, 20s));
  screen_->look("paused", {progressWindow()});
  EXPECT_TRUE(runs()->hasOwnTransfer());
  ASSERT_NO_FATAL_FAILURE(returnOnClosingTheProgressWindow());
  questions_->expect(QStringLiteral("Backup completed"), QStringLiteral("OK"));
  ASSERT_TRUE(screen_->press(pause));
  ASSERT_TRUE(vztest::waitUntil([&] { return pause->text() == "Pause"; }, 20s));
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  checkFigures("the paused backup");
  answered("the paused backup's result");
  EXPECT_EQ(sessionLog().count("Successfully completed backup"), 2);
  ASSERT_TRUE(world_.service.setLinkKBps(256));

  // 6. Cancel: "Backup canceled!" appears and nothing half-sent stays on the service.
  const QString film = home_->holiday() + "/film.bin";
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(film), e2e::FixtureHome::noise(3 << 20, 6)));
  before = receivedBytes();
  ASSERT_NO_FATAL_FAILURE(backUpNow());
  ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes() > before + (128 << 10); }, vztest::kRunBound));
  questions_->expect(QStringLiteral("Backup canceled!"), QStringLiteral("OK"));
  controller()->services().runs->cancelBackupProcess();
  answered("cancel");
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  EXPECT_TRUE(storedPath(film).isEmpty());
  QFile::remove(film);
  screen_->look("canceled", {mainWindow()});

  // 7. Errors: a file the tool cannot read and a file deleted during the run give their
  // "Error:" lines and the count of files not transferred.
  ASSERT_TRUE(tree.clickTick(home_->recordings()));
  ASSERT_TRUE(tree.clickTick(home_->scans()));
  if (::geteuid() == 0) {
    // Root reads a file of mode 000 anyway: the stand-in tool reports it unreadable instead.
    const QString fault = "file:unreadable:" + QFileInfo(home_->unreadable()).fileName();
    ASSERT_TRUE(world_.service.addFault(
        QJsonObject{{"target", "tool"}, {"match", "upload"}, {"times", -1}, {"action", fault}}));
  }
  ASSERT_TRUE(QFile::setPermissions(home_->unreadable(), {}));
  before = receivedBytes();
  questions_->expect(QStringLiteral("Files not transferred: 3"), QStringLiteral("OK"));
  ASSERT_NO_FATAL_FAILURE(backUpNow());
  ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes() > before + (128 << 10); }, vztest::kRunBound));
  for (const QString& path : home_->removedMidRun()) ASSERT_TRUE(QFile::remove(path));
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  answered("the result of a backup with errors");
  EXPECT_TRUE(questions_->seen().last().startsWith("Backup completed with errors"))
      << questions_->seen().last().toStdString();
  world_.service.clearFaults();
  const QString errors = sessionLog();
  EXPECT_TRUE(errors.contains("Error: " + home_->unreadable())) << errors.toStdString();
  for (const QString& path : home_->removedMidRun())
    EXPECT_TRUE(errors.contains("Error: " + path)) << path.toStdString();
  EXPECT_TRUE(errors.contains("Number of files not transferred: 3")) << errors.toStdString();
  controller()->perform(commands::Command::ShowSessionLog);
  ASSERT_TRUE(vztest::waitUntil([&] { return mainWindow()->sessionLogWindow()->isVisible(); }, vztest::kRunBound));
  screen_->look("errors", {mainWindow(), mainWindow()->sessionLogWindow()}, mainWindow()->sessionLogWindow());
  mainWindow()->sessionLogWindow()->close();
  QFile::setPermissions(home_->unreadable(), QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(tree.clickTick(home_->recordings()));
  ASSERT_TRUE(tree.clickTick(home_->scans()));
  ASSERT_TRUE(world_.service.setLinkKBps(0));

  // 8. Versions: a changed file backed up again has two versions; the earlier one is restored
  // into a chosen folder from the version history.
  const QString letter = home_->documents() + "/letter.txt";
  const QByteArray firstLetter = e2e::FixtureHome::contents(QFile::encodeName(letter).toStdString());
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(letter), firstLetter + "P.S. a second version.\n"));
  questions_->expect(QStringLiteral("Backup completed"), QStringLiteral("OK"));
  ASSERT_NO_FATAL_FAILURE(backUpNow());
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  answered("the second version's backup");
  const QString remoteLetter = storedPath(letter);
  ASSERT_FALSE(remoteLetter.isEmpty());
  ASSERT_NO_FATAL_FAILURE(showRemote(remoteLetter));
  remoteTree()->outlineView()->selectionModel()->select(
      remoteTree()->model()->indexForNode(remoteNode(remoteLetter)),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  controller()->perform(commands::Command::VersionHistory);
  runs::VersionHistoryController* history = runs()->versionHistory();
  ASSERT_EQ(history->versionsArray().size(), 2);
  QWidget* versions = history->versionHistoryWindow();
  ASSERT_TRUE(versions);
  screen_->look("version-history", {mainWindow(), versions}, versions);
  // The table names its columns and the window shows the whole path.
  QTableView* table = history->versionTableView();
  for (int column = 0; column < table->model()->columnCount(); ++column) {
    if (!table->isColumnHidden(column)) {
      EXPECT_FALSE(table->model()->headerData(column, Qt::Horizontal).toString().isEmpty()) << column;
    }
  }
  for (QLabel* label : versions->findChildren<QLabel*>()) {
    if (label->text().contains("letter.txt")) {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "the path is cut";
    }
  }
  int older = -1;
  for (int row = 0; row < history->versionsArray().size(); ++row)
    if (qint64(history->versionsArray()[row].mSizeInBytes) == firstLetter.size()) older = row;
  ASSERT_GE(older, 0);
  table->selectRow(older);
  ASSERT_NO_FATAL_FAILURE(restoreInto([&] { screen_->press(history->versionRestoreBtn()); }));
  EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteLetter).toStdString()), firstLetter);

  // 9. Restore a folder ticked in the remote tree: its files come back with their names.
  const QString remoteOdd = storedPath(home_->odd() + "/with blank 'q' \"dq\" $(x).txt")
                                .chopped(QStringLiteral("/with blank 'q' \"dq\" $(x).txt").size());
  ASSERT_FALSE(remoteOdd.isEmpty());
  ASSERT_NO_FATAL_FAILURE(showRemote(remoteOdd));
  ASSERT_NO_FATAL_FAILURE(tickRemote(remoteOdd));
  screen_->look("restore-selection", {mainWindow()});
  ASSERT_NO_FATAL_FAILURE(restoreInto([&] { controller()->perform(commands::Command::Restore); }));
  for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->odd()))) {
    if (QFile::decodeName(QByteArray::fromStdString(f)) == home_->newlineName()) continue;
    const std::string relative = f.substr(QFile::encodeName(home_->odd()).size());
    EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteOdd).toStdString() + relative),
              e2e::FixtureHome::contents(f))
        << relative;
  }
  checkRestoredModes(restoreTo_ + remoteOdd);
  screen_->look("restored", {mainWindow()});
  ASSERT_NO_FATAL_FAILURE(restoreAgainOverALocalEdit(remoteOdd));
  ASSERT_NO_FATAL_FAILURE(returnOnDeleting(remoteLetter));

  // 10. Multiple machines: the storage account backs up into this computer's folder from its
  // first sign-in (the preferences' box is ticked and fixed); the other computer's folder sits
  // beside it, and a folder of it is restored. The remote tree's boxes stay in their column at
  // any depth.
  auto* preferencesItem = controller()->mainMenu()->findChild<QAction*>("orderFrontPrefsPanel:");
  ASSERT_TRUE(preferencesItem);
  preferencesItem->trigger();
  QWidget* preferences = PreferenceController::sharedPreferenceController();
  ASSERT_TRUE(vztest::waitUntil([&] { return preferences && preferences->isVisible(); }));
  auto* box = findWidget<QCheckBox>("enableMultipleMacBackupForTAV");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isChecked());
  EXPECT_FALSE(box->isEnabled());
  screen_->look("preferences", {preferences}, preferences);
  preferences->close();
  const QString machineFolder = remoteLetter.section(u'/', 1, 1);
  EXPECT_NE(u'/' + machineFolder, kOtherMachine);
  const QString pictures = kOtherMachine + "/Users/john/Pictures";
  ASSERT_NO_FATAL_FAILURE(showRemote(pictures + "/2023/snow.png"));
  EXPECT_TRUE(remoteNode(u'/' + machineFolder));
  {
    RemoteTreeModel* model = remoteTree()->model();
    QTreeView* view = remoteTree()->outlineView();
    const int tick = model->columnOf(RemoteTreeModel::kTickColumn);
    const QRect top = view->visualRect(model->indexForNode(remoteNode(kOtherMachine), tick));
    const QRect deep = view->visualRect(model->indexForNode(remoteNode(pictures + "/2023/snow.png"), tick));
    EXPECT_EQ(deep.left(), top.left()) << "a deep row's box left its column";
  }
  screen_->look("machines", {mainWindow()});
  ASSERT_NO_FATAL_FAILURE(tickRemote(pictures));
  ASSERT_NO_FATAL_FAILURE(restoreInto([&] { controller()->perform(commands::Command::Restore); }));
  for (const auto& [path, bytes] : otherMachineFiles()) {
    const QString restored = restoreTo_ + kOtherMachine + path;
    if (path.startsWith("/Users/john/Pictures/")) {
      EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restored).toStdString()), bytes) << path.toStdString();
    } else {
      EXPECT_FALSE(QFileInfo::exists(restored)) << path.toStdString();
    }
  }
}

// The main window keeps its size through a backup and the questions, and the preferences stay in
// front of it when their multiple-computers question closes.
TEST_F(WalkThrough, WindowsKeepTheirPlaceAndSize) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  ASSERT_NO_FATAL_FAILURE(signInOnScreen(kLogin));
  ASSERT_NO_FATAL_FAILURE(windowsKeepTheirPlaceAndSize());
}

// The progress window's Cancel pressed with the pointer, at once after Backup Now and while files
// are sent: each time "Backup canceled!" shows on the desktop, in front, and is answered there.
TEST_F(WalkThrough, TheProgressWindowsCancelIsToldOnScreen) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  ASSERT_NO_FATAL_FAILURE(signInOnScreen(kLogin));
  const QString film = home_->documents() + "/film.bin";
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(film), e2e::FixtureHome::noise(3 << 20, 7)));
  // A link slow enough that no run ends before its Cancel lands, however busy the machine.
  ASSERT_TRUE(world_.service.setLinkKBps(32));
  for (const bool sending : {false, true}) {
    SCOPED_TRACE(sending ? "while sending" : "at once");
    const qint64 before = receivedBytes();
    questions_->expect(QStringLiteral("Backup canceled!"), QStringLiteral("OK"));
    ASSERT_NO_FATAL_FAILURE(backUpNow());
    if (sending) {
      ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes() > before + (64 << 10); }, vztest::kRunBound));
    }
    // The press waits until the progress window stands still on the desktop (the view's own X
    // window asked for here would make it a native window of its own).
    ASSERT_TRUE(screen_->press(progressWindow()->cancelButton()));
    answered(sending ? "the cancel while sending" : "the cancel at once");
    ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
    screen_->look(sending ? "canceled-while-sending" : "canceled-at-once", {mainWindow()});
    EXPECT_EQ(sessionLog().count("Backup operation canceled by user"), sending ? 2 : 1) << sessionLog().toStdString();
  }
}

// The second brand's classic account as the demo's derivud.demo is: the second brand's string
// table, a new classic account (opened in the months before storage accounts began: it backs up
// into this computer's own folder from its first sign-in) with a sub-account root and another
// computer's machine folder. Its SSL tunnel leads to port 443 of the transfer host the sign-in
// names, which the world's proxy leads to the service.
class SecondBrandWalkThrough : public WalkThrough {
 protected:
  SecondBrandWalkThrough()
      : WalkThrough(QStringLiteral("derivud"), QStringLiteral(VZ_TEST_OUTPUT_DIR "/walkthrough-second-brand")) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WalkThrough::SetUp());
    ASSERT_TRUE(world_.service.createAccount({{"login", kSecondLogin},
                                              {"password", kPassword},
                                              {"type", "KVWIN"},
                                              {"brand", "derivud"},
                                              {"plan", "Business"},
                                              {"created", "2010-08-16T09:00:00Z"},
                                              {"quota", double(1LL << 30)}}));
    ASSERT_TRUE(world_.service.setSubaccountRoot(kSecondLogin, "team1"));
    for (const auto& [path, bytes] : otherMachineFiles())
      ASSERT_TRUE(world_.service.seedFile(kSecondLogin, kClassicOtherMachine + path, bytes, 1700000000))
          << path.toStdString();
  }

  // Where the account keeps a backed-up local path.
  QString storedPathOf(const QString& local) {
    for (const QJsonValue& e : world_.service.dump(kSecondLogin).value("entries").toArray()) {
      const QString path = e.toObject().value("path").toString();
      if (path.endsWith(local)) return path;
    }
    return {};
  }
  // The tool runs so far, for failure messages: command lines, password variable, errors.
  QString toolRunsText() const {
    QString out;
    for (const QJsonObject& run : world_.service.toolRuns())
      out += QJsonDocument(run).toJson(QJsonDocument::Compact) + '\n';
    return out;
  }

  static inline const QString kSecondLogin = QStringLiteral("derivud.walk");
  static inline const QString kClassicOtherMachine = QStringLiteral("/JOHNSMAC2_MAC");
};

TEST_F(SecondBrandWalkThrough, SignInListBackUpAndRestore) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  ASSERT_FALSE(ZedividivoRidController::isVudizuvApplication());

  // Sign in through the second brand's login window.
  ASSERT_NO_FATAL_FAILURE(signInOnScreen(kSecondLogin));
  // A classic account: the classic tool, with the account's password in its own variable.
  EXPECT_FALSE(controller()->account().isTAVUser());

  // The remote tree lists the account's root and the other computer's folders (the web listing
  // script): no "Unable to retrieve files".
  const QString notes = kClassicOtherMachine + "/Users/john/Notes/todo.txt";
  ASSERT_NO_FATAL_FAILURE(showRemote(notes));
  screen_->look("remote-listing", {mainWindow()});

  // Pick files: Documents stays of the usual folders, with one file left out.
  LocalBackupSet* set = backupSet();
  vztest::LocalTreeDriver tree(set);
  ASSERT_TRUE(vztest::waitUntil([&] { return tree.rowOf(home_->documents()).isValid(); }, vztest::kRunBound));
  ASSERT_TRUE(tree.selectSideBar(home_->home()));
  for (const char* name : {"Desktop", "Downloads", "Music", "Videos", "Pictures"}) {
    const QString folder = home_->home() + '/' + name;
    for (int clicks = 0; clicks < 2 && tree.state(folder) != 0; ++clicks) ASSERT_TRUE(tree.clickTick(folder)) << name;
  }
  ASSERT_EQ(tree.state(home_->documents()), 1);
  ASSERT_TRUE(tree.expand(home_->documents()));
  ASSERT_TRUE(tree.expand(home_->notes()));
  ASSERT_TRUE(tree.clickTick(home_->leftOutNote()));
  EXPECT_EQ(tree.state(home_->documents()), -1);
  screen_->look("backup-set", {mainWindow()});

  // Back up through the tunnel: every file of the set reaches the account byte for byte, the
  // tool ran with its password, and the left-out file stayed home.
  ASSERT_TRUE(world_.service.setLinkKBps(256));
  questions_->expect(QStringLiteral("Backup completed"), QStringLiteral("OK"));
  ASSERT_NO_FATAL_FAILURE(backUpNow());
  ASSERT_TRUE(vztest::waitUntil([&] { return !progressWindow()->percentText().isEmpty(); }, vztest::kRunBound));
  screen_->look("backing-up", {mainWindow(), progressWindow()});
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  ASSERT_TRUE(world_.service.setLinkKBps(0));
  EXPECT_TRUE(sessionLog().contains("Successfully completed backup"))
      << sessionLog().toStdString() << toolRunsText().toStdString();
  int files = 0;
  for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->documents()))) {
    const QString local = QFile::decodeName(QByteArray::fromStdString(f));
    const QString stored = storedPathOf(local);
    if (local == home_->leftOutNote()) {
      EXPECT_TRUE(stored.isEmpty()) << stored.toStdString();
      continue;
    }
    ASSERT_FALSE(stored.isEmpty()) << f << "\n" << toolRunsText().toStdString();
    EXPECT_EQ(
        e2e::FixtureHome::contents(
            QFile::encodeName(world_.service.dump(kSecondLogin).value("folder").toString() + stored).toStdString()),
        e2e::FixtureHome::contents(f))
        << f;
    ++files;
  }
  EXPECT_GT(files, 2);
  bool uploaded = false;
  for (const QJsonObject& run : world_.service.toolRuns()) {
    const QString argv = QJsonDocument(run.value("argv").toArray()).toJson(QJsonDocument::Compact);
    if (!argv.contains("/Interactive/Engine")) continue;
    uploaded = true;
    EXPECT_EQ(run.value("passwordVariable").toString(), "RSYNC_PASSWORD") << argv.toStdString();
    EXPECT_TRUE(run.value("passwordMatched").toBool()) << argv.toStdString();
  }
  EXPECT_TRUE(uploaded) << toolRunsText().toStdString();
  screen_->look("backed-up", {mainWindow()});

  // Restore the backed-up Documents folder from the remote tree into a chosen folder: its files
  // come back as they were.
  const QString letter = storedPathOf(home_->documents() + "/letter.txt");
  ASSERT_FALSE(letter.isEmpty());
  // A new classic account backs up into this computer's own folder, beside the other computer's.
  const QString machine = u'/' + letter.section(u'/', 1, 1);
  EXPECT_EQ(letter, machine + home_->documents() + "/letter.txt");
  EXPECT_NE(machine, kClassicOtherMachine);
  const QString remoteDocuments = letter.chopped(QStringLiteral("/letter.txt").size());
  ASSERT_NO_FATAL_FAILURE(showRemote(letter));
  ASSERT_NO_FATAL_FAILURE(tickRemote(remoteDocuments));
  screen_->look("restore-selection", {mainWindow()});
  ASSERT_NO_FATAL_FAILURE(restoreInto([&] { controller()->perform(commands::Command::Restore); }));
  int restored = 0;
  for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->documents()))) {
    if (QFile::decodeName(QByteArray::fromStdString(f)) == home_->leftOutNote()) continue;
    const std::string relative = f.substr(QFile::encodeName(home_->documents()).size());
    EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteDocuments).toStdString() + relative),
              e2e::FixtureHome::contents(f))
        << relative;
    ++restored;
  }
  EXPECT_EQ(restored, files);
  screen_->look("restored", {mainWindow()});
}

TEST_F(SecondBrandWalkThrough, WindowsKeepTheirPlaceAndSize) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  ASSERT_NO_FATAL_FAILURE(signInOnScreen(kSecondLogin));
  ASSERT_NO_FATAL_FAILURE(windowsKeepTheirPlaceAndSize());
}

}  // namespace
