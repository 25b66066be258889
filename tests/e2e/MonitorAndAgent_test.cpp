// The status-menu monitor and the web-management agent with the daemon, as the user's session
// runs them: the monitor's tray item and its Backup Now, the agent's commands from the service's
// web management, and the monitor's answer to the agent's refused sign-in.
#include "AgentInstance.h"
#include "Bystander.h"
#include "EndToEnd.h"
#include "MonitorInstance.h"

#include "StateWalks.h"
#include "common/DaemonCommands.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

using e2etest::EndToEnd;
using e2etest::kAccount;
using Item = VudizuvScheduleItem;

constexpr std::chrono::seconds kMonitorPoll{300};  // the monitor polls every 10 s; minutes when busy
// The daemon takes a run-now request up at a due check (every 5 s); the item of Backup Now is
// due 45 s after the click at the latest.
constexpr std::chrono::seconds kImmediateJob{180};
// A run of the fixture's backup set on its slow link, pauses included.
using vztest::kRunBound;

// Processes of the test the programs did not start, where a program that signals by name or by
// a recorded pid would reach them: one named like the transfer tool, and one named like the
// scheduler's tunnel program whose pid a stale pid file of that tunnel holds.
class ProcessesNotTheirs {
 public:
  ProcessesNotTheirs()
      : tool_(std::make_unique<vztest::Bystander>(QStringLiteral("vz-vptav"))),
        tunnel_(std::make_unique<vztest::Bystander>(
            QFileInfo(localizedPath(QStringLiteral("SchedulerSTunnelPath"))).fileName())) {}

  bool start() {
    return tool_->started() && tunnel_->started() &&
           platform::writeFileAtomically(localizedPath(QStringLiteral("SchedulerSTunnelPIDName")),
                                         QByteArray::number(tunnel_->pid()) + '\n');
  }
  void expectUntouched() const {
    for (const vztest::Bystander* process : {tool_.get(), tunnel_.get()}) {
      EXPECT_TRUE(process->isUndisturbed()) << process->pid();
      EXPECT_EQ(process->signalsReceived(), QStringList()) << process->pid();
    }
  }

 private:
  std::unique_ptr<vztest::Bystander> tool_, tunnel_;
};

class MonitorWithDaemon : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (HasFatalFailure()) return;
    if (!monitor_.available()) GTEST_SKIP() << monitor_.error().toStdString();
    // The full link as the preferences' first start writes its throttle: without it the tool is
    // given 0 % and crawls at 1 KB/s, and the run's pace is the fixture's link alone.
    ASSERT_TRUE(setFullThrottle());
    ASSERT_TRUE(notTheirs_.start());
  }

  // The bytes of the account's files in the service's store, those of uploads under way included.
  qint64 storeBytes() const {
    qint64 bytes = 0;
    const QString account = world_.standin.service.storeFolder() + QStringLiteral("/accounts/") + kAccount;
    for (const char* area : {"/files", "/staging"}) {
      QDirIterator files(account + QLatin1String(area), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (files.hasNext()) bytes += files.nextFileInfo().size();
    }
    return bytes;
  }
  // A bounded wait until the store's byte count has held still for three seconds: the count then,
  // or -1.
  qint64 settledStoreBytes() const {
    qint64 last = storeBytes();
    QElapsedTimer still;
    still.start();
    const bool settled = vztest::waitUntil(
        [&] {
          const qint64 now = storeBytes();
          if (now != last) last = now, still.restart();
          return still.elapsed() >= 3000;
        },
        vztest::kRunBound);
    return settled ? last : -1;
  }
  // What a run that does not end shows: the store's bytes, the throttle and pause files the
  // tool reads, and the tools still running.
  QString runState() const {
    const settings::PauseFiles files(kAccount);
    return QStringLiteral("store bytes %1, throttle \"%2\", copy \"%3\", pause \"%4\", tools %5\n")
        .arg(storeBytes())
        .arg(vztest::readText(files.throttlePath()), vztest::readText(files.throttleCopyPath()),
             vztest::readText(files.pausePath()))
        .arg(toolProcesses().size());
  }
  // The transfer tools the daemon runs now.
  QList<qint64> toolProcesses() const {
    QList<qint64> tools;
    for (const qint64 pid : vztest::descendantsOf(daemon_.pid()))
      if (QFileInfo(vztest::commandLineOf(pid).value(0)).fileName() == QLatin1String("vz-vptav")) tools << pid;
    return tools;
  }

  ProcessesNotTheirs notTheirs_;
  vztest::MonitorInstance monitor_;
};

