// The quota check before an engine starts: the dry run against the stand-in tool, and the cut of
// a source list to what fits.
#include "common/run/QuotaDryRun.h"

#include "StandinToolSupport.h"
#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using run::QuotaDryRun;

constexpr qint64 kMiB = 1048576;

class QuotaDryRunTest : public vztest::StandinToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok()) << service.error().toStdString();
    ASSERT_TRUE(service.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    const QString r = work.path() + "/run";
    engines = {run::EngineFiles{r + "/SourceA.txt", r + "/E1"}, run::EngineFiles{r + "/SourceB.txt", r + "/E2"}};
  }

  QuotaDryRun::Account account(bool exempt = false) {
    QuotaDryRun::Account a;
    a.tool = service.classicTool();
    a.port = "873";
    a.user = "ann";
    a.server = "127.0.0.1";
    a.password = "annpw";
    a.exempt = exempt;
    return a;
  }

  // A local file of `bytes` bytes; its path.
  QString sized(const QString& name, qint64 bytes) {
    const QString path = work.path() + "/files/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, QByteArray(bytes, 'x')));
    return path;
  }

  std::array<run::EngineFiles, 2> engines;
};

TEST_F(QuotaDryRunTest, TheDryRunOfEachEngine) {
  QuotaDryRun dry(account(), engines);
  const QString a = sized("a", 3 * kMiB), b = sized("b", kMiB / 2);
  ASSERT_TRUE(service.seedFile("ann", b, QByteArray(kMiB / 2, 'x'), 1));  // on the server, another time
  vztest::writeText(engines[0].sourceList, a + "\n" + b);
  vztest::writeText(engines[1].sourceList, b);
  // Stale results of an earlier run are emptied first.
  vztest::writeText(engines[1].requestList(), "/stale");

  dry.calculateBackupDataSizeForEngine(1);
  dry.calculateBackupDataSizeForEngine(2);

  const auto runs = service.toolRuns();
  ASSERT_EQ(runs.size(), 2);
  for (int n = 1; n <= 2; ++n) {
    QStringList argv;
    for (const QJsonValue& v : runs[n - 1].value("argv").toArray()) argv << v.toString();
    EXPECT_EQ(argv, QStringList({"-v", "-t", n == 1 ? "-j" : "-J", "--compress", "--inplace", "--port=873",
                                 "--timeout=90", "--block-size=30720", "--progress", "--relative",
                                 "--files-from=" + engines[n - 1].sourceList, "/", "ann@127.0.0.1::derivud//"}));
    EXPECT_TRUE(runs[n - 1].value("passwordMatched").toBool());
  }
  EXPECT_EQ(vztest::readText(engines[0].requestList()), a);
  EXPECT_EQ(vztest::readText(engines[0].requestIncrementList()), b);
  EXPECT_DOUBLE_EQ(dry.getBackupsetSize(1), 3.0);
  EXPECT_EQ(vztest::readText(engines[1].requestList()), "");
  EXPECT_DOUBLE_EQ(dry.getBackupsetSize(2), 0.0);
  EXPECT_FALSE(platform::readWholeFile("/proc/self/environ").contains("annpw"));
}

TEST_F(QuotaDryRunTest, TheCutKeepsWhatFits) {
  QuotaDryRun dry(account(), engines);
  const QString f1 = sized("one", 3 * kMiB), f2 = sized("two", 3 * kMiB), f3 = sized("three", 2 * kMiB),
                small = sized("small", kMiB - 1), changed = sized("changed", 9 * kMiB);
  vztest::writeText(engines[0].requestList(),
                    f1 + "\r" + f2 + "\r\r \r" + work.path() + "/files/vanished\r" + f3 + "\r" + small);
  vztest::writeText(engines[0].requestIncrementList(), changed);
  double limit = 5.5;
  dry.updateTransferFilesForEngine(1, &limit, 0);
  EXPECT_DOUBLE_EQ(limit, 0.5);
  EXPECT_EQ(vztest::readText(engines[0].sourceList), QStringList({changed, f1, f3, small}).join('\n'));
}

TEST_F(QuotaDryRunTest, TheFreeQuotaIsSpentChunkByChunk) {
  const QString two = sized("two", 2 * kMiB);
  vztest::writeText(engines[0].sourceList, two);

  QuotaDryRun dry(account(), engines);
  dry.mTotalAvailableQuota = 2.4;  // rounds to the chunk's 2 MB: sent whole, the limit is reached
  dry.checkforBackupQuotaLimitForEngine(1);
  EXPECT_NEAR(dry.mTotalAvailableQuota, 0.4, 1e-9);
  EXPECT_TRUE(dry.bNoBackup2GBLimit);
  EXPECT_EQ(vztest::readText(engines[0].sourceList), two);

  QuotaDryRun roomy(account(), engines);
  roomy.mTotalAvailableQuota = 10;
  roomy.checkforBackupQuotaLimitForEngine(1);
  EXPECT_DOUBLE_EQ(roomy.mTotalAvailableQuota, 8);
  EXPECT_FALSE(roomy.bNoBackup2GBLimit);

  QuotaDryRun tight(account(), engines);
  tight.mTotalAvailableQuota = 1;
  tight.checkforBackupQuotaLimitForEngine(1);
  EXPECT_TRUE(tight.bNoBackup2GBLimit);
  EXPECT_EQ(vztest::readText(engines[0].sourceList), "");

  // Business and TAV accounts are never checked: no dry run, nothing cut.
  const int runs = int(service.toolRuns().size());
  QuotaDryRun exempt(account(true), engines);
  exempt.mTotalAvailableQuota = 0;
  vztest::writeText(engines[0].sourceList, two);
  exempt.checkforBackupQuotaLimitForEngine(1);
  EXPECT_EQ(int(service.toolRuns().size()), runs);
  EXPECT_EQ(vztest::readText(engines[0].sourceList), two);
  EXPECT_FALSE(exempt.bNoBackup2GBLimit);
}

}  // namespace
