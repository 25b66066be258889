// The second brand's host-name pairs: the main web hosts give their WebDAV and quota hosts, the
// quota hosts give their main web hosts back; other names and the first brand map to nothing.
#include "common/network/ServerNames.h"

#include "../../app/BrandTable.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerNames, SecondBrandPairsBothWays) {
  vztest::BrandTable table("derivud");
  struct Case {
    const char* main;
    const char* webDAV;
    const char* quota;
  } cases[] = {
      {"www.derivud.test", "webdav.derivud.test", "www1.derivud.test"},
      {"www3.derivud.test", "server003.derivud.test", "server003.derivud.test"},
      {"www4.derivud.test", "server004.derivud.test", "server004.derivud.test"},
      {"www5.derivud.test", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    const servernames::Hosts hosts = servernames::mappedHosts(c.main);
    EXPECT_EQ(hosts.webDAV, c.webDAV);
    EXPECT_EQ(hosts.quota, c.quota);
    QString quota = "kept.quota";
    servernames::getServername(c.main, quota);
    EXPECT_EQ(quota, *c.quota ? QString(c.quota) : QString("kept.quota"));
  }

  struct Back {
    const char* quota;
    const char* main;
  } back[] = {
      {"www1.derivud.test", "www.derivud.test"},
      {"webdav.derivud.test", "www.derivud.test"},
      {"web3.derivud.test", "www.derivud.test"},
      {"server003.derivud.test", "www3.derivud.test"},
      {"server004.derivud.test", "www4.derivud.test"},
      {"www.derivud.test", ""},
      {"", ""},
  };
  for (const Back& b : back) {
    SCOPED_TRACE(b.quota);
    EXPECT_EQ(servernames::getServername1(b.quota), b.main);
    EXPECT_EQ(servernames::getServername1(b.quota).isNull(), !*b.main);
  }
  EXPECT_EQ(servernames::quotaServerFromLookUp("webdav.derivud.test"), "www1.derivud.test");
  EXPECT_EQ(servernames::quotaServerFromLookUp("server003.derivud.test"), "server003.derivud.test");
}

TEST(ServerNames, FirstBrandHasNoPairs) {
  vztest::BrandTable table("vudizuv");
  QString quota = "kept.quota";
  servernames::getServername("www.derivud.test", quota);
  EXPECT_EQ(quota, "kept.quota");
  EXPECT_TRUE(servernames::getServername1("www1.derivud.test").isNull());
  EXPECT_EQ(servernames::quotaServerFromLookUp("webdav.derivud.test"), "webdav.derivud.test");
}

// The host that lists an account (the main application's list script and the daemon's listing
// scripts): the second brand's first two numbered web hosts give way to its WebDAV host; other
// quota servers, and every one of the first brand, stay.
TEST(ServerNames, ListingHostOfNumberedWebHosts) {
  {
    vztest::BrandTable table("derivud");
    for (const char* host : {"www1.derivud.test", "www2.derivud.test"})
      EXPECT_EQ(servernames::listingHost(host), "webdav.derivud.test") << host;
    for (const char* host : {"www3.derivud.test", "server003.derivud.test", "www.derivud.test", "127.0.0.1"})
      EXPECT_EQ(servernames::listingHost(host), host);
  }
  vztest::BrandTable first("vudizuv");
  EXPECT_EQ(servernames::listingHost("www1.derivud.test"), "www1.derivud.test");
}

}  // namespace
