// The sign-in's quota check against the stand-in vptav tool: the exact command lines of both key
// kinds (compared in the tool's run log), what reaches the quota file, the error classes, and the
// per-run key copy that never outlives the check.
#include "app/account/TavQuotaCheck.h"
#include "common/network/ProxyController.h"
#include "common/settings/QuotaDetails.h"
#include "platform/Alerts.h"

#include "StandinInstance.h"
#include "StandinProxy.h"
#include "StandinRuns.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Outcome = TavQuotaCheck::Outcome;
using Failure = TavQuotaCheck::Failure;

// Holds one account with the default key and one with a private key, since the two kinds get
// different command lines and only the latter needs a key file.
class TavQuotaCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jkey"},
                                        {"password", "tavpw"},
                                        {"type", "KVSYNC"},
                                        {"enctype", "PRIVATE"},
                                        {"privateKey", "k3y-material"}}));
    // The size is chosen to give a round figure: 524,288 bytes are stored as 0.5, against a total
    // of 2,097,152 bytes stored as 2.0.
    ASSERT_TRUE(service_.seedFile("jdoe", "/Docs/a.txt", QByteArray(524288, 'a'), 1714558830));
    ASSERT_TRUE(service_.seedFile("jkey", "/s.txt", "secret", 1714558830));
  }

  TavQuotaCheck::Account account(const QString& user, bool defaultKey, const QString& key = "k3y-material") {
    TavQuotaCheck::Account a;
    a.toolPath = service_.vptavTool();
    a.userName = user;
    a.password = "tavpw";
    a.server = "127.0.0.1";
    a.totalQuotaBytes = "2097152";
    a.quotaFile = work_.path() + "/QuotaDetails.plist";
    a.proxySettingsFile = work_.path() + "/ProxySettings.plist";
    a.defaultKey = defaultKey;
    // Writes a new key copy on every call, because the check deletes the copy it was given.
    // Passing a different key here is how the tests produce a wrong one.
    if (!defaultKey) {
      a.keyFile = work_.path() + "/.copy_k.txt";
      vztest::writeText(a.keyFile, key);
      // Hands the deletion of the key copy over to the check, whether it succeeds or fails.
      a.removeKeyFile = true;
    }
    return a;
  }

  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  QTemporaryDir work_;
};

TEST_F(TavQuotaCheckTest, CommandLinesOfBothKeyKindsAndTheStoredQuota) {
  const TavQuotaCheck::Account jdoe = account("jdoe", true);
  // With true as the second argument the authorization list runs first and the quota command
  // follows, so a successful check logs two runs.
  TavQuotaCheck::Result r = TavQuotaCheck::calculateQuota(jdoe, true);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.fileCount, "1");
  const QVariantMap quota = settings::QuotaDetails::getQuotaDetails(jdoe.quotaFile);
  // The stored values are in units of 1,048,576 bytes: 524,288 / 1,048,576 = 0.5.
  EXPECT_DOUBLE_EQ(quota.value("USEDQUOTASIZE").toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(quota.value("TOTALQUOTASIZE").toDouble(), 2.0);

  const TavQuotaCheck::Account jkey = account("jkey", false);
  r = TavQuotaCheck::calculateQuota(jkey, true);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.hadOutput);
  EXPECT_FALSE(QFile::exists(jkey.keyFile));
  // Without the key to prove, the quota command runs alone.
  vztest::writeText(jkey.keyFile, "k3y-material");
  EXPECT_TRUE(TavQuotaCheck::calculateQuota(jkey, false).ok());

  const QString key = "--pvt-key=" + jkey.keyFile;
  // Two runs for jdoe, two for jkey, and the last from the check without verification. The lists
  // are compared argument by argument, so order counts too, and it differs between the key kinds.
  const QList<QStringList> expected{
      {"--proxy=", "--port=443", "--auth-list2", "--timeout=900", "jdoe@127.0.0.1::derivud/"},
      {"--calc-quota", "--timeout=900", "--xml-output", "--proxy=", "--port=443", "jdoe@127.0.0.1::derivud/"},
      {"--port=443", "--proxy=", key, "--auth-list2", "--timeout=900", "jkey@127.0.0.1::derivud/"},
      {"--calc-quota", "--timeout=900", "--port=443", key, "--xml-output", "--proxy=", "jkey@127.0.0.1::derivud/"},
      {"--calc-quota", "--timeout=900", "--port=443", key, "--xml-output", "--proxy=", "jkey@127.0.0.1::derivud/"},
  };
  EXPECT_EQ(vztest::toolArgvs(service_), expected);
  // Both commands take the password from this environment variable, which is why no argument above
  // contains it.
  for (const QJsonObject& run : service_.toolRuns())
    EXPECT_EQ(run.value("passwordVariable").toString(), "TAV_PASSWORD");
}

