// The main application as a user meets it, started as its main() starts it and driven through
// its windows against the stand-in service, its transfer tool, the real stunnel (classic
// accounts) and the daemon as a child (the size hand-off): sign-in through the login window, a
// backup set ticked in the local tree, its sizes, Backup Now with its progress, pause and resume,
// cancel, a run with errors, a version restored from the version history (storage accounts), a
// folder restored from the remote tree, and multiple-Mac backup: this computer's own folder beside
// another computer's, from which a folder is restored. One pass per account kind, and one for the
// second brand's classic account (with a sub-account root), whose tunnel leads to port 443 of its
// transfer host through the client's proxy; the tool's own
// time on the same files is printed beside the program's for Backup Now and the folder restore.
#include "DaemonChild.h"
#include "FixtureHome.h"
#include "LocalTreeDriver.h"
#include "ScreenAnswers.h"
#include "StagingLeftovers.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "app/local/LocalBackupSet.h"
#include "app/remote/tree/RemoteFileTree.h"
#include "app/remote/tree/RemoteTreeModel.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRestore.h"
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RestoreDestination.h"
#include "app/runs/RestorePlacement.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/VersionHistory.h"
#include "app/schedules/SchedulesWindowService.h"
#include "app/session/ApplicationFileTable.h"
#include "app/settings/PreferenceController.h"
#include "app/views/MainWindow.h"
#include "app/views/MainWindowTables.h"
#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/desktop/VPSizeCalculator.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHostAddress>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct AccountKind {
  const char* name;
  const char* login;
  const char* type;
  const char* enctype;
  const char* privateKey;
  const char* brand = "vudizuv";
};

const AccountKind kKinds[] = {
    {"ClassicThroughTheTunnel", "classic.e2e", "KVWIN", "DEFAULT", ""},
    {"TavDefaultKey", "tav.e2e", "KVSYNC", "DEFAULT", ""},
    {"TavPrivateKey", "tav.private.e2e", "KVSYNC", "PRIVATE", "e2e-private-key"},
    {"SecondBrandClassic", "derivud.e2e", "KVWIN", "DEFAULT", "", "derivud"},
};

// Test names and messages show the pass by its name.
void PrintTo(const AccountKind& kind, std::ostream* out) { *out << kind.name; }

const QString kPassword = QStringLiteral("e2e-pass");
constexpr qint64 kQuotaBytes = 4LL * 1024 * 1024 * 1024;

template <typename T>
T* findWidget(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name)
      if (auto* w = qobject_cast<T*>(top)) return w;
    if (T* w = top->findChild<T*>(name)) return w;
  }
  return nullptr;
}

qint64 peakMemoryKiB() {
  for (const QString& line : vztest::readText(QStringLiteral("/proc/self/status")).split(u'\n'))
    if (line.startsWith(QLatin1String("VmHWM:")))
      return line.section(u':', 1).trimmed().section(u' ', 0, 0).toLongLong();
  return 0;
}

// The names of the processes whose parent is this one, other than the fixture's own (the
// stand-in service and proxy, the session bus).
QStringList childPrograms() {
  QStringList out;
  const qint64 self = QCoreApplication::applicationPid();
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    const QString stat = vztest::readText(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (name) state ppid ...": the name may hold blanks, so read after its closing bracket.
    const qsizetype open = stat.indexOf(u'('), close = stat.lastIndexOf(u')');
    const QString name = stat.mid(open + 1, close - open - 1);
    const QStringList fields = stat.mid(close + 2).split(u' ');
    if (fields.size() < 2 || fields[0] == QLatin1String("Z") || fields[1].toLongLong() != self) continue;
    if (name.startsWith(QLatin1String("vz-standin-")) || name == QLatin1String("dbus-daemon")) continue;
    out << name;
  }
  return out;
}