TEST_F(MonitorWithDaemon, BackupNowFromTheTrayIsStartedByTheDaemonAndShownAsInProgress) {
  ASSERT_TRUE(daemon_.start());
  ASSERT_TRUE(monitor_.start()) << monitor_.error().toStdString();
  EXPECT_TRUE(monitor_.toolTip().contains("Vudizuv Monitor")) << monitor_.toolTip().toStdString();
  ASSERT_TRUE(vztest::waitUntil([&] { return monitor_.menuLabels().contains("Backup Now"); }, kMonitorPoll))
      << monitor_.menuLabels().join(" | ").toStdString();
  EXPECT_FALSE(monitor_.menuLabels().contains("Show Progress..."));

  const QDateTime before = platform::Clock::now();
  ASSERT_TRUE(monitor_.click("Backup Now"));
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::DaemonInstance::schedules().size() == 1; }, kMonitorPoll));
  const QDateTime after = platform::Clock::now();
  const Item job = vztest::DaemonInstance::schedules().first();
  EXPECT_EQ(job.frequency(), Item::Once);
  EXPECT_EQ(job.vudizuvUserName(), kAccount);
  EXPECT_EQ(job.processReferenceFile(), account_.backupSetFile);
  EXPECT_GE(job.scheduleTime(), before.addSecs(45).addSecs(-1));
  EXPECT_LE(job.scheduleTime(), after.addSecs(45).addSecs(1));
  // "2" asks the daemon to run it (the daemon may have taken it up already: "1").
  EXPECT_TRUE(vztest::waitUntil([&] { return daemon_.schedulerState() == "2" || daemon_.schedulerState() == "1"; }))
      << daemon_.schedulerState().toStdString();

  ASSERT_TRUE(daemon_.waitForTrace("Start of startProcessForUser:atServer:", 1, kImmediateJob))
      << daemon_.trace().toStdString();
  EXPECT_TRUE(daemon_.waitForSchedulerState(SchedulerState::kRunning));
  EXPECT_EQ(vztest::DaemonInstance::schedules().first().status(), Item::InProgress);
  EXPECT_TRUE(vztest::waitUntil([&] { return monitor_.menuLabels().contains("Show Progress..."); }, kMonitorPoll))
      << monitor_.menuLabels().join(" | ").toStdString();
  expectOwnerOnlyAndNoSecrets({daemon_.pid(), monitor_.monitor.pid()});

  // Pause from the tray: the transfer holds with the tool alive. The large file is still on its way.
  ASSERT_LT(storeBytes(), e2etest::kLargeFileBytes) << "the run ended before it could be paused";
  ASSERT_TRUE(monitor_.click("Pause Backup"));
  EXPECT_TRUE(vztest::waitUntil([&] { return monitor_.menuLabels().contains("Resume Backup"); }, kMonitorPoll));
  const qint64 paused = settledStoreBytes();
  ASSERT_GE(paused, 0) << "the store's byte count did not stop growing";
  const QList<qint64> tools = toolProcesses();
  ASSERT_FALSE(tools.isEmpty());
  EXPECT_FALSE(vztest::waitUntil([&] { return storeBytes() != paused; }, std::chrono::seconds(5)));
  for (const qint64 tool : tools) EXPECT_TRUE(toolProcesses().contains(tool)) << tool;
  EXPECT_LT(paused, e2etest::kLargeFileBytes);

  // Resume: the transfer goes on, and the run ends; the tray's progress item goes with it.
  ASSERT_TRUE(monitor_.click("Resume Backup"));
  EXPECT_TRUE(vztest::waitUntil([&] { return storeBytes() > paused; }, vztest::kRunBound));
  EXPECT_TRUE(daemon_.waitForSchedulerState(SchedulerState::kIdle, kRunBound))
      << runState().toStdString() << daemon_.trace().toStdString();
  EXPECT_GE(storeBytes(), e2etest::kLargeFileBytes);
  EXPECT_TRUE(vztest::waitUntil([&] { return !monitor_.menuLabels().contains("Show Progress..."); }, kMonitorPoll))
      << monitor_.menuLabels().join(" | ").toStdString();
  notTheirs_.expectUntouched();
}

