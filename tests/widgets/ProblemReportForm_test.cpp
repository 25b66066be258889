#include <gtest/gtest.h>

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "StandinInstance.h"
#include "StandinProxy.h"
#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/report/ProblemReport.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/PropertyList.h"
#include "widgets/ProblemReportForm.h"

namespace {

// Records alert texts and presses the first button for as long as the object lives. The responder
// captures `this` and the destructor clears it for the whole process, so two recorders must not
// overlap: the first one destroyed would silence the other.
struct AlertTexts {
  AlertTexts() {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      texts << r.text;
      return platform::kAlertFirstButtonReturn;
    });
  }
  ~AlertTexts() { platform::setAlertResponder({}); }
  QStringList texts;
};

// A stand-in service of one brand, the account "ann" with its login details, and the form.
class ReportFixture {
 public:
  // Members are built in declaration order: the state folder first, then the service, and the form
  // last. The form therefore finds everything its callbacks read, and is destroyed before any of
  // it.
  explicit ReportFixture(const QString& brand) : service(brand) {
    resetStringTableForTesting();
    // Holds both brands' user names at once: the first brand shows "ann" from it, the second
    // "ann_t".
    platform::plist::writeFile(
        settings::applicationFilePath("LoginDetailsFilePath", settings::path_form::kUser, "ann"),
        QVariantMap{{"VudizuvUsername", "ann"}, {"DerivudUserName", "ann_t"}, {"serverName", "tav1.x"}});
    osRelease = root.path() + "/os-release";
    // NAME and PRETTY_NAME differ, which lets the test tell that the report quotes NAME ("Debian
    // GNU/Linux") and VERSION_ID ("12").
    vztest::writeText(osRelease, "PRETTY_NAME=\"Debian\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    form.setSourcesForTesting([this] {
      // The sources are rebuilt on each call and only the os-release path is swapped, which keeps
      // the reported system independent of the machine running the test.
      ProblemReport::Sources sources = ProblemReport::Sources::current("ann");
      sources.osReleasePath = osRelease;
      return sources;
    });
  }
  ~ReportFixture() { resetStringTableForTesting(); }

  // Shows the form before typing into it. The result of the show is not looked at, so a test that
  // expects a refusal calls showErrorReport itself.
  void fill(const QString& email, const QString& message) {
    form.showErrorReport();
    form.emailField()->setText(email);
    form.messageArea()->setPlainText(message);
  }
  QJsonArray reports() { return service.events("report"); }

  vztest::ScopedStateRoot root;
  vztest::StandinInstance service;
  QString osRelease;
  // The form's second callback reads this when it is called, so a test may fill it after the form
  // exists.
  QVariantMap account;
  ProblemReportForm form{[] { return QString("ann"); }, [this] { return account; }};
};

// Returns what stands between `key` and the first `next` after it, or the rest of `raw` if `next`
// is empty. `key` has to occur in `raw`. With "A=1&CONTENT=x&user_email=e" and "&CONTENT=", the
// key is found at 3, the value starts at 3 + 9 = 12, `next` is at 13, and one character, "x", is
// returned.
QString fieldAfter(const QString& raw, const QString& key, const QString& next) {
  const qsizetype start = raw.indexOf(key) + key.size();
  return raw.mid(start, next.isEmpty() ? -1 : raw.indexOf(next, start) - start);
}

}  // namespace