class MainApplicationEndToEnd : public ::testing::TestWithParam<AccountKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    const AccountKind& k = GetParam();
    login_ = QString::fromLatin1(k.login);
    tav_ = QByteArray(k.type) == "KVSYNC";
    QJsonObject account{{"login", login_},    {"password", kPassword},        {"type", k.type},  {"enctype", k.enctype},
                        {"configured", true}, {"quota", double(kQuotaBytes)}, {"brand", k.brand}};
    if (*k.privateKey) account.insert("privateKey", k.privateKey);
    // A classic account from before the service's storage accounts began.
    if (!tav_) account.insert("created", "2009-11-02T09:00:00Z");
    ASSERT_TRUE(world_.service.createAccount(account));
    // The second brand's business accounts keep their machines below a sub-account folder.
    if (secondBrand()) {
      ASSERT_TRUE(world_.service.setSubaccountRoot(login_, "team1"));
    }
    // Another computer already backs up into the account, into a machine folder of its own
    // (named as the account's kind names them).
    otherMachine_ = tav_ ? QStringLiteral("/JohnsMac2") : QStringLiteral("/JOHNSMAC2_MAC");
    for (const auto& [path, bytes] : otherMachineFiles())
      ASSERT_TRUE(world_.service.seedFile(login_, otherMachine_ + path, bytes, 1700000000)) << path.toStdString();
    // As in the demo, the string table names the stand-in's authority: the program trusts it for
    // its web requests and its tunnel alike.
    const QString table = world_.service.resourceFolder() + "/Localizable.plist";
    QVariantMap strings = platform::plist::readDictionary(table);
    strings.insert("TrustedAuthorityFile", vztest::StandinInstance::caFile());
    ASSERT_TRUE(platform::plist::writeFile(table, strings));
    resetStringTableForTesting();
    // The first brand's tunnel ends at the service's fixed port 10900; the second brand's at
    // port 443, which the world's proxy leads to the service.
    if (!tav_ && !secondBrand()) {
      // The fixed port may still be held by another program's tunnel test for a while.
      QJsonObject answer;
      ASSERT_TRUE(vztest::waitUntil(
          [&] {
            answer = world_.service.control("POST", "/control/tunnel-end", {{"port", 10900}});
            return answer.value("ok").toBool();
          },
          vztest::kRunBound))
          << answer.value("error").toString().toStdString();
    }
    home_ = std::make_unique<e2e::FixtureHome>(world_.root.homeFolder());
    answerOnScreen();
  }

  void TearDown() override {
    // The program's end may still show an alert: it is answered without the test body's state,
    // which is gone by now.
    if (screen_) answerDefaults();
    program_.reset();
    e2e::stopDaemon(daemon_);
    screen_.reset();
    e2e::FixtureHome::removeTree(world_.root.homeFolder());
    e2e::FixtureHome::removeTree(world_.service.storeFolder());
    // The restored trees hold the invalid UTF-8 name too.
    for (const QString& restored : QDir(world_.root.path()).entryList({"restored-*"}, QDir::Dirs))
      e2e::FixtureHome::removeTree(world_.root.path() + u'/' + restored);
    // Nothing of the program is left running: no tool, no tunnel, no daemon.
    EXPECT_TRUE(vztest::waitUntil([] { return childPrograms().isEmpty(); }, vztest::kRunBound))
        << childPrograms().join(", ").toStdString();
  }

  // The program's questions are answered on screen, as a user answers them. Alerts are recorded
  // as "title|text" and answered by button title: the first of `answers` the alert offers, else
  // its default button. The windows the program runs until they are answered are filled in as a
  // user fills them in: the restore's folder panel, the multiple-Mac window, the key window.
  void answerOnScreen() {
    screen_ = std::make_unique<vztest::ScreenAnswers>();
    screen_->setChooser([this](const vztest::ShownAlert& alert) {
      alerts_ << alert.line();
      for (const QString& wanted : answers_)
        if (alert.buttons.contains(wanted)) return wanted;
      return QString();
    });
    screen_->onDialog(localizedString(QStringLiteral("Where to Restore?")), [this](QDialog* panel) {
      auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!name) return;
      name->clear();
      QTest::keyClicks(name, restoreTo_);
      QTest::keyClick(name, Qt::Key_Return);
    });
    screen_->onDialog(QStringLiteral("MultiplePCWindowForPref"), [this](QDialog* window) {
      modals_ << window->objectName();
      // This computer's name is the window's first choice: the user confirms it.
      auto* name = window->findChild<QLineEdit*>("machineNameField");
      auto* confirm = window->findChild<QPushButton*>("machineNameSelectedForMMB");
      if (!name || !confirm) return;
      machineOffered_ = name->text();
      QTest::mouseClick(confirm, Qt::LeftButton);
    });
    screen_->onDialog(QStringLiteral("mNewEncWindow"), [this](QDialog* window) {
      modals_ << window->objectName();
      // The key is typed once per sign-in; a second showing would mean it was refused.
      if (modals_.count(window->objectName()) > 2) return;
      auto* field = window->findChild<QLineEdit*>();
      if (!field) return;
      field->clear();
      QTest::keyClicks(field, QString::fromLatin1(GetParam().privateKey));
      for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("OK")) QTest::mouseClick(b, Qt::LeftButton);
    });
  }

  // Every alert gets its default button.
  void answerDefaults() {
    screen_->setChooser([this](const vztest::ShownAlert& alert) {
      alerts_ << alert.line();
      return QString();
    });
  }

  // The other computer's files, below its machine folder: its pictures, restored in step 10, and
  // notes that stay on the account.
  static QList<std::pair<QString, QByteArray>> otherMachineFiles() {
    return {{"/Users/john/Pictures/beach trip+friends.jpg", e2e::FixtureHome::noise(96 << 10, 101)},
            {"/Users/john/Pictures/2023/snow & ice.png", e2e::FixtureHome::noise(40 << 10, 102)},
            {"/Users/john/Pictures/2023/empty.txt", QByteArray()},
            {"/Users/john/Notes/todo.txt", "call the plumber\n"}};
  }

  bool privateKey() const { return *GetParam().privateKey != 0; }
  static bool secondBrand() { return QByteArray(GetParam().brand) == "derivud"; }
  ZedividivoRidController* controller() const { return program_->controller(); }
  runs::InteractiveRuns* runs() const {
    return dynamic_cast<runs::InteractiveRuns*>(controller()->services().runs.get());
  }
  LocalBackupSet* backupSet() const { return dynamic_cast<LocalBackupSet*>(controller()->services().backupSet.get()); }
  QString file(appfile::Id id) const { return controller()->pathForApplicationFile(id); }
  QString sessionLog() const {
    KVBackupProgressLogger::progressLogger().logDerivudSession(QString(), true);  // flushes
    return vztest::readText(file(appfile::InteractiveSessionLog));
  }

  // ---- Step 1: the login window --------------------------------------------------------------

  void signIn() {
    auto* window = findWidget<QWidget>("Login");
    ASSERT_TRUE(window && window->isVisible());
    auto* user = window->findChild<QLineEdit*>("mUserName");
    auto* password = window->findChild<QLineEdit*>("mPassword");
    ASSERT_TRUE(user && password);
    user->clear();
    password->clear();
    QTest::keyClicks(user, login_);
    QTest::keyClicks(password, kPassword);
    // Return in the password field presses Login, the window's default button.
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(vztest::waitUntil([&] { return controller()->didUserLogin(); }, vztest::kRunBound))
        << alerts_.join("\n").toStdString() << QJsonDocument(world_.service.requests()).toJson().toStdString()
        << vztest::readText(world_.proxy->logPath()).toStdString()
        << vztest::readText(file(appfile::InteractiveTraceFilePath)).right(3000).toStdString();
    EXPECT_FALSE(window->isVisible());
  }

  void checkMainWindowAndMenus() {
    auto* main = findWidget<QWidget>("mKVMainWindow");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), login_ + " : " + ZedividivoRidController::applicationName());
    QStringList menus;
    for (QAction* a : controller()->mainMenu()->actions()) menus << a->text();
    EXPECT_EQ(menus.contains("Bandwidth Test"), tav_) << menus.join(",").toStdString();
    QStringList remote;
    for (QAction* a : controller()->remoteMenu()->actions()) remote << a->text();
    EXPECT_EQ(remote.contains("Show Version History"), tav_) << remote.join(",").toStdString();
  }

  void logOut() {
    auto* disconnect = controller()->mainMenu()->findChild<QAction*>("onDisconnect:");
    ASSERT_TRUE(disconnect);
    disconnect->trigger();
    ASSERT_TRUE(vztest::waitUntil([&] { return !controller()->didUserLogin(); }));
    auto* window = findWidget<QWidget>("Login");
    ASSERT_TRUE(vztest::waitUntil([&] { return window && window->isVisible(); }));
  }

  // ---- Sizes ---------------------------------------------------------------------------------

  QString sizeCell(const QString& path) const {
    auto* model = backupSet()->backupSetTableModel();
    const int row = int(backupSet()->backupSetPaths().indexOf(path));
    return model->data(model->index(row, model->columnOf("backup set size"))).toString();
  }
  static QString bytes(quint64 n) { return KVUtility::formattedFileSizeAsString(QVariant::fromValue(n)); }
  // A folder's size as the daemon measures it (disk usage).
  static quint64 folderBytes(const QString& folder) {
    VPSizeCalculator calculator;
    calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
    return calculator.sizeOfFolder(folder);
  }

  // ---- Store ---------------------------------------------------------------------------------

  QByteArray storeFolder() { return QFile::encodeName(world_.service.dump(login_).value("folder").toString()); }
  // What comes before a backed-up file's local path in the store: "" or this computer's folder.
  QByteArray storePrefix(const QString& backedUp) {
    for (const QJsonValue& e : world_.service.dump(login_).value("entries").toArray()) {
      const QString path = e.toObject().value("path").toString();
      if (path.endsWith(backedUp)) return QFile::encodeName(path.chopped(backedUp.size()));
    }
    return {};
  }
  // The program's tunnel started again by the test on the program's own configuration (accept
  // port, server, authorities, proxy lines) with a pid file of its own, so that a classic tool run
  // alone takes the path the program's runs took. Ended with the object.
  struct OwnTunnel {
    QProcess process;
    QString error;
    QString programPort, port;  // the port the program's tunnel accepts on, and this one's
    ~OwnTunnel() {
      if (process.state() == QProcess::NotRunning) return;
      process.terminate();
      if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
      }
    }
  };
  std::unique_ptr<OwnTunnel> startOwnTunnel() {
    auto own = std::make_unique<OwnTunnel>();
    QString text = vztest::readText(file(appfile::STunnelConfName));
    const QRegularExpressionMatch accept =
        QRegularExpression(QStringLiteral("^accept\\s*=\\s*(?:127\\.0\\.0\\.1:)?(\\d+)"),
                           QRegularExpression::MultilineOption)
            .match(text);
    if (!accept.hasMatch()) {
      own->error = "no accept port in the program's tunnel configuration: " + text;
      return own;
    }
    own->programPort = accept.captured(1);
    // A port of its own: the program may have its tunnel up again meanwhile (a refresh after the
    // run), holding the port of its configuration.
    quint16 port = 0;
    {
      QTcpServer free;
      if (!free.listen(QHostAddress::LocalHost, 0)) {
        own->error = "no free port for the test's own tunnel: " + free.errorString();
        return own;
      }
      port = free.serverPort();
    }
    own->port = QString::number(port);
    text.replace(QRegularExpression(QStringLiteral("^(accept\\s*=\\s*(?:127\\.0\\.0\\.1:)?)\\d+"),
                                    QRegularExpression::MultilineOption),
                 "\\1" + own->port);
    const QString folder = world_.root.path() + "/own-tunnel";
    QDir().mkpath(folder);
    text.replace(QRegularExpression(QStringLiteral("^pid=.*$"), QRegularExpression::MultilineOption),
                 "pid=" + folder + "/stunnel.pid");
    e2e::FixtureHome::write(QFile::encodeName(folder + "/stunnel.conf"), text.toUtf8());
    QFile::setPermissions(folder + "/stunnel.conf", QFile::ReadOwner | QFile::WriteOwner);
    own->process.setProcessChannelMode(QProcess::MergedChannels);
    own->process.setStandardOutputFile(folder + "/stunnel.log", QIODevice::Append);
    // A tunnel that ends at once (its port taken after all) is started again.
    const bool up = vztest::waitUntil(
        [&] {
          if (own->process.state() == QProcess::NotRunning) {
            QFile::remove(folder + "/stunnel.pid");
            own->process.start(file(appfile::STunnelPath), {folder + "/stunnel.conf"});
            if (!own->process.waitForStarted()) return false;
          }
          QTcpSocket probe;
          probe.connectToHost(QHostAddress::LocalHost, port);
          return probe.waitForConnected(500) && probe.localPort() != port && QFile::exists(folder + "/stunnel.pid");
        },
        vztest::kRunBound);
    if (!up) own->error = "the test's own tunnel did not come up: " + vztest::readText(folder + "/stunnel.log");
    return own;
  }

  // The command lines of the engines' transfers among the tool's runs from `from` on (not the
  // upload of the session log or of the thumbnails, nor the dry runs).
  QList<QStringList> transferCommandLines(qsizetype from = 0) const {
    QList<QStringList> out;
    const QList<QJsonObject> all = world_.service.toolRuns();
    for (qsizetype i = from; i < all.size(); ++i) {
      QStringList a;
      for (const QJsonValue& v : all[i].value("argv").toArray()) a << v.toString();
      if (!a.isEmpty() && !a.last().contains("backup_restore_logs") && !a.contains("--thumbnail") &&
          a.filter(QRegularExpression("^--files-from=")).size() == 1)
        out << a;
    }
    return out;
  }

  // The stand-in tool alone on `argv` (a command line of the program's, its list and key file
  // replaced by the test's, `rewrite` applied to every other argument): its wall-clock time, or
  // -1 after a failure. A classic tool goes through the test's own tunnel, as the program's did.
  qint64 toolAloneMs(const QStringList& argv, const QByteArray& list,
                     const std::function<QString(const QString&)>& rewrite) {
    const QString folder = world_.root.path() + "/tool-only";
    QDir().mkpath(folder);
    e2e::FixtureHome::write(QFile::encodeName(folder + "/list.txt"), list);
    e2e::FixtureHome::write(QFile::encodeName(folder + "/key.txt"), GetParam().privateKey);
    QStringList alone;
    for (const QString& a : argv) {
      if (a.startsWith("--errlog-from=") || a.startsWith("--chk-cancel=") || a.startsWith("--bw-file=") ||
          a.startsWith("--temp="))
        continue;
      if (a.startsWith("--files-from="))
        alone << "--files-from=" + folder + "/list.txt";
      else if (a.startsWith("--pvt-key="))
        alone << "--pvt-key=" + folder + "/key.txt";
      else
        alone << rewrite(a);
    }
    std::unique_ptr<OwnTunnel> tunnel;
    if (!tav_) {
      tunnel = startOwnTunnel();
      if (!tunnel->error.isEmpty()) {
        ADD_FAILURE() << tunnel->error.toStdString();
        return -1;
      }
      alone.replaceInStrings(QRegularExpression("^--port=" + tunnel->programPort + "$"), "--port=" + tunnel->port);
    }
    // The same tool from a folder of its own, whose configuration is the service's but for the
    // cancel file: a line that names none reads the configured one, which is the program's own
    // and holds the cancel the program wrote at its run's end.
    const QString bin = folder + "/bin";
    const QString program =
        bin + '/' + QFileInfo(tav_ ? world_.service.vptavTool() : world_.service.classicTool()).fileName();
    if (!QFileInfo::exists(program)) {
      QDir().mkpath(bin);
      QJsonObject config =
          QJsonDocument::fromJson(vztest::readText(world_.service.toolFolder() + "/vz-standin-tool.json").toUtf8())
              .object();
      config.insert("cancelFile", QString(folder + "/cancel.txt"));
      e2e::FixtureHome::write(QFile::encodeName(bin + "/vz-standin-tool.json"), QJsonDocument(config).toJson());
      QFile::link(tav_ ? world_.service.vptavTool() : world_.service.classicTool(), program);
    }
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(tav_ ? "TAV_PASSWORD" : "RSYNC_PASSWORD", kPassword);
    tool.setProcessEnvironment(env);
    tool.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    tool.start(program, alone);
    if (!tool.waitForFinished(300000) || tool.exitCode() != 0) {
      ADD_FAILURE() << "the tool alone failed: " << alone.join(' ').toStdString() << "\n"
                    << tool.readAllStandardError().toStdString();
      return -1;
    }
    return clock.elapsed();
  }

  // The stand-in tool's own time for the same files on the same link: the command line of the
  // program's last backup transfer, run directly for a twin account with one list of every file.
  qint64 toolOwnTimeMs(const std::vector<std::string>& files) {
    // Only the uploads (the account is the destination): a download the program made after its
    // backup, of its destination file for instance, is no measure of the backup.
    QList<QStringList> lines = transferCommandLines();
    lines.removeIf([&](const QStringList& a) { return !a.last().contains(login_ + "@"); });
    if (lines.isEmpty()) {
      ADD_FAILURE() << "no upload command line in the tool's log";
      return -1;
    }
    const QString twin = login_ + ".twin";
    QJsonObject account{{"login", twin},
                        {"password", kPassword},
                        {"type", GetParam().type},
                        {"enctype", GetParam().enctype},
                        {"configured", true},
                        {"quota", double(kQuotaBytes)},
                        {"brand", GetParam().brand}};
    if (privateKey()) account.insert("privateKey", GetParam().privateKey);
    if (!tav_) account.insert("created", "2009-11-02T09:00:00Z");
    if (!world_.service.createAccount(account)) {
      ADD_FAILURE() << "no twin account";
      return -1;
    }
    QByteArray list;
    for (const std::string& f : files) list += QByteArray::fromStdString(f).mid(1) + '\n';
    return toolAloneMs(lines.last(), list,
                       [&](const QString& a) { return QString(a).replace(login_ + "@", twin + "@"); });
  }

  // The engines' transfer runs so far (not their dry runs, nor the session log's upload).
  qsizetype transferRuns() const {
    qsizetype count = 0;
    for (const QJsonObject& run : world_.service.toolRuns()) {
      const QString argv = QJsonDocument(run.value("argv").toArray()).toJson(QJsonDocument::Compact);
      if (argv.contains("/Interactive/Engine")) ++count;  // the engines' error files
    }
    return count;
  }

  // The bytes the account's folder in the store holds, files and uploads under way alike.
  qint64 receivedBytes() {
    const QString account = world_.service.storeFolder() + "/accounts/" + login_;
    qint64 total = 0;
    for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(account))) {
      std::error_code error;
      const auto size = std::filesystem::file_size(f, error);
      if (!error) total += qint64(size);
    }
    return total;
  }

  // ---- Runs ----------------------------------------------------------------------------------

  struct Progress {
    QStringList percents, statuses, estimates, elapsed;
    qint64 clickToFirstProgressMs = -1, totalMs = -1;
  };

  // Backup Now, then the progress window's figures as they change until `until` holds.
  void backUpNow(Progress* progress, const std::function<bool()>& until = {}) {
    QElapsedTimer clock;
    clock.start();
    controller()->onBackup();
    auto* window = findWidget<runs::RunProgressWindow>("runProgressWindow");
    ASSERT_TRUE(window);
    const auto sample = [&] {
      const auto add = [](QStringList& list, const QString& text) {
        if (!text.isEmpty() && (list.isEmpty() || list.last() != text)) list << text;
      };
      if (!window->onProgressPage()) return;
      if (progress->clickToFirstProgressMs < 0) progress->clickToFirstProgressMs = clock.elapsed();
      add(progress->percents, window->percentText());
      add(progress->statuses, window->statusText());
      add(progress->estimates, window->estimateText());
      add(progress->elapsed, window->elapsedText());
    };
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          sample();
          return until ? until() : runOver();
        },
        300s))
        << sessionLog().toStdString() << toolErrors().toStdString();
    if (!until) {
      runs()->run()->waitForListWriter();
      progress->totalMs = clock.elapsed();
    }
  }
  // The tool runs' command lines and error lines, and the tunnel's log, for failure messages.
  QString toolErrors() const {
    QString out;
    for (const QJsonObject& run : world_.service.toolRuns())
      out += QJsonDocument(run).toJson(QJsonDocument::Compact) + '\n';
    const QString config = file(appfile::STunnelConfName);
    return out + vztest::readText(config) + vztest::readText(QFileInfo(config).absolutePath() + "/stunnel.log");
  }
  // The bytes received stay the same for two seconds in a row.
  bool bytesHoldStill() {
    qint64 last = -1;
    QElapsedTimer still;
    return vztest::waitUntil(
        [&] {
          const qint64 now = receivedBytes();
          if (now != last) {
            last = now;
            still.start();
          }
          return still.elapsed() >= 2000;
        },
        vztest::kRunBound);
  }
  // The run and its end are over (a Backup Now pressed just after the run before waits for that
  // run's end first).
  bool runOver() const {
    return !runs()->isBackupRunning() && !runs()->isStartWaiting() && runs()->endingUnderWay() == nullptr;
  }
  void waitForRunEnd() {
    ASSERT_TRUE(vztest::waitUntil([&] { return runOver(); }, 300s))
        << sessionLog().toStdString() << toolErrors().toStdString();
    runs()->run()->waitForListWriter();
  }

  // ---- Remote tree and restores --------------------------------------------------------------

  RemoteFileTree* remoteTree() const {
    return dynamic_cast<RemoteFileTree*>(controller()->services().remoteFolderRefresh.get());
  }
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
  // The remote root listed afresh, then each folder down to `path` expanded as a user opens it.
  // A refresh (after a run) may list the root again meanwhile and rebuild the rows: each wait
  // finds its row anew and opens it again when it was rebuilt closed.
  void showRemote(const QString& path) {
    RemoteFileTree* tree = remoteTree();
    ASSERT_TRUE(tree);
    // The refresh that follows a run settles first: no job, and no tool run for two seconds.
    qsizetype runsSeen = -1;
    QElapsedTimer quiet;
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          const qsizetype now = world_.service.toolRuns().size();
          if (now != runsSeen || controller()->isJobsInProgress()) {
            runsSeen = now;
            quiet.start();
          }
          return quiet.elapsed() >= 2000;
        },
        vztest::kRunBound));
    if (!tree->isRootListed() || tree->getRemoteViewItems().empty())
      controller()->services().remote->fetchFilesFromServer("/");
    ASSERT_TRUE(vztest::waitUntil([&] { return tree->isRootListed() && !tree->getRemoteViewItems().empty(); },
                                  vztest::kRunBound));
    QString folder;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
      folder += u'/' + part;
      if (folder == path) break;
      QElapsedTimer opened;
      ASSERT_TRUE(vztest::waitUntil(
          [&] {
            SimpleTreeNode* node = remoteNode(folder);
            if (!node) return false;
            if (node->numberOfChildren() > 0) return true;
            const QModelIndex index = tree->model()->indexForNode(node);
            if (tree->outlineView()->isExpanded(index) && opened.isValid() && opened.elapsed() > 5000)
              tree->outlineView()->collapse(index);  // opened while the tree took no listing
            if (!controller()->isJobsInProgress() && !tree->outlineView()->isExpanded(index)) {
              tree->outlineView()->expand(index);
              opened.start();
            }
            return false;
          },
          vztest::kRunBound))
          << folder.toStdString() << toolErrors().right(4000).toStdString();
    }
    ASSERT_TRUE(vztest::waitUntil([&] { return remoteNode(path) != nullptr; }, vztest::kRunBound))
        << path.toStdString();
  }
  void tickRemote(const QString& path) {
    SimpleTreeNode* node = remoteNode(path);
    ASSERT_TRUE(node) << path.toStdString();
    RemoteTreeModel* model = remoteTree()->model();
    ASSERT_TRUE(model->setData(model->indexForNode(node, model->columnOf(RemoteTreeModel::kTickColumn)), Qt::Checked,
                               Qt::CheckStateRole));
  }
  void selectRemote(const QString& path) {
    SimpleTreeNode* node = remoteNode(path);
    ASSERT_TRUE(node) << path.toStdString();
    remoteTree()->outlineView()->selectionModel()->select(
        remoteTree()->model()->indexForNode(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QString restoreSession() const { return vztest::readText(runs()->restoreRun()->sessionFilePath()); }
  // What tells why a restore brought back less than it should: its session, the tool's runs, the
  // tunnel's configuration and log, and the end of the program's trace.
  std::string restoreFailure() const {
    const QString text = restoreSession() + toolErrors().right(6000) +
                         vztest::readText(file(appfile::InteractiveTraceFilePath)).right(6000);
    return text.toStdString();
  }
  // `start` begins a restore into a new folder (which becomes restoreTo); waits for its end.
  void restore(const std::function<void()>& start, Progress* progress) {
    static int count = 0;
    restoreTo_ = world_.root.path() + QStringLiteral("/restored-%1").arg(++count);
    ASSERT_TRUE(QDir().mkpath(restoreTo_));
    answers_ = {"OK"};  // the completion sheet: not the file manager
    QElapsedTimer clock;
    clock.start();
    start();
    const auto ended = [&] {
      return !runs()->isStartWaiting() && !runs()->isRestoreRunning() && !runs()->restore().hasRunningEngine() &&
             restoreSession().contains(QRegularExpression("Restore +(completed|could not be completed)"));
    };
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          auto* window = findWidget<runs::RunProgressWindow>("runProgressWindow");
          if (progress->clickToFirstProgressMs < 0 && window && window->onProgressPage() &&
              !window->percentText().isEmpty())
            progress->clickToFirstProgressMs = clock.elapsed();
          return ended();
        },
        300s))
        << restoreSession().toStdString() << toolErrors().toStdString();
    runs()->restoreRun()->waitForListWriter();
    progress->totalMs = clock.elapsed();
    answers_.clear();
  }

  // The last restore's transfer command line (of those from the tool's run `from` on) run alone
  // into a scratch folder with one list of every file restored below restoreTo: its time, once
  // the scratch folder holds the same files byte for byte; -1 after a failure.
  qint64 restoreToolAloneMs(qsizetype from) {
    const QList<QStringList> lines = transferCommandLines(from);
    if (lines.isEmpty()) {
      ADD_FAILURE() << "no restore command line in the tool's log";
      return -1;
    }
    const QByteArray restored = QFile::encodeName(restoreTo_);
    const QString scratch = world_.root.path() + "/restored-by-the-tool-alone";
    e2e::FixtureHome::removeTree(scratch);
    QDir().mkpath(scratch);
    std::vector<std::string> expected;
    QByteArray list;
    for (const std::string& f : e2e::FixtureHome::filesBelow(restored)) {
      expected.push_back(f.substr(restored.size()));
      list += QByteArray::fromStdString(expected.back()).mid(1) + '\n';
    }
    // The tool wrote into the run's staging folder inside restoreTo (the run's end placed the
    // files from there): alone, it writes into the scratch folder instead.
    const QString staging = restoreTo_ + QStringLiteral("/.restoring-");
    const qsizetype stagingEnd = staging.size() + 6;
    const qint64 ms = toolAloneMs(lines.last(), list, [&](const QString& a) -> QString {
      if (a.startsWith(staging)) return scratch + a.mid(stagingEnd);
      return a == restoreTo_ || a.startsWith(restoreTo_ + u'/') ? scratch + a.mid(restoreTo_.size()) : a;
    });
    if (ms < 0) return -1;
    const QByteArray alone = QFile::encodeName(scratch);
    std::vector<std::string> got;
    for (const std::string& f : e2e::FixtureHome::filesBelow(alone)) got.push_back(f.substr(alone.size()));
    EXPECT_EQ(got, expected) << lines.last().join(' ').toStdString();
    for (const std::string& f : expected)
      EXPECT_EQ(e2e::FixtureHome::contents(alone.toStdString() + f),
                e2e::FixtureHome::contents(restored.toStdString() + f))
          << f;
    return ms;
  }

  // ---- Multiple machines ---------------------------------------------------------------------

  void multipleMachines() {
    // The preferences show multiple-Mac backup off for the older classic account, and on (fixed)
    // for a storage account; the classic one's box is ticked as a user does and the window's
    // first choice, this computer's name, confirmed. Closing the window applies it.
    auto* preferencesItem = controller()->mainMenu()->findChild<QAction*>("orderFrontPrefsPanel:");
    ASSERT_TRUE(preferencesItem);
    preferencesItem->trigger();
    QWidget* preferences = PreferenceController::sharedPreferenceController();
    ASSERT_TRUE(vztest::waitUntil([&] { return preferences && preferences->isVisible(); }));
    auto* box = findWidget<QCheckBox>(tav_ ? "enableMultipleMacBackupForTAV" : "enableMultipleMacBackup");
    ASSERT_TRUE(box && box->isVisible());
    modals_.clear();
    alerts_.clear();
    if (tav_) {
      EXPECT_TRUE(box->isChecked());
      EXPECT_FALSE(box->isEnabled());
    } else {
      EXPECT_FALSE(box->isChecked());
      ASSERT_TRUE(box->isEnabled());
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
      EXPECT_TRUE(box->isChecked());
      EXPECT_EQ(modals_, QStringList{"MultiplePCWindowForPref"});
    }
    preferences->close();
    ASSERT_TRUE(vztest::waitUntil([&] { return !preferences->isVisible(); }));
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();

    // The older account's pane in the main window names the folder this computer now backs up
    // to, the one the window offered: upper case with "_MAC" on the account, as older accounts
    // name them, shown without it. A storage account's folder is read from where its backup lands.
    QString machine;
    if (!tav_) {
      auto* message = findWidget<QLabel>("multipleMacMsgField");
      ASSERT_TRUE(message);
      EXPECT_EQ(message->text(), "This computer is configured to back up to");
      QLineEdit* folderField = controller()->mainWindow()->multipleMacFolderNameField();
      ASSERT_TRUE(folderField);
      machine = folderField->toolTip();
      ASSERT_TRUE(machine.endsWith("_MAC"));
      EXPECT_EQ(folderField->text(), "'" + machine.chopped(4) + "' folder");
      EXPECT_EQ(machine, machineOffered_ + "_MAC");  // offered by its shown name
    }

    // The next backup, with one new file, lands in this computer's folder: every file of the set
    // is there, byte for byte.
    const QString added = home_->holiday() + "/after the switch.txt";
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(added), "written after multiple-Mac backup was on\n"));
    const int completed = int(sessionLog().count("Successfully completed backup"));
    Progress progress;
    ASSERT_NO_FATAL_FAILURE(backUpNow(&progress));
    EXPECT_EQ(sessionLog().count("Successfully completed backup"), completed + 1) << sessionLog().toStdString();
    // A storage account's folder is where the new file went: one folder at the top, this
    // computer's cleaned name, without the older accounts' "_MAC".
    if (tav_) {
      machine = QFile::decodeName(storePrefix(added)).mid(1);
      ASSERT_FALSE(machine.isEmpty()) << QJsonDocument(world_.service.dump(login_)).toJson().toStdString();
      EXPECT_FALSE(machine.contains(u'/')) << machine.toStdString();
      EXPECT_FALSE(machine.endsWith("_MAC")) << machine.toStdString();
    }
    ASSERT_FALSE(machine.isEmpty());
    EXPECT_NE("/" + machine, otherMachine_);
    const std::string machineStore = QByteArray(storeFolder() + QFile::encodeName("/" + machine)).toStdString();
    const QStringList roots = backupSet()->backupSetPaths();
    int files = 0;
    for (const std::string& path : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->home()))) {
      const QString text = QFile::decodeName(QByteArray::fromStdString(path));
      const bool inSet = std::any_of(roots.begin(), roots.end(),
                                     [&](const QString& root) { return text == root || text.startsWith(root + '/'); });
      if (!inSet || text == home_->newlineName()) continue;
      ++files;
      EXPECT_EQ(e2e::FixtureHome::contents(machineStore + path), e2e::FixtureHome::contents(path)) << path;
    }
    EXPECT_GT(files, 10);
    EXPECT_FALSE(e2e::FixtureHome::contents(machineStore + QFile::encodeName(added).toStdString()).isEmpty());

    // The remote tree shows both machine folders; a folder of the other computer's, ticked and
    // restored into a chosen folder, equals what it holds, and nothing beside it comes along.
    const QString pictures = otherMachine_ + "/Users/john/Pictures";
    ASSERT_NO_FATAL_FAILURE(showRemote(pictures));
    EXPECT_TRUE(remoteNode(otherMachine_));
    EXPECT_TRUE(remoteNode("/" + machine));
    ASSERT_NO_FATAL_FAILURE(tickRemote(pictures));
    Progress restored;
    ASSERT_NO_FATAL_FAILURE(restore([&] { controller()->perform(commands::Command::Restore); }, &restored));
    const QByteArray into = QFile::encodeName(restoreTo_ + pictures);
    std::vector<std::string> got, expected;
    for (const std::string& f : e2e::FixtureHome::filesBelow(into)) got.push_back(f.substr(into.size()));
    for (const auto& [path, bytes] : otherMachineFiles()) {
      if (!path.startsWith("/Users/john/Pictures/")) continue;
      const std::string relative =
          QFile::encodeName(path.mid(QStringLiteral("/Users/john/Pictures").size())).toStdString();
      expected.push_back(relative);
      EXPECT_EQ(e2e::FixtureHome::contents(into.toStdString() + relative), bytes) << relative;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << restoreFailure();
    EXPECT_FALSE(QFileInfo::exists(restoreTo_ + otherMachine_ + "/Users/john/Notes"));
    std::printf(
        "[%s] Multiple machines: backup into '%s' total %lld ms with %d files; restore from '%s' total %lld ms\n",
        GetParam().name, qPrintable(machine), progress.totalMs, files, qPrintable(otherMachine_), restored.totalMs);
  }

  vztest::ScopedEnv tempFolder_{"TMPDIR", e2e::FixtureHome::unexcludedFolder(VZ_BIN_DIR "/..", "vz-e2e-temp")};
  vztest::StandinSetup world_{QString::fromLatin1(GetParam().brand)};
  std::unique_ptr<e2e::FixtureHome> home_;
  std::unique_ptr<MainApplicationStart> program_;
  QProcess daemon_;
  QString login_;
  bool tav_ = false;
  std::unique_ptr<vztest::ScreenAnswers> screen_;
  QStringList alerts_, modals_, answers_;
  QString restoreTo_;       // the folder a user picks in the restore's folder panel
  QString otherMachine_;    // the other computer's machine folder on the account ("/NAME")
  QString machineOffered_;  // the folder name the preferences' multiple-Mac window offered
};