// The tray's Cancel pressed after the scheduled run it was meant for has ended (a menu opened
// while the run went on): that run's log stays byte for byte as the run left it, and no cancel is
// written anywhere. The daemon's cancel command, which the monitor sends for the daemon's runs, is
// sent too, as a monitor that still took the run for under way would send it.
TEST_F(MonitorWithDaemon, TheTraysCancelAfterTheScheduledRunEndedLeavesItsLogAsItEnded) {
  ASSERT_TRUE(world_.standin.service.setLinkKBps(0));
  ASSERT_TRUE(vztest::DaemonInstance::writeSchedules({item(vztest::kScheduleStart)}));
  ASSERT_TRUE(daemon_.start(vztest::kScheduleStart));
  ASSERT_TRUE(monitor_.start()) << monitor_.error().toStdString();
  ASSERT_TRUE(waitForLaunch()) << daemon_.trace().toStdString();
  // The menu is opened while the run goes on.
  ASSERT_TRUE(vztest::waitUntil([&] { return monitor_.openMenu(); }, kMonitorPoll));
  // The run's end: its log's last line, and the scheduler state back at "0".
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        return !vztest::filesHolding(world_.supportFolder(), "has logged out").isEmpty() &&
               daemon_.schedulerState() == SchedulerState::kIdle;
      },
      kRunBound))
      << daemon_.trace().toStdString();

  // The run's log (the daemon's trace aside), as the run's end left it.
  QMap<QString, QByteArray> logs;
  for (const QString& path : vztest::filesHolding(world_.supportFolder(), "Successfully logged on to"))
    if (!path.contains("Trace", Qt::CaseInsensitive)) logs.insert(path, platform::readWholeFile(path));
  ASSERT_FALSE(logs.isEmpty());
  ASSERT_EQ(vztest::filesHolding(world_.supportFolder(), "Backup canceled"), QStringList());

  const int cancels = int(daemon_.trace().count("Start of cancelBackups  CancelBackup"));
  monitor_.click("Cancel Backup");
  // The command is answered once the daemon has handled it.
  ASSERT_TRUE(daemoncommands::send(daemoncommands::kCancelBackup));
  ASSERT_TRUE(daemon_.waitForTrace("Start of cancelBackups  CancelBackup", cancels + 1))
      << daemon_.trace().toStdString();
  for (auto it = logs.cbegin(); it != logs.cend(); ++it)
    EXPECT_EQ(QString::fromUtf8(platform::readWholeFile(it.key())), QString::fromUtf8(it.value()))
        << it.key().toStdString();
  EXPECT_EQ(vztest::filesHolding(world_.supportFolder(), "Backup canceled"), QStringList());
  EXPECT_EQ(daemon_.schedulerState(), SchedulerState::kIdle);
  notTheirs_.expectUntouched();
}

// The agent's world: web management on for the account, its machine folder named, so the
// service knows the agent as host "E2EMac__MAC".
class AgentWithDaemon : public MonitorWithDaemon {
 protected:
  void SetUp() override {
    MonitorWithDaemon::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(vztest::AgentInstance::enableWebManagement(kAccount));
    ASSERT_TRUE(settings::updateSharedDictionary(settings::MultipleMacState::path(), [](QVariantMap& map) {
      map.insert(kAccount, QVariantMap{{settings::MultipleMacState::kEnableKey, "1"},
                                       {settings::MultipleMacState::kFolderNameKey, "E2E Mac"}});
      return true;
    }));
    ASSERT_TRUE(world_.standin.service.setWebManagement(kAccount, kHost, true));
  }
  QString queue(const QString& id, const QString& command, const QString& inner = {}) {
    return world_.standin.service.queueWebRequest(
        kAccount, kHost,
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><REQUEST request_id=\"%1\"><COMMAND>%2</COMMAND>%3</REQUEST>")
            .arg(id, command, inner));
  }
  static QString envelope(const QString& id, const QString& content) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"%1\">%2</RESULT>")
        .arg(id, content);
  }
  // The replies the service received, by its request id.
  QMap<QString, QString> replies() {
    QMap<QString, QString> out;
    for (const QJsonValue& v : world_.standin.service.webManagement(kAccount, kHost).value("replies").toArray())
      out.insert(v.toObject().value("requestId").toString(), v.toObject().value("xmldata").toString());
    return out;
  }

  static inline const QString kHost = QStringLiteral("E2EMac__MAC");
  vztest::AgentInstance agent_;
};

