// The command loop against the stand-in service: every command of a queued list answered with
// its reply document, "Success" fetching the next, the retries of the empty queue, and the
// reply post's length for names outside ASCII.
#include "AgentWorld.h"

#include "agent/CheckCGIPolling.h"
#include "agent/WMCommandExecuter.h"

namespace {

using namespace agenttest;

class CommandLoop : public AgentWorld {
 protected:
  // The cookie of a check that said "Yes".
  QString check(const WMUser& user) {
    // Keeps the last cookie reported. If the check does not say "Yes" it stays empty, which
    // callers test before they start a loop.
    struct Cookie : CheckCGIPollingDelegate {
      void changeInState(int, const QString& c) override { cookie = c; }
      QString cookie;
    } delegate;
    CheckCGIPolling poller;
    poller.setDelegate(&delegate);
    poller.setUser(std::make_shared<WMUser>(user));
    poller.checkWebManagementState();
    return delegate.cookie;
  }
  // Builds the expected reply document around a command's content, with the id taken from the
  // request document.
  static QString envelope(const QString& id, const QString& content) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESULT request_id=\"%1\">%2</RESULT>")
        .arg(id, content);
  }
};

TEST_F(CommandLoop, AnswersEveryQueuedCommandThenRetriesTheEmptyQueue) {
  // The returned id is the key under which the service files the reply. The envelope carries the
  // id written in the document itself.
  const QString a = queue(request("a", "SET_MACHINESTATE"));
  const QString b = queue(request("b", "NOT_A_COMMAND"));
  const QString c = queue(request("c", "GET_SESSIONLOG"));  // no PARAM: no items, no failure
  const WMUser user(r().userInfoFile());
  const QString cookie = check(user);
  ASSERT_FALSE(cookie.isEmpty());

  WMCommandManager manager;
  const qint64 start = platform::Clock::currentMSecsSinceEpoch();
  // One call works through all three documents and returns only after the retries on the empty
  // queue are used up.
  EXPECT_EQ(manager.commandPoll(cookie, user), 0);
  EXPECT_EQ(manager.commandState(), 1);
  const QMap<QString, QString> got = replies();
  EXPECT_EQ(got.value(a), envelope("a", "<SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE>"));
  // An unknown command is still answered, with this text in place of a document, so the loop goes
  // on to the third request.
  EXPECT_EQ(got.value(b), QStringLiteral("(null)"));
  EXPECT_EQ(got.value(c), envelope("c", "<ITEMS></ITEMS>"));
  // The empty queue answers "No service request from webmanager": five tries, 5 s apart.
  const QString text = log();
  // These log lines count from 0, unlike those of the check. The space after the number keeps 1
  // from matching 10.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(text.contains(QStringLiteral("GET retry count %1 ").arg(i))) << i;
  EXPECT_FALSE(text.contains(QStringLiteral("GET retry count 5 ")));
  // The whole elapsed time belongs to the empty queue: answering the three commands adds no wait.
  EXPECT_EQ(platform::Clock::currentMSecsSinceEpoch() - start, 5 * 5000);
  EXPECT_TRUE(text.contains(QLatin1String("ReqID = a , Command = SET_MACHINESTATE")));
  EXPECT_FALSE(text.contains(kPassword));
}

TEST_F(CommandLoop, RefusedReplyEndsTheLoop) {
  queue(request("a", "SET_MACHINESTATE"));
  // A second request is needed to show that the loop stops instead of fetching again.
  queue(request("b", "SET_MACHINESTATE"));
  const WMUser user(r().userInfoFile());
  const QString cookie = check(user);
  // Matches only the reply script, so fetching still works and the command is run before its reply
  // is turned down.
  ASSERT_TRUE(
      world_.service.addFault({{"target", "web"}, {"match", "wm_reply"}, {"action", "body:Refused"}, {"times", -1}}));
  WMCommandExecuter executer(cookie, user);
  executer.checkForCommand();
  EXPECT_EQ(executer.commandState(), WMCommandExecuter::Refused);
  // The first request left the queue when it was fetched; the second was never asked for.
  EXPECT_EQ(world_.service.webManagement(kAccount, kHost).value("queued").toArray().size(), 1);
}

