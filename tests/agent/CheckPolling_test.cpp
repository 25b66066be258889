// Check polling against the stand-in service: "Yes" with the session cookie, "No", the error
// replies and their temporary-state entries, retries, and no check while an entry stands.
#include "AgentWorld.h"

#include "agent/CheckCGIPolling.h"
#include "agent/WebManagementState.h"
#include "common/settings/SharedPropertyList.h"

namespace {

using namespace agenttest;

class Changes : public CheckCGIPollingDelegate {
 public:
  void changeInState(int state, const QString& cookie) override { seen.append({state, cookie}); }
  QList<std::pair<int, QString>> seen;
};

class CheckPolling : public AgentWorld {
 protected:
  void SetUp() override {
    // Must come first: it writes the user-info file that WMUser reads below.
    AgentWorld::SetUp();
    poller_.setDelegate(&changes_);
    poller_.setUser(std::make_shared<WMUser>(r().userInfoFile()));
  }
  void replyWith(const QString& text) {
    ASSERT_TRUE(world_.service.addFault({{"target", "web"},
                                         {"match", "wm_check"},
                                         {"action", QString(QStringLiteral("body:") + text)},
                                         {"times", -1}}));
  }
  QVariantMap temporaryFile() { return settings::readSharedDictionary(r().webManagementConfFileTemp()); }
  int checksSent() {
    int n = 0;
    for (const QJsonValue& v : world_.service.requests())
      if (v.toObject().value("path").toString().contains(QLatin1String("wm_check"))) ++n;
    return n;
  }

  // Declared before the poller, which holds a pointer to it, and therefore destroyed after it.
  Changes changes_;
  CheckCGIPolling poller_;
};

TEST_F(CheckPolling, YesWithTheCookieStartsTheLoopAndNoKeepsIdle) {
  poller_.checkWebManagementState();
  EXPECT_TRUE(changes_.seen.isEmpty());
  EXPECT_EQ(poller_.pollingState(), CheckCGIPolling::Idle);

  queue(request("1", "SET_MACHINESTATE"));
  poller_.checkWebManagementState();
  ASSERT_EQ(changes_.seen.size(), 1);
  EXPECT_EQ(changes_.seen[0].first, CheckCGIPolling::Active);
  EXPECT_EQ(changes_.seen[0].second, world_.service.webManagement(kAccount, kHost).value("session").toString());
  // Two missing sessions would also compare equal, so the cookie must hold something.
  EXPECT_FALSE(changes_.seen[0].second.isEmpty());
  EXPECT_FALSE(QFile::exists(r().webManagementConfFileTemp()));
  // The password travels escaped and never reaches the log.
  EXPECT_FALSE(log().contains(kPassword));
  // "@" is escaped as %40, so this is how the password would begin in a logged request body.
  EXPECT_FALSE(log().contains(QLatin1String("p%40ss")));
}

TEST_F(CheckPolling, ErrorRepliesLeaveTheirEntries) {
  struct Case {
    QString reply;
    QString state, message;
    int tries;
  };
  const QList<Case> cases = {
      {"Unknown user", "2", "Invalid Password", 1},
      {"Account cancelled", "3", "Canceled account", 1},
      {"Web management disabled for this host", "4", "Disable the web management", 1},
      {"Session expired", "4", "Disable the web management", 5},  // 18: retried, then "4"
      {"Something else", "", "", 1},                              // 0: nothing
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(world_.service.clearFaults());
    // An entry left by the previous case would stop this check before it was sent.
    QFile::remove(r().webManagementConfFileTemp());
    replyWith(c.reply);
    const int before = checksSent();
    poller_.checkWebManagementState();
    EXPECT_EQ(checksSent() - before, c.tries) << c.reply.toStdString();
    // Without an entry both values read as empty text, which is what the last case expects.
    const QVariantMap entry = temporaryFile().value(kAccount).toMap();
    EXPECT_EQ(entry.value(wmstate::kUserState).toString(), c.state) << c.reply.toStdString();
    EXPECT_EQ(entry.value(wmstate::kUserMessage).toString(), c.message) << c.reply.toStdString();
    EXPECT_EQ(poller_.pollingState(), CheckCGIPolling::Idle);
  }
  EXPECT_TRUE(log().contains(QLatin1String("Check Error: Session expired")));
}

TEST_F(CheckPolling, RefusedPasswordKeepsOtherAccountsEntriesAndBlocksFurtherChecks) {
  ASSERT_TRUE(wmstate::writeTemporaryEntry(QStringLiteral("bob"), "3", "Canceled account"));
  signIn(kAccount, QStringLiteral("wrong"), QStringLiteral("Studio's Mac (2)"));
  // The poller still holds the user made in SetUp, so the changed login needs a new one.
  poller_.setUser(std::make_shared<WMUser>(r().userInfoFile()));
  poller_.checkWebManagementState();  // the stand-in: "Invalid password", number 9
  EXPECT_EQ(temporaryFile().value(kAccount).toMap().value(wmstate::kUserState).toString(), QStringLiteral("2"));
  EXPECT_TRUE(temporaryFile().contains(QStringLiteral("bob")));
  // Only the owner may read or write the file.
  EXPECT_EQ(vztest::modeOf(r().webManagementConfFileTemp()), 0600);

  const int before = checksSent();
  queue(request("1", "SET_MACHINESTATE"));
  poller_.checkWebManagementState();
  // The unchanged count shows that the entry stops the cycle before a request goes out, rather
  // than the answer being ignored.
  EXPECT_EQ(checksSent(), before);
  EXPECT_TRUE(changes_.seen.isEmpty());
  EXPECT_TRUE(log().contains(QLatin1String("temp conf file detail found for the user")));
}

TEST_F(CheckPolling, RetryTextIsTriedFiveTimesAndLeavesNoEntry) {
  replyWith(QStringLiteral("No service request from webmanager"));
  const qint64 start = platform::Clock::currentMSecsSinceEpoch();
  poller_.checkWebManagementState();
  EXPECT_EQ(checksSent(), 5);
  // The pinned clock moves only by the agent's own waits, so the difference is exactly 25000 ms.
  // The last try is followed by a pause too.
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start, 5 * 5000);  // 5 s after each try
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(log().contains(QStringLiteral("Retry count [%1]").arg(i))) << i;
  EXPECT_FALSE(QFile::exists(r().webManagementConfFileTemp()));
}

TEST_F(CheckPolling, NoAnswerEndsTheCycleAfterOnePause) {
  ASSERT_TRUE(world_.service.addFault({{"target", "web"}, {"match", "wm_check"}, {"action", "drop"}, {"times", -1}}));
  poller_.checkWebManagementState();
  EXPECT_TRUE(log().contains(QLatin1String("Polling request resulted nil")));
  EXPECT_TRUE(log().contains(QLatin1String("Retry count [1]")));
  // A dropped connection is not retried like the text above: one pause is logged and the cycle
  // ends.
  EXPECT_FALSE(log().contains(QLatin1String("Retry count [2]")));
}

}  // namespace
