// The status-menu monitor and the main application driving one run: the main application started
// as its main() starts it (in the test's process, offscreen) and signed in through its login
// window, the built monitor on an X server of its own, and the daemon, all in one ProgramWorld.
// A Backup Now of the main application is paused, resumed and cancelled from the tray's menu,
// and paused and resumed from the progress window while the tray is open: each program shows
// what the other did, and the tray's Cancel ends the run as the window's Cancel ends it. A
// storage-service account, and a classic one whose transfers go through the real stunnel.
#include "ChildProcesses.h"
#include "DaemonInstance.h"
#include "MonitorInstance.h"
#include "ProgramWorld.h"
#include "ScreenAnswers.h"
#include "TestSupport.h"
#include "app/local/LocalBackupSet.h"
#include "app/runs/BackupNow.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RunProgressWindow.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidController.h"
#include "common/database/FMDatabase.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/StatusFiles.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

const QString kTrayPassword = QStringLiteral("tray pw&1");
// The service's end of the programs' SSL tunnel.
constexpr int kTrayTunnelEnd = 10900;
// The monitor polls every 10 s; a busy machine stretches that to minutes.
constexpr std::chrono::seconds kTrayPoll{300};
const QString kCancelledAlert = QStringLiteral(
    "Backup canceled!|Some files selected for backup may not have been backed up as the operation was manually "
    "canceled, while it was underway.");

// A folder the default exclusions leave alone for the test's temporary files (the state root and
// its home folder live there): the build folder, or the home folder when the build is excluded.
QString trayTempFolder() {
  const QString build = QDir(QStringLiteral(VZ_BIN_DIR "/..")).canonicalPath();
  const QStringList& excluded = settings::prefkeys::defaultExclusionPaths();
  const bool buildExcluded = std::any_of(excluded.begin(), excluded.end(), [&](const QString& path) {
    return build == path || build.startsWith(path + u'/');
  });
  const QString folder = (buildExcluded ? QDir::homePath() : build) + QStringLiteral("/vz-tray-temp");
  QDir().mkpath(folder);
  return folder;
}

template <typename T>
T* trayFindWidget(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name)
      if (auto* w = qobject_cast<T*>(top)) return w;
    if (T* w = top->findChild<T*>(name)) return w;
  }
  return nullptr;
}

// A session file's lines that say what happened to the run, without times, file names and count
// lines (which differ from run to run: what the first run sent is in sync for the next).
QStringList runLines(const QString& sessionFile) {
  QStringList out;
  static const QRegularExpression stamp(QStringLiteral("^\\w+ : \\w{3} \\w{3} \\d{2} \\d{4} \\d{2}:\\d{2} [AP]M : "));
  static const QRegularExpression digits(QStringLiteral("\\d+"));
  for (QString line : vztest::readText(sessionFile).split(u'\n')) {
    line.remove(stamp);
    line = line.trimmed();
    if (line.isEmpty() || line.contains(QLatin1String("Backed up file:")) ||
        line.startsWith(QLatin1String("Content of the current backup set")) ||
        line.startsWith(QLatin1String("Number of files")))
      continue;
    out << line.replace(digits, QStringLiteral("#"));
  }
  return out;
}

// What holds while "Backup canceled!" waits for its answer: the run has ended by then.
struct AtCancelMessage {
  QString session;             // the run's session file as it is on disk
  bool recorded = false;       // the service has the run's session record
  bool toolsEnded = false;     // no transfer tool of the run is left
  bool nothingStaged = false;  // nothing half-sent waits in the service's staging area
  bool filesRecorded = false;  // every file the service holds has its row in the local database
  QString detail;
};

