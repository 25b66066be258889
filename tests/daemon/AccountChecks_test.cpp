// The daemon's account and quota checks: the replies as read, the requests against the stand-in
// service reached through the stand-in proxy by the string table's script addresses, and the
// scheduler's account check with the stand-in transfer tool.
#include "daemon/schedule/AccountChecks.h"
#include "AccountServiceDoubles.h"
#include "DaemonParts.h"
#include "StandinSetup.h"
#include "TestSupport.h"
#include "common/network/NetworkTrust.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/schedule/AccountReplies.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include "../app/BrandTable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QJsonObject>
#include <QSysInfo>
#include <QTcpServer>

#include <cmath>

namespace {

// Each row is a reply and what may be read from it. Only the text before the first blank or tab
// counts, and it must be exactly two numbers joined by one colon. So "10:-4\tx:y" gives 10 and -4,
// since the second colon lies behind the tab, while "1:2:3" and a reply wrapped in HTML give
// nothing.
TEST(AccountReplies, RecalculatedQuotaTakesTwoNumbersOfTheFirstToken) {
  struct Case {
    const char* reply;
    bool read;
    double total, used;
  } cases[] = {
      {"2097152:1048576", true, 2097152, 1048576},
      {"2097152:1048576 more words", true, 2097152, 1048576},
      {" 10 : -4\tx", false, 0, 0},  // the first token ends at the leading blank: empty
      {"10:-4\tx:y", true, 10, -4},
      {"<HTML>2097152:1048576</HTML>", false, 0, 0},
      {"2097152", false, 0, 0},
      {"1:2:3", false, 0, 0},
      {"Invalid account.", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto quota = accountreplies::recalculatedQuota(QString::fromLatin1(c.reply));
    ASSERT_EQ(quota.has_value(), c.read) << c.reply;
    // Rows that must not be read end here, because their zeros are only fillers and there is no
    // value to compare them with.
    if (!quota) continue;
    EXPECT_EQ(quota->total, c.total) << c.reply;
    EXPECT_EQ(quota->used, c.used) << c.reply;
  }
  // Exact comparison of doubles is fine here, since dividing by powers of two loses nothing:
  // 2097152 / 1024 = 2048, and 10737418240 / 1048576 = 10240.
  EXPECT_EQ(accountreplies::megabytesFromKilobytes(2097152), 2048.0);
  EXPECT_EQ(accountreplies::megabytesFromBytes(10737418240.0), 10240.0);
}

TEST(AccountReplies, StatusAndMapping) {
  // Two words have a number of their own, and the others tried here, the empty reply included,
  // give 0. A caller therefore cannot tell an active account from a look-up that brought no text.
  EXPECT_EQ(accountreplies::accountStatus("Expired"), 1);
  EXPECT_EQ(accountreplies::accountStatus("Cancelled"), 2);
  EXPECT_EQ(accountreplies::accountStatus("Active"), 0);
  EXPECT_EQ(accountreplies::accountStatus(""), 0);
  // The reply is split at its colons into a leading brand word, login, password, quota and plan.
  // The quota stays text in bytes, so it is compared as a string.
  const auto mapping = accountreplies::credentialMapping("derivud:kv123:kvpw:10737418240:Business");
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->login, "kv123");
  EXPECT_EQ(mapping->password, "kvpw");
  EXPECT_EQ(mapping->quotaBytes, "10737418240");
  EXPECT_EQ(mapping->plan, "Business");
  EXPECT_FALSE(accountreplies::credentialMapping("windows_user"));
  // This reply has all five fields, but its first word is one letter short of "derivud". The
  // leading word has to match; counting the fields is not enough.
  EXPECT_FALSE(accountreplies::credentialMapping("derivu:kv123:kvpw:1:Business"));
}

class AccountChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
  }

  // Sets the names in the daemon's context and the account handed to the checks together, so the
  // quota details read back belong to the login that was checked. The account itself must already
  // have been created on the service.
  void signIn(const QString& login, const QString& password) {
    parts_.context.setAccountNames(login, login);
    account_ = {login, login, password, "quota.vudizuv.test"};
  }
  // Reads the details again at each call, so an expectation sees what the last check stored and
  // not an earlier copy.
  QVariantMap quota() { return parts_.quota.details(); }

  vztest::StandinSetup world_;
  // The daemon's side of the checks: application files of console user "alice" in the test's
  // home, requests through the proxy settings, the quota file of the account shown.
  vztest::DaemonParts parts_;
  // The checks write their findings about the account into this record; the mapping test reads the
  // business flag from it.
  JobRecord job_;
  schedule::AccountChecks checks_{parts_.context, parts_.quota, job_};
  schedule::AccountChecks::Account account_;
};

