// What a run's engines and its quota dry run take from the account: the tunnel only for a
// classic account that wants it, the port that goes with it, the Mac's folder, and which accounts
// the dry run leaves alone.
#include "common/run/AccountValues.h"
#include "common/run/QuotaDryRun.h"

#include <gtest/gtest.h>

namespace {

// The fields the filler reads, as every program's account record names them.
struct Account {
  QString executerPath = "/bin/tool", user = "ann", server = "host", password = "pw";
  bool tav = false, defaultKey = true;
  QString tunnelPort = "43721", directPort = "873", proxyArgument = "--proxy=";
};

TEST(AccountValues, TunnelPortFolderAndQuotaExemption) {
  struct Case {
    const char* name;
    bool tav, wantsTunnel, checksQuota;
    QString macFolder;
    bool tunnel;
    QString port;
    bool exempt;
  };
  const Case cases[] = {
      {"classic through the tunnel", false, true, true, "", true, "43721", false},
      {"classic direct, one Mac of several", false, false, true, "Lab_MAC", false, "873", false},
      {"TAV never tunnels and is never checked", true, true, true, "", false, "873", true},
      {"business account is not checked", false, true, false, "", true, "43721", true},
  };
  run::RunPaths paths;
  paths.cancelFile = "/run/cancel";
  paths.tempFolder = "/run/tmp";
  paths.privateKeyFile = "/run/kvkey.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Account account;
    account.tav = c.tav;
    const run::CommandValues v = run::accountCommandValues(account, paths, c.wantsTunnel, c.macFolder);
    EXPECT_EQ(v.tunnel, c.tunnel);
    EXPECT_EQ(v.multipleMac, !c.macFolder.isEmpty());
    EXPECT_EQ(v.destinationPath, c.macFolder);
    EXPECT_EQ(v.cancelFile, paths.cancelFile);
    EXPECT_EQ(v.privateKeyFile, paths.privateKeyFile);

    const run::QuotaDryRun::Account q = run::QuotaDryRun::Account::of(v, account.password, c.checksQuota);
    EXPECT_EQ(q.tunnel, c.tunnel);
    EXPECT_EQ(q.port, c.port);
    EXPECT_EQ(q.multipleMacFolder, c.macFolder);
    EXPECT_EQ(q.password, "pw");
    EXPECT_EQ(q.exempt, c.exempt);
  }
}

}  // namespace
