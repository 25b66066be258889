// The second brand's server-name mapping: the main web host and the numbered web hosts give the
// session its WebDAV and quota hosts; other names and the first brand leave them as they are.
#include "app/account/ServerNames.h"
#include "app/main/SessionAccount.h"

#include "BrandTable.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerNames, SecondBrandMapsItsWebHostsAndKeepsOtherNames) {
  vztest::BrandTable table("derivud");
  struct Case {
    const char* main;
    const char* webDAV;
    const char* quota;
  } cases[] = {
      {"www.derivud.test", "webdav.derivud.test", "www1.derivud.test"},
      {"www3.derivud.test", "server003.derivud.test", "server003.derivud.test"},
      {"www4.derivud.test", "server004.derivud.test", "server004.derivud.test"},
      {"www5.derivud.test", "kept.webdav", "kept.quota"},
      {"", "kept.webdav", "kept.quota"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    SessionAccount account;
    account.setWebDAVServerName("kept.webdav");
    account.setCurrentQuotaServer("kept.quota");
    servernames::getServername(c.main, account);
    EXPECT_EQ(account.webDAVServerName(), c.webDAV);
    EXPECT_EQ(account.currentQuotaServer(), c.quota);
  }
}

TEST(ServerNames, FirstBrandHasNoMapping) {
  vztest::BrandTable table("vudizuv");
  SessionAccount account;
  account.setWebDAVServerName("kept.webdav");
  account.setCurrentQuotaServer("kept.quota");
  servernames::getServername("www.derivud.test", account);
  EXPECT_EQ(account.webDAVServerName(), "kept.webdav");
  EXPECT_EQ(account.currentQuotaServer(), "kept.quota");
}

}  // namespace