// A backup set of which nothing may be backed up reaches the service as refused, with each item
// and why, and the account's set stays as it was.
TEST_F(CommandLoop, RefusedBackupSetReachesTheServiceWithWhatWasLeftOut) {
  ASSERT_TRUE(
      platform::plist::writeFile(r().backupSetFile(kAccount), QStringList{QStringLiteral("/home/ann/Documents")}));
  const QString id = queue(request("s", "SET_BACKUPSET", {"Macintosh HD/etc", "Elsewhere/x"}));
  const WMUser user(r().userInfoFile());
  const QString cookie = check(user);
  ASSERT_FALSE(cookie.isEmpty());
  WMCommandExecuter executer(cookie, user);
  executer.checkForCommand();
  // Accepted speaks of the reply, which the service took, not of the command, which failed.
  EXPECT_EQ(executer.commandState(), WMCommandExecuter::Accepted);
  EXPECT_EQ(
      replies().value(id),
      envelope("s", "<SET_BACKUPSET>FAILED:None of the items sent can be backed up; the backup set was kept. Left out: "
                    "Macintosh%20HD/etc (a system item); Elsewhere/x (not a path of this machine)</SET_BACKUPSET>"));
  EXPECT_EQ(platform::plist::readFile(r().backupSetFile(kAccount)).toStringList(),
            QStringList{QStringLiteral("/home/ann/Documents")});
  EXPECT_TRUE(log().contains(
      QLatin1String("Backup set not changed: none of the 2 items sent from the web site can be backed up")));
}

TEST_F(CommandLoop, NamesOutsideAsciiReachTheServiceWhole) {
  const QString account = QStringLiteral("zo\u00eb");
  // The password consists partly of characters that separate fields in a form body. Unescaped, "&"
  // would end the field and "+" would be read as a space.
  ASSERT_TRUE(world_.service.createAccount({{"login", account}, {"password", "pw&=+"}}));
  signIn(account, QStringLiteral("pw&=+"), QStringLiteral("Zo\u00eb's Mac"));
  const WMUser user(r().userInfoFile());
  // The folder name loses its apostrophe and space but keeps the letter outside ASCII, and "__MAC"
  // is added.
  ASSERT_EQ(user.mpcName(), QStringLiteral("Zo\u00ebsMac__MAC"));
  const QString id = world_.service.queueWebRequest(account, user.mpcName(), request("7", "SET_MACHINESTATE"));
  const QString cookie = check(user);
  ASSERT_FALSE(cookie.isEmpty());
  WMCommandExecuter executer(cookie, user);
  executer.checkForCommand();
  EXPECT_EQ(executer.commandState(), WMCommandExecuter::Accepted);
  const QString body = WMCommandExecuter::postBody(user, envelope("7", "<SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE>"));
  EXPECT_TRUE(
      body.startsWith(QLatin1String("username=zo%C3%AB&password=pw%26%3D%2B&hostname=Zo%C3%ABsMac__MAC&xmldata=")));
  // Without this flag the test would pass when no reply arrived, because the loop would compare
  // nothing.
  bool found = false;
  for (const QJsonValue& v : world_.service.webManagement(account, user.mpcName()).value("replies").toArray())
    if (v.toObject().value("requestId").toString() == id) {
      found = true;
      // Comparing the complete document would show a reply cut short on its way.
      EXPECT_EQ(v.toObject().value("xmldata").toString(),
                envelope("7", "<SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE>"));
    }
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

using namespace agenttest;

// The second brand reaches its scripts on the CGI host made from the account's main server
// ("www.vudizuv.test" gives "web.derivud.test"), through the proxy of the proxy settings file.
class SecondBrandLoop : public AgentWorld {
 protected:
  SecondBrandLoop() : AgentWorld(QStringLiteral("derivud")) {}
};

TEST_F(SecondBrandLoop, ChecksFetchesAndRepliesOnTheCgiHost) {
  // Makes sure the second brand's resources are loaded, since the rest would otherwise exercise
  // the first brand's route.
  ASSERT_FALSE(r().isVudizuv());
  const WMUser user(r().userInfoFile());
  EXPECT_EQ(user.cgiHost(), QStringLiteral("web.derivud.test"));
  const QString id = queue(request("s", "SET_MACHINESTATE"));
  struct Cookie : CheckCGIPollingDelegate {
    void changeInState(int, const QString& c) override { cookie = c; }
    QString cookie;
  } delegate;
  CheckCGIPolling poller;
  poller.setDelegate(&delegate);
  poller.setUser(std::make_shared<WMUser>(user));
  poller.checkWebManagementState();
  ASSERT_FALSE(delegate.cookie.isEmpty());
  WMCommandExecuter executer(delegate.cookie, user);
  executer.checkForCommand();
  EXPECT_EQ(executer.commandState(), WMCommandExecuter::Accepted);
  EXPECT_TRUE(replies().value(id).contains(QLatin1String("<SET_MACHINESTATE>SUCCESS</SET_MACHINESTATE>")));
  bool viaCgiHost = false;
  for (const auto& proxied : world_.proxy->requests())
    if (proxied.target.startsWith(QLatin1String("web.derivud.test:443"))) viaCgiHost = true;
  EXPECT_TRUE(viaCgiHost);
}

}  // namespace
