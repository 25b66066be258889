// The web-management agent as a program against the stand-in service: it answers a queued
// command from its worker thread, ends on a quit request with status 0, and starts afresh
// (status 0) when the state file asks it to read the account's details again.
#include "StandinSetup.h"
#include "TestSupport.h"

#include "common/text/StringExtensions.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>

#include <csignal>

namespace {

// The agent is configured wholly through files, which SetUp and the test body write before start()
// launches it. Members are destroyed in reverse order, so agent_ goes before world_, and QProcess
// kills a child that is still running while the service is there.
class WebManagementAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    ASSERT_TRUE(world_.service.createAccount({{"login", "ann"}, {"password", "pw"}}));
    const QString table = world_.service.resourceFolder() + QStringLiteral("/Localizable.plist");
    // The whole table is read and written back, so adding the authority's entry keeps the other
    // strings.
    QVariantMap strings = platform::plist::readDictionary(table);
    strings.insert(QStringLiteral("TrustedAuthorityFile"), vztest::StandinInstance::caFile());
    ASSERT_TRUE(platform::plist::writeFile(table, strings));
    const QString support = platform::paths::applicationSupportFolder();
    // The password is stored in encrypted form, yet it must be the same "pw" the account was
    // created with above.
    ASSERT_TRUE(platform::plist::writeFile(
        support + QStringLiteral("/LastUserLoginDetails.plist"),
        QVariantMap{{"VudizuvUsername", "ann"}, {"VudizuvPassword", encryptedString("pw")}}));
    // The machine's folder name for this account; the service knows the same machine as
    // "Studio__MAC" in the test below.
    ASSERT_TRUE(platform::plist::writeFile(support + QStringLiteral("/MultiplePCState.plist"),
                                           QVariantMap{{"ann", QVariantMap{{"MultipleMacFolderName", "Studio"}}}}));
    // Just the path is set here. Each test writes its own state to it before calling start().
    statePath_ = support + QStringLiteral("/WebManagement/State.plist");
  }
  void start() {
    agent_.setProcessChannelMode(QProcess::ForwardedChannels);
    agent_.start(QStringLiteral(VZ_BIN_DIR "/VPWebManagement"), {});
    ASSERT_TRUE(agent_.waitForStarted(vztest::kRunBoundMs));
  }

  vztest::StandinSetup world_;
  QProcess agent_;
  QString statePath_;
};

TEST_F(WebManagementAgent, AnswersAQueuedCommandAndQuitsOnRequest) {
  ASSERT_TRUE(platform::plist::writeFile(statePath_, QVariantMap{{"ann", "1"}}));
  // Queued before the agent starts, so the command is already waiting at its first fetch. The
  // returned id is the service's own and is separate from request_id "5" inside the XML.
  const QString id = world_.service.queueWebRequest(
      "ann", "Studio__MAC",
      "<?xml version=\"1.0\"?><REQUEST request_id=\"5\"><COMMAND>SET_MACHINESTATE</COMMAND></REQUEST>");
  start();
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return !world_.service.webManagement("ann", "Studio__MAC").value("replies").toArray().isEmpty(); },
      vztest::kRunBound));
  const QJsonObject reply =
      world_.service.webManagement("ann", "Studio__MAC").value("replies").toArray().first().toObject();
  // Both ids must come back: the service's id beside the reply, and the command's "5" in the
  // RESULT element.
  EXPECT_EQ(reply.value("requestId").toString(), id);
  EXPECT_EQ(
      reply.value("xmldata").toString(),
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"5\"><SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE></RESULT>"));
  // A quit request while the worker waits between fetches of the empty queue.
  ::kill(static_cast<pid_t>(agent_.processId()), SIGTERM);
  ASSERT_TRUE(agent_.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(agent_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(agent_.exitCode(), 0);
}

TEST_F(WebManagementAgent, StateThreeEndsForAFreshStart) {
  ASSERT_TRUE(platform::plist::writeFile(statePath_, QVariantMap{{"ann", "3"}}));
  start();
  // No signal is sent in this test; state "3" alone makes the agent end.
  ASSERT_TRUE(agent_.waitForFinished(vztest::kRunBoundMs));
  EXPECT_EQ(agent_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(agent_.exitCode(), 0);
  // The agent has put "1" in place of "3"; had "3" stayed, the next start would end in the same
  // way.
  EXPECT_EQ(platform::plist::readDictionary(statePath_), (QVariantMap{{"ann", "1"}}));
}

}  // namespace