// State "M" is neither expired nor cancelled and counts as 0, like an active account.
TEST_F(AccountChecks, AccountStatusOfEachState) {
  for (const auto& [state, expected] : {std::pair{"A", 0}, {"E", 1}, {"C", 2}, {"M", 0}}) {
    const QString login = QStringLiteral("user-%1").arg(state);
    // The blank, dollar sign and brackets in the password must reach the service unchanged. If
    // they were altered on the way, the service would refuse the login, and the "E" and "C" rows
    // would give 0 as the wrong password below does.
    ASSERT_TRUE(world_.service.createAccount({{"login", login}, {"password", "p w$(x)"}, {"state", state}}));
    signIn(login, "p w$(x)");
    EXPECT_EQ(checks_.isAccountExpiredForUser(login, account_.password), expected) << state;
  }
  // The account is expired, but a refused password gives 0. The state is reported only to a caller
  // who can sign in, so a mistyped password does not make an account look expired.
  signIn("user-E", "wrong");
  EXPECT_EQ(checks_.isAccountExpiredForUser("user-E", account_.password), 0);
}

TEST_F(AccountChecks, RecalculationStoresMegabytesAndAnHtmlReplyChangesNothing) {
  // The quota is in bytes: 2147483648 / 1048576 = 2048 MB, the same total as the 2097152 KB in the
  // scripted reply below.
  ASSERT_TRUE(world_.service.createAccount(
      {{"login", "kv1"}, {"password", "pw"}, {"type", "VUDIZUV"}, {"quota", 2147483648.0}}));
  signIn("kv1", "pw");
  // The answer must serve both the recalculation and the total check that follows, so it stays in
  // place until the faults are cleared.
  ASSERT_TRUE(world_.service.addFault(
      {{"target", "web"}, {"match", "recalculate_mac.cgi"}, {"action", "body:2097152:1048576"}, {"times", -1}}));

  checks_.recalculateQuota(account_);
  // The reply's second number is the used space in kilobytes: 1048576 / 1024 = 1024 MB.
  EXPECT_EQ(quota().value("USEDQUOTASIZE").toDouble(), 1024.0);
  EXPECT_EQ(quota().value("TOTALQUOTASIZE").toDouble(), 2048.0);  // the mapping's 2 GiB

  // 2047 of 2048 MB used: the total is refreshed through the recalculate script (no stored
  // password of the first brand's login).
  QVariantMap details = quota();
  // Puts the account 5 MB below its limit, with a total that no reply here contains. A change to
  // 2048 can then only come from the refresh.
  details.insert("TOTALQUOTASIZE", 1030.0);
  details.insert("USEDQUOTASIZE", 1025.0);
  parts_.quota.update(details);
  checks_.checkForTotalQuota(account_);
  EXPECT_EQ(quota().value("TOTALQUOTASIZE").toDouble(), 2048.0);

  // The earlier answer has to go first, because it would still match the recalculate script. The
  // new one matches on "cgi-bin", a wider pattern, and its body holds two well-formed numbers
  // inside tags, so it shows that numbers are not picked out of an HTML page.
  ASSERT_TRUE(world_.service.clearFaults());
  ASSERT_TRUE(world_.service.addFault({{"target", "web"},
                                       {"match", "cgi-bin"},
                                       {"action", "body:<HTML><BODY>2097152:1</BODY></HTML>"},
                                       {"times", -1}}));
  // The refresh above changed the stored total, so the near-full values are put back. Had either
  // number been taken from the HTML page, the total would become 2048 or the used space about
  // 0.001, and both differ from 1030 and 1025.
  details.insert("TOTALQUOTASIZE", 1030.0);
  details.insert("USEDQUOTASIZE", 1025.0);
  parts_.quota.update(details);
  checks_.checkForTotalQuota(account_);
  checks_.recalculateQuota(account_);
  EXPECT_EQ(quota().value("TOTALQUOTASIZE").toDouble(), 1030.0);
  EXPECT_EQ(quota().value("USEDQUOTASIZE").toDouble(), 1025.0);
}

