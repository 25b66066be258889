// The stand-in service's web scripts, seen the way the client sees them: exact replies for the
// sign-in and account set-up requests, decoding limited to what the client escapes, recorded
// shares and reports, fault rules and the request log.
#include "StandinInstance.h"
#include "WebClient.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using vztest::web;
using vztest::WebReply;

// Sends the web scripts the requests a client would send and compares the replies with exact text,
// then looks at what the service recorded. The fixture starts a service of its own for each test
// and fills it with accounts that differ in type, brand, password and mapping. Requests go out
// through web() or get(), while changes and inspection go through the service object:
// updateAccount() and addFault() before a request, dump(), events() and requests() after it. An
// account changed in one test is therefore back to its first state in the next.
class StandinServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    // The password holds '@', '&' and '=', the characters whose escaping the tests are about. The
    // quota is beyond the range of a 32-bit integer and has to come back as plain digits, without
    // an exponent.
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"},
                                        {"password", "p@ss&w=rd"},
                                        {"type", "KVSYNC"},
                                        {"emails", QJsonArray{"jdoe@x.test"}},
                                        {"quota", 10737418240.0},
                                        {"contacts", QJsonArray{"ann@x.test", "bob@y.test"}},
                                        {"created", "2011-03-01T12:00:00Z"}}));
    // Uses the same address as jdoe, so that a lookup by e-mail has two accounts to list.
    ASSERT_TRUE(service_.createAccount(
        {{"login", "jdoe_work"}, {"password", "pw"}, {"type", "KVSYNC"}, {"emails", QJsonArray{"jdoe@x.test"}}}));
    // The quota is given in bytes: 5368709120 is 5 GiB, which the details reply shows as
    // 5368709120 / 1024 = 5242880.
    ASSERT_TRUE(service_.createAccount({{"login", "kvwin"},
                                        {"password", "pw"},
                                        {"type", "KVWIN"},
                                        {"brand", "derivud"},
                                        {"quota", 5368709120.0},
                                        {"emails", QJsonArray{"kv@x.test"}}}));
    // Signs in under one name but has a second name and password for transfers. The details reply
    // hands these out, and the status script finds the account by the transfer name.
    ASSERT_TRUE(service_.createAccount({{"login", "mapped"},
                                        {"password", "pw"},
                                        {"type", "VUDIZUV"},
                                        {"transferUser", "kv123"},
                                        {"transferPassword", "kvpw"},
                                        {"quota", 2147483648.0},
                                        {"plan", "Business"}}));
    // The password is right for this account; the flag alone makes the sign-in fail, with a reason
    // of its own.
    ASSERT_TRUE(
        service_.createAccount({{"login", "winuser"}, {"password", "pw"}, {"type", "KVWIN"}, {"windowsUser", true}}));
  }

  // Goes over TLS and returns just the body, so a failed request shows up as a text mismatch
  // rather than as a status.
  QByteArray get(const QString& pathAndQuery) {
    return web("GET", (service_.webTlsBase() + pathAndQuery).toUtf8()).body;
  }

  vztest::StandinInstance service_;
};

