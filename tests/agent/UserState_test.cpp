// The main thread's user-state check: web management starts for "1" and "2", "3" is read as a
// request to start afresh, and a changed account or web management switched off ends the agent.
// The console-user record follows real users only.
#include "AgentWorld.h"

#include "agent/WMController.h"
#include "agent/WebManagementState.h"
#include "common/settings/SharedPropertyList.h"
#include "platform/Paths.h"

namespace {

using namespace agenttest;

class UserState : public AgentWorld {
 protected:
  void SetUp() override {
    AgentWorld::SetUp();
    controller_ = std::make_unique<WMController>();
    controller_->setExitHandler([this](int status) { exits_.append(status); });
  }
  void TearDown() override {
    controller_.reset();
    AgentWorld::TearDown();
  }
  void setState(const QVariantMap& states) {
    ASSERT_TRUE(platform::plist::writeFile(r().webManagementConfFile(), states));
  }
  QVariantMap states() { return settings::readSharedDictionary(r().webManagementConfFile()); }

  std::unique_ptr<WMController> controller_;
  QList<int> exits_;
};

TEST_F(UserState, StateTwoStartsLikeOneAndAChangedAccountEnds) {
  controller_->checkCurrentUserState();
  EXPECT_FALSE(controller_->hasStarted());  // no state: the agent waits
  setState({{kAccount, "2"}});
  controller_->checkCurrentUserState();
  ASSERT_TRUE(controller_->hasStarted());
  EXPECT_EQ(controller_->user()->mpcName(), kHost);
  // The worker's first check reaches the service.
  EXPECT_TRUE(vztest::waitUntil([&] { return log().contains(QLatin1String("Polling start")); }));
  controller_->checkCurrentUserState();
  EXPECT_TRUE(exits_.isEmpty());

  signIn(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Studio"));
  setState({{kAccount, "1"}, {"bob", "1"}});
  controller_->checkCurrentUserState();
  EXPECT_EQ(exits_, QList<int>{0});
  EXPECT_TRUE(controller_->isEnding());
  controller_->checkCurrentUserState();  // once ended, nothing more
  EXPECT_EQ(exits_, QList<int>{0});
}

TEST_F(UserState, SwitchedOffAfterTheStartEnds) {
  setState({{kAccount, "1"}});
  controller_->checkCurrentUserState();
  ASSERT_TRUE(controller_->hasStarted());
  setState({{kAccount, "0"}});
  controller_->checkCurrentUserState();
  EXPECT_EQ(exits_, QList<int>{0});
}

// The end of an agent whose worker polls leaves no timer of the worker to be stopped from the
// main thread, which Qt refuses with a warning and which leaves the timer registered.
QStringList gUserStateWarnings;
TEST_F(UserState, AnEndAfterPollingStopsTheWorkersTimerOnItsOwnThread) {
  setState({{kAccount, "1"}});
  controller_->checkCurrentUserState();
  ASSERT_TRUE(controller_->hasStarted());
  ASSERT_TRUE(vztest::waitUntil([&] { return log().contains(QLatin1String("Polling start")); }));
  gUserStateWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { gUserStateWarnings << message; });
  setState({{kAccount, "0"}});
  controller_->checkCurrentUserState();
  controller_.reset();
  qInstallMessageHandler(previous);
  EXPECT_EQ(exits_, QList<int>{0});
  for (const QString& warning : gUserStateWarnings)
    EXPECT_FALSE(warning.contains(QLatin1String("another thread"))) << warning.toStdString();
}

TEST_F(UserState, StateThreeBecomesOneAndEnds) {
  setState({{kAccount, "3"}, {"bob", "2"}});
  controller_->checkCurrentUserState();
  EXPECT_EQ(exits_, QList<int>{0});
  EXPECT_FALSE(controller_->hasStarted());
  EXPECT_EQ(states(), (QVariantMap{{kAccount, "1"}, {"bob", "2"}}));
  EXPECT_FALSE(QFile::exists(r().webManagementConfFileTemp()));
  EXPECT_EQ(vztest::modeOf(r().webManagementConfFile()), 0600);

  // With a temporary file, only the account's own entry goes.
  exits_.clear();
  controller_ = std::make_unique<WMController>();
  controller_->setExitHandler([this](int status) { exits_.append(status); });
  ASSERT_TRUE(wmstate::writeTemporaryEntry(kAccount, "2", "Invalid Password"));
  ASSERT_TRUE(wmstate::writeTemporaryEntry(QStringLiteral("bob"), "3", "Canceled account"));
  setState({{kAccount, "3"}});
  controller_->checkCurrentUserState();
  EXPECT_EQ(exits_, QList<int>{0});
  EXPECT_FALSE(wmstate::hasTemporaryEntry(kAccount));
  EXPECT_TRUE(wmstate::hasTemporaryEntry(QStringLiteral("bob")));
  EXPECT_TRUE(log().contains(QLatin1String("Relaunching web managemenet to read freash user details.")));
}

TEST_F(UserState, LoginWindowIsNeverTheRecentUser) {
  const QString record = r().appRootPath() + QStringLiteral("/LatestConsoluser.txt");
  SystemManager& system = SystemManager::sharedSystemManager();
  const QString me = platform::system::effectiveUserName();
  EXPECT_EQ(vztest::readText(record), me);
  QString console = QStringLiteral("loginwindow");
  SystemManager::setConsoleUserSourceForTesting([&] { return console; });
  QFile::remove(record);
  system.manageUserConsole();
  EXPECT_EQ(system.presentConsoleName(), QStringLiteral("loginwindow"));
  EXPECT_EQ(system.recentlyLoggedInUser(), me);
  EXPECT_FALSE(QFile::exists(record));
  EXPECT_EQ(system.recentLoggedInHomeDirectory(), platform::paths::homeFolder());
  console = QStringLiteral("root-or-other");
  system.manageUserConsole();
  EXPECT_EQ(vztest::readText(record), QStringLiteral("root-or-other"));
  // A new run takes the recorded name.
  SystemManager fresh;
  fresh.loadRecord();
  EXPECT_EQ(fresh.recentlyLoggedInUser(), QStringLiteral("root-or-other"));
}

}  // namespace