TEST(ProblemReportForm, SendsTheReportForBothBrands) {
  for (const QString brand : {"vudizuv", "derivud"}) {
    SCOPED_TRACE(brand.toStdString());
    ReportFixture f(brand);
    ASSERT_TRUE(f.service.ok()) << f.service.error().toStdString();
    const bool first = brand == "vudizuv";
    // A long trace is cut to its tail; a short one goes whole; quota lines only with a quota file.
    const QString longLine = QString("x").repeated(30000) + "END&=";
    // The trace is 30000 + 5 = 30005 characters long, so the 20480 that are kept are 20475 times
    // "x" and then "END&=". Ending in "&=" also carries the two escaped characters into the log
    // part of the report, not just into the user's message.
    vztest::writeText(localizedPath("DaemonTraceFilePath"), longLine);
    vztest::writeText(localizedPath("ScheduledBackupLog"), "short session log\n");
    // The quota of 2048 is reported as 2048 MB, the negative used space of -5 as 0 MB.
    if (first)
      settings::QuotaDetails::updateQuotaDetails(
          settings::applicationFilePath("UserDetailsPath", settings::path_form::kUser, "ann"),
          QVariantMap{{"TOTALQUOTASIZE", "2048"}, {"USEDQUOTASIZE", "-5"}});

    f.account = {{"User specified Exclusion", QVariantMap{{"/home/ann/private", true}}}};
    AlertTexts alerts;
    f.fill("ann@example.test", "it fails & a=b + 50% \n near the end &=");
    EXPECT_EQ(f.form.userNameField()->text(), first ? "ann" : "ann_t");
    EXPECT_EQ(f.form.subjectField()->text(), first ? "Diviviz era Zid user feedback" : "Darudor oru Var user feedback");
    EXPECT_TRUE(f.form.sendErrorReport());
    EXPECT_EQ(alerts.texts, QStringList{"Report sent successfully"});
    EXPECT_FALSE(f.form.window()->isVisible());
    // The exclusion lists go to the interactive trace, after the architecture line.
    const QString trace = vztest::readText(localizedPath("InteractiveTraceFilePath"));
    EXPECT_TRUE(trace.contains("New Architecture"));
    EXPECT_TRUE(trace.contains(" : User selection exclusion list: \n"));
    EXPECT_TRUE(trace.contains(" : /home/ann/private \n"));

    const QJsonArray reports = f.reports();
    // Each brand has a fixture of its own, so its service starts without reports and exactly one
    // is expected.
    ASSERT_EQ(reports.size(), 1);
    // `raw` still carries the escapes; the CONTENT value read further down is the decoded report,
    // where the wording is checked.
    const QString raw = reports[0].toObject().value("raw").toString();
    EXPECT_EQ(reports[0].toObject().value("userAgent").toString(), first ? "Diviviz Era Zid" : "Darudor Oru Var");
    // Fields in order, only the report escaped, and only "&" and "=".
    EXPECT_TRUE(raw.startsWith("EMAIL=" + localizedString("SupportEmailAddress") +
                               "&SUBJECT=" + f.form.subjectField()->text() + "&CONTENT="));
    EXPECT_TRUE(raw.endsWith("&user_email=ann@example.test"));
    // The first "&user_email=" ends the field because an "&" inside the report has been escaped.
    const QString content = fieldAfter(raw, "&CONTENT=", "&user_email=");
    EXPECT_FALSE(content.contains('&'));
    EXPECT_FALSE(content.contains('='));
    EXPECT_TRUE(content.contains("it fails %26 a%3Db + 50% \n near the end %26%3D"));
    const QString text = reports[0].toObject().value("CONTENT").toString();
    EXPECT_TRUE(text.startsWith(first ? "<<< USER FEEDBACK FROM DIVIVIZ ERA ZID version 1.0.0 >>>\n"
                                      : "<<< USER FEEDBACK FROM DARUDOR ORU VAR version 1.0.0 >>>\n"));
    EXPECT_TRUE(text.contains("User's Operating System: Debian GNU/Linux \nOS Version: 12\n"));
    EXPECT_TRUE(text.contains("Does the user connect through a proxy server? Direct (No Proxy Server)\n"));
    if (first)
      EXPECT_TRUE(text.contains("Vudizuv Username: ann \nUser's Quota: 2048 MB\nUser's Used Space: 0 MB\n"
                                "User's e-mail address: (ann@example.test) \n"));
    else
      EXPECT_TRUE(text.contains("Derivud Username: ann_t \nUser's e-mail address: (ann@example.test) \n"));
    EXPECT_TRUE(text.contains("-------------- Daemon Trace Log ----------\n\n" + longLine.right(20480) + "\n\n"));
    EXPECT_TRUE(text.contains("-------------- Daemon Session Log ----------\n\nshort session log\n\n\n"));
    // The test itself writes none of these four logs, yet each keeps its header in the report.
    for (const char* header :
         {"Interactive Trace Log", "Interactive Session Log", "Monitor Trace Log", "Web Management Log"})
      EXPECT_TRUE(text.contains(QString("-------------- %1 ----------\n\n").arg(header))) << header;
    EXPECT_TRUE(text.endsWith("Release Date : 2026-12-01\n" + QString(96, '*') + "\n"));

    // The service's request log: the form-encoded POST to the notification script.
    bool found = false;
    // The log may hold other requests, which are skipped; `found` keeps the loop from passing when
    // no request matched.
    for (const QJsonValue& r : f.service.requests()) {
      const QJsonObject request = r.toObject();
      if (request.value("path").toString() != "/cgi-bin/Notify_unicode") continue;
      found = true;
      EXPECT_EQ(request.value("method").toString(), "POST");
      EXPECT_EQ(request.value("headers").toObject().value("content-type").toString(),
                "application/x-www-form-urlencoded");
    }
    EXPECT_TRUE(found);
  }
}

TEST(ProblemReportForm, InputChecksAndFailuresKeepTheForm) {
  ReportFixture f("vudizuv");
  ASSERT_TRUE(f.service.ok());
  struct Case {
    const char* email;
    const char* message;
    const char* alert;
  };
  // The first row leaves both fields empty and gets only the address alert, so the address is
  // checked before the message. In the last row the message is nothing but white space, which
  // counts as empty.
  const Case cases[] = {
      {"", "", "Enter an email address "},
      {"not-an-address", "text", "Provide a valid email address"},
      {"ann@example.test", " \n\t \n", "Enter your feedback/query."},
  };
  for (const Case& c : cases) {
    AlertTexts alerts;
    f.fill(c.email, c.message);
    EXPECT_FALSE(f.form.sendErrorReport());
    EXPECT_EQ(alerts.texts, QStringList{c.alert});
  }
  EXPECT_TRUE(f.reports().isEmpty());

  // One fault turns the request away, the other answers it with an HTTP error; both must end in
  // the same alert and leave the form as it was.
  for (const char* fault : {"refuse", "status:500"}) {
    SCOPED_TRACE(fault);
    ASSERT_TRUE(f.service.addFault({{"target", "web"}, {"match", "Notify_unicode"}, {"action", fault}}));
    AlertTexts alerts;
    f.fill("ann@example.test", "please help");
    f.form.phoneField()->setText("555");
    EXPECT_FALSE(f.form.sendErrorReport());
    EXPECT_EQ(alerts.texts, QStringList{"Report couldn't be sent successfully.Try again"});
    EXPECT_TRUE(f.form.window()->isVisible());
    EXPECT_EQ(f.form.emailField()->text(), "ann@example.test");
    EXPECT_EQ(f.form.phoneField()->text(), "555");
    EXPECT_EQ(f.form.messageArea()->toPlainText(), "please help");
    // Without this the first fault would still be set when the second one is tried.
    ASSERT_TRUE(f.service.clearFaults());
  }
}