TEST_P(MainApplicationEndToEnd, SignInBackUpAndRestore) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);

  // 1. Sign in, out and in again through the login window. The first sign-in on this computer
  // ticks the usual home folders and says so.
  ASSERT_NO_FATAL_FAILURE(signIn());
  ASSERT_NO_FATAL_FAILURE(checkMainWindowAndMenus());
  EXPECT_EQ(modals_, QStringList(tav_ && *GetParam().privateKey ? QStringList{"mNewEncWindow"} : QStringList{}));
  EXPECT_EQ(alerts_, QStringList({ZedividivoRidController::applicationName() +
                                  "|Your Desktop, Documents, Downloads, Music, Pictures and Videos folders have been "
                                  "selected for backup, and a daily backup has been scheduled for them."}));
  // The daily backup it promises is in the schedules archive, for every day of the week.
  {
    const QList<VudizuvScheduleItem> jobs =
        initWithContentsOfArchivedFile(VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey)
            .value_or(QList<VudizuvScheduleItem>{});
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().frequency(), VudizuvScheduleItem::Daily);
    EXPECT_EQ(jobs.first().selectedDaysForSchedule(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
  }
  alerts_.clear();
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(signIn());
  ASSERT_NO_FATAL_FAILURE(checkMainWindowAndMenus());
  EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString() << modals_.join(",").toStdString();

  // 2. The backup set ticked in the local tree: of the usual folders Documents and Pictures stay,
  // each with one file left out; a single file and a folder of odd names join them.
  LocalBackupSet* set = backupSet();
  ASSERT_TRUE(set);
  vztest::LocalTreeDriver tree(set);
  ASSERT_TRUE(tree.selectSideBar(home_->home()));
  for (const char* name : {"Desktop", "Downloads", "Music", "Videos"}) {
    const QString folder = home_->home() + '/' + name;
    // A partly ticked box ticks with the first click, unticks with the second.
    for (int clicks = 0; clicks < 2 && tree.state(folder) != 0; ++clicks) ASSERT_TRUE(tree.clickTick(folder)) << name;
    EXPECT_EQ(tree.state(folder), 0) << name;
  }
  ASSERT_EQ(tree.state(home_->documents()), 1);
  ASSERT_TRUE(tree.expand(home_->documents()));
  ASSERT_TRUE(tree.expand(home_->notes()));
  ASSERT_TRUE(tree.clickTick(home_->leftOutNote()));
  EXPECT_EQ(tree.state(home_->notes()), -1);
  EXPECT_EQ(tree.state(home_->documents()), -1);
  ASSERT_TRUE(tree.expand(home_->pictures()));
  ASSERT_TRUE(tree.clickTick(home_->pictures() + "/portrait.png"));
  EXPECT_EQ(tree.state(home_->holiday()), 1);
  ASSERT_TRUE(tree.expand(home_->media()));
  ASSERT_TRUE(tree.clickTick(home_->bigFile()));
  EXPECT_EQ(tree.state(home_->media()), -1);
  ASSERT_TRUE(tree.clickTick(home_->odd()));
  const QStringList expectedSet{home_->documents() + "/letter.txt",
                                home_->documents() + "/plans.md",
                                home_->notes() + "/deep",
                                home_->notes() + "/todo.txt",
                                home_->holiday(),
                                home_->bigFile(),
                                home_->odd()};
  QStringList shown = set->backupSetPaths();
  shown.sort();
  QStringList expected = expectedSet;
  expected.sort();
  EXPECT_EQ(shown, expected);
  auto* table = findWidget<QWidget>("backupSetTable");
  ASSERT_TRUE(table);
  EXPECT_EQ(set->backupSetTableModel()->rowCount(), expected.size());

  // 3. Sizes: files at once, folders "--" until the daemon has answered; then the total and its
  // share of the quota.
  const QVariantMap asked = platform::plist::readDictionary(file(appfile::BackupsetSizePath));
  EXPECT_EQ(asked.value(home_->bigFile()).toString(), QString::number(e2e::FixtureHome::kBigFileSize));
  EXPECT_EQ(asked.value(home_->holiday()).toString(), "--");
  EXPECT_EQ(sizeCell(home_->holiday()), "--");
  EXPECT_EQ(sizeCell(home_->odd()), "--");
  ASSERT_TRUE(e2e::moveSchedulesAway());
  ASSERT_TRUE(e2e::startDaemon(daemon_));
  // The daemon sizes on its own timers and at a gentle pace, and the window takes the sizes on its
  // quota tick: on a busy machine the round trip takes minutes.
  ASSERT_TRUE(
      vztest::waitUntil([&] { return sizeCell(home_->odd()) != "--" && sizeCell(home_->holiday()) != "--"; }, 300s));
  EXPECT_EQ(sizeCell(home_->holiday()), bytes(folderBytes(home_->holiday())));
  quint64 total = 0;
  for (const QString& path : expectedSet)
    total += QFileInfo(path).isDir() ? folderBytes(path) : quint64(QFileInfo(path).size());
  auto* totalField = findWidget<QLabel>("totalSizeField");
  ASSERT_TRUE(totalField);
  EXPECT_EQ(totalField->text(), bytes(total));
  auto* level = findWidget<QProgressBar>("totalSizeLevelIndicator");
  ASSERT_TRUE(level);
  const double quotaMB = settings::QuotaDetails::getQuotaDetails(file(appfile::UserDetailsPath))
                             .value(settings::QuotaDetails::kTotalKey)
                             .toDouble();
  EXPECT_EQ(level->value(), int(total * 100.0 / (quotaMB * 1048576.0)));

  // 4. Backup Now on a paced link: the big file alone takes six seconds or more, so the window's
  // clock shows several times however busy the machine is.
  ASSERT_TRUE(world_.service.setLinkKBps(8 * 1024));
  Progress progress;
  backUpNow(&progress);
  const QString log = sessionLog();
  EXPECT_TRUE(log.contains("Successfully completed backup")) << log.toStdString();
  EXPECT_TRUE(log.contains(home_->newlineName())) << log.toStdString();
  EXPECT_GE(progress.percents.size(), 2) << progress.percents.join(" ").toStdString();
  EXPECT_GE(progress.elapsed.size(), 2) << progress.elapsed.join(" ").toStdString();
  EXPECT_GE(progress.statuses.size(), 2) << progress.statuses.join(" / ").toStdString()
                                         << progress.percents.join(" ").toStdString();
  EXPECT_FALSE(progress.estimates.isEmpty());
  for (const QString& s : progress.statuses) EXPECT_TRUE(s.contains("out of")) << s.toStdString();
  // Every file of the set is in the store, byte for byte; the left-out ones are not.
  // The account's files lie below its root, or below this computer's folder there.
  const QByteArray store = storeFolder() + storePrefix(home_->documents() + "/letter.txt");
  int files = 0;
  for (const std::string& path : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->home()))) {
    const QString text = QFile::decodeName(QByteArray::fromStdString(path));
    const bool inSet = std::any_of(expectedSet.begin(), expectedSet.end(),
                                   [&](const QString& root) { return text == root || text.startsWith(root + '/'); }) &&
                       text != home_->newlineName();
    const QByteArray stored = e2e::FixtureHome::contents(store.toStdString() + path);
    if (inSet) {
      ++files;
      EXPECT_EQ(stored, e2e::FixtureHome::contents(path)) << path;
    } else {
      EXPECT_TRUE(stored.isEmpty()) << path;
    }
  }
  // The run's report record reaches the service.
  ASSERT_TRUE(vztest::waitUntil([&] { return !world_.service.events("session-record").isEmpty(); }, vztest::kRunBound));
  const QJsonObject record = world_.service.events("session-record").last().toObject();
  EXPECT_EQ(record.value("status").toString(), "Success");
  EXPECT_EQ(record.value("optype").toString(), "Interactive Backup");
  std::vector<std::string> backedUp;
  for (const std::string& path : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->home())))
    if (!e2e::FixtureHome::contents(store.toStdString() + path).isEmpty()) backedUp.push_back(path);
  // The tool alone on the same files (a classic one through the test's own tunnel).
  const qint64 toolMs = toolOwnTimeMs(backedUp);
  EXPECT_GT(toolMs, 0);
  std::printf("[%s] Backup Now: click to first progress %lld ms; total %lld ms against the tool's own %lld ms "
              "(ratio %.2f); peak memory %lld KiB with %d files\n",
              GetParam().name, progress.clickToFirstProgressMs, progress.totalMs, toolMs,
              toolMs > 0 ? double(progress.totalMs) / double(toolMs) : 0.0, peakMemoryKiB(), files);

  // 5. Pause and resume during a run: the store's bytes stop while the tool stays alive, then go on.
  const QString recording = home_->holiday() + "/recording.bin";
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(recording), e2e::FixtureHome::noise(24 << 20, 5)));
  ASSERT_TRUE(world_.service.setLinkKBps(4 * 1024));
  qint64 before = receivedBytes();
  Progress paused;
  ASSERT_NO_FATAL_FAILURE(backUpNow(&paused, [&] { return receivedBytes() > before + (1 << 20); }));
  auto* pause = findWidget<QPushButton>("pauseButton");
  ASSERT_TRUE(pause);
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_EQ(pause->text(), "Resume");
  auto* progressWindow = findWidget<runs::RunProgressWindow>("runProgressWindow");
  ASSERT_TRUE(progressWindow);
  EXPECT_TRUE(progressWindow->pausedShown());
  ASSERT_TRUE(bytesHoldStill());
  const qint64 held = receivedBytes();
  EXPECT_LT(held - before, 24 << 20);
  EXPECT_TRUE(runs()->hasOwnTransfer());  // the tool stays alive
  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_FALSE(progressWindow->pausedShown());
  ASSERT_TRUE(vztest::waitUntil([&] { return receivedBytes() > held; }, vztest::kRunBound));
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  EXPECT_EQ(sessionLog().count("Successfully completed backup"), 2);
  EXPECT_EQ(e2e::FixtureHome::contents(store.toStdString() + QFile::encodeName(recording).toStdString()),
            e2e::FixtureHome::contents(QFile::encodeName(recording).toStdString()));

  // 6. Cancel a second run: no tool left, nothing partial in the store, no run status left.
  const QString film = home_->holiday() + "/film.bin";
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(film), e2e::FixtureHome::noise(24 << 20, 6)));
  // A link slow enough (the file takes a minute and a half) that the Cancel lands in the middle of
  // the file however busy the machine: a file sent whole before the Cancel is backed up.
  ASSERT_TRUE(world_.service.setLinkKBps(256));
  before = receivedBytes();
  alerts_.clear();
  Progress cancelled;
  ASSERT_NO_FATAL_FAILURE(backUpNow(&cancelled, [&] { return receivedBytes() > before + (512 << 10); }));
  // The progress window's Cancel, pressed as a user presses it.
  QTest::mouseClick(progressWindow->cancelButton(), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  // The message comes once the run's end is written.
  EXPECT_TRUE(vztest::waitUntil(
      [&] {
        return alerts_.contains("Backup canceled!|Some files selected for backup may not have been backed up as the "
                                "operation was manually canceled, while it was underway.");
      },
      vztest::kRunBound))
      << alerts_.join("\n").toStdString();
  EXPECT_TRUE(vztest::waitUntil(
      [] {
        const QStringList children = childPrograms();
        return !children.contains("vz-transfer") && !children.contains("vz-vptav");
      },
      vztest::kRunBound))
      << childPrograms().join(", ").toStdString();
  EXPECT_TRUE(e2e::FixtureHome::contents(store.toStdString() + QFile::encodeName(film).toStdString()).isEmpty());
  EXPECT_FALSE(settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Interactive"));
  QFile::remove(film);

  // 7. A run with errors: two files removed while the run moves the large ones, and one the tool
  // cannot read. Each has its "Error:" line, the count of files not transferred follows, the
  // engines are not started again, and the report grades the run.
  ASSERT_TRUE(tree.clickTick(home_->recordings()));
  ASSERT_TRUE(tree.clickTick(home_->scans()));
  if (::geteuid() == 0) {
    // Root reads a file of mode 000 anyway: the stand-in tool reports it unreadable instead.
    const QString fault = "file:unreadable:" + QFileInfo(home_->unreadable()).fileName();
    ASSERT_TRUE(world_.service.addFault(
        QJsonObject{{"target", "tool"}, {"match", "upload"}, {"times", -1}, {"action", fault}}));
  }
  ASSERT_TRUE(QFile::setPermissions(home_->unreadable(), {}));
  ASSERT_TRUE(world_.service.setLinkKBps(4 * 1024));
  const qsizetype transfersBefore = transferRuns();
  before = receivedBytes();
  Progress failing;
  ASSERT_NO_FATAL_FAILURE(backUpNow(&failing, [&] { return receivedBytes() > before + (1 << 20); }));
  for (const QString& path : home_->removedMidRun()) ASSERT_TRUE(QFile::remove(path));
  ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
  world_.service.clearFaults();
  // Each file has its "Error:" line, and all come before the count of files not transferred.
  // A classic tool words an unreadable file's reason without "Reason:".
  const QString errors = sessionLog();
  const QString countLine = "Number of files not transferred: 3  file(s). For details check the 'Error:' message "
                            "in the log messages.";
  const qsizetype countAt = errors.lastIndexOf(countLine);
  EXPECT_GE(countAt, 0) << errors.toStdString();
  QStringList errorLines{"Error: " + home_->unreadable() +
                         (tav_ ? " Reason: Permission denied" : " Permission denied")};
  for (const QString& path : home_->removedMidRun())
    errorLines << "Error: " + path + " Reason: No such file or directory";
  for (const QString& line : errorLines) {
    const qsizetype at = errors.lastIndexOf(line);
    EXPECT_TRUE(at >= 0 && at < countAt) << line.toStdString() << "\n" << errors.toStdString();
  }
  // One transfer per engine: neither was started again for these files.
  EXPECT_EQ(transferRuns() - transfersBefore, 2) << toolErrors().toStdString();
  for (const char* take : {"/take 1.bin", "/take 2.bin"}) {
    const std::string path = QFile::encodeName(home_->recordings() + take).toStdString();
    EXPECT_EQ(e2e::FixtureHome::contents(store.toStdString() + path), e2e::FixtureHome::contents(path)) << take;
  }
  // Three failures beside two files moved: more than a twentieth failed.
  QString content;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        for (const QJsonValue& r : world_.service.events("session-record")) {
          const QJsonObject failed = r.toObject();
          content = failed.value("content").toVariant().toStringList().join('\n');
          if (content.contains("Number of files not transferred: 3"))
            return failed.value("status").toString() == "Failure";
        }
        return false;
      },
      vztest::kRunBound))
      << content.toStdString();
  QFile::setPermissions(home_->unreadable(), QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(tree.clickTick(home_->recordings()));
  ASSERT_TRUE(tree.clickTick(home_->scans()));
  ASSERT_TRUE(world_.service.setLinkKBps(0));

  // 8. A storage account keeps versions: change a file, back up again, and restore the earlier
  // version from the version history into a chosen folder.
  const QString letter = home_->documents() + "/letter.txt";
  const QByteArray firstLetter = e2e::FixtureHome::contents(QFile::encodeName(letter).toStdString());
  if (tav_) {
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(letter), firstLetter + "P.S. a second version, longer.\n"));
    Progress again;
    ASSERT_NO_FATAL_FAILURE(backUpNow(&again));
    const QString remoteLetter = QFile::decodeName(storePrefix(letter)) + letter;
    ASSERT_NO_FATAL_FAILURE(showRemote(remoteLetter));
    ASSERT_NO_FATAL_FAILURE(selectRemote(remoteLetter));
    controller()->perform(commands::Command::VersionHistory);
    runs::VersionHistoryController* history = runs()->versionHistory();
    ASSERT_EQ(history->versionsArray().size(), 2) << alerts_.join('\n').toStdString();
    ASSERT_TRUE(history->versionHistoryWindow() && history->versionHistoryWindow()->isVisible());
    int older = -1;
    for (int row = 0; row < history->versionsArray().size(); ++row)
      if (qint64(history->versionsArray()[row].mSizeInBytes) == firstLetter.size()) older = row;
    ASSERT_GE(older, 0);
    history->versionTableView()->selectRow(older);
    Progress restored;
    ASSERT_NO_FATAL_FAILURE(restore([&] { history->versionRestoreBtn()->click(); }, &restored));
    EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteLetter).toStdString()), firstLetter)
        << restoreSession().toStdString();
  }

  // 9. A folder ticked in the remote tree restored into a chosen folder: the tree below it equals
  // the source byte for byte, odd names included (the newline name was never backed up).
  const QString remoteOdd =
      QFile::decodeName(storePrefix(home_->odd() + "/with blank 'q' \"dq\" $(x).txt")) + home_->odd();
  ASSERT_NO_FATAL_FAILURE(showRemote(remoteOdd));
  ASSERT_NO_FATAL_FAILURE(tickRemote(remoteOdd));
  Progress folderRestore;
  const qsizetype runsBeforeRestore = world_.service.toolRuns().size();
  ASSERT_NO_FATAL_FAILURE(restore([&] { controller()->perform(commands::Command::Restore); }, &folderRestore));
  const QByteArray restoredOdd = QFile::encodeName(restoreTo_ + remoteOdd);
  std::vector<std::string> expectedFiles, restoredFiles;
  for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(home_->odd())))
    if (QFile::decodeName(QByteArray::fromStdString(f)) != home_->newlineName())
      expectedFiles.push_back(f.substr(QFile::encodeName(home_->odd()).size()));
  for (const std::string& f : e2e::FixtureHome::filesBelow(restoredOdd))
    restoredFiles.push_back(f.substr(restoredOdd.size()));
  EXPECT_EQ(restoredFiles, expectedFiles) << restoreFailure();
  for (const std::string& f : expectedFiles)
    EXPECT_EQ(e2e::FixtureHome::contents(restoredOdd.toStdString() + f),
              e2e::FixtureHome::contents(QFile::encodeName(home_->odd()).toStdString() + f))
        << f;
  // The restore's transfer command line alone into a scratch folder, with one list of every
  // restored file: the same files, byte for byte.
  const qint64 restoreToolMs = restoreToolAloneMs(runsBeforeRestore);
  EXPECT_GT(restoreToolMs, 0);
  std::printf("[%s] Folder restore: click to first progress %lld ms; total %lld ms against the tool's own %lld ms "
              "(ratio %.2f); peak memory %lld KiB with %zu files\n",
              GetParam().name, folderRestore.clickToFirstProgressMs, folderRestore.totalMs, restoreToolMs,
              restoreToolMs > 0 ? double(folderRestore.totalMs) / double(restoreToolMs) : 0.0, peakMemoryKiB(),
              restoredFiles.size());

  // 10. Multiple machines. An older classic account whose root already held another computer's
  // folder was left alone at sign-in: its backups went to the root until the user switches
  // multiple-Mac backup on in the preferences, naming this computer's folder. A storage account
  // (a new one) has it on from its first root listing, in this computer's folder, and the
  // preferences show it on and fixed. Either way the next backup lands in this computer's folder,
  // and the remote tree shows both machine folders, from which a folder of the other computer is
  // restored.
  ASSERT_NO_FATAL_FAILURE(multipleMachines());

  ASSERT_NO_FATAL_FAILURE(logOut());
}