// The service's reply carries the transfer login, its password, the quota and the plan. The first
// three come back as a list, while the plan is kept only as a flag in the job record.
TEST_F(AccountChecks, MappingOfAFirstBrandLoginSetsTheBusinessFlag) {
  ASSERT_TRUE(world_.service.createAccount({{"login", "first"},
                                            {"password", "pw"},
                                            {"type", "VUDIZUV"},
                                            {"transferUser", "kv9"},
                                            {"transferPassword", "kvpw"},
                                            {"plan", "Business"},
                                            {"quota", 10737418240.0}}));
  signIn("first", "pw");
  const auto mapped = checks_.mappedCredentials("first", "pw");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(*mapped, (QStringList{"kv9", "kvpw", "10737418240"}));
  EXPECT_TRUE(job_.mIsBusinessUser);
  // A refused mapping returns nothing and also clears the flag the successful call has just set,
  // so one account's plan does not carry over to the next look-up.
  EXPECT_FALSE(checks_.mappedCredentials("first", "wrong"));
  EXPECT_FALSE(job_.mIsBusinessUser);
}

// The scheduler's due check with the real account check against the stand-in tool and service;
// the launch and the server look-ups are recorded by the daemon's double.
class AccountCheckRun : public ::testing::Test {
 protected:
  // The clock is pinned to 10:00, which makes a job at 9:58 due and one at 18:00 not yet due. The
  // tunnel is switched off so that each test starts with the direct connection unless it asks for
  // the tunnel itself.
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    resetStringTableForTesting();
    common::addTrustedAuthorities(vztest::StandinInstance::caFile());
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    ASSERT_TRUE(settings::DaemonPreferences::setUseSSLTunnel(false));
    // The scheduler's own check; its look-ups go to the service only when the test lets them.
    accounts_.check = [this](const QString& login, ScheduledJob& job) { return scheduler_.checkAccount(login, job); };
    // While lookUpReal_ is false the look-up fails without sending a request, yet the double still
    // records it, so tests can count look-ups without scripting an answer.
    accounts_.lookUp = [this](const QString& login, const QString& password, ScheduledJob& job) {
      return lookUpReal_ && scheduler_.lookUpAccount(login, password, job);
    };
    // From here the scheduler's checks and look-ups pass through the double, which hands them back
    // to the scheduler's own methods.
    scheduler_.useAccountService(accounts_);
  }
  // The pinned clock belongs to the process, so it must be released or later tests would run at
  // this date.
  void TearDown() override {
    parts_.tunnel.stopIfMade();
    platform::Clock::reset();
  }

  // Builds a stored job in the shape the scheduler reads, with its password encrypted. The date is
  // the pinned day, so the time alone decides whether the job is due.
  VudizuvScheduleItem job(const QString& login, const QString& password, const QTime& time) {
    VudizuvScheduleItem item;
    item.setUsername(login);
    item.setVudizuvUserName(login);
    item.setServerName("127.0.0.1");
    item.setUserAtServer(login + "@127.0.0.1::derivud");
    item.setPassword(encryptedString(password));
    item.setScheduleTime(QDateTime(QDate(2026, 12, 14), time));
    return item;
  }
  QString path(int id) { return parts_.context.pathForApplicationFile(id); }
  // Lists the logins of the jobs handed to the launch double, in the order they were launched.
  QStringList started() {
    QStringList logins;
    for (const ScheduledJob& job : launches_.jobs) logins << job.login;
    return logins;
  }
  // Replaces the whole schedule file. A failed assertion in here ends this helper only; the
  // calling test goes on.
  void store(const QList<VudizuvScheduleItem>& items) {
    ASSERT_TRUE(writeToArchivedFile(items, path(daemonfile::SchedulerSettingsFile), kSchedulesKey));
  }
  // A file that is missing or cannot be read gives an empty list, so callers check the size before
  // they index, or use value(0), which then yields a default item.
  QList<VudizuvScheduleItem> stored() {
    return initWithContentsOfArchivedFile(path(daemonfile::SchedulerSettingsFile), kSchedulesKey)
        .value_or(QList<VudizuvScheduleItem>{});
  }
  // The transfer login and password equal the account's own, so mapping the account leaves the
  // job's login as it is.
  bool account(const QString& login, const QString& state) {
    return world_.service.createAccount({{"login", login},
                                         {"password", "p w$(x)"},
                                         {"type", "VUDIZUV"},
                                         {"transferUser", login},
                                         {"transferPassword", "p w$(x)"},
                                         {"state", state}});
  }

  // Changes the stand-in's string table for the rest of the test.
  void changeStrings(const QVariantMap& changes) {
    // Merges the changes into the table on disk, so the entries not named keep their values. The
    // reset afterwards is needed because the strings already loaded would otherwise stay in use.
    const QString table = world_.service.resourceFolder() + "/Localizable.plist";
    QVariantMap strings = platform::plist::readDictionary(table);
    for (auto it = changes.begin(); it != changes.end(); ++it) strings.insert(it.key(), it.value());
    ASSERT_TRUE(platform::plist::writeFile(table, strings));
    resetStringTableForTesting();
  }
  // Scripts a successful reply with the given account attributes for every look-up to come, and
  // lets the look-ups through to the service. To change the answer later, clear the faults first.
  void answerLookUps(const QString& attributes) {
    ASSERT_TRUE(world_.service.addFault(
        {{"target", "web"},
         {"match", "get_vudizuv_tav_details_xml_ip.cgi"},
         {"action", QString("body:<?xml version=\"1.0\"?><account message=\"SUCCESS\" " + attributes + "/>")},
         {"times", -1}}));
    lookUpReal_ = true;
  }

  // The order of these members matters. The two references point into parts_, the scheduler is
  // built from it, and the double is declared before the scheduler that uses it, so it is still
  // alive when the scheduler is destroyed.
  vztest::StandinSetup world_;
  vztest::DaemonParts parts_;
  vztest::JobStartDouble& launches_ = parts_.launches;
  vztest::AccountServiceDouble accounts_;
  JobRecord& shared_ = parts_.state.record;
  schedule::Scheduler scheduler_{parts_.scheduler()};
  bool lookUpReal_ = false;
};