TEST_F(TavQuotaCheckTest, ThroughTheProxyWithCredentials) {
  vztest::StandinProxy proxy("basic:pu:ppw");
  ASSERT_TRUE(proxy.isRunning());
  TavQuotaCheck::Account jdoe = account("jdoe", true);
  ASSERT_TRUE(ProxyController::writeSettings(jdoe.proxySettingsFile, true, "127.0.0.1", QString::number(proxy.port()),
                                             true, "pu", "ppw"));
  EXPECT_TRUE(TavQuotaCheck::calculateQuota(jdoe, false).ok());
  // The password reaches the tool in its environment only: never on its command line, which
  // every local user can read.
  EXPECT_EQ(vztest::toolArgvs(service_).value(0).value(3), QString("--proxy=pu@127.0.0.1:%1").arg(proxy.port()));
  for (const QJsonObject& run : service_.toolRuns())
    EXPECT_FALSE(QJsonDocument(run).toJson().contains("ppw")) << QJsonDocument(run).toJson().toStdString();
  // Overwrites the settings only after the log has been searched for the right password, then
  // shows that a proxy refusing the login makes the check fail.
  ASSERT_TRUE(ProxyController::writeSettings(jdoe.proxySettingsFile, true, "127.0.0.1", QString::number(proxy.port()),
                                             true, "pu", "wrong"));
  EXPECT_EQ(TavQuotaCheck::calculateQuota(jdoe, false).outcome, Outcome::Failed);
}

TEST_F(TavQuotaCheckTest, FailuresAreClassifiedAndStoreNothing) {
  struct Case {
    const char* name;
    QString user;
    bool defaultKey;
    bool verify;
    QString key, password;
    // One field serves two purposes: with a "login" it is an account update, without one it is a
    // fault for the service, and empty means no preparation.
    QJsonObject setup;
    Outcome outcome;
    QString error;
    int runs;
    // The default lets cases leave the field out when the outcome itself names the problem, as
    // with a wrong key or maintenance.
    Failure failure = Failure::None;
  } cases[] = {
      {"wrong private key at the authorization list",
       "jkey",
       false,
       true,
       "nope",
       "tavpw",
       {},
       Outcome::EncryptionFailed,
       "encryption verification failed",
       1},
      {"wrong private key at the quota run",
       "jkey",
       false,
       false,
       "nope",
       "tavpw",
       {},
       Outcome::EncryptionFailed,
       "encryption verification failed",
       1},
      {"wrong password", "jdoe", true, false, {}, "bad", {}, Outcome::Failed, "", 1, Failure::WrongPassword},
      {"connection refused",
       "jdoe",
       true,
       false,
       {},
       "tavpw",
       {{"target", "transfer"}, {"action", "refuse"}},
       Outcome::Failed,
       "",
       1,
       Failure::NoConnection},
      {"an answer without a quota record",
       "jdoe",
       true,
       false,
       {},
       "tavpw",
       {{"target", "tool"}, {"match", "quota"}, {"action", "stdout:nothing to see here"}},
       Outcome::Failed,
       "",
       1,
       Failure::Unreadable},
      {"maintenance",
       "jdoe",
       true,
       false,
       {},
       "tavpw",
       {{"login", "jdoe"}, {"state", "M"}},
       Outcome::Maintenance,
       "account is under maintenance",
       1},
      {"protocol mismatch",
       "jdoe",
       true,
       false,
       {},
       "tavpw",
       {{"target", "transfer"}, {"action", "error:protocol-mismatch"}},
       Outcome::ProtocolMismatch,
       "",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavQuotaCheck::Account a = account(c.user, c.defaultKey, c.key);
    a.password = c.password;
    // A separate quota file for each case, so its absence below says something about this case
    // alone.
    a.quotaFile = work_.path() + "/" + c.name + ".plist";
    if (c.setup.contains("login")) {
      ASSERT_TRUE(service_.updateAccount(c.setup));
    } else if (!c.setup.isEmpty()) {
      ASSERT_TRUE(service_.addFault(c.setup));
    }
    // The run log grows across the cases, so the runs of one case are the difference between two
    // counts.
    const int before = int(service_.toolRuns().size());
    const TavQuotaCheck::Result r = TavQuotaCheck::calculateQuota(a, c.verify);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.error, c.error);
    // One run is expected even where verification is on: a wrong key found by the authorization
    // list ends the check before the quota command starts.
    EXPECT_EQ(int(service_.toolRuns().size()) - before, c.runs);
    EXPECT_FALSE(QFile::exists(a.quotaFile));
    if (!c.defaultKey) {
      // The key copy has to go after a failure as well, not just after a success.
      EXPECT_FALSE(QFile::exists(a.keyFile));
    }
    // Undoes the preparation, because all cases share one service. An account left in state "M" or
    // a fault left active would spoil the cases after it.
    if (c.setup.contains("login")) {
      ASSERT_TRUE(service_.updateAccount({{"login", c.user}, {"state", "A"}}));
    } else if (!c.setup.isEmpty()) {
      service_.control("POST", "/control/faults/clear", {});
    }
  }
}