TEST(ProblemReportForm, GoesThroughTheProxyWithStoredCredentialsOnly) {
  ReportFixture f("vudizuv");
  ASSERT_TRUE(f.service.ok());
  {
    vztest::StandinProxy proxy("basic:bob:right");
    ASSERT_TRUE(proxy.isRunning()) << proxy.errorOutput().toStdString();
    ASSERT_TRUE(ProxyController::writeSettings(ProxyController::settingsFilePath(), true, "127.0.0.1",
                                               QString::number(proxy.port()), true, "bob", "right"));
    AlertTexts alerts;
    f.fill("ann@example.test", "through the proxy");
    EXPECT_TRUE(f.form.sendErrorReport());
    ASSERT_FALSE(proxy.requests().isEmpty());
    // Only the last request has to be authorised; earlier attempts may have gone out without
    // credentials.
    EXPECT_TRUE(proxy.requests().last().authorised);
    EXPECT_TRUE(f.reports().last().toObject().value("CONTENT").toString().contains(
        "Does the user connect through a proxy server? Connected via Proxy server\n"));
  }
  {
    // Authentication switched on but no password stored: no credentials are offered, so the
    // authenticating proxy refuses every attempt and the form stays.
    vztest::StandinProxy proxy("basic:bob:right");
    ASSERT_TRUE(proxy.isRunning());
    platform::plist::writeFile(ProxyController::settingsFilePath(),
                               QVariantMap{{"ProxyEnable", 1},
                                           {"ProxyAddress", "127.0.0.1"},
                                           {"ProxyPort", QString::number(proxy.port())},
                                           {"ProxyAuthEnable", 1},
                                           {"ProxyUserName", "bob"}});
    AlertTexts alerts;
    // Counted first because the same service already received the report sent through the first
    // proxy.
    const qsizetype before = f.reports().size();
    f.fill("ann@example.test", "no credentials");
    EXPECT_FALSE(f.form.sendErrorReport());
    EXPECT_EQ(alerts.texts, QStringList{"Report couldn't be sent successfully.Try again"});
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(proxy.requests().isEmpty());
    for (const auto& request : proxy.requests()) EXPECT_FALSE(request.authorised);
    EXPECT_EQ(f.reports().size(), before);
  }
}

TEST(ProblemReportForm, MonitorFormNeedsTheLastLoginAndLabelsTheNameWithTheApplication) {
  ReportFixture f("vudizuv");
  ASSERT_TRUE(f.service.ok());
  // The name callback returns an empty string, so the name shown later can only come from the last
  // login file. The account has an exclusion list, which this flavour must not write to the trace.
  ProblemReportForm monitor([] { return QString(); },
                            [] {
                              return QVariantMap{{"User specified Exclusion", QVariantMap{{"/x", true}}}};
                            },
                            ProblemReportForm::Flavour::Monitor);
  monitor.setSourcesForTesting([&f] {
    ProblemReport::Sources sources = ProblemReport::Sources::current("ann");
    sources.osReleasePath = f.osRelease;
    return sources;
  });
  {
    // This recorder ends with its block, before the next one is created, because its destructor
    // clears the shared responder.
    AlertTexts alerts;
    EXPECT_FALSE(monitor.showErrorReport());
    EXPECT_EQ(alerts.texts, QStringList{"Please login to Diviviz era Zid to send the error report"});
  }
  platform::plist::writeFile(settings::applicationFilePath("LastUserLoginDetailsFilePath", settings::path_form::kRaw),
                             QVariantMap{{"Username", "ann"}, {"DerivudUserName", "ann_t"}});
  AlertTexts alerts;
  ASSERT_TRUE(monitor.showErrorReport());
  EXPECT_EQ(monitor.userNameField()->text(), "ann");
  monitor.emailField()->setText("ann@example.test");
  monitor.messageArea()->setPlainText("from the monitor");
  EXPECT_TRUE(monitor.sendErrorReport());
  const QString text = f.reports().last().toObject().value("CONTENT").toString();
  EXPECT_TRUE(text.contains("\nDiviviz era Zid Username: ann \n"));
  EXPECT_FALSE(vztest::readText(localizedPath("InteractiveTraceFilePath")).contains("exclusion list"));
}