TEST_F(AccountCheckRun, ATunnelThatDoesNotStartGivesWayToTheDirectConnectionFromTheFourthAttempt) {
  // A free port where nothing listens stands for the tunnel's accept port; a program that ends at
  // once for a stunnel that cannot start.
  QTcpServer probe;
  // Listening lets the system pick an unused port; closing the probe then leaves that number with
  // nobody behind it, so connections to it are refused.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString port = QString::number(probe.serverPort());
  probe.close();
  changeStrings({{"SchedulerSTunnelPath", "/bin/true"}, {"DSSLPort", port}});
  ASSERT_TRUE(settings::DaemonPreferences::setUseSSLTunnel(true));
  ASSERT_TRUE(account("ann", "A"));
  store({job("ann", "p w$(x)", QTime(9, 58))});
  scheduler_.readReferenceFile();

  EXPECT_EQ(started(), QStringList{"ann"});
  const QString trace = vztest::readText(path(daemonfile::DaemonTraceFilePath));
  EXPECT_EQ(trace.count("Start of launchStunnel  "), 3) << trace.toStdString();
  EXPECT_EQ(trace.count("--port=" + port + " ann@localhost::"), 3) << trace.toStdString();
  EXPECT_EQ(trace.count("--port=" + localizedString("NonSSLPort") + " ann@127.0.0.1::"), 1);
  EXPECT_EQ(vztest::readText(parts_.context.sessionFile())
                .count("Primary connection has failed. Switching to alternate connection."),
            1);
  EXPECT_FALSE(settings::DaemonPreferences::useSSLTunnel());  // stays off for later jobs
}

TEST_F(AccountCheckRun, AnOutdatedClientRollsTheJobAndEndsTheDaemonElevenSecondsLater) {
  ASSERT_TRUE(account("ann", "A"));
  // Every run of the transfer tool now reports a protocol mismatch, so the outcome does not depend
  // on how often the scheduler tries.
  ASSERT_TRUE(world_.service.addFault({{"target", "transfer"}, {"action", "error:protocol-mismatch"}, {"times", -1}}));
  store({job("ann", "p w$(x)", QTime(9, 58))});
  scheduler_.readReferenceFile();
  EXPECT_TRUE(started().isEmpty());
  // The job did not run, but it moves to the same time on the next day and is not due again at
  // once.
  EXPECT_EQ(stored().value(0).scheduleTime(), QDateTime(QDate(2026, 12, 15), QTime(9, 58)));
  EXPECT_TRUE(vztest::readText(parts_.context.sessionFile())
                  .contains("You are currently using an older version of the application."));

  // The clock is pinned: the exit waits for it, not for the wall clock.
  platform::Clock::advance(10900);
  // 10900 ms have passed on the pinned clock, just short of the eleven seconds, so handling the
  // pending events must not end the daemon yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(parts_.life.ends.isEmpty());
  platform::Clock::advance(200);
  // The further 200 ms make 11100 ms and pass the limit. The exit comes through the event loop, so
  // events have to be processed until it shows up.
  EXPECT_TRUE(vztest::waitUntil([&] {
    QCoreApplication::processEvents();
    return !parts_.life.ends.isEmpty();
  }));
  // The daemon ends exactly once, with exit code 0.
  EXPECT_EQ(parts_.life.ends, QList<int>{0});
}