INSTANTIATE_TEST_SUITE_P(AccountKinds, MainApplicationEndToEnd, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<AccountKind>& info) {
                           return std::string(info.param.name);
                         });

// The questions that guard what cannot be undone show on screen and hold everything until they
// are answered: a remote Delete, Disconnect during a run, closing the progress window during a run
// and closing the main window. Each is answered as a user answers it, both ways where the answer
// matters; a question that never shows fails the test. One account kind is enough here.
class MainApplicationQuestions : public MainApplicationEndToEnd {
 protected:
  bool stored(const QString& path) {
    for (const QJsonValue& e : world_.service.dump(login_).value("entries").toArray())
      if (e.toObject().value("path").toString() == path) return true;
    return false;
  }
  // Answers the question holding `part` with `button`, after `whileShown` has looked at the state
  // with the question still on screen; any other alert gets its default button.
  void answerQuestion(const QString& part, const QString& button, std::function<void()> whileShown) {
    screen_->setChooser([this, part, button, whileShown](const vztest::ShownAlert& alert) {
      alerts_ << alert.line();
      if (!alert.text.contains(part) && !alert.title.contains(part)) return QString();
      questions_ << alert.line();
      if (whileShown) whileShown();
      return button;
    });
  }
  // A backup of a large file on a slow link, under way.
  void startSlowBackup(const QString& name) {
    const QString big = home_->holiday() + u'/' + name;
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(big), e2e::FixtureHome::noise(24 << 20, 9)));
    ASSERT_TRUE(world_.service.setLinkKBps(1024));
    const qint64 before = receivedBytes();
    Progress progress;
    ASSERT_NO_FATAL_FAILURE(backUpNow(&progress, [&] { return receivedBytes() > before + (256 << 10); }));
  }
  QStringList questions_;
  QList<int> exits_;  // the statuses the program asked to end with (a member: the handler outlives the test body)
};

