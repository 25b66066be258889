// Web management on the stand-in service: a queue of request documents per account and host,
// handed out oldest first behind a session cookie, replies stored by request id, and the
// refusals of the agent's error rows.
#include "StandinInstance.h"
#include "WebClient.h"

#include <QJsonArray>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using vztest::Headers;
using vztest::web;
using vztest::WebReply;

// Goes into credentials() unescaped, so it may hold only characters that a URL carries as they
// are.
const QString kHost = QStringLiteral("StudiosMac__MAC");

// The command is pasted into the XML unescaped, so it must hold no markup.
QString requestDocument(int id, const QString& command) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><REQUEST request_id=\"%1\"><COMMAND>%2</COMMAND></REQUEST>")
      .arg(id)
      .arg(command);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own service_
// and the single account made here.
class WebManagement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "p@ss word"}, {"type", "KVSYNC"}}));
  }

  // The agent's three requests: account raw, password escaped like a key, host name raw.
  QByteArray credentials(const QByteArray& password = "p%40ss%20word") const {
    // The parts are joined as they stand, so a password must be passed already escaped:
    // "p%40ss%20word" is the account's "p@ss word".
    return "username=ann&password=" + password + "&hostname=" + kHost.toUtf8();
  }
  WebReply check(const QByteArray& password = "p%40ss%20word") {
    return web("GET", (service_.webTlsBase() + "/cgi-bin/wm_check.cgi?").toUtf8() + credentials(password));
  }
  WebReply command(const QByteArray& cookie) {
    Headers headers;
    // An empty cookie sends no Cookie header at all, rather than a CGISESSID without a value.
    if (!cookie.isEmpty()) headers.append({"Cookie", "CGISESSID=" + cookie});
    return web("GET", (service_.webTlsBase() + "/cgi-bin/wm_command.cgi?").toUtf8() + credentials(), {},
               vztest::kWebBoundMs, headers);
  }
  WebReply reply(const QByteArray& cookie, const QString& xmldata) {
    // xmldata with the reply escaping: ";?:@&=$+{}<>," and what a URL never holds.
    const QByteArray escaped = QUrl::toPercentEncoding(xmldata, "/\"!*'()~._-#[]");
    const QByteArray body = credentials() + "&xmldata=" + escaped;
    // web() adds no content type once headers are given, so it is named here beside the cookie.
    return web(
        "POST", (service_.webTlsBase() + "/cgi-bin/wm_reply.cgi").toUtf8(), body, vztest::kWebBoundMs,
        {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}, {"Cookie", "CGISESSID=" + cookie}});
  }
  // An empty result means that the answer opened no session. Header names are compared in lower
  // case because HTTP ignores their case.
  static QByteArray cookieOf(const WebReply& r) {
    for (const auto& [name, value] : r.headers)
      if (name.toLower() == "set-cookie" && value.startsWith("CGISESSID=")) {
        EXPECT_TRUE(value.endsWith("; path=/"));
        // "CGISESSID=" is 10 characters long: in "CGISESSID=ab12; path=/" the ";" stands at 14, so
        // 4 characters from 10 give "ab12".
        return value.mid(10, value.indexOf(';') - 10);
      }
    return {};
  }

  vztest::StandinInstance service_;
};