// A tool run that fails on the way says how, never that the password was wrong: the tool cannot
// start, is killed, times out, cannot connect, refuses the certificate, or answers nonsense.
TEST_F(TavQuotaCheckTest, ToolRunsThatFailOnTheWayAreToldApartFromARefusedPassword) {
  // The exit code alone does not decide the class. No connection, a refused certificate and a
  // refused proxy all exit with 10 here and are told apart by their text on standard error.
  // Success does not decide it either: status 0 with garbage on standard output is still
  // unreadable.
  const struct {
    const char* name;
    const char* script;  // the tool's stand-in, or null for a tool that is not there
    Failure failure;
  } cases[] = {
      {"missing tool", nullptr, Failure::ToolNotStarted},
      {"killed by a signal", "kill -SEGV $$", Failure::ToolCrashed},
      {"timed out",
       "echo 'vptav: connection to h failed: Operation timed out' >&2\n"
       "echo 'vptav error: timeout in data send/receive (code 30)' >&2; exit 30",
       Failure::TimedOut},
      {"no connection",
       "echo 'vptav: failed to connect to h (1.2.3.4): Connection refused (61)' >&2\n"
       "echo 'vptav error: error in socket IO (code 10)' >&2; exit 10",
       Failure::NoConnection},
      {"certificate refused",
       "echo 'vptav: connection to h failed: The issuer certificate of a locally looked up certificate could not be "
       "found' >&2; exit 10",
       Failure::CertificateRefused},
      {"proxy refused", "echo 'vptav: proxy CONNECT failed: HTTP/1.1 407 Proxy Authentication Required' >&2; exit 10",
       Failure::ProxyRefused},
      {"nonsense on standard error", "echo 'qwx 0x1f zz' >&2; exit 1", Failure::Unreadable},
      {"silent failure", "exit 3", Failure::Unreadable},
      {"nonsense with success", "echo '<<<garbage>>>'; exit 0", Failure::Unreadable},
      {"the service's refusal", "echo '@ERROR: password mismatch' >&2; exit 5", Failure::WrongPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TavQuotaCheck::Account a = account("jdoe", true);
    // The distance of the case from the start of the array gives its index, so each script gets
    // its own path and none is left over for the missing tool.
    a.toolPath = work_.path() + "/tool-" + QString::number(&c - cases);
    if (c.script) {
      vztest::writeText(a.toolPath, QString("#!/bin/sh\n") + c.script + "\n");
      // The script is started as a program, so its owner needs execute permission; without it each
      // case would test a tool that cannot start.
      QFile::setPermissions(a.toolPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const TavQuotaCheck::Result r = TavQuotaCheck::calculateQuota(a, true);
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.failure, c.failure);
    // Stays false even for the script that prints garbage on standard output, so the flag does not
    // simply mean that the tool wrote something.
    EXPECT_FALSE(r.hadOutput);
    EXPECT_FALSE(QFile::exists(a.quotaFile));
  }
}

TEST_F(TavQuotaCheckTest, AToolThatCannotStartFailsAndTheStandaloneAuthorizationList) {
  TavQuotaCheck::Account a = account("jdoe", true);
  a.toolPath = work_.path() + "/missing-tool";
  EXPECT_EQ(TavQuotaCheck::calculateQuota(a, true).outcome, Outcome::Failed);
  // The result is empty although the tool never started, so an empty string from this call does
  // not prove that the key was accepted.
  EXPECT_EQ(TavQuotaCheck::executeAuthListCommand(a), "");
  const TavQuotaCheck::Account jkey = account("jkey", false, "nope");
  EXPECT_EQ(TavQuotaCheck::executeAuthListCommand(jkey), "encryption verification failed");
  // The standalone call puts its arguments in another order than the authorization list inside
  // calculateQuota(), which starts with the port and proxy for a private key.
  EXPECT_EQ(vztest::toolArgvs(service_).last(), (QStringList{"--auth-list2", "--timeout=900", "--port=443", "--proxy=",
                                                             "--pvt-key=" + jkey.keyFile, "jkey@127.0.0.1::derivud/"}));
}

}  // namespace

namespace {

TEST(TavQuotaCheckMismatch, TellsTheUserAndEndsTheProgramWithStatusZero) {
  vztest::ScopedStateRoot root;
  QStringList alerts;
  platform::setAlertResponder([&](const platform::AlertRequest& r) {
    alerts << r.text;
    return platform::kAlertFirstButtonReturn;
  });
  QList<int> exits;
  // The exit is passed in as a function, so the test can record the status and carry on where the
  // program would end.
  TavQuotaCheck::reportProtocolMismatch([&](int status) { exits << status; });
  // The responder refers to the local list of alerts, so it is removed before that list goes out
  // of scope.
  platform::setAlertResponder({});
  EXPECT_EQ(
      alerts,
      QStringList{
          "You are currently using an older version of the application. Download and install the latest version"});
  // Comparing the whole list also shows that the exit is requested exactly once.
  EXPECT_EQ(exits, QList<int>{0});
}

}  // namespace