TEST_P(MainApplicationQuestions, DestructiveQuestionsShowAndWaitForTheirAnswer) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  controller()->setExitHandler([this](int status) { exits_ << status; });
  ASSERT_NO_FATAL_FAILURE(signIn());
  QWidget* main = controller()->mainWindow();
  ASSERT_TRUE(main && main->isVisible());

  // The main window's close button asks; "No" keeps it open and the program running.
  bool visibleWhileAsked = false;
  answerQuestion("Do you want to quit the application?", "No", [&] { visibleWhileAsked = main->isVisible(); });
  main->close();
  EXPECT_EQ(questions_.size(), 1) << alerts_.join('\n').toStdString();
  EXPECT_TRUE(visibleWhileAsked);
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(exits_.isEmpty());

  // A remote Delete asks first: the file stays on the account while the question waits, and "No"
  // keeps it; "Yes" deletes it.
  const QString remoteNote = otherMachine_ + "/Users/john/Notes/todo.txt";
  ASSERT_TRUE(stored(remoteNote));
  ASSERT_NO_FATAL_FAILURE(showRemote(remoteNote));
  ASSERT_NO_FATAL_FAILURE(selectRemote(remoteNote));
  for (const QString& answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
    questions_.clear();
    bool storedWhileAsked = false;
    answerQuestion("will be deleted permanently", answer, [&] { storedWhileAsked = stored(remoteNote); });
    controller()->perform(commands::Command::DeleteRemote);
    ASSERT_EQ(questions_.size(), 1) << answer.toStdString() << "\n" << alerts_.join('\n').toStdString();
    EXPECT_TRUE(storedWhileAsked) << answer.toStdString();
    if (answer == QLatin1String("No")) {
      EXPECT_TRUE(stored(remoteNote));
    } else {
      EXPECT_TRUE(vztest::waitUntil([&] { return !stored(remoteNote); }, vztest::kRunBound));
      EXPECT_TRUE(vztest::waitUntil([&] { return !controller()->isJobsInProgress(); }, vztest::kRunBound));
    }
  }

  // Disconnect during a run asks; the run goes on while the question waits and after "No"; "Yes"
  // cancels it and brings the login window back.
  ASSERT_NO_FATAL_FAILURE(startSlowBackup("disconnect.bin"));
  auto* disconnect = controller()->mainMenu()->findChild<QAction*>("onDisconnect:");
  ASSERT_TRUE(disconnect);
  for (const QString& answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
    questions_.clear();
    bool runningWhileAsked = false;
    answerQuestion("Disconnect/Quit operation will stop the operation", answer,
                   [&] { runningWhileAsked = runs()->isBackupRunning() && runs()->hasOwnTransfer(); });
    disconnect->trigger();
    ASSERT_EQ(questions_.size(), 1) << answer.toStdString() << "\n" << alerts_.join('\n').toStdString();
    EXPECT_TRUE(runningWhileAsked) << answer.toStdString();
    if (answer == QLatin1String("No")) {
      EXPECT_TRUE(runs()->isBackupRunning());
      EXPECT_TRUE(controller()->didUserLogin());
    } else {
      ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
      EXPECT_TRUE(vztest::waitUntil([&] { return !controller()->didUserLogin(); }));
    }
  }
  answerDefaults();
  ASSERT_NO_FATAL_FAILURE(signIn());
  EXPECT_TRUE(exits_.isEmpty());

  // Closing the progress window during a run asks; "No" keeps the run and the program; "Yes"
  // cancels the run and ends the program with status 1.
  ASSERT_NO_FATAL_FAILURE(startSlowBackup("close.bin"));
  QWidget* panel = controller()->mainWindow()->progressPanel();
  ASSERT_TRUE(panel && panel->isVisible());
  for (const QString& answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
    questions_.clear();
    bool runningWhileAsked = false;
    answerQuestion("Backup is in progress. Do you want to quit the application?", answer,
                   [&] { runningWhileAsked = runs()->isBackupRunning() && runs()->hasOwnTransfer(); });
    panel->close();
    ASSERT_EQ(questions_.size(), 1) << answer.toStdString() << "\n" << alerts_.join('\n').toStdString();
    EXPECT_TRUE(runningWhileAsked) << answer.toStdString();
    if (answer == QLatin1String("No")) {
      EXPECT_TRUE(runs()->isBackupRunning());
      EXPECT_TRUE(panel->isVisible());
      EXPECT_TRUE(exits_.isEmpty());
    } else {
      ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
      EXPECT_EQ(exits_, QList<int>{1});
    }
  }
  ASSERT_TRUE(world_.service.setLinkKBps(0));
}

INSTANTIATE_TEST_SUITE_P(StorageAccount, MainApplicationQuestions, ::testing::Values(kKinds[1]),
                         [](const ::testing::TestParamInfo<AccountKind>& info) {
                           return std::string(info.param.name);
                         });

// Two runs that meet: Cancel pressed before the run's walk has handed a list to a tool, then the
// same command again at once or a little later, on a busy machine. The later press waits until the
// cancelled run's end is over: the cancelled run is told whole (its counts and closing line, its
// message once, its record), the next run stores or restores every file and ends with its own
// result, and no tool of either is stopped by the other's cancel.
class MainApplicationRunsMeet : public MainApplicationEndToEnd {
 protected:
  // A person's pause between two presses; the program goes on meanwhile.
  static void pauseFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  runs::RunProgressWindow* progressWindow() const { return findWidget<runs::RunProgressWindow>("runProgressWindow"); }
  // Nothing runs, waits or ends any more.
  bool runsSettled() const {
    return !runs()->isStartWaiting() && !runs()->isBackupRunning() && !runs()->isRestoreRunning() &&
           !runs()->restore().hasRunningEngine() && runs()->endingUnderWay() == nullptr;
  }
  // The non-empty lines of a run's session file, trimmed.
  static QStringList lines(const QString& file) {
    QStringList out;
    for (const QString& line : vztest::readText(file).split(u'\n'))
      if (!line.trimmed().isEmpty()) out << line.trimmed();
    return out;
  }
  // The tool's runs from `from` on that a cancel request stopped.
  QStringList stoppedToolRuns(qsizetype from) const {
    QStringList out;
    const QList<QJsonObject> all = world_.service.toolRuns();
    for (qsizetype i = from; i < all.size(); ++i)
      if (all[i].value("exit").toInt() == 20) out << QJsonDocument(all[i]).toJson(QJsonDocument::Compact);
    return out;
  }
  // The session records sent from `from` on, as "status|content".
  QStringList recordsFrom(qsizetype from) {
    QStringList out;
    const QJsonArray all = world_.service.events("session-record");
    for (qsizetype i = from; i < all.size(); ++i) {
      const QJsonObject r = all[i].toObject();
      out << r.value("status").toString() + u'|' + r.value("content").toVariant().toStringList().join(u'\n');
    }
    return out;
  }
  // The records of a round from `from` on, once both have come: there are two, the cancelled
  // run's and the next run's.
  QStringList roundRecords(qsizetype from) {
    QStringList records;
    EXPECT_TRUE(vztest::waitUntil([&] { return (records = recordsFrom(from)).size() >= 2; }, vztest::kRunBound));
    EXPECT_EQ(records.size(), 2) << records.join("\n---\n").toStdString();
    return records;
  }
  // The cancelled run's session file: its cancel, then its count lines (a backup's; a restore
  // stopped while listing has none to give), and its closing line last.
  static void expectToldAsCancelled(const QString& file, const QString& closingLine, const QString& countLine = {}) {
    const QStringList told = lines(file);
    const QString text = told.join(u'\n');
    const qsizetype clicked = text.indexOf("Clicked on cancel");
    EXPECT_GE(clicked, 0) << text.toStdString();
    if (!countLine.isEmpty()) {
      EXPECT_GT(text.indexOf(countLine, clicked), clicked) << text.toStdString();
    }
    EXPECT_TRUE(!told.isEmpty() && told.last().endsWith(closingLine)) << text.toStdString();
    EXPECT_EQ(text.count(closingLine), 1) << text.toStdString();
  }
};