// The steps build on one another: a first session drains three requests, a second one replaces it,
// and the stored state is read back at the end.
TEST_F(WebManagement, QueuedRequestsGoOutOldestFirstAndRepliesAreStored) {
  EXPECT_EQ(check().body, "No");
  EXPECT_TRUE(cookieOf(check()).isEmpty());
  ASSERT_EQ(service_.queueWebRequest("ann", kHost, requestDocument(41, "GET_BACKUPSET")), "41");
  ASSERT_EQ(service_.queueWebRequest("ann", kHost, requestDocument(42, "dir")), "42");
  // A document without an id gets one.
  const QString third = service_.queueWebRequest(
      "ann", kHost, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><REQUEST><COMMAND>NO_SUCH_WORD</COMMAND></REQUEST>");
  // The id is the service's choice, so it is kept for finding the document and its reply further
  // down.
  ASSERT_FALSE(third.isEmpty());
  // Another host's queue is its own.
  EXPECT_EQ(web("GET", (service_.webTlsBase() +
                        "/cgi-bin/wm_check.cgi?username=ann&password=p%40ss%20word&hostname=Other__MAC")
                           .toUtf8())
                .body,
            "No");

  const WebReply yes = check();
  EXPECT_EQ(yes.body, "Yes");
  const QByteArray cookie = cookieOf(yes);
  ASSERT_FALSE(cookie.isEmpty());

  EXPECT_EQ(command(cookie).body, requestDocument(41, "GET_BACKUPSET").toUtf8());
  const QString backupSet =
      R"(<?xml version="1.0" encoding="UTF-8"?><RESULT request_id="41"><BACKUPSET><FILE><NAME>Macintosh%20HD/Users/ann/Docs</NAME><MODE>40777</MODE></FILE></BACKUPSET></RESULT>)";
  EXPECT_EQ(reply(cookie, backupSet).body, "Success");
  EXPECT_EQ(command(cookie).body, requestDocument(42, "dir").toUtf8());
  EXPECT_EQ(
      reply(cookie, R"(<?xml version="1.0" encoding="UTF-8"?><RESULT request_id="42"><FILELIST></FILELIST></RESULT>)")
          .body,
      "Success");
  // The service has written its own id into this document, so it cannot equal the queued text;
  // only the request_id attribute is looked for.
  const QByteArray last = command(cookie).body;
  EXPECT_TRUE(last.contains(QByteArray("request_id=\"" + third.toUtf8() + "\""))) << last.constData();
  // The reply text need not be XML; it is stored as it came and found again as the third reply
  // below.
  EXPECT_EQ(reply(cookie, "(null)").body, "Success");
  EXPECT_EQ(command(cookie).body, "No service request from webmanager");
  EXPECT_EQ(check().body, "No");
  // The drained session's cookie is stale once a new session starts.
  service_.queueWebRequest("ann", kHost, requestDocument(50, "dir"));
  const QByteArray next = cookieOf(check());
  EXPECT_NE(next, cookie);
  EXPECT_EQ(command(cookie).body, "Session expired");
  // Asking again while request 50 still waits keeps the running session instead of opening
  // another.
  EXPECT_EQ(cookieOf(check()), next);
  EXPECT_EQ(command(next).body, requestDocument(50, "dir").toUtf8());

  const QJsonObject state = service_.webManagement("ann", kHost);
  EXPECT_TRUE(state.value("queued").toArray().isEmpty());
  EXPECT_EQ(state.value("session").toString().toUtf8(), next);
  const QJsonArray replies = state.value("replies").toArray();
  // Request 50 was fetched but not answered, so only the three replies of the first session are
  // there, in the order they were sent.
  ASSERT_EQ(replies.size(), 3);
  EXPECT_EQ(replies[0].toObject().value("requestId").toString(), "41");
  // The escaping of reply() is undone exactly once: "%20" in the file name travels as "%2520" and
  // must be stored as "%20" again.
  EXPECT_EQ(replies[0].toObject().value("xmldata").toString(), backupSet);
  EXPECT_EQ(replies[1].toObject().value("requestId").toString(), "42");
  EXPECT_EQ(replies[2].toObject().value("requestId").toString(), third);
  EXPECT_EQ(replies[2].toObject().value("xmldata").toString(), "(null)");
}

TEST_F(WebManagement, RefusalsFollowTheAgentsErrorRows) {
  service_.queueWebRequest("ann", kHost, requestDocument(1, "dir"));
  const QByteArray cookie = cookieOf(check());
  ASSERT_FALSE(cookie.isEmpty());

  EXPECT_EQ(check("wrong").body, "Invalid password");
  EXPECT_EQ(
      web("GET", (service_.webTlsBase() + "/cgi-bin/wm_check.cgi?username=nobody&password=x&hostname=H__MAC").toUtf8())
          .body,
      "Unknown user");
  // A cookie from an earlier session is stale on the command and reply scripts.
  EXPECT_EQ(command("0123456789abcdef").body, "Session expired");
  EXPECT_EQ(reply("0123456789abcdef", "(null)").body, "Session expired");
  // The refused calls took nothing from the queue, so request 1 is still there for the valid
  // cookie.
  EXPECT_EQ(command(cookie).body, requestDocument(1, "dir").toUtf8());

  ASSERT_TRUE(service_.setWebManagement("ann", kHost, false));
  EXPECT_EQ(check().body, "Web management disabled for this host");
  ASSERT_TRUE(service_.setWebManagement("ann", kHost, true));
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"state", "C"}}));
  EXPECT_EQ(check().body, "Account cancelled");
  ASSERT_TRUE(service_.updateAccount({{"login", "ann"}, {"state", "A"}}));
  // With times 1 the rule is used up by one matching request, so the second check gets the
  // ordinary "No" of a drained queue.
  ASSERT_TRUE(service_.addFault({{"match", "wm_check"}, {"action", "unavailable"}, {"times", 1}}));
  EXPECT_EQ(check().body, "Service temporarily unavailable");
  EXPECT_EQ(check().body, "No");
}

}  // namespace