// The account kind: false a storage-service account, true a classic one.
class TrayAndMainApplication : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    if (!monitor_.available()) GTEST_SKIP() << monitor_.error().toStdString();
    if (GetParam()) {
      if (QStandardPaths::findExecutable(QStringLiteral("stunnel4")).isEmpty())
        GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
      ASSERT_TRUE(world_.createClassicAccount(login_, kTrayPassword));
      // The fixed port may still be held by another test's tunnel for a while.
      QJsonObject answer;
      ASSERT_TRUE(vztest::waitUntil(
          [&] {
            answer = world_.standin.service.control("POST", QStringLiteral("/control/tunnel-end"),
                                                    {{"port", kTrayTunnelEnd}});
            return answer.value("ok").toBool();
          },
          vztest::kRunBound))
          << answer.value("error").toString().toStdString();
    } else {
      ASSERT_TRUE(world_.createTavAccount(login_, kTrayPassword));
    }
    // The first sign-in ticks the home's Documents folder: a few small files and a large one the
    // paced link takes minutes to send.
    documents_ = world_.standin.root.homeFolder() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(documents_));
    for (int i = 0; i < 3; ++i) vztest::writeText(documents_ + QStringLiteral("/note%1.txt").arg(i), "note");
    QFile large(documents_ + QStringLiteral("/large.bin"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.write(QByteArray(16 << 20, 'x')) == (16 << 20));
    large.close();
    // The full link as the preferences' first start writes its throttle.
    ASSERT_TRUE(settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 100));
    ASSERT_TRUE(world_.standin.service.setLinkKBps(64));

    screen_ = std::make_unique<vztest::ScreenAnswers>();
    screen_->setChooser([this](const vztest::ShownAlert& alert) {
      alerts_ << alert.line();
      if (alert.line() != kCancelledAlert) return QString();
      // The run's session file as it is on disk when the message is raised.
      sessionAtCancelMessage_ << vztest::readText(runs()->backupNow().record().sessionFilePath);
      // The answer waits until the run's end has been looked at.
      if (lookAtTheEndedRun_) atCancelMessage_.append(lookAtTheEndedRun());
      return QString();
    });
    ASSERT_TRUE(daemon_.start());
    program_ = MainApplicationStart::start();
    ASSERT_TRUE(program_);
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(monitor_.start()) << monitor_.error().toStdString();
  }

  void TearDown() override {
    program_.reset();
    monitor_.terminate();
    daemon_.terminate();
    screen_.reset();
  }

  void signIn() {
    auto* window = trayFindWidget<QWidget>(QStringLiteral("Login"));
    ASSERT_TRUE(window && window->isVisible());
    auto* user = window->findChild<QLineEdit*>(QStringLiteral("mUserName"));
    auto* password = window->findChild<QLineEdit*>(QStringLiteral("mPassword"));
    ASSERT_TRUE(user && password);
    user->clear();
    password->clear();
    QTest::keyClicks(user, login_);
    QTest::keyClicks(password, kTrayPassword);
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(vztest::waitUntil([&] { return controller()->didUserLogin(); }, vztest::kRunBound))
        << alerts_.join('\n').toStdString();
    auto* set = dynamic_cast<LocalBackupSet*>(controller()->services().backupSet.get());
    ASSERT_TRUE(set);
    ASSERT_TRUE(vztest::waitUntil([&] { return set->backupSetPaths().contains(documents_); }, vztest::kRunBound))
        << set->backupSetPaths().join(", ").toStdString();
  }

  ZedividivoRidController* controller() const { return program_->controller(); }
  runs::InteractiveRuns* runs() const {
    return dynamic_cast<runs::InteractiveRuns*>(controller()->services().runs.get());
  }
  runs::RunProgressWindow* window() const {
    return trayFindWidget<runs::RunProgressWindow>(QStringLiteral("runProgressWindow"));
  }
  QString sessionFile() const {
    KVBackupProgressLogger::progressLogger().logDerivudSession(QString(), true);  // flushes
    return runs()->backupNow().record().sessionFilePath;
  }
  // The bytes of the account's files in the service's store, those of uploads under way included.
  qint64 storeBytes() const {
    qint64 bytes = 0;
    const QString account = world_.standin.service.storeFolder() + QStringLiteral("/accounts/") + login_;
    for (const char* area : {"/files", "/staging"}) {
      QDirIterator files(account + QLatin1String(area), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (files.hasNext()) bytes += files.nextFileInfo().size();
    }
    return bytes;
  }
  QString state() {
    return QStringLiteral("tray: %1\nwindow: pause \"%2\", elapsed %3\nalerts: %4\ntrace: %5\n")
        .arg(monitor_.menuLabels().join(" | "), window() ? window()->pauseButton()->text() : QString(),
             window() ? window()->elapsedText() : QString(), alerts_.join('\n'),
             vztest::readText(controller()->pathForApplicationFile(appfile::InteractiveTraceFilePath)).right(3000));
  }

  // Backup Now from the main window; true once the tool sends and the tray shows the run.
  bool startRun() {
    const qint64 before = storeBytes();
    controller()->onBackup();
    return vztest::waitUntil([&] { return storeBytes() > before + (64 << 10); }, vztest::kRunBound) &&
           vztest::waitUntil([&] { return monitor_.menuLabels().contains(QStringLiteral("Show Progress...")); },
                             kTrayPoll);
  }
  bool waitForRunEnd() {
    const bool ended = vztest::waitUntil(
        [&] { return !runs()->isBackupRunning() && !runs()->isStartWaiting() && runs()->endingUnderWay() == nullptr; },
        vztest::kRunBound);
    if (ended) runs()->run()->waitForListWriter();
    return ended;
  }
  QString accountStore(const char* area) const {
    return world_.standin.service.storeFolder() + QStringLiteral("/accounts/") + login_ + QLatin1String(area);
  }
  static QStringList filesUnder(const QString& folder) {
    QStringList out;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) out << files.next();
    return out;
  }
  // Whether every file of the Documents folder the service holds has its row in the account's
  // local database: the run's per-run files, or the master file once the daemon merged them (the
  // rows' keys are the paths with backslashes).
  bool storedFilesRecorded() const {
    const QString folder =
        settings::applicationFilePath(QStringLiteral("LDBFolder"), settings::path_form::kUserStandardized, login_);
    QStringList databases;
    for (const QString& file : filesUnder(folder))
      if (file.endsWith(QLatin1String(".kv")) || file.endsWith(QLatin1String(".kvt"))) databases << file;
    for (const QString& stored : filesUnder(accountStore("/files"))) {
      if (!stored.contains(QLatin1String("/Documents/"))) continue;
      const QString name = QFileInfo(stored).fileName();
      const bool found = std::any_of(databases.begin(), databases.end(), [&](const QString& path) {
        FMDatabase database(path);
        return database.open() && database.intForQuery(QStringLiteral("SELECT count(*) FROM FILE_TABLE WHERE FILEPATH "
                                                                      "LIKE ?"),
                                                       QVariantList{QVariant(QStringLiteral("%\\") + name)}) > 0;
      });
      if (!found) return false;
    }
    return true;
  }
  // Runs while the cancel's message is on screen, in its own event loop: the session log, the
  // session record, the tools, the staging area and the records, each given time to come (a busy
  // machine may take minutes).
  AtCancelMessage lookAtTheEndedRun() {
    AtCancelMessage at;
    at.recorded = vztest::waitUntil(
        [&] { return world_.standin.service.events(QStringLiteral("session-record")).size() > recordsBefore_; },
        vztest::kRunBound);
    at.toolsEnded = vztest::waitUntil(
        [&] {
          const QList<QByteArray> children = vztest::livingChildCommands();
          return std::none_of(children.begin(), children.end(),
                              [](const QByteArray& name) { return name == "vz-transfer" || name == "vz-vptav"; });
        },
        vztest::kRunBound);
    at.nothingStaged =
        vztest::waitUntil([&] { return filesUnder(accountStore("/staging")).isEmpty(); }, vztest::kRunBound);
    at.filesRecorded = vztest::waitUntil([&] { return storedFilesRecorded(); }, vztest::kRunBound);
    // Read as it is on disk: nothing here writes the logger's lines out.
    at.session = vztest::readText(runs()->backupNow().record().sessionFilePath);
    at.detail = QStringLiteral("staging: %1\nchildren: %2\nsession:\n%3")
                    .arg(filesUnder(accountStore("/staging")).join(", "),
                         QString::fromLatin1(vztest::livingChildCommands().join(", ")), at.session);
    return at;
  }
  void expectEndedAtTheMessage(const char* which) {
    SCOPED_TRACE(which);
    ASSERT_EQ(atCancelMessage_.size(), 1) << state().toStdString();
    const AtCancelMessage& at = atCancelMessage_.first();
    EXPECT_TRUE(at.session.contains(QLatin1String("Number of files found to be in sync"))) << at.detail.toStdString();
    EXPECT_TRUE(at.session.contains(QLatin1String("Backup operation canceled by user"))) << at.detail.toStdString();
    EXPECT_TRUE(at.recorded) << at.detail.toStdString();
    EXPECT_TRUE(at.toolsEnded) << at.detail.toStdString();
    EXPECT_TRUE(at.nothingStaged) << at.detail.toStdString();
    EXPECT_TRUE(at.filesRecorded) << at.detail.toStdString();
    atCancelMessage_.clear();
  }

  // The service's record of the last run: its kind and status.
  QString lastRecord() {
    const QJsonArray records = world_.standin.service.events(QStringLiteral("session-record"));
    if (records.isEmpty()) return QString();
    const QJsonObject r = records.last().toObject();
    return r.value("optype").toString() + u'|' + r.value("status").toString();
  }

  vztest::ScopedEnv tempFolder_{"TMPDIR", trayTempFolder()};
  vztest::ProgramWorld world_;
  vztest::DaemonInstance daemon_;
  vztest::MonitorInstance monitor_;
  std::unique_ptr<vztest::ScreenAnswers> screen_;
  std::unique_ptr<MainApplicationStart> program_;
  QString login_ = GetParam() ? QStringLiteral("classic.tray") : QStringLiteral("tav.tray");
  QString documents_;
  QStringList alerts_;
  QList<AtCancelMessage> atCancelMessage_;
  QStringList sessionAtCancelMessage_;
  bool lookAtTheEndedRun_ = true;
  qsizetype recordsBefore_ = 0;
};