TEST_P(MainApplicationRunsMeet, ACommandPressedWhileTheCancelledRunEndsWaitsAndBothAreTold) {
  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  ASSERT_NO_FATAL_FAILURE(signIn());
  answers_ = {"OK"};  // the results' messages: not the session log, not the file manager
  // The set the first sign-in ticked, brought up to date: each round's run sends its new files only.
  Progress first;
  ASSERT_NO_FATAL_FAILURE(backUpNow(&first));
  ASSERT_TRUE(vztest::waitUntil([&] { return runsSettled(); }, vztest::kRunBound));
  // Records go up after their run has ended: the first run's is on the service before a round
  // counts the records that came after it.
  ASSERT_TRUE(vztest::waitUntil([&] { return !recordsFrom(0).filter(QRegularExpression("^Success\\|")).isEmpty(); },
                                vztest::kRunBound));
  runs::RunProgressWindow* window = progressWindow();
  ASSERT_TRUE(window);

  const QString canceled = "Backup canceled!|Some files selected for backup may not have been backed up as the "
                           "operation was manually canceled, while it was underway.";
  constexpr int kNewFiles = 40;
  QStringList roundFolders;
  for (const int delayMs : {0, 100, 250, 500, 1000, 2000}) {
    SCOPED_TRACE(QString("Backup Now %1 ms after the Cancel").arg(delayMs).toStdString());
    const QString folder = home_->documents() + QString("/round %1 ms").arg(delayMs);
    for (int k = 0; k < kNewFiles; ++k)
      ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(folder + QString("/file %1.bin").arg(k)),
                                          e2e::FixtureHome::noise(4096 + k, quint32(delayMs * 100 + k))));
    roundFolders << folder;
    // A run's session file is named by the second it starts in: the cancelled run's is its own.
    pauseFor(1100);
    const qsizetype toolRunsBefore = world_.service.toolRuns().size();
    const qsizetype recordsBefore = world_.service.events("session-record").size();
    const qsizetype canceledBefore = alerts_.count(canceled);

    controller()->onBackup();
    ASSERT_TRUE(runs()->isBackupRunning());
    const QString cancelledFile = runs()->backupNow().record().sessionFilePath;
    window->cancelButton()->click();  // before the walk has handed a list to a tool
    pauseFor(delayMs);
    controller()->onBackup();

    QString newFile;
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          newFile = runs()->backupNow().record().sessionFilePath;
          return runsSettled() && newFile != cancelledFile &&
                 vztest::readText(newFile).contains("Successfully completed backup");
        },
        300s))
        << vztest::readText(cancelledFile).toStdString() << "\n--- next run\n"
        << vztest::readText(newFile).toStdString() << sessionLog().right(4000).toStdString();

    // The cancelled run: told whole, its message once, its record sent.
    expectToldAsCancelled(cancelledFile, "Backup operation canceled by user", "Number of files found to be in sync:");
    EXPECT_FALSE(vztest::readText(cancelledFile).contains("Successfully completed backup"));
    EXPECT_TRUE(vztest::waitUntil([&] { return alerts_.count(canceled) == canceledBefore + 1; }, vztest::kRunBound))
        << alerts_.join('\n').toStdString();
    // The next run: every new file stored byte for byte, its own counts and result.
    const QString next = vztest::readText(newFile);
    EXPECT_TRUE(next.contains(QString("Number of files backed up: %1").arg(kNewFiles))) << next.toStdString();
    EXPECT_FALSE(next.contains("canceled")) << next.toStdString();
    const QByteArray store = storeFolder() + storePrefix(folder + "/file 0.bin");
    for (int k = 0; k < kNewFiles; ++k) {
      const std::string path = QFile::encodeName(folder + QString("/file %1.bin").arg(k)).toStdString();
      EXPECT_EQ(e2e::FixtureHome::contents(store.toStdString() + path), e2e::FixtureHome::contents(path)) << path;
    }
    // One record each: the cancelled run's and the next run's success.
    const QStringList records = roundRecords(recordsBefore);
    EXPECT_EQ(records.filter("Interactive backup could not be completed. Reason: Operation canceled by user.").size(),
              1)
        << records.join("\n---\n").toStdString();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [&](const QString& r) {
                              return r.startsWith("Success|") &&
                                     r.contains(QString("Number of files backed up now: %1 file(s)").arg(kNewFiles));
                            }),
              1)
        << records.join("\n---\n").toStdString();
    EXPECT_EQ(stoppedToolRuns(toolRunsBefore), QStringList());
  }

  // A Restore pressed right after a cancelled Restore of the same folder.
  const QString restoreCanceled = "Restore canceled!|Some files selected for restore may not have been restored as "
                                  "the operation was manually canceled, while it was underway.";
  const QString folder = roundFolders.first();
  const QString remoteFolder = QFile::decodeName(storePrefix(folder + "/file 0.bin")) + folder;
  ASSERT_NO_FATAL_FAILURE(showRemote(remoteFolder));
  for (const int delayMs : {0, 500, 2000}) {
    SCOPED_TRACE(QString("Restore %1 ms after the Cancel").arg(delayMs).toStdString());
    ASSERT_NO_FATAL_FAILURE(tickRemote(remoteFolder));
    restoreTo_ = world_.root.path() + QString("/restored-after-cancel-%1").arg(delayMs);
    ASSERT_TRUE(QDir().mkpath(restoreTo_));
    pauseFor(1100);  // the cancelled restore's session file is its own
    const qsizetype toolRunsBefore = world_.service.toolRuns().size();
    const qsizetype recordsBefore = world_.service.events("session-record").size();
    const qsizetype canceledBefore = alerts_.count(restoreCanceled);

    controller()->perform(commands::Command::Restore);
    ASSERT_TRUE(runs()->isRestoreRunning());
    const QString cancelledFile = runs()->restoreRun()->sessionFilePath();
    window->cancelButton()->click();  // while the folder is being listed
    pauseFor(delayMs);
    controller()->perform(commands::Command::Restore);

    QString newFile;
    ASSERT_TRUE(vztest::waitUntil(
        [&] {
          newFile = runs()->restoreRun()->sessionFilePath();
          return runsSettled() && newFile != cancelledFile &&
                 vztest::readText(newFile).contains(QRegularExpression("Restore +(completed|could not be completed)"));
        },
        300s))
        << vztest::readText(cancelledFile).toStdString() << "\n--- next run\n"
        << vztest::readText(newFile).toStdString() << restoreFailure();

    expectToldAsCancelled(cancelledFile, "Restore operation canceled by user");
    EXPECT_TRUE(
        vztest::waitUntil([&] { return alerts_.count(restoreCanceled) == canceledBefore + 1; }, vztest::kRunBound))
        << alerts_.join('\n').toStdString();
    EXPECT_TRUE(vztest::readText(newFile).contains("Restore completed")) << vztest::readText(newFile).toStdString();
    const QByteArray restored = QFile::encodeName(restoreTo_ + remoteFolder);
    for (int k = 0; k < kNewFiles; ++k) {
      const QString name = QString("/file %1.bin").arg(k);
      EXPECT_EQ(e2e::FixtureHome::contents(restored.toStdString() + QFile::encodeName(name).toStdString()),
                e2e::FixtureHome::contents(QFile::encodeName(folder + name).toStdString()))
          << name.toStdString();
    }
    const QStringList records = roundRecords(recordsBefore);
    EXPECT_EQ(records.filter("Interactive restore could not be completed. Reason: Operation canceled by user.").size(),
              1)
        << records.join("\n---\n").toStdString();
    EXPECT_EQ(records.filter(QString("Number of files restored now: %1 file(s)").arg(kNewFiles)).size(), 1)
        << records.join("\n---\n").toStdString();
    EXPECT_EQ(stoppedToolRuns(toolRunsBefore), QStringList());
  }
  ASSERT_NO_FATAL_FAILURE(logOut());
}

INSTANTIATE_TEST_SUITE_P(AccountKinds, MainApplicationRunsMeet, ::testing::Values(kKinds[0], kKinds[1]),
                         [](const ::testing::TestParamInfo<AccountKind>& info) {
                           return std::string(info.param.name);
                         });

// The daemon's scheduled backup and a run of the main application on one account, begun in one
// second: neither program's tools end on a request of the other, each run's record names a log of
// its own that the service holds with that run's lines, and a scheduled run that is stopped ends
// with a failure record whose counts are what the store holds.
class ScheduledRunMeetsMainApplication : public MainApplicationRunsMeet {
 protected:
  static constexpr int kScheduledFiles = 200;

  // The session records uploaded from `from` on.
  QList<QJsonObject> recordObjects(qsizetype from) {
    QList<QJsonObject> out;
    const QJsonArray all = world_.service.events("session-record");
    for (qsizetype i = from; i < all.size(); ++i) out << all[i].toObject();
    return out;
  }
  static QString content(const QJsonObject& record) {
    return record.value("content").toVariant().toStringList().join(u'\n');
  }
  static QString describe(const QList<QJsonObject>& records) {
    QStringList out;
    for (const QJsonObject& r : records) out << QJsonDocument(r).toJson(QJsonDocument::Compact);
    return out.join(u'\n');
  }
  // The log a record names, as the service holds it; empty when it holds none.
  QString uploadedLog(const QJsonObject& record) {
    const QString lpath = record.value("lpath").toString();
    const QString account = world_.service.storeFolder() + "/accounts/" + login_;
    for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(account))) {
      const QString path = QFile::decodeName(QByteArray::fromStdString(f));
      if (path.contains("/backup_restore_logs_do_not_delete/") && path.endsWith("/log/" + lpath))
        return vztest::readText(path);
    }
    return {};
  }
  // The logs the daemon's runs have begun and not yet sent.
  QStringList scheduledLogs() const {
    return QDir(file(appfile::RootUserFolder) + "/SessionUpload/Sch").entryList({"*.txt"}, QDir::Files);
  }
  // The schedule made due at the whole second `leadSeconds` from now.
  void scheduleSoon(int leadSeconds) {
    QDateTime at = QDateTime::currentDateTime().addSecs(leadSeconds);
    at.setTime(QTime(at.time().hour(), at.time().minute(), at.time().second()));
    const QString path = VudizuvScheduleItem::pathForApplicationFile();
    QList<VudizuvScheduleItem> items =
        initWithContentsOfArchivedFile(path, kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
    ASSERT_FALSE(items.isEmpty());
    for (VudizuvScheduleItem& item : items) {
      item.setScheduleTime(at);
      item.setStatus(VudizuvScheduleItem::Scheduled);
    }
    ASSERT_TRUE(writeToArchivedFile(items, path, kSchedulesKey));
  }
  // New files of the backup set for the next scheduled run, under `folder`.
  void addFiles(const QString& folder, quint32 seed) {
    for (int k = 0; k < kScheduledFiles; ++k)
      ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(folder + QString("/scheduled %1.bin").arg(k)),
                                          e2e::FixtureHome::noise(16384 + k, seed * 1000 + quint32(k))));
  }
  // The bytes the store holds below `folder`, whole or arriving.
  qint64 scheduledBytes(const QString& folder) {
    const QByteArray below =
        storeFolder() + storePrefix(home_->documents() + "/letter.txt") + QFile::encodeName(folder);
    qint64 total = 0;
    for (const std::string& f : e2e::FixtureHome::filesBelow(below)) {
      std::error_code error;
      const auto size = std::filesystem::file_size(f, error);
      if (!error) total += qint64(size);
    }
    return total;
  }
  // How many of the files under `folder` the store holds whole.
  int storedOf(const QString& folder) {
    const std::string store = QByteArray(storeFolder() + storePrefix(home_->documents() + "/letter.txt")).toStdString();
    int stored = 0;
    for (int k = 0; k < kScheduledFiles; ++k) {
      const std::string path = QFile::encodeName(folder + QString("/scheduled %1.bin").arg(k)).toStdString();
      if (e2e::FixtureHome::contents(store + path) == e2e::FixtureHome::contents(path)) ++stored;
    }
    return stored;
  }
  // Waits, sampling often, for the scheduled run to begin its log; its name.
  QString waitForScheduledLog(const QStringList& before) {
    QString begun;
    EXPECT_TRUE(vztest::waitUntil(
        [&] {
          for (const QString& name : scheduledLogs())
            if (!before.contains(name)) begun = name;
          return !begun.isEmpty();
        },
        300s))
        << daemonTrace().toStdString();
    return begun;
  }
  // Starts a run of this program with `start` so that it begins its log in the second the
  // scheduled run began its own (named `scheduledLog`), as two programs do on a busy machine:
  // this program's clock is held inside that second, moved back whenever it reaches the next,
  // until the run's first log line is written; then it is the real clock again. (Only for a run
  // that writes its first line as it starts: held, the program's timers of a second or more wait.)
  void startInTheSecondOf(const QString& scheduledLog, const std::function<void()>& start) {
    const QDateTime second = QDateTime::fromString(scheduledLog.section(u'_', 1).section(u'.', 0, 0), "MMddyyyyHHmmss");
    ASSERT_TRUE(second.isValid()) << scheduledLog.toStdString();
    OnlineLogController& log = OnlineLogController::sharedOnlineLogController();
    const QString before = log.operationSessionFile();
    const auto hold = [&] {
      const qint64 ahead = second.msecsTo(platform::Clock::now());
      if (ahead < 50 || ahead > 800) platform::Clock::advance(100 - ahead);
    };
    hold();
    start();
    const bool begun = vztest::waitUntil(
        [&] {
          hold();
          return !log.operationSessionFile().isEmpty() && log.operationSessionFile() != before;
        },
        120s);
    platform::Clock::reset();
    ASSERT_TRUE(begun) << sessionLog().right(3000).toStdString();
  }
  // The tool's runs from `from` on, one a line: exit code, error lines and arguments.
  QString toolRunsSince(qsizetype from) const {
    QStringList out;
    const QList<QJsonObject> all = world_.service.toolRuns();
    for (qsizetype i = from; i < all.size(); ++i)
      out << QString::number(all[i].value("exit").toInt()) + u' ' +
                 QJsonDocument(all[i].value("errors").toArray()).toJson(QJsonDocument::Compact) + u' ' +
                 QJsonDocument(all[i].value("argv").toArray()).toJson(QJsonDocument::Compact);
    return out.join(u'\n');
  }
  // Once the runs are over (this program's, and the scheduled one), the `count` records sent from
  // `from` on, and no more after a pause; empty after a failure, which says what went on.
  QList<QJsonObject> recordsOnceOver(qsizetype from, qsizetype count) {
    QList<QJsonObject> records;
    const bool over = vztest::waitUntil(
        [&] { return runsSettled() && schedulerIdle() && (records = recordObjects(from)).size() >= count; }, 300s);
    EXPECT_TRUE(over) << describe(records).toStdString() << sessionLog().right(4000).toStdString()
                      << daemonTrace().toStdString();
    if (!over) return {};
    pauseFor(2000);  // nothing else comes
    // Each program's upload sends the day file as it read it and sends it again when it has grown
    // meanwhile: an upload that read it before the other program's record came can land after that
    // program's, and the service holds one record less until its second send lands.
    EXPECT_TRUE(vztest::waitUntil([&] { return (records = recordObjects(from)).size() == count; }, vztest::kRunBound))
        << describe(records).toStdString();
    return records.size() == count ? records : QList<QJsonObject>{};
  }
  bool schedulerIdle() const { return SchedulerState::read().value_or(SchedulerState::kIdle) == SchedulerState::kIdle; }
  // The daemon's trace, its last `chars` characters (all with -1).
  QString daemonTrace(qsizetype chars = 6000) const {
    const QString text = vztest::readText(file(appfile::DaemonTraceFilePath));
    return chars < 0 ? text : text.right(chars);
  }
  // The earlier versions the store keeps of the files under `folder` (a file sent twice).
  QStringList versionsOf(const QString& folder) {
    QStringList out;
    const QString area = world_.service.storeFolder() + "/accounts/" + login_ + "/versions";
    for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(area))) {
      const QString path = QFile::decodeName(QByteArray::fromStdString(f));
      if (path.contains(folder + "/")) out << path;
    }
    return out;
  }
  // The record of the scheduled run and the other one among `records`.
  static std::pair<QJsonObject, QJsonObject> split(const QList<QJsonObject>& records) {
    QJsonObject scheduled, other;
    for (const QJsonObject& r : records) (r.value("optype").toString() == "Schedule Backup" ? scheduled : other) = r;
    return {scheduled, other};
  }
  // The new files a log names as sent (each once, however many lines name it).
  static int filesNamed(const QString& log) {
    QSet<QString> names;
    QRegularExpressionMatchIterator it = QRegularExpression("scheduled \\d+\\.bin").globalMatch(log);
    while (it.hasNext()) names.insert(it.next().captured());
    return int(names.size());
  }
  static int backedUpNow(const QJsonObject& record) {
    const QRegularExpressionMatch m =
        QRegularExpression("Number of files backed up now: (\\d+) file").match(content(record));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  }
  void startDaemonWithTheSetUpToDate() {
    program_ = MainApplicationStart::start();
    ASSERT_TRUE(program_);
    ASSERT_NO_FATAL_FAILURE(signIn());
    answers_ = {"OK"};
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(restoreSource() + "/a.txt"), "restored a"));
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(restoreSource() + "/b.txt"), "restored b"));
    Progress first;
    ASSERT_NO_FATAL_FAILURE(backUpNow(&first));
    ASSERT_TRUE(vztest::waitUntil([&] { return runsSettled() && !world_.service.events("session-record").isEmpty(); },
                                  vztest::kRunBound));
    ASSERT_TRUE(e2e::moveSchedulesAway());
    ASSERT_TRUE(e2e::startDaemon(daemon_));
    // A link slow enough that the scheduled run's files take several seconds.
    ASSERT_TRUE(world_.service.setLinkKBps(512));
  }
  QString restoreSource() const { return home_->documents() + "/restore me"; }
};

