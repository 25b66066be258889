// The account-type test at log-in against the stand-in service's user-status script.
#include "StandinInstance.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/UserStatusCheck.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <ctime>

namespace {

class UserStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ::tzset();
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    resetStringTableForTesting();
    host_ = QStringLiteral("127.0.0.1:%1").arg(service_.webPlainPort());
  }
  void TearDown() override { resetStringTableForTesting(); }

  QString details(const QString& user, const QVariantMap& content = {}) {
    const QString path = appfile::pathForApplicationFile(appfile::LoginDetailsFilePath, user);
    platform::plist::writeFile(path, content);
    return path;
  }
  void createAccount(const QString& login, const QString& created) {
    ASSERT_TRUE(service_.createAccount({{"login", login}, {"password", "pw"}, {"created", created}}));
  }
  // The service keeps its whole request log, so this count only grows within a test; compare it
  // with an earlier count or a running total.
  int statusRequests() {
    int n = 0;
    for (const QJsonValue& r : service_.requests())
      if (r.toObject().value("path").toString().contains("get_user_status")) ++n;
    return n;
  }

  vztest::ScopedEnv tz_{"TZ", "UTC"};
  vztest::ScopedStateRoot root_;
  vztest::StandinInstance service_;
  QString host_;
};

}  // namespace

TEST_F(UserStatus, CreationDatesAgainstLocalMidnight) {
  struct Case {
    const char* login;
    const char* created;
    bool isNew, isTav;
  };
  // Each limit belongs to the new side: 2010-06-24T00:00:00Z is new, one second earlier is not.
  // From 2010-10-25T00:00:00Z both answers are true.
  const Case cases[] = {
      {"dayof", "2010-06-24T00:00:00Z", true, false},
      {"daybefore", "2010-06-23T23:59:59Z", false, false},
      {"tavday", "2010-10-25T00:00:00Z", true, true},
      {"later", "2012-01-10T08:00:00Z", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    createAccount(c.login, c.created);
    // The unrelated key shows that the two answers are merged into the file, not written over it.
    const QString path = details(c.login, {{"Other", "kept"}});
    const UserStatusCheck::Result r = UserStatusCheck::run(c.login, host_, path, {});
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.isNewUser, c.isNew);
    EXPECT_EQ(r.isTAVUser, c.isTav);
    EXPECT_FALSE(r.isNewUserError);
    EXPECT_EQ(
        platform::plist::readDictionary(path),
        (QVariantMap{{"Other", "kept"}, {"New User", c.isNew ? "YES" : "NO"}, {"Tav User", c.isTav ? "YES" : "NO"}}));
  }
  // Four accounts, one request each: a good first reply is not followed by a second try.
  EXPECT_EQ(statusRequests(), 4);

  // Both known: the service is not asked; no details file: nothing is done.
  const QString known = details("known", {{"New User", "YES"}, {"Tav User", "YES"}});
  EXPECT_TRUE(UserStatusCheck::run("known", host_, known, {}).isTAVUser);
  const UserStatusCheck::Result none = UserStatusCheck::run("nofile", host_, root_.path() + "/none.plist", {});
  EXPECT_FALSE(none.ran);
  EXPECT_EQ(statusRequests(), 4);
}

TEST_F(UserStatus, TwoFieldReplyAndServerErrorAreFailuresAfterTwoTries) {
  createAccount("bob", "2012-01-10T08:00:00Z");
  for (const char* action : {"body:OK 2011-03-01", "status:500"}) {
    SCOPED_TRACE(action);
    ASSERT_TRUE(service_.clearFaults());
    // The fault must outlast the first try, hence times -1; clearing the faults first keeps one
    // action from answering in the other's round.
    ASSERT_TRUE(
        service_.addFault({{"target", "web"}, {"match", "get_user_status"}, {"action", action}, {"times", -1}}));
    const int before = statusRequests();
    // Only one of the two answers is known, so the service is still asked; after the failure the
    // file must hold just this key.
    const QString path = details("bob", {{"New User", "NO"}});
    UserStatusCheck::Result start;
    // Starts as true so that the false expected below proves the failure resets it and does not
    // merely pass the start value through.
    start.isTAVUser = true;
    const UserStatusCheck::Result r = UserStatusCheck::run("bob", host_, path, start);
    EXPECT_FALSE(r.isNewUser);
    EXPECT_FALSE(r.isTAVUser);
    EXPECT_TRUE(r.isNewUserError);
    EXPECT_FALSE(r.isTAVUserError);
    EXPECT_EQ(statusRequests() - before, 2);
    EXPECT_EQ(platform::plist::readDictionary(path), (QVariantMap{{"New User", "NO"}}));
  }
  // The second brand's main web host is asked through its CGI host.
  EXPECT_EQ(UserStatusCheck::userStatusHost(localizedString("DerivudMainWebHost")), localizedString("DerivudCGIHost"));
  EXPECT_EQ(UserStatusCheck::userStatusHost("www.vudizuv.test"), "www.vudizuv.test");
}