TEST_F(StandinServiceTest, AccountDetailsRepliesAsTheClientParsesThem) {
  // Each expected reply is a single line: the adjacent raw strings below are joined by the
  // compiler before they are added to this head.
  const QByteArray head = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  struct Case {
    const char* query;
    QByteArray expected;
  } cases[] = {
      // The password arrives escaped ("@", "&", "=") and is decoded; the user name is raw.
      {"/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=jdoe&password=p%40ss%26w%3Drd",
       head + R"(<account message="SUCCESS" accstat="A" acctype="KVSYNC" quota="10737418240" cnfgstat="SET" )"
              R"(enctype="DEFAULT" tavsrvrip="127.0.0.1" tavwebsrvr="tav.vudizuv.test" jspsrvr="www.vudizuv.test" )"
              R"(plan="Personal"/>)"},
      // KVWIN quotas go out in KiB.
      {"/cgi-bin/get_kvwin_tav_details_xml_ip.cgi?username=kvwin&password=pw",
       head + R"(<account message="SUCCESS" accstat="A" acctype="KVWIN" quota="5242880" server1="www.vudizuv.test" )"
              R"(server2="127.0.0.1" server5="quota.vudizuv.test" plan="Personal"/>)"},
      {"/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=mapped&password=pw",
       head + R"(<account message="SUCCESS" accstat="A" acctype="VUDIZUV" quota="2147483648" mappeduser="kv123" )"
              R"(mappedpassword="kvpw" server1="www.vudizuv.test" server2="127.0.0.1" server5="quota.vudizuv.test" )"
              R"(plan="Business"/>)"},
      // A "+" is never a blank, and an unescaped password does not match the escaped one.
      {"/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=jdoe&password=p@ss+w=rd",
       head + R"(<account message="FAILURE" desc="passwords do not match"/>)"},
      {"/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=nobody&password=pw",
       head + R"(<account message="FAILURE" desc="passwords do not match"/>)"},
      {"/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=winuser&password=pw",
       head + R"(<account message="FAILURE" desc="windows_user"/>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(get(QString::fromLatin1(c.query)), c.expected) << c.query;

  // The state letter goes straight into accstat, and the sign-in still succeeds with it.
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe"}, {"state", "M"}}));
  EXPECT_TRUE(get("/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=jdoe&password=p%40ss%26w%3Drd")
                  .contains(R"(accstat="M")"));
}

TEST_F(StandinServiceTest, EmailLookupsAndUserStatus) {
  // Several matches are a normal answer for this script, listed in one line with a blank between
  // them.
  EXPECT_EQ(get("/cgi-bin/vudizuve_get_email_kvsync_user.cgi?email=jdoe@x.test"), "jdoe jdoe_work");
  EXPECT_EQ(get("/cgi-bin/vudizuve_get_email_kvsync_user.cgi?email=none@x.test"), "Not found");
  EXPECT_EQ(get("/cgi-bin/get_email_user?email=kv@x.test"), "kvwin");
  // Here an unknown address gives an empty body, while the script above says "Not found".
  EXPECT_EQ(get("/cgi-bin/get_email_user?email=none@x.test"), "");
  // Gives this account both the brand and the address of kvwin. The script has room for one name,
  // so two matches become an error text instead of a list.
  ASSERT_TRUE(service_.updateAccount({{"login", "mapped"}, {"brand", "derivud"}, {"emails", QJsonArray{"kv@x.test"}}}));
  EXPECT_EQ(get("/cgi-bin/get_email_user?email=kv@x.test"), "too many rows");

  // Plain HTTP, by the transfer name; an unknown user gets a reply the client rejects (1 field).
  EXPECT_EQ(web("GET", (service_.webPlainBase() + "/cgi-bin/get_user_status?user=jdoe").toUtf8()).body,
            "OK 2011-03-01 12:00:00 Individual");
  // kv123 is the transfer name of the account "mapped". Its creation time was not set by the
  // fixture, so the check is on the number of fields: status, date, time and kind make 4.
  EXPECT_EQ(
      web("GET", (service_.webPlainBase() + "/cgi-bin/get_user_status?user=kv123").toUtf8()).body.split(' ').size(), 4);
  EXPECT_EQ(
      web("GET", (service_.webPlainBase() + "/cgi-bin/get_user_status?user=ghost").toUtf8()).body.split(' ').size(), 1);
}

TEST_F(StandinServiceTest, KeyConfigurationIsStoredOnceAndShowsInTheDetails) {
  // An account created without this field counts as configured, as jdoe's cnfgstat="SET" shows, so
  // it has to be cleared before the first set-up can be tried.
  ASSERT_TRUE(service_.updateAccount({{"login", "jdoe_work"}, {"configured", false}}));
  const QByteArray url = (service_.webTlsBase() + "/tav/configureAccount").toUtf8();
  const QList<std::pair<QByteArray, QByteArray>> headers{
      {"User-Agent", "Diviviz Era Zid"}, {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};

  // A wrong password must leave the account untouched; otherwise the next request would find it
  // already configured.
  EXPECT_EQ(web("POST", url, "uid=jdoe_work&pwd=wrong&enctype=private&pvtkey=abc", vztest::kWebBoundMs, headers).body,
            "INVALID USER OR PASSWORD");
  // The key is sent with escapes and stored decoded: "my%20key%26more" becomes "my key&more".
  EXPECT_EQ(
      web("POST", url, "uid=jdoe_work&pwd=pw&enctype=private&pvtkey=my%20key%26more", vztest::kWebBoundMs, headers)
          .body,
      "YOUR ACCOUNT IS CONFIGURED SUCCESSFULLY");
  // The password is right but the set-up is done, so the request for default encryption is refused
  // and the private key stays, as the dump below confirms.
  EXPECT_EQ(web("POST", url, "uid=jdoe_work&pwd=pw&enctype=default", vztest::kWebBoundMs, headers).body,
            "ACCOUNT ALREADY CONFIGURED");

  const QJsonObject account = service_.dump("jdoe_work").value("account").toObject();
  EXPECT_EQ(account.value("privateKey").toString(), "my key&more");
  EXPECT_TRUE(get("/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi?username=jdoe_work&password=pw")
                  .contains(R"(cnfgstat="SET" enctype="PRIVATE")"));
  const QJsonArray configured = service_.events("configure");
  // Three requests were made and one event is expected: the rejected ones are not recorded as
  // configurations.
  ASSERT_EQ(configured.size(), 1);
  EXPECT_EQ(configured[0].toObject().value("userAgent").toString(), "Diviviz Era Zid");
}

TEST_F(StandinServiceTest, ContactsAndSharesAreDecodedAsSent) {
  // Addresses are separated by "; ", and the last one is followed by ";" and a line end.
  EXPECT_EQ(get("/vudizuve/jsp/VudizuvGetContactList.jsp?user=jdoe"), "ann@x.test; bob@y.test;\n");

  // username escaped for shares ("_" too), passwords with the key escaping, addresses raw.
  const QByteArray query =
      "username=jdoe%5Fwork&password=p%40ss&sharepassword=s%26p&downloads=5&writeenable=1&newfile=0&"
      "imagegallery=0&locking=0&mailto=ann@x.test,bob@y.test&mailcc=&validdays=7";
  // The same field name appears twice, once per shared item, so the body cannot be read into a map
  // with one value per name.
  const QByteArray body =
      "&resdetails=<filename>a%26b.txt</filename><filepath>%2FDocs%2F</filepath><fileflag>1</fileflag>"
      "&resdetails=<filename>Sub</filename><filepath>%2F</filepath><fileflag>0</fileflag>";
  // The password sent is not the account's own "pw", and the expected answer is still OK: this
  // request is about recording what was sent.
  EXPECT_EQ(
      web("POST", (service_.webTlsBase() + "/vudizuve/kvsjsp/VPTAVGenerateShareNew.jsp?").toUtf8() + query, body).body,
      "OK");
  const QJsonArray shares = service_.events("share");
  ASSERT_EQ(shares.size(), 1);
  const QJsonObject share = shares[0].toObject();
  // Shows the decoding of the user name: "jdoe%5Fwork" arrives as "jdoe_work".
  EXPECT_EQ(share.value("username").toString(), "jdoe_work");
  EXPECT_EQ(share.value("password").toString(), "p@ss");
  EXPECT_EQ(share.value("sharepassword").toString(), "s&p");
  EXPECT_EQ(share.value("mailto").toString(), "ann@x.test,bob@y.test");
  EXPECT_EQ(share.value("validdays").toString(), "7");
  const QJsonArray items = share.value("items").toArray();
  // Items keep the order in which they were sent, which the index-based checks below depend on.
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].toObject().value("name").toString(), "a&b.txt");
  EXPECT_EQ(items[0].toObject().value("folder").toString(), "/Docs/");
  EXPECT_EQ(items[1].toObject().value("fileflag").toString(), "0");
}

TEST_F(StandinServiceTest, ProblemReportUndoesOnlyAmpersandAndEquals) {
  // "+" and "%" arrive unchanged; CONTENT's "%26"/"%3D" are the only escapes; "&user_email="
  // is found from the end, so an address-like text inside CONTENT cannot split it.
  const QByteArray body = "EMAIL=support@x.test&SUBJECT=Problem+report 100%&CONTENT=a%26b%3Dc+d%41 %3d "
                          "&user_email=x&user_email=ann@x.test";
  // The body goes out exactly as written above, including its blanks and the bare '%', which a
  // strict form encoder would not produce.
  const WebReply reply =
      web("POST", (service_.webPlainBase() + "/cgi-bin/Notify_unicode").toUtf8(), body, vztest::kWebBoundMs,
          {{"User-Agent", "Diviviz Era Zid"}, {"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(reply.body, "Mail queued");
  const QJsonArray reports = service_.events("report");
  ASSERT_EQ(reports.size(), 1);
  const QJsonObject r = reports[0].toObject();
  EXPECT_EQ(r.value("EMAIL").toString(), "support@x.test");
  EXPECT_EQ(r.value("SUBJECT").toString(), "Problem+report 100%");
  // "%26" and "%3D" are undone, while '+', "%41" and the lower-case "%3d" stay. The first
  // "&user_email=x" remains part of the text because the split happens at the last one.
  EXPECT_EQ(r.value("CONTENT").toString(), "a&b=c+d%41 %3d &user_email=x");
  EXPECT_EQ(r.value("user_email").toString(), "ann@x.test");
  // The undecoded body is kept beside the fields, so a test can still see what was really sent.
  EXPECT_EQ(r.value("raw").toString().toUtf8(), body);
  EXPECT_EQ(r.value("userAgent").toString(), "Diviviz Era Zid");
}

TEST_F(StandinServiceTest, BrowserPagesAreServedAndUnknownScriptsAreNot) {
  const WebReply page =
      web("GET", (service_.webTlsBase() + "/vudizuve/jsp/VPEUpgradeApp.jsp?username=jdoe&quota=1.5").toUtf8());
  EXPECT_EQ(page.status, 200);
  // Compares the beginning only, so that a charset may follow the type.
  EXPECT_TRUE(page.contentType.startsWith("text/html"));
  EXPECT_EQ(web("GET", (service_.webTlsBase() + "/downloads/ZedividivoRid.dmg").toUtf8()).status, 200);
  EXPECT_EQ(web("GET", (service_.webTlsBase() + "/cgi-bin/no_such_script.cgi").toUtf8()).status, 404);
}

TEST_F(StandinServiceTest, FaultRulesReplaceRepliesAndTheLogKeepsRequests) {
  const QString status = "/cgi-bin/get_user_status?user=jdoe";
  // With "times" set to 1 the rule is used up by the first match, and the second request below
  // gets the normal reply without any clearing.
  ASSERT_TRUE(
      service_.addFault({{"target", "web"}, {"match", "get_user_status"}, {"action", "status:500"}, {"times", 1}}));
  EXPECT_EQ(web("GET", (service_.webPlainBase() + status).toUtf8()).status, 500);
  EXPECT_EQ(web("GET", (service_.webPlainBase() + status).toUtf8()).body, "OK 2011-03-01 12:00:00 Individual");
  // A status with a body: a server's error page.
  ASSERT_TRUE(service_.addFault({{"target", "web"},
                                 {"match", "get_user_status"},
                                 {"action", "status:502:<html><body>Bad Gateway: a:b</body></html>"},
                                 {"times", 1}}));
  const WebReply page = web("GET", (service_.webPlainBase() + status).toUtf8());
  EXPECT_EQ(page.status, 502);
  // The text after the status contains ':' itself, so the action must be split at its first two
  // colons only.
  EXPECT_EQ(page.body, "<html><body>Bad Gateway: a:b</body></html>");
  EXPECT_TRUE(page.contentType.startsWith("text/html"));

  // This rule has no "times", so it would also answer later requests until the faults are cleared.
  ASSERT_TRUE(service_.addFault({{"target", "web"}, {"match", "get_user_status"}, {"action", "body:OK 2011-03-01"}}));
  EXPECT_EQ(web("GET", (service_.webPlainBase() + status).toUtf8()).body, "OK 2011-03-01");
  ASSERT_TRUE(service_.clearFaults());

  // The service keeps the request without answering. The short bound of 500 ms makes web() give
  // up, which appears as a cancelled operation.
  ASSERT_TRUE(service_.addFault({{"target", "web"}, {"match", "get_user_status"}, {"action", "hang"}, {"times", 1}}));
  EXPECT_EQ(web("GET", (service_.webPlainBase() + status).toUtf8(), {}, 500).error,
            QNetworkReply::OperationCanceledError);

  // No "match" is given because a refused connection has no request to compare with. It must be
  // cleared before the normal request at the end.
  ASSERT_TRUE(service_.addFault({{"target", "web"}, {"action", "refuse"}}));
  EXPECT_EQ(web("GET", (service_.webPlainBase() + status).toUtf8()).error, QNetworkReply::ConnectionRefusedError);
  ASSERT_TRUE(service_.clearFaults());
  EXPECT_EQ(web("GET", (service_.webTlsBase() + status).toUtf8()).status, 200);

  const QJsonArray log = service_.requests();
  // A lower bound: how many of the faulted requests are logged is left open, and a refused one
  // never gets as far as being a request.
  ASSERT_GE(log.size(), 4);
  // The last entry belongs to the TLS request just made. Path and query are stored apart, without
  // the '?' between them.
  const QJsonObject last = log.last().toObject();
  EXPECT_EQ(last.value("listener").toString(), "web-tls");
  EXPECT_EQ(last.value("path").toString(), "/cgi-bin/get_user_status");
  EXPECT_EQ(last.value("query").toString(), "user=jdoe");
}

}  // namespace