TEST_P(ScheduledRunMeetsMainApplication, ARestoreBegunAsAScheduledRunStartsLeavesItWholeAndEachKeepsItsLog) {
  ASSERT_NO_FATAL_FAILURE(startDaemonWithTheSetUpToDate());
  const QString remoteFolder = QFile::decodeName(storePrefix(restoreSource() + "/a.txt")) + restoreSource();
  for (const int delayMs : {0, 500, 1000}) {
    SCOPED_TRACE(QString("Restore %1 ms after the scheduled run began its log").arg(delayMs).toStdString());
    const QString folder = home_->documents() + QString("/scheduled round %1").arg(delayMs);
    ASSERT_NO_FATAL_FAILURE(addFiles(folder, quint32(delayMs + 1)));
    ASSERT_NO_FATAL_FAILURE(showRemote(remoteFolder));
    ASSERT_NO_FATAL_FAILURE(tickRemote(remoteFolder));
    restoreTo_ = world_.root.path() + QString("/restored-beside-schedule-%1").arg(delayMs);
    ASSERT_TRUE(QDir().mkpath(restoreTo_));
    const qsizetype toolRunsBefore = world_.service.toolRuns().size();
    const qsizetype recordsBefore = world_.service.events("session-record").size();
    const QStringList logsBefore = scheduledLogs();

    ASSERT_NO_FATAL_FAILURE(scheduleSoon(8));
    const QString scheduledLog = waitForScheduledLog(logsBefore);
    ASSERT_FALSE(scheduledLog.isEmpty());
    pauseFor(delayMs);
    controller()->perform(commands::Command::Restore);

    const QList<QJsonObject> records = recordsOnceOver(recordsBefore, 2);
    ASSERT_EQ(records.size(), 2);
    const auto [scheduled, restore] = split(records);

    // The scheduled run stored every file and says so, under its own log.
    EXPECT_EQ(storedOf(folder), kScheduledFiles)
        << toolRunsSince(toolRunsBefore).toStdString() << daemonTrace().toStdString()
        << vztest::readText(file(appfile::ScheduledBackupLog)).right(6000).toStdString();
    EXPECT_EQ(scheduled.value("status").toString(), "Success") << describe(records).toStdString();
    EXPECT_EQ(backedUpNow(scheduled), kScheduledFiles) << describe(records).toStdString();
    EXPECT_EQ(scheduled.value("lpath").toString(), scheduledLog);
    // The restore brought its files back and names a log of its own.
    EXPECT_TRUE(content(restore).contains("Number of files restored now: 2 file(s)"))
        << describe(records).toStdString();
    EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteFolder + "/a.txt").toStdString()),
              "restored a");
    EXPECT_NE(restore.value("lpath").toString(), scheduled.value("lpath").toString());
    // The service holds each log with its own run's lines.
    const QString scheduledText = uploadedLog(scheduled), restoreText = uploadedLog(restore);
    EXPECT_TRUE(scheduledText.contains("scheduled round")) << scheduledText.toStdString();
    EXPECT_FALSE(scheduledText.contains("restore me")) << scheduledText.toStdString();
    EXPECT_TRUE(restoreText.contains("restore me")) << restoreText.toStdString();
    EXPECT_FALSE(restoreText.contains("scheduled round")) << restoreText.toStdString();
    // No tool of either program ended on a cancel request.
    EXPECT_EQ(stoppedToolRuns(toolRunsBefore), QStringList());
  }
}

TEST_P(ScheduledRunMeetsMainApplication, ABackupNowThatTerminatesTheScheduledRunAndAStopFromTheSchedulesWindow) {
  ASSERT_NO_FATAL_FAILURE(startDaemonWithTheSetUpToDate());
  const QString question = "The schedule backup job is in progress for the default Backup set. Would you like to "
                           "terminate the schedule job and take an immediate backup for the same?";
  const QString beingCanceled = "The progress window says: Scheduled backup is being canceled...";

  // "Yes" to ending the scheduled run while it sends, and while it is paused (the status menu's
  // Pause, through the account's shared pause files): the Backup Now waits, saying so, until the
  // scheduled run has ended; each file is sent by one of the two runs, and the store keeps no file
  // twice.
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "sending");
    const QString folder = home_->documents() + (paused ? "/terminated paused round" : "/terminated round");
    ASSERT_NO_FATAL_FAILURE(addFiles(folder, paused ? 11 : 7));
    ASSERT_TRUE(world_.service.setLinkKBps(128));
    const qsizetype recordsBefore = world_.service.events("session-record").size();
    const QStringList logsBefore = scheduledLogs();
    const int cancelsBefore = int(daemonTrace(-1).count(beingCanceled));
    const int stopsLogged = int(vztest::readText(file(appfile::ScheduledBackupLog)).count("Backup canceled"));
    ASSERT_NO_FATAL_FAILURE(scheduleSoon(8));
    const QString scheduledLog = waitForScheduledLog(logsBefore);
    ASSERT_FALSE(scheduledLog.isEmpty());
    ASSERT_TRUE(vztest::waitUntil([&] { return storedOf(folder) >= 5; }, 300s)) << daemonTrace().toStdString();
    if (paused) {
      ASSERT_TRUE(settings::PauseFiles(runs()->throttle().account()).pause());
      // The daemon's progress window shows the pause it did not make.
      ASSERT_TRUE(vztest::waitUntil(
          [&] { return daemonTrace().contains("The progress window says: Paused (Resume offered)"); }, 300s))
          << daemonTrace().toStdString();
      // Paused, the scheduled run's tools send nothing more: once the store's count of the round
      // has settled (a file under way may still land), it holds.
      int held = -1;
      ASSERT_TRUE(vztest::waitUntil(
          [&] {
            const int now = storedOf(folder);
            pauseFor(1500);
            return (held = storedOf(folder)) == now;
          },
          vztest::kRunBound));
      EXPECT_FALSE(vztest::waitUntil([&] { return storedOf(folder) != held; }, std::chrono::seconds(5)))
          << daemonTrace().toStdString();
    }
    answers_ = {"Yes", "OK"};
    alerts_.clear();
    controller()->onBackup();
    EXPECT_EQ(alerts_.filter(question).size(), 1) << alerts_.join('\n').toStdString();
    // Until the scheduled run has ended, this program's run waits and sends nothing.
    bool startedBeside = false;
    EXPECT_TRUE(vztest::waitUntil(
        [&] {
          const bool scheduledOver =
              schedulerIdle() &&
              !settings::readSharedDictionary(settings::ApplicationStatus::path()).contains("Schedule");
          if (!scheduledOver && (runs()->isBackupRunning() || !runs()->isStartWaiting())) startedBeside = true;
          return scheduledOver;
        },
        300s))
        << daemonTrace().toStdString();
    EXPECT_FALSE(startedBeside);
    EXPECT_EQ(int(daemonTrace(-1).count(beingCanceled)), cancelsBefore + 1) << daemonTrace().toStdString();
    const QList<QJsonObject> records = recordsOnceOver(recordsBefore, 2);
    ASSERT_EQ(records.size(), 2);
    const auto [scheduled, backup] = split(records);
    EXPECT_EQ(scheduled.value("status").toString(), "Failure") << describe(records).toStdString();
    EXPECT_EQ(backup.value("status").toString(), "Success") << describe(records).toStdString();
    EXPECT_EQ(scheduled.value("lpath").toString(), scheduledLog);
    EXPECT_NE(backup.value("lpath").toString(), scheduledLog);
    EXPECT_EQ(storedOf(folder), kScheduledFiles);
    EXPECT_EQ(versionsOf(folder), QStringList());
    // Each record counts the files its own log names as sent; together, each file once.
    const QString scheduledText = uploadedLog(scheduled), backupText = uploadedLog(backup);
    EXPECT_FALSE(scheduledText.isEmpty());
    EXPECT_FALSE(backupText.isEmpty());
    EXPECT_EQ(backedUpNow(scheduled), filesNamed(scheduledText)) << scheduledText.toStdString();
    EXPECT_EQ(backedUpNow(backup), filesNamed(backupText)) << backupText.toStdString();
    EXPECT_EQ(backedUpNow(scheduled) + backedUpNow(backup), kScheduledFiles) << describe(records).toStdString();
    // The daemon's session log has the stop once, although the request stood until the run's end.
    EXPECT_EQ(int(vztest::readText(file(appfile::ScheduledBackupLog)).count("Backup canceled")), stopsLogged + 1);
  }

  // The schedules window's stop while the scheduled run sends its files.
  {
    const QString folder = home_->documents() + "/stopped round";
    ASSERT_NO_FATAL_FAILURE(addFiles(folder, 9));
    ASSERT_TRUE(world_.service.setLinkKBps(128));
    const qsizetype recordsBefore = world_.service.events("session-record").size();
    const QStringList logsBefore = scheduledLogs();
    ASSERT_NO_FATAL_FAILURE(scheduleSoon(8));
    ASSERT_FALSE(waitForScheduledLog(logsBefore).isEmpty());
    ASSERT_TRUE(vztest::waitUntil([&] { return storedOf(folder) >= 5; }, 300s)) << daemonTrace().toStdString();
    // The schedules window's Stop Transfer on the running job, "Proceed" to its question: the job
    // reads as being canceled at once, the daemon's window says so, and the run's tools end.
    auto* schedules = dynamic_cast<SchedulesWindowService*>(controller()->services().schedules.get());
    ASSERT_TRUE(schedules);
    VudizuvSchedulerController& window = schedules->scheduler();
    window.showSchedulerMainWindow();
    QTableWidget* table = window.schedulerSummaryTV();
    ASSERT_TRUE(table);
    int running = -1;
    for (int row = 0; row < table->rowCount(); ++row)
      if (table->item(row, 3) && table->item(row, 3)->text() == "In progress") running = row;
    ASSERT_GE(running, 0);
    table->selectRow(running);
    const int stoppedBefore = int(daemonTrace(-1).count(beingCanceled));
    answers_ = {"Proceed"};
    window.stopRunningSchedule();
    EXPECT_EQ(table->item(running, 3)->text(), "Being canceled");
    EXPECT_TRUE(vztest::waitUntil([&] { return int(daemonTrace(-1).count(beingCanceled)) == stoppedBefore + 1; },
                                  vztest::kRunBound))
        << daemonTrace().toStdString();
    // Stopped, the tools send no more: the store's count of the round holds still.
    EXPECT_TRUE(vztest::waitUntil(
        [&] {
          const int now = storedOf(folder);
          pauseFor(1500);
          return storedOf(folder) == now;
        },
        vztest::kRunBound));
    const QList<QJsonObject> records = recordsOnceOver(recordsBefore, 1);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("status").toString(), "Failure") << describe(records).toStdString();
    EXPECT_LT(storedOf(folder), kScheduledFiles);
    EXPECT_EQ(backedUpNow(records[0]), storedOf(folder)) << describe(records).toStdString();
    EXPECT_EQ(filesNamed(uploadedLog(records[0])), storedOf(folder)) << uploadedLog(records[0]).toStdString();
  }
}