TEST_F(AgentWithDaemon, QueuedCommandsAreAnsweredAndTheImmediateJobIsRunByTheDaemon) {
  ASSERT_TRUE(daemon_.start());
  const QString names = queue("n", "GET_SESSIONLOGNAMES");
  const QString traversal = queue("t", "GET_SESSIONLOG", "<PARAM>../../etc/passwd</PARAM>");
  const QString schedule = queue(
      "s", "SET_SCHEDULEJOB",
      "<SCHEDULE><STATUS>1</STATUS><DESKTOPNOTIFICATION>1</DESKTOPNOTIFICATION><CUTOFFTIME>0</CUTOFFTIME>"
      "<STARTMISSEDSCHJOB>1</STARTMISSEDSCHJOB><MAILIDS>ann@x.test</MAILIDS><MAILNOTIFYOPTIONS>3</MAILNOTIFYOPTIONS>"
      "<FREQUENCY>05-01-2024 22:00:00</FREQUENCY><SCHSELDAY>Immediate</SCHSELDAY></SCHEDULE>");
  ASSERT_TRUE(agent_.start());
  ASSERT_TRUE(vztest::waitUntil([&] { return replies().size() == 3; }, vztest::kRunBound))
      << QStringList(replies().values()).join("\n").toStdString();

  const QMap<QString, QString> got = replies();
  EXPECT_TRUE(got.value(names).startsWith(envelope("n", "<SESSIONLOGLIST>").chopped(9)) &&
              got.value(names).endsWith("</SESSIONLOGLIST></RESULT>"))
      << got.value(names).toStdString();
  // The path leaving the session-log folder gets no items.
  EXPECT_EQ(got.value(traversal), envelope("t", "<ITEMS></ITEMS>"));
  EXPECT_EQ(got.value(schedule), envelope("s", "<SET_SCHEDULEJOB>SUCCESS</SET_SCHEDULEJOB>"));
  // Each reply was answered "Success", so each next command was fetched; none is left.
  EXPECT_TRUE(world_.standin.service.webManagement(kAccount, kHost).value("queued").toArray().isEmpty());

  // The job the web asked for runs now.
  ASSERT_TRUE(daemon_.waitForTrace("Start of startProcessForUser:atServer:", 1, kImmediateJob))
      << daemon_.trace().toStdString();
  EXPECT_TRUE(daemon_.waitForSchedulerState(SchedulerState::kRunning));
  const QList<Item> jobs = vztest::DaemonInstance::schedules();
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs.first().status(), Item::InProgress);
  EXPECT_EQ(jobs.first().vudizuvUserName(), kAccount);
  EXPECT_TRUE(agent_.process.isRunning());
  expectOwnerOnlyAndNoSecrets({daemon_.pid(), agent_.process.pid()});

  // Its report arrives: the session record, and the e-mail to the address the web gave (every
  // run reported, option 3).
  ASSERT_TRUE(daemon_.waitForSchedulerState(SchedulerState::kIdle, kRunBound))
      << runState().toStdString() << daemon_.trace().toStdString();
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !world_.standin.service.events("session-record").isEmpty(); }, vztest::kRunBound));
  const QJsonObject record = world_.standin.service.events("session-record").first().toObject();
  EXPECT_EQ(record.value("status").toString(), "Success") << QJsonDocument(record).toJson().toStdString();
  EXPECT_EQ(record.value("optype").toString(), "Schedule Backup");
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !world_.standin.service.events("notification").isEmpty(); }, vztest::kRunBound));
  const QJsonObject mail = world_.standin.service.events("notification").first().toObject();
  EXPECT_EQ(mail.value("EMAIL").toString(), "ann@x.test");
  EXPECT_TRUE(mail.value("SUBJECT").toString().contains("[Backed up file(s): 4 of 4]"))
      << QJsonDocument(mail).toJson().toStdString();
  notTheirs_.expectUntouched();
}

TEST_F(AgentWithDaemon, ARefusedPasswordEndsWebManagementAndTheMonitorSaysSo) {
  // The password was changed on the web since the sign-in.
  ASSERT_TRUE(world_.standin.service.updateAccount({{"login", kAccount}, {"password", "changed on the web"}}));
  ASSERT_TRUE(monitor_.start()) << monitor_.error().toStdString();
  ASSERT_TRUE(agent_.start());
  ASSERT_TRUE(
      vztest::waitUntil([&] { return !vztest::AgentInstance::temporaryState(kAccount).isEmpty(); }, vztest::kRunBound));
  EXPECT_EQ(vztest::AgentInstance::temporaryState(kAccount),
            (QVariantMap{{"User_State", "2"}, {"User_Message", "Invalid Password"}}));

  // The monitor's next poll: the account's entry goes, and the authentication message shows.
  ASSERT_TRUE(vztest::waitUntil([&] { return vztest::AgentInstance::state(kAccount).isEmpty(); }, kMonitorPoll));
  EXPECT_TRUE(vztest::waitUntil([&] { return monitor_.windowNames().contains("Diviviz era Zid"); }, kMonitorPoll))
      << monitor_.windowNames().join(" | ").toStdString();
}

}  // namespace
