// The built monitor on an X server of its own (Xvfb), with a status-notifier watcher on the
// test's session bus: its item registers, its tooltip and menu are read over D-Bus, and a click on
// "Backup Now" sent over D-Bus queues the job.
#include "FakeNotificationServer.h"
#include "FakeStatusNotifierWatcher.h"
#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

namespace {

// A child ended on every path out of the test.
struct Child {
  ~Child() {
    if (process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) process.kill(), process.waitForFinished(5000);
  }
  QProcess process;
};

// One gdbus call; its printed reply, or "" when it failed.
QString gdbusCall(const QStringList& arguments) {
  QProcess p;
  p.start(QStandardPaths::findExecutable("gdbus"), QStringList{"call", "--session"} + arguments);
  if (!p.waitForFinished(vztest::kRunBoundMs) || p.exitCode() != 0) {
    qWarning("gdbus %s: %s", qPrintable(arguments.join(' ')), p.readAllStandardError().constData());
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(MonitorProgram, TrayItemMenuAndBackupNowOverDBus) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty() || QStandardPaths::findExecutable("gdbus").isEmpty()) GTEST_SKIP() << "no Xvfb or gdbus";
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();

  FakeStatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.registerOnBus()) << "another watcher holds the name";

  // The account that signed in, with a backup set.
  ASSERT_TRUE(platform::plist::writeFile(localizedPath("LastUserLoginDetailsFilePath"),
                                         QVariantMap{{"VudizuvUsername", "ann"}, {"Username", "ann_t"}}));
  ASSERT_TRUE(platform::plist::writeFile(QString(localizedPath("BackupsetPath")).replace("%@", "ann"),
                                         QVariantList{"/home/ann"}));

  Child server;
  QString xvfbError;
  const QString display = vztest::startXvfb(server.process, {}, &xvfbError);
  ASSERT_FALSE(display.isEmpty()) << xvfbError.toStdString();

  Child monitor;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_CONFIG_HOME", root.path() + "/config");
  env.remove("XDG_CURRENT_DESKTOP");
  monitor.process.setProcessEnvironment(env);
  monitor.process.setProcessChannelMode(QProcess::ForwardedChannels);
  monitor.process.start(VZ_BIN_DIR "/VudizuvMonitor", {});
  ASSERT_TRUE(vztest::waitUntil([&] { return !watcher.items().isEmpty(); }, vztest::kRunBound))
      << "the monitor's item never registered";

  const QString item = watcher.items().first();
  const QString service = item.section('/', 0, 0);
  const QString itemPath = item.contains('/') ? "/" + item.section('/', 1) : QString("/StatusNotifierItem");

  const QString toolTip = gdbusCall({"--dest", service, "--object-path", itemPath, "--method",
                                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"});
  EXPECT_TRUE(toolTip.contains("Vudizuv Monitor")) << toolTip.toStdString();

  const QString menuPath = gdbusCall({"--dest", service, "--object-path", itemPath, "--method",
                                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
  const QRegularExpressionMatch path = QRegularExpression("objectpath '([^']+)'").match(menuPath);
  ASSERT_TRUE(path.hasMatch()) << menuPath.toStdString();
  QString layout;
  QRegularExpressionMatch backupNow;
  const QRegularExpression backupNowItem("\\((\\d+), \\{[^}]*'label': <'Backup Now'>");
  ASSERT_TRUE(vztest::waitUntil([&] {
    layout = gdbusCall({"--dest", service, "--object-path", path.captured(1), "--method",
                        "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"});
    backupNow = backupNowItem.match(layout);
    return backupNow.hasMatch();
  })) << layout.toStdString();
  EXPECT_TRUE(layout.contains("'Pause Backup'"));

  // The arguments carry their types: gdbus reads them from the object's introspection when it
  // gets it in time, and on a busy machine may not, taking the timestamp for an int32.
  ASSERT_FALSE(
      gdbusCall({"--dest", service, "--object-path", path.captured(1), "--method", "com.canonical.dbusmenu.Event",
                 "int32 " + backupNow.captured(1), "clicked", "<int32 0>", "uint32 0"})
          .isEmpty());
  EXPECT_TRUE(vztest::waitUntil([] { return SchedulerState::read().value_or("") == "2"; }, vztest::kRunBound));
  const auto jobs = initWithContentsOfArchivedFile(VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey);
  ASSERT_TRUE(jobs.has_value());
  ASSERT_EQ(jobs->size(), 1);
  EXPECT_EQ(jobs->first().vudizuvUserName(), "ann");
  EXPECT_EQ(jobs->first().frequency(), VudizuvScheduleItem::Once);
}

// A desktop without a status area: the monitor says so once, as a notification and a trace line,
// and keeps running.
TEST(MonitorProgram, WithoutAStatusAreaItSaysSoOnceAndKeepsRunning) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) GTEST_SKIP() << "no Xvfb";
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.kde.StatusNotifierWatcher"))
      << "the test's own bus has a status-notifier watcher";
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  FakeNotificationServer notifications;
  ASSERT_TRUE(notifications.registerOnBus()) << "another notification server holds the name";

  Child server;
  QString xvfbError;
  const QString display = vztest::startXvfb(server.process, {}, &xvfbError);
  ASSERT_FALSE(display.isEmpty()) << xvfbError.toStdString();

  Child monitor;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_CONFIG_HOME", root.path() + "/config");
  env.remove("XDG_CURRENT_DESKTOP");
  monitor.process.setProcessEnvironment(env);
  monitor.process.setProcessChannelMode(QProcess::ForwardedChannels);
  monitor.process.start(VZ_BIN_DIR "/VudizuvMonitor", {});
  ASSERT_TRUE(vztest::waitUntil([&] { return !notifications.received.isEmpty(); }, vztest::kRunBound))
      << "no notification about the missing status area";
  const FakeNotificationServer::Received told = notifications.received.first();
  EXPECT_EQ(told.summary, "Vudizuv Monitor");
  EXPECT_TRUE(told.body.startsWith("This desktop has no status area (system tray)")) << told.body.toStdString();
  const QString trace = localizedPath("MonitorTraceFilePath");
  EXPECT_TRUE(vztest::readText(trace).contains("This desktop has no status area")) << trace.toStdString();

  // Two more looks at the status area later: still running, and nothing said again.
  const qint64 marker = QDateTime::currentMSecsSinceEpoch();
  vztest::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() - marker > 12000; }, vztest::kRunBound);
  EXPECT_EQ(monitor.process.state(), QProcess::Running);
  EXPECT_EQ(notifications.received.size(), 1);
}