// A scheduled run paused as the tray pauses it holds through this program's Restore and a new
// sign-in, whose clean-ups of the account's run folder take only this program's files: the store
// takes nothing more and the pause and throttle files stay as the pause wrote them. Resumed, the
// run ends with a record whose counts are what the store holds.
TEST_P(ScheduledRunMeetsMainApplication, APausedScheduledRunHoldsThroughARestoreAndASignIn) {
  ASSERT_NO_FATAL_FAILURE(startDaemonWithTheSetUpToDate());
  const QString remoteFolder = QFile::decodeName(storePrefix(restoreSource() + "/a.txt")) + restoreSource();
  const QString folder = home_->documents() + "/paused round";
  ASSERT_NO_FATAL_FAILURE(addFiles(folder, 11));
  ASSERT_TRUE(world_.service.setLinkKBps(128));
  const qsizetype recordsBefore = world_.service.events("session-record").size();
  const QStringList logsBefore = scheduledLogs();
  ASSERT_NO_FATAL_FAILURE(scheduleSoon(8));
  ASSERT_FALSE(waitForScheduledLog(logsBefore).isEmpty());
  ASSERT_TRUE(vztest::waitUntil([&] { return storedOf(folder) >= 5; }, 300s)) << daemonTrace().toStdString();

  // The tray's Pause: the daemon's tools hold with the transfer under way.
  const settings::PauseFiles files(login_);
  ASSERT_TRUE(files.pause());
  const QStringList pauseFiles{files.pausePath(), files.throttlePath(), files.throttleCopyPath(),
                               files.savedThrottlePath()};
  const auto pauseState = [&] {
    QStringList out;
    for (const QString& path : pauseFiles)
      out << QFileInfo(path).fileName() + '=' + (QFileInfo::exists(path) ? vztest::readText(path) : "(none)");
    return out;
  };
  const QStringList pausedState = pauseState();
  ASSERT_EQ(pausedState.mid(0, 3),
            (QStringList{"pause.txt=1", QFileInfo(files.throttlePath()).fileName() + "=-1", "VPThrottleB.txt=-1"}));
  qint64 held = -1;
  QElapsedTimer still;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        const qint64 now = scheduledBytes(folder);
        if (now != held) {
          held = now;
          still.start();
        }
        return still.elapsed() >= 3000;
      },
      vztest::kRunBound));
  const int storedWhenPaused = storedOf(folder);
  ASSERT_LT(storedWhenPaused, kScheduledFiles) << "the run ended before it was paused";

  // This program's Restore to its end, then a log-out and a new sign-in. A storage account's
  // restore tool reads no throttle file and completes; a classic account's tools all hold on the
  // account's pause, so that restore is cancelled from its window once its tools run.
  ASSERT_NO_FATAL_FAILURE(showRemote(remoteFolder));
  ASSERT_NO_FATAL_FAILURE(tickRemote(remoteFolder));
  restoreTo_ = world_.root.path() + "/restored-while-paused";
  ASSERT_TRUE(QDir().mkpath(restoreTo_));
  answers_ = {"OK"};
  controller()->perform(commands::Command::Restore);
  if (!tav_) {
    ASSERT_TRUE(vztest::waitUntil([&] { return runs()->restore().hasRunningEngine(); }, vztest::kRunBound))
        << restoreFailure();
    runs::RunProgressWindow* window = progressWindow();
    ASSERT_TRUE(window);
    window->cancelButton()->click();
  }
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        return runsSettled() &&
               restoreSession().contains(QRegularExpression("Restore +(completed|could not be completed)|canceled"));
      },
      300s))
      << restoreFailure();
  if (tav_) {
    EXPECT_EQ(e2e::FixtureHome::contents(QFile::encodeName(restoreTo_ + remoteFolder + "/a.txt").toStdString()),
              "restored a");
  }
  EXPECT_EQ(pauseState(), pausedState);
  ASSERT_NO_FATAL_FAILURE(logOut());
  ASSERT_NO_FATAL_FAILURE(signIn());
  EXPECT_EQ(pauseState(), pausedState);
  // Still held: the store takes nothing more.
  EXPECT_FALSE(vztest::waitUntil([&] { return scheduledBytes(folder) != held; }, std::chrono::seconds(5)))
      << storedOf(folder) << " of " << kScheduledFiles << " stored; " << pauseState().join(", ").toStdString();
  EXPECT_EQ(storedOf(folder), storedWhenPaused);

  // The tray's Resume: the run sends the rest and its record counts what the store holds.
  ASSERT_TRUE(files.resume());
  QList<QJsonObject> scheduled;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        scheduled.clear();
        for (const QJsonObject& r : recordObjects(recordsBefore))
          if (r.value("optype").toString() == "Schedule Backup") scheduled << r;
        return schedulerIdle() && !scheduled.isEmpty();
      },
      300s))
      << daemonTrace().toStdString();
  ASSERT_EQ(scheduled.size(), 1) << describe(scheduled).toStdString();
  EXPECT_EQ(storedOf(folder), kScheduledFiles) << daemonTrace().toStdString();
  EXPECT_EQ(scheduled[0].value("status").toString(), "Success") << describe(scheduled).toStdString();
  EXPECT_EQ(backedUpNow(scheduled[0]), storedOf(folder)) << describe(scheduled).toStdString();
  // Its log goes up after the record.
  QString log;
  EXPECT_TRUE(vztest::waitUntil([&] { return !(log = uploadedLog(scheduled[0])).isEmpty(); }, vztest::kRunBound));
  EXPECT_EQ(filesNamed(log), storedOf(folder)) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AccountKinds, ScheduledRunMeetsMainApplication, ::testing::Values(kKinds[0], kKinds[1]),
                         [](const ::testing::TestParamInfo<AccountKind>& info) {
                           return std::string(info.param.name);
                         });

// One program's log upload held by the service holds nothing of the other program: the main
// application ends two runs while the daemon's upload waits, and the daemon's next scheduled run
// starts and ends while the main application's waits; each held log reaches the service once its
// hold ends, and the day file there holds every record once. A classic account: its tool waits
// for the service up to fifteen minutes, so a transfer stays held as long as the test holds it,
// and sends a log in pieces (its rate limit), so a held log is not stored before its hold ends.
class HeldLogUpload : public ScheduledRunMeetsMainApplication {
 protected:
  // Holds the next transfer of a log, whichever program's, at the service until the file
  // `release` exists. Set while neither program uploads, before the run whose log it holds.
  void holdNextLog(const QString& release) {
    ASSERT_TRUE(vztest::waitUntil([] { return !OnlineLogController::sharedOnlineLogController().isUploading(); },
                                  vztest::kRunBound));
    ASSERT_TRUE(world_.service.addFault(
        {{"target", "transfer"}, {"match", "/log/"}, {"action", QString("hold:" + release)}, {"times", 1}}));
  }
  // The held transfer has begun (its rule, good for one request, is taken).
  bool holdReached() { return world_.service.control("GET", "/control/faults").value("faults").toArray().isEmpty(); }
  bool logOnService(const QString& name) { return !uploadedLog(QJsonObject{{"lpath", name}}).isEmpty(); }
  // The logs the records sent from `from` on name, of the scheduled runs or of this program's.
  QStringList loggedBy(qsizetype from, bool scheduled) {
    QStringList out;
    for (const QJsonObject& r : recordObjects(from))
      if ((r.value("optype").toString() == "Schedule Backup") == scheduled) out << r.value("lpath").toString();
    return out;
  }
  // A Backup Now of one new file, to its end: its end is shown.
  void backUpOneNewFile(const QString& name) {
    ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(home_->documents() + "/held rounds/" + name),
                                        e2e::FixtureHome::noise(8192, quint32(qHash(name)))));
    pauseFor(1100);  // a log's name is its second: each run's is its own
    const auto shown = [&] {
      return alerts_.filter(QRegularExpression("^Backup completed\\|Files backed up: 1\\.")).size();
    };
    const qsizetype before = shown();
    controller()->onBackup();
    ASSERT_NO_FATAL_FAILURE(waitForRunEnd());
    EXPECT_TRUE(vztest::waitUntil([&] { return shown() == before + 1; }, vztest::kRunBound))
        << alerts_.join('\n').toStdString();
  }
  // What the service holds of the account's session uploads, the tool's runs and both programs'
  // traces, for failure messages.
  QString uploadsSeen() {
    QStringList held;
    const QString account = world_.service.storeFolder() + "/accounts/" + login_;
    for (const std::string& f : e2e::FixtureHome::filesBelow(QFile::encodeName(account)))
      if (f.find("/backup_restore_logs_do_not_delete/") != std::string::npos) held << QString::fromStdString(f);
    return "on the service:\n" + held.join(u'\n') + "\ntool runs:\n" + toolRunsSince(0).right(6000) +
           "\nthis program's trace:\n" + vztest::readText(file(appfile::InteractiveTraceFilePath)).right(6000) +
           "\nthe daemon's trace:\n" + daemonTrace();
  }
};

TEST_P(HeldLogUpload, OneProgramsHeldLogUploadHoldsNothingOfTheOther) {
  ASSERT_NO_FATAL_FAILURE(startDaemonWithTheSetUpToDate());
  const qsizetype recordsBefore = world_.service.events("session-record").size();
  const QString releaseDaemon = world_.root.path() + "/release-daemon-upload";
  const QString releaseMain = world_.root.path() + "/release-main-upload";
  const auto releaseAtEnd = qScopeGuard([&] {
    vztest::writeText(releaseDaemon, "");
    vztest::writeText(releaseMain, "");
  });

  // The daemon's scheduled run ends; its log's transfer is held. Its record went up before it.
  ASSERT_NO_FATAL_FAILURE(holdNextLog(releaseDaemon));
  ASSERT_NO_FATAL_FAILURE(addFiles(home_->documents() + "/held schedule 1", 31));
  ASSERT_NO_FATAL_FAILURE(scheduleSoon(8));
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return schedulerIdle() && holdReached() && loggedBy(recordsBefore, true).size() == 1; }, 300s))
      << uploadsSeen().toStdString();
  const QString firstScheduledLog = loggedBy(recordsBefore, true).first();
  ASSERT_TRUE(world_.service.setLinkKBps(0));

  // Two Backup Nows end while the daemon's upload is held: each shows its end, their records and
  // logs go up, and the hold still lasts.
  for (const QString name : {"first.bin", "second.bin"}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_NO_FATAL_FAILURE(backUpOneNewFile(name));
  }
  QStringList mainLogs;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        mainLogs = loggedBy(recordsBefore, false);
        return mainLogs.size() == 2 && logOnService(mainLogs[0]) && logOnService(mainLogs[1]);
      },
      300s))
      << uploadsSeen().toStdString();
  EXPECT_FALSE(logOnService(firstScheduledLog)) << "the daemon's held upload ended before this program's runs";

  // The daemon's held log goes up once the hold ends.
  vztest::writeText(releaseDaemon, "");
  EXPECT_TRUE(vztest::waitUntil([&] { return logOnService(firstScheduledLog); }, vztest::kRunBound))
      << uploadsSeen().toStdString();

  // The other way round: a Backup Now's log held, the daemon's next scheduled run starts and ends,
  // and its record and log go up while that hold lasts.
  ASSERT_NO_FATAL_FAILURE(holdNextLog(releaseMain));
  ASSERT_NO_FATAL_FAILURE(backUpOneNewFile("third.bin"));
  ASSERT_TRUE(
      vztest::waitUntil([&] { return holdReached() && loggedBy(recordsBefore, false).size() == 3; }, vztest::kRunBound))
      << uploadsSeen().toStdString();
  mainLogs = loggedBy(recordsBefore, false);

  ASSERT_TRUE(world_.service.setLinkKBps(512));
  ASSERT_NO_FATAL_FAILURE(addFiles(home_->documents() + "/held schedule 2", 32));
  ASSERT_NO_FATAL_FAILURE(scheduleSoon(8));
  QString secondScheduledLog;
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        const QStringList scheduled = loggedBy(recordsBefore, true);
        if (scheduled.size() < 2) return false;
        secondScheduledLog = scheduled[1];
        return schedulerIdle() && logOnService(secondScheduledLog);
      },
      300s))
      << uploadsSeen().toStdString();
  EXPECT_FALSE(logOnService(mainLogs[2])) << "this program's held upload ended before the scheduled run";

  // Once that hold ends, the service holds every run's record once and each log with its run.
  vztest::writeText(releaseMain, "");
  EXPECT_TRUE(vztest::waitUntil([&] { return logOnService(mainLogs[2]); }, vztest::kRunBound))
      << uploadsSeen().toStdString();
  const QList<QJsonObject> records = recordsOnceOver(recordsBefore, 5);
  QStringList named;
  for (const QJsonObject& r : records) {
    EXPECT_EQ(r.value("status").toString(), "Success") << describe(records).toStdString();
    named << r.value("lpath").toString();
  }
  QStringList expected = mainLogs + QStringList{firstScheduledLog, secondScheduledLog};
  named.sort();
  expected.sort();
  EXPECT_EQ(named, expected);
  for (const QString& name : mainLogs)
    EXPECT_TRUE(uploadedLog(QJsonObject{{"lpath", name}}).contains("held rounds")) << name.toStdString();
  for (const QString& name : {firstScheduledLog, secondScheduledLog})
    EXPECT_TRUE(uploadedLog(QJsonObject{{"lpath", name}}).contains("held schedule")) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ClassicAccount, HeldLogUpload, ::testing::Values(kKinds[0]),
                         [](const ::testing::TestParamInfo<AccountKind>& info) {
                           return std::string(info.param.name);
                         });

// A main application killed during a restore left the restore's hidden staging folder in the
// chosen folder; the next start removes it and says so in the session log.
class MainApplicationStartUp : public MainApplicationEndToEnd {};

TEST_P(MainApplicationStartUp, RemovesTheStagingFolderOfARestoreAKillCutShort) {
  const QString chosen = world_.root.path() + "/restored-before-the-kill";
  ASSERT_TRUE(QDir().mkpath(chosen));
  const QString left = runs::RestorePlacement::makeStaging(chosen);
  ASSERT_FALSE(left.isEmpty());
  ASSERT_TRUE(e2e::FixtureHome::write(QFile::encodeName(left + "/Docs/a.txt"), "half restored"));
  // The program that made it has ended: its record names a process that ran and is gone.
  ASSERT_TRUE(vztest::markStagingOwnerEnded(left));

  program_ = MainApplicationStart::start();
  ASSERT_TRUE(program_);
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QDir(chosen).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(sessionLog().contains("Removed the staging folder of a restore that was cut short (its program ended "
                                    "before placing the files): " +
                                    left))
      << sessionLog().toStdString();
  EXPECT_TRUE(settings::readSharedDictionary(runs::RestorePlacement::recordPath()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(StorageAccount, MainApplicationStartUp, ::testing::Values(kKinds[1]),
                         [](const ::testing::TestParamInfo<AccountKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