TEST_F(AccountCheckRun, ServerLookUpsKeepTheirHourlyAndDailyRules) {
  ASSERT_TRUE(account("dave", "A"));
  answerLookUps("accstat=\"A\" acctype=\"KVSYNC\" tavsrvrip=\"127.0.0.1\" tavwebsrvr=\"tav.vudizuv.test\"");
  const QString loginPlist = daemonfile::fillTemplate(path(daemonfile::LoginDetailsFilePath), {"dave"});
  const QString lastLogin = path(daemonfile::LastUserLoginDetailsFilePath);
  for (const QString& file : {loginPlist, lastLogin})
    ASSERT_TRUE(platform::plist::writeFile(
        file, QVariantMap{{"serverName", "old"}, {"VudizuvPassword", encryptedString("p w$(x)")}}));
  // The look-up writes its result into stored jobs too, so there must be one. It has to be stored
  // before the next line, because the local variable named job hides the helper of the same name.
  store({job("dave", "p w$(x)", QTime(18, 0))});
  ScheduledJob job;
  // Stands for the start of another job: it clears the mark that a look-up was already made for
  // the current one, then moves the clock. Without clearing the mark, the time rules would not be
  // reached.
  const auto newJob = [&](int minutesLater) {
    scheduler_.memory().scriptCallMade = false;
    platform::Clock::advance(minutesLater * 60000LL);
  };

  // Hourly: one look-up per job, none within the hour unless the account moved.
  EXPECT_TRUE(scheduler_.makeScriptCall("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 1);
  EXPECT_EQ(stored().value(0).quotaServername(), "tav.vudizuv.test");
  for (const QString& file : {loginPlist, lastLogin}) {
    SCOPED_TRACE(file.toStdString());
    const QVariantMap details = platform::plist::readFile(file).toMap();
    EXPECT_EQ(details.value("serverName"), "127.0.0.1");
    EXPECT_EQ(details.value("quotaServername"), "tav.vudizuv.test");
    EXPECT_EQ(details.value("127.0.0.1"), "tav.vudizuv.test");
  }
  // This is still the same job, so the mark answers for it: the result is true and no request is
  // made.
  EXPECT_TRUE(scheduler_.makeScriptCall("dave", job));
  newJob(30);
  EXPECT_TRUE(scheduler_.makeScriptCall("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 1);
  // Only 31 minutes have passed since the first look-up, but a moved account overrides the hour.
  // The flag is used up by the look-up, so it forces one and not one per job.
  newJob(1);
  shared_.specialErrorOnAccountMove = true;
  EXPECT_TRUE(scheduler_.makeScriptCall("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 2);
  EXPECT_FALSE(shared_.specialErrorOnAccountMove);

  // Daily (TAV accounts, before each job): again only after more than 1440 minutes.
  job.tav = true;
  // No time has passed since the hourly look-up, yet a third one is made: the daily rule does not
  // count the look-ups made under the hourly rule.
  newJob(0);
  EXPECT_TRUE(scheduler_.checkAccount("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 3);
  // Exactly 1440 minutes is not enough. One minute more, at 1441, brings the fourth look-up.
  newJob(1440);
  EXPECT_TRUE(scheduler_.checkAccount("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 3);
  newJob(1);
  EXPECT_TRUE(scheduler_.checkAccount("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 4);

  // A refused look-up answers NO and is not tried again within the hour.
  world_.service.clearFaults();
  // The old answer was cleared first, so this one, for a cancelled account, is the one the service
  // gives.
  answerLookUps("accstat=\"C\"");
  job.tav = false;
  newJob(61);
  EXPECT_FALSE(scheduler_.makeScriptCall("dave", job));
  newJob(1);
  // A skipped look-up answers true even when the one before it was refused. True therefore means
  // that nothing was refused in this call, not that the account was confirmed.
  EXPECT_TRUE(scheduler_.makeScriptCall("dave", job));
  EXPECT_EQ(accounts_.lookUps.size(), 5);
}

TEST_F(AccountCheckRun, ASuccessfulCheckStartsTheJob) {
  // The blank in the login has to survive the whole way, from the tool's arguments to the name of
  // the launched job.
  ASSERT_TRUE(account("ann smith", "A"));
  store({job("ann smith", "p w$(x)", QTime(9, 58))});
  scheduler_.readReferenceFile();
  EXPECT_EQ(started(), QStringList{"ann smith"});
  EXPECT_TRUE(vztest::readText(path(daemonfile::SchedulerLoginInfo)).contains("code=0,"));
  // The tool's output is kept readable and writable by its owner alone, whatever mode a newly
  // created file would get by default.
  EXPECT_EQ(vztest::modeOf(path(daemonfile::SchedulerLoginInfo)), 0600);
  EXPECT_EQ(stored().value(0).status(), VudizuvScheduleItem::InProgress);
  // The password given to the tool must not stay behind in the daemon's own environment, where
  // every later child process would inherit it.
  EXPECT_TRUE(qgetenv("RSYNC_PASSWORD").isEmpty());
}

TEST_F(AccountCheckRun, TheRecordOfANetworkErrorRunReachesTheAccountByteForByte) {
  ASSERT_TRUE(account("ann", "A"));
  store({job("ann", "p w$(x)", QTime(9, 58))});
  scheduler_.readReferenceFile();
  // Stops the test if nothing was launched, since value(0) would otherwise pass an empty job to
  // the upload below.
  ASSERT_EQ(started(), QStringList{"ann"});
  // The times show both halves of the 12-hour form: the start 9:58:07 appears in the record as
  // "09:58:07 AM" and the end 14:05:09 as "02:05:09 PM".
  shared_.scheduleStartTime = QDateTime(QDate(2026, 12, 14), QTime(9, 58, 7));
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(14, 5, 9)));

  // The computer's name, as the rest of the product names it (not its host name).
  platform::setComputerNameForTesting(QStringLiteral("Ann Studio (2)"));
  scheduler_.uploadSessionLog("network Error", launches_.jobs.value(0));
  scheduler_.uploadSessionLog("network Error", launches_.jobs.value(0));  // once per run
  // The upload runs in the background, so the service's folder may be read only after it has
  // finished.
  OnlineLogController::sharedOnlineLogController().waitForUpload();
  platform::setComputerNameForTesting(std::nullopt);

  // The folder is this computer's remote folder name without its "_MAC".
  QString host = daemonaccounts::remoteFolderName(QStringLiteral("Ann Studio (2)"));
  // The four characters cut off next must be exactly "_MAC"; on any other ending the cut would
  // damage the name and the folder would not be found.
  ASSERT_TRUE(host.endsWith("_MAC")) << host.toStdString();
  host.chop(4);
  const QString folder = world_.service.storeFolder() + "/accounts/ann/files/backup_restore_logs_do_not_delete/" + host;
  const QStringList dayFiles = QDir(folder).entryList({"*.xml"}, QDir::Files);
  ASSERT_EQ(dayFiles.size(), 1) << folder.toStdString();
  const QString uploaded = vztest::readText(folder + "/" + dayFiles.first());
  EXPECT_EQ(uploaded.count("<record>"), 1);
  // The record is compared as one literal text, including the "!!!" separators and the blanks
  // before each line end, so a change in spacing fails here as well.
  EXPECT_TRUE(uploaded.contains(
      "<record><DateTime>2026-12-14 14:05:09</DateTime><uname>ann</uname><status>Failure</status><content>Ref : "
      "Username - ann!!!Computer Name : Ann Studio (2)"
      "!!! Unable to establish connection with the server.!!!Backup Start Time : 12/14/2026 09:58:07 AM!!!Backup End "
      "Time : 12/14/2026 02:05:09 PM!!!</content><optype>Schedule Backup</optype><lpath>No File</lpath>        \n"
      "</record>        \n"))
      << uploaded.toStdString();
  // The time of the backup's end is also kept locally, in a folder with the same computer name as
  // the remote one.
  const QString stamp =
      parts_.context.pathForApplicationFile(daemonfile::RootUserFolder) + "/SessionUpload/" + host + "/BackupTime.txt";
  EXPECT_EQ(vztest::readText(stamp), "12/14/2026 02:05:09 PM");
}

TEST_F(AccountCheckRun, AFailingLoginIsTriedSixTimesThenTheJobMovesOn) {
  ASSERT_TRUE(account("bob", "A"));
  // Both jobs are due at 10:00 and belong to the same account, so the check fails for each of
  // them.
  store({job("bob", "wrong", QTime(9, 58)), job("bob", "wrong", QTime(9, 0))});
  scheduler_.readReferenceFile();
  EXPECT_TRUE(started().isEmpty());
  EXPECT_TRUE(vztest::readText(path(daemonfile::SchedulerLoginInfo)).contains("code=5,"));
  EXPECT_EQ(accounts_.lookUps.size(), 1);  // one look-up within the hour, however many attempts
  const QString session = vztest::readText(parts_.context.sessionFile());
  EXPECT_TRUE(session.contains("Details of Scheduled data: Scheduled Date and time : "));
  EXPECT_TRUE(
      session.contains("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring "));
  EXPECT_TRUE(session.contains(
      "Failed to login to 'bob' account. Possible reason: Ensure that you do not have an intermittent internet connection."));
  const QList<VudizuvScheduleItem> items = stored();
  // The list comes back in another order: the 9:58 job was stored first and is now second. The
  // size is checked before the indexing below.
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[1].scheduleTime(), QDateTime(QDate(2026, 12, 15), QTime(9, 58)));
  EXPECT_EQ(items[1].status(), VudizuvScheduleItem::Scheduled);
  EXPECT_EQ(items[0].scheduleTime(), QDateTime(QDate(2026, 12, 15), QTime(9, 0)));  // moved on from today

  // A second failed check of the account within the hour makes no second look-up.
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 30)));
  // At 10:30 only half an hour has passed since the look-up at 10:00, so the new failure does not
  // cause another.
  store({job("bob", "wrong", QTime(10, 29))});
  scheduler_.readReferenceFile();
  EXPECT_EQ(accounts_.lookUps.size(), 1);
}

TEST_F(AccountCheckRun, TheServerLookUpRewritesTheJobsAndTheLoginDetails) {
  ASSERT_TRUE(account("dave", "A"));
  const QString loginPlist = daemonfile::fillTemplate(path(daemonfile::LoginDetailsFilePath), {"dave"});
  // The file starts with an outdated server in its user entry, so the rewritten value can be told
  // from the old one.
  ASSERT_TRUE(platform::plist::writeFile(loginPlist, QVariantMap{{"UserAtServer", "dave@old::derivud"},
                                                                 {"serverName", "127.0.0.1"},
                                                                 {"VudizuvPassword", encryptedString("p w$(x)")}}));
  ASSERT_TRUE(world_.service.addFault(
      {{"target", "web"},
       {"match", "get_vudizuv_tav_details_xml_ip.cgi"},
       {"action", "body:<?xml version=\"1.0\"?><account message=\"SUCCESS\" accstat=\"A\" "
                  "acctype=\"KVSYNC\" tavsrvrip=\"127.0.0.1\" tavwebsrvr=\"tav.vudizuv.test\"/>"},
       {"times", -1}}));
  lookUpReal_ = true;
  // The wrong password makes the account check fail, and the failure is what leads to the server
  // look-up. One job carries an old quota server and the other none, and both must end up with the
  // new one.
  VudizuvScheduleItem due = job("dave", "wrong", QTime(9, 58));
  due.setQuotaServerName("old.quota");
  VudizuvScheduleItem later = job("dave", "wrong", QTime(18, 0));
  store({due, later});
  scheduler_.readReferenceFile();
  EXPECT_TRUE(started().isEmpty());
  // The rewrite covers the job at 18:00 as well, although only the one at 9:58 was due.
  for (const VudizuvScheduleItem& item : stored()) {
    EXPECT_EQ(item.quotaServername(), "tav.vudizuv.test");
    EXPECT_EQ(item.userAtServer(), "dave@127.0.0.1::derivud");
  }
  const QVariantMap details = platform::plist::readFile(loginPlist).toMap();
  EXPECT_EQ(details.value("quotaServername"), "tav.vudizuv.test");
  EXPECT_EQ(details.value("UserAtServer"), "dave@127.0.0.1::derivud");
}

TEST_F(AccountCheckRun, CancelledAndExpiredAccountsLoseTheirJobs) {
  for (const auto& [login, state] : {std::pair{"carl", "C"}, {"erin", "E"}}) {
    ASSERT_TRUE(account(login, state));
    // "carl" is the beginning of "carla", so the name must be removed by comparing whole lines.
    // The neighbours stay, and no blank line is left between them.
    vztest::writeText(path(daemonfile::LoggedInUserNamesListPath), QStringLiteral("zoe\n%1\ncarla").arg(login));
    // Both jobs of the closed account must go, the due one and the later one. Carla's job is not
    // due, so her password is not tried and her job stays.
    store({job(login, "p w$(x)", QTime(9, 58)), job(login, "p w$(x)", QTime(18, 0)), job("carla", "x", QTime(18, 0))});
    scheduler_.readReferenceFile();
    EXPECT_TRUE(started().isEmpty()) << login;
    const QList<VudizuvScheduleItem> items = stored();
    ASSERT_EQ(items.size(), 1) << login;
    EXPECT_EQ(items[0].username(), "carla");
    EXPECT_EQ(vztest::readText(path(daemonfile::LoggedInUserNamesListPath)), "zoe\ncarla") << login;
    const QString session = vztest::readText(parts_.context.sessionFile());
    if (QString(state) == "C")
      EXPECT_TRUE(session.contains("Failed to login to 'carl' account. Reason: Your account has been cancelled"));
    else
      EXPECT_TRUE(session.contains("account 'erin' has expired.")) << session.toStdString();
  }
}

// The second brand's login details name the main web host of the quota server, as the main
// application reads them; a daemon without a quota server takes the file's.
TEST(LoginDetails, SecondBrandPairsAndTheFilesQuotaServer) {
  vztest::ScopedStateRoot root;
  vztest::BrandTable table("derivud");
  vztest::DaemonParts parts;
  schedule::Scheduler scheduler(parts.scheduler());
  const QString file = root.path() + "/login.plist";
  // The extra entry "kept" shows that the file is updated and not written anew.
  ASSERT_TRUE(
      platform::plist::writeFile(file, QVariantMap{{"quotaServername", "server003.derivud.test"}, {"kept", "1"}}));
  // The job has no quota server of its own, which is what makes it take the file's.
  ScheduledJob job;
  job.serverName = "10.0.0.3";
  job.userAtServer = "dave@10.0.0.3::derivud";
  scheduler.writeLoginDetails(file, "dave", job);
  EXPECT_EQ(job.quotaServerName, "server003.derivud.test");
  // The whole map is compared, so a surplus entry fails too. The number in "server003" loses its
  // zeros and gives the web host "www3". The pairs then lead from the login to that host, from the
  // host to the server address, and from the address back to the quota server.
  EXPECT_EQ(platform::plist::readFile(file).toMap(), (QVariantMap{{"kept", "1"},
                                                                  {"UserAtServer", "dave@10.0.0.3::derivud"},
                                                                  {"quotaServername", "server003.derivud.test"},
                                                                  {"serverName", "10.0.0.3"},
                                                                  {"www3.derivud.test", "10.0.0.3"},
                                                                  {"10.0.0.3", "server003.derivud.test"},
                                                                  {"dave", "www3.derivud.test"}}));
  EXPECT_EQ(vztest::modeOf(file), 0600);

  // A missing file is not created.
  scheduler.writeLoginDetails(root.path() + "/missing.plist", "dave", job);
  EXPECT_FALSE(QFileInfo::exists(root.path() + "/missing.plist"));
}

// The check before a continuous pass: no tool runs; the test-server switch sets the port and an
// account without a transfer server is refused.
TEST(ContinuousPassCheck, SwitchAndDestination) {
  vztest::ScopedStateRoot root;
  vztest::BrandTable table("derivud");
  vztest::DaemonParts parts;
  // Starts as true so that the refusal below can be seen to clear it.
  parts.state.record.isValidUser = true;
  schedule::Scheduler scheduler(parts.scheduler());
  parts.context.setAccountNames("Dave", "dave");
  ScheduledJob job;
  // The job names no server yet, so there is no destination and the check refuses it.
  EXPECT_FALSE(scheduler.isValidTavUser(job));
  EXPECT_FALSE(parts.state.record.isValidUser);
  EXPECT_FALSE(parts.state.usesTunnel());  // a continuous pass always takes the direct connection

  // The text in ipAddress.txt chooses the port: "tav" gives 443 and the address gives 873.
  for (const auto& [switchText, port] : {std::pair{"tav", "--port=443"}, {"10.1.1.1", "--port=873"}}) {
    vztest::writeText(root.path() + "/ipAddress.txt", switchText);
    const QString output = parts.context.pathForApplicationFile(daemonfile::SchedulerLoginInfo);
    // Output of an earlier, successful run is left in place on purpose. The check must remove it,
    // as the last expectation of the loop shows.
    vztest::writeText(output, "_exit_cleanup(code=0, file=main.c, line=1040): about to call exit(0)");
    job.serverName = "www.derivud.test";
    EXPECT_TRUE(scheduler.isValidTavUser(job));
    EXPECT_EQ(localserver::portNumber(), port);
    EXPECT_EQ(job.userAtServer, "dave@www.derivud.test::derivud");
    // The host "www" carries no number, and its quota server becomes "www1".
    EXPECT_EQ(job.quotaServerName, "www1.derivud.test");
    EXPECT_FALSE(QFileInfo::exists(output));
  }
}

}  // namespace
