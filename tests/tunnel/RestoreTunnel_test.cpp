// A classic restore started through the program's interactive runs with the SSL tunnel on: the
// folder is expanded and restored through a real stunnel to the stand-in's tunnel end, and every
// file, one of them at the end of a 4,000-byte path, lands under the chosen folder byte for byte.
#include "IdleServices.h"
#include "app/account/LoginTunnel.h"
#include "app/remote/search/SearchWindow.h"
#include "app/runs/InteractiveRestore.h"
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RestoreDestination.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ControllerRunsWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/KVUtility.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include "StandinInstance.h"
#include "StandinRuns.h"
#include "TestSupport.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr qint64 kTime = 1714558830;

// "/Deep" and 4,000 bytes in all: components of 199 bytes, the last one shorter.
QString longPath() {
  // Starting from 5 bytes, the loop adds 19 components of 200 bytes with their slash and stops at
  // 3,805, since another would give 4,005. The last step adds a slash and 194 letters, 4,000 in
  // all. Linux limits a path to 4,096 bytes with its ending zero, so the chosen folder in front of
  // it must stay under 96 bytes.
  QString path = "/Deep";
  // Each level gets its own letter, here a to s, so a lost or swapped level gives a different
  // path.
  int n = 0;
  while (path.size() + 200 <= 4000) path += "/" + QString(199, QChar('a' + (n++ % 26)));
  path += "/" + QString(4000 - path.size() - 1, 'z');
  return path;
}

class RestoreTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("stunnel4").isEmpty())
      GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(vztest::trustStandinAuthority(service_));
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    service_.setToolCancelFile(runs::interactiveRunPaths("ann").cancelFile);
    const QJsonObject answer = service_.control("POST", "/control/tunnel-end", {{"port", 10900}});
    if (!answer.value("ok").toBool())
      GTEST_SKIP() << "cannot listen on 10900: " << answer.value("error").toString().toStdString();
    settings::DaemonPreferences::setUseSSLTunnel(true);
    // The folder panel is answered with the temporary folder. Any other alert is recorded and gets
    // its second button, so none waits for a person.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      if (vztest::isRestoreFolderPanel(r)) return vztest::chooseRestoreFolder(r, chosen_.path());
      alerts_ << r.text;
      return platform::kAlertSecondButtonReturn;
    });

    session::Services services = vztest::idleServices();
    services.tunnel = std::make_unique<LoginTunnel>();
    controller_ = ZedividivoRidController::init(std::move(services));
    controller_->setExitHandler([](int) {});
    auto owned =
        std::make_unique<runs::InteractiveRuns>(*controller_, std::make_unique<ControllerRunsWindow>(*controller_));
    // The plain pointer is taken before the move. The services own the runs from then on, and
    // runs_ is valid only until the controller is destroyed.
    runs_ = owned.get();
    controller_->services().runs = std::move(owned);
    controller_->awakeFromNib();
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName("ann");
    a.setCurrentVudizuvPassword("annpw");
    a.setCurrentTransferLogin("ann");
    a.setCurrentDerivudUserPassword("annpw");
    a.setCurrentDerivudServer("127.0.0.1");
    a.setTavUserStatus(false, false);
    a.setExecuterPath();
  }
  void TearDown() override {
    // The tunnel is stopped while the controller that owns it still exists. The pointer is null
    // when SetUp was skipped early.
    if (controller_) controller_->services().tunnel->cleanExecutables();
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    resetStringTableForTesting();
  }

  // Read afresh at each call, so a poll sees what the run has written since.
  QString session() { return vztest::readText(runs_->restoreRun()->sessionFilePath()); }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  ZedividivoRidController* controller_ = nullptr;
  runs::InteractiveRuns* runs_ = nullptr;
  QTemporaryDir chosen_;
  QStringList alerts_;
};

TEST_F(RestoreTunnelTest, AClassicRestoreGoesThroughTheTunnelAndKeepsALongPath) {
  const QString deep = longPath();
  // longPath() counts characters and the limit counts bytes; they agree because the path is plain
  // ASCII.
  ASSERT_EQ(deep.toUtf8().size(), 4000);
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/a.txt", "alpha", kTime));
  // Blanks and quotes would break the name if it were split or unquoted anywhere between the list
  // and the tool.
  ASSERT_TRUE(service_.seedFile("ann", "/Docs/with blank 'q'.txt", "quoted", kTime));
  ASSERT_TRUE(service_.seedFile("ann", deep, "deep", kTime));

  // The search window's restore of two folders, as its commands reach the runs; a listing has
  // shown both as folders.
  KVUtility::setRemoteDirectoryState("directory", "/Docs");
  KVUtility::setRemoteDirectoryState("directory", "/Deep");
  runs_->restoreSearchCommands()->executeRestorezForSearchedItems({"/Docs", "/Deep"});
  ASSERT_TRUE(vztest::waitUntil(
      [&] {
        // Either closing line ends the wait, so a failed restore is reported by the checks below
        // with its session text instead of running out the 100 seconds.
        return !runs_->isRestoreRunning() && !runs_->restore().hasRunningEngine() &&
               session().contains(QRegularExpression("Restore +(completed|could not be completed)"));
      },
      std::chrono::seconds(100)))
      << session().toStdString();
  runs_->restoreRun()->waitForListWriter();

  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/a.txt"), "alpha");
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + "/Docs/with blank 'q'.txt"), "quoted");
  // The whole remote path is kept below the chosen folder, "/Deep" included.
  EXPECT_EQ(platform::readWholeFile(chosen_.path() + deep), "deep") << session().toStdString();
  EXPECT_TRUE(session().contains("Restore completed")) << session().toStdString();
  // Every tool run, the expansions and the transfers, went to the tunnel's accept port.
  const QString tunnelPort = "--port=" + localizedString("SSLPort");
  const QList<QStringList> argvs = vztest::toolArgvs(service_);
  // The loop below would pass on an empty list, so the number of runs is checked first.
  ASSERT_GE(argvs.size(), 3);
  for (const QStringList& argv : argvs) EXPECT_TRUE(argv.contains(tunnelPort)) << argv.join(' ').toStdString();
}

}  // namespace