TEST_P(TrayAndMainApplication, TheTraysPauseResumeAndCancelDriveTheMainApplicationsBackup) {
  // A reference: a run cancelled through the progress window's own Cancel. While its message
  // waits for an answer, the run has ended: the session log has its counts and its cancel line,
  // the service has its record and nothing half-sent, no tool runs and its files are recorded.
  ASSERT_TRUE(startRun()) << state().toStdString();
  recordsBefore_ = world_.standin.service.events(QStringLiteral("session-record")).size();
  QTest::mouseClick(window()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForRunEnd()) << state().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return !atCancelMessage_.isEmpty(); }, vztest::kRunBound))
      << state().toStdString();
  EXPECT_TRUE(alerts_.contains(kCancelledAlert)) << state().toStdString();
  expectEndedAtTheMessage("the window's Cancel");
  const QStringList windowCancel = runLines(sessionFile());
  ASSERT_TRUE(vztest::waitUntil([&] { return !lastRecord().isEmpty(); }, vztest::kRunBound));
  const QString windowRecord = lastRecord();
  const qsizetype recordsBefore = world_.standin.service.events(QStringLiteral("session-record")).size();
  alerts_.clear();

  ASSERT_TRUE(startRun()) << state().toStdString();
  runs::RunProgressWindow* progress = window();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->pauseButton()->text(), "Pause");

  // The tray's Pause: the window says so, offers Resume, and its elapsed time stands still.
  ASSERT_TRUE(monitor_.click(QStringLiteral("Pause Backup")));
  ASSERT_TRUE(vztest::waitUntil([&] { return progress->pauseButton()->text() == "Resume"; }, vztest::kRunBound))
      << state().toStdString();
  EXPECT_TRUE(progress->pausedShown());
  const QString held = progress->elapsedText();
  EXPECT_FALSE(vztest::waitUntil([&] { return progress->elapsedText() != held; }, 4s)) << held.toStdString();

  // The tray's Resume: the window follows, and its time runs again.
  ASSERT_TRUE(monitor_.click(QStringLiteral("Resume Backup")));
  ASSERT_TRUE(vztest::waitUntil([&] { return progress->pauseButton()->text() == "Pause"; }, vztest::kRunBound))
      << state().toStdString();
  EXPECT_FALSE(progress->pausedShown());
  EXPECT_TRUE(vztest::waitUntil([&] { return progress->elapsedText() != held; }, vztest::kRunBound));

  // The window's Pause and Resume while the tray is open: the tray's item follows each.
  QTest::mouseClick(progress->pauseButton(), Qt::LeftButton);
  EXPECT_TRUE(
      vztest::waitUntil([&] { return monitor_.menuLabels().contains(QStringLiteral("Resume Backup")); }, kTrayPoll))
      << state().toStdString();
  QTest::mouseClick(progress->pauseButton(), Qt::LeftButton);
  EXPECT_TRUE(
      vztest::waitUntil([&] { return monitor_.menuLabels().contains(QStringLiteral("Pause Backup")); }, kTrayPoll))
      << state().toStdString();

  // The tray's Cancel ends the run as the window's Cancel ended the first: the same alert, the
  // same session-log lines, the same record at the service; nothing is retried.
  const QString took = progress->elapsedText();
  recordsBefore_ = recordsBefore;
  ASSERT_TRUE(monitor_.click(QStringLiteral("Cancel Backup")));
  ASSERT_TRUE(waitForRunEnd()) << state().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return !atCancelMessage_.isEmpty(); }, vztest::kRunBound))
      << state().toStdString();
  EXPECT_TRUE(alerts_.contains(kCancelledAlert)) << state().toStdString();
  expectEndedAtTheMessage("the tray's Cancel");
  const QString traySession = sessionFile();
  EXPECT_EQ(runLines(traySession), windowCancel) << vztest::readText(traySession).toStdString();
  EXPECT_TRUE(vztest::readText(traySession).contains(QLatin1String("Number of files considered for backup")));
  EXPECT_FALSE(runs()->hasOwnTransfer());
  EXPECT_FALSE(settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Interactive"));
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return world_.standin.service.events(QStringLiteral("session-record")).size() > recordsBefore; },
      vztest::kRunBound));
  EXPECT_EQ(lastRecord(), windowRecord);
  // The window kept the time the run took.
  EXPECT_GE(progress->elapsedText(), took);
  EXPECT_NE(progress->elapsedText(), QStringLiteral("00:00:00"));
}

// Backup Now cancelled again and again, from the progress window and from the tray, at moments
// spread over a run: at once (before the walk has started a tool), as the first tool starts, as
// files reach the service, and a while into the sending. Every cancel is told with "Backup
// canceled!", once, and only once the run has ended: when the message is raised the run's
// session file already holds its counts and its cancel line. The tray's Cancel travels as a
// person's does: the menu is opened and its item clicked, and the monitor hands the cancel to
// the main application over the session bus.
TEST_P(TrayAndMainApplication, EveryCancelIsToldOnceItsRunHasEnded) {
  // A walk of some length, so that a cancel can come before it has started a tool.
  for (int i = 0; i < 1500; ++i) vztest::writeText(documents_ + QStringLiteral("/many/n%1.txt").arg(i), "n");
  lookAtTheEndedRun_ = false;
  enum class Moment { AtOnce, ToolStarted, FilesSent, Later };
  constexpr Moment kMoments[] = {Moment::AtOnce, Moment::ToolStarted, Moment::FilesSent, Moment::Later};
  constexpr int kCancelsEach = 10;
  int beforeAnyTool = 0;
  for (int i = 0; i < 2 * kCancelsEach; ++i) {
    const bool tray = i % 2 == 1;
    const Moment moment = kMoments[(i / 2) % 4];
    SCOPED_TRACE(QStringLiteral("cancel %1 from the %2, moment %3")
                     .arg(i)
                     .arg(tray ? "tray" : "window")
                     .arg(int(moment))
                     .toStdString());
    sessionAtCancelMessage_.clear();
    alerts_.clear();
    const qsizetype sent = storeBytes();
    controller()->onBackup();
    // A Backup Now right after the run before starts once that run's end is over.
    ASSERT_TRUE(vztest::waitUntil([&] { return runs()->isBackupRunning(); }, vztest::kRunBound))
        << state().toStdString();
    if (moment == Moment::ToolStarted) {
      ASSERT_TRUE(vztest::waitUntil([&] { return runs()->hasOwnTransfer(); }, vztest::kRunBound))
          << state().toStdString();
    }
    if (moment == Moment::FilesSent || moment == Moment::Later) {
      ASSERT_TRUE(vztest::waitUntil([&] { return storeBytes() > sent; }, vztest::kRunBound)) << state().toStdString();
    }
    if (moment == Moment::Later) QTest::qWait(300 * (1 + i % 5));
    if (!runs()->hasOwnTransfer()) ++beforeAnyTool;
    const QString session = runs()->backupNow().record().sessionFilePath;
    if (tray) {
      // Opened and clicked until the main application has taken the cancel (a menu opened before
      // the monitor saw the run offers no Cancel yet).
      ASSERT_TRUE(vztest::waitUntil(
          [&] {
            if (vztest::readText(session).contains(QLatin1String("Clicked on cancel"))) return true;
            monitor_.openMenu();
            monitor_.click(QStringLiteral("Cancel Backup"));
            return vztest::waitUntil(
                [&] { return vztest::readText(session).contains(QLatin1String("Clicked on cancel")); }, 3s);
          },
          vztest::kRunBound))
          << state().toStdString();
    } else {
      ASSERT_TRUE(window() && window()->isVisible()) << state().toStdString();
      QTest::mouseClick(window()->cancelButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(vztest::waitUntil([&] { return !sessionAtCancelMessage_.isEmpty(); }, vztest::kRunBound))
        << state().toStdString();
    ASSERT_TRUE(waitForRunEnd()) << state().toStdString();
    ASSERT_TRUE(vztest::waitUntil([&] { return !runs()->hasOwnTransfer(); }, vztest::kRunBound))
        << state().toStdString();
    EXPECT_EQ(alerts_.count(kCancelledAlert), 1) << state().toStdString();
    // This run's lines: those after its cancel.
    const QString atMessage = sessionAtCancelMessage_.first();
    const QString end = atMessage.mid(atMessage.lastIndexOf(QLatin1String("Clicked on cancel")));
    EXPECT_TRUE(end.contains(QLatin1String("Number of files found to be in sync"))) << atMessage.toStdString();
    EXPECT_TRUE(end.contains(QLatin1String("Backup operation canceled by user"))) << atMessage.toStdString();
  }
  // How many of the cancels were given before the walk had started a tool.
  std::printf("cancels before any tool: %d of %d\n", beforeAnyTool, 2 * kCancelsEach);
}

// The classic pass binds the tunnel's fixed ports: its name puts it among the tests that take
// turns on them.
INSTANTIATE_TEST_SUITE_P(Accounts, TrayAndMainApplication, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ClassicThroughTheTunnel" : "TavDefaultKey";
                         });

}  // namespace
