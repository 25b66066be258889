// The quota check before an engine starts: the dry run against the stand-in tool, the cut of a
// source list to what fits, and the dry run that looks ahead at the next chunk.
#include "common/run/QuotaDryRun.h"

#include "ChildProcesses.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"
#include "platform/FileSystem.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using run::QuotaDryRun;

constexpr qint64 kMiB = 1048576;

class QuotaDryRunTest : public vztest::StandinToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    const QString r = work_.path() + "/run";
    engines_ = {run::EngineFiles{r + "/SourceA.txt", r + "/E1"}, run::EngineFiles{r + "/SourceB.txt", r + "/E2"}};
  }

  QuotaDryRun::Account account(bool exempt = false) {
    QuotaDryRun::Account a;
    a.tool = service_.classicTool();
    a.port = "873";
    a.user = "ann";
    a.server = "127.0.0.1";
    a.password = "annpw";
    a.exempt = exempt;
    return a;
  }

  // A local file of `bytes` bytes; its path.
  QString sized(const QString& name, qint64 bytes) {
    const QString path = work_.path() + "/files/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, QByteArray(bytes, 'x')));
    return path;
  }

  // The tool's runs this process started that have not ended.
  static qsizetype toolChildren() { return vztest::livingChildCommands().count("vz-transfer"); }
  // The results a dry run of `list` leaves beside it.
  static bool resultsBeside(const QString& list) {
    const run::EngineFiles beside{list, {}};
    return QFile::exists(beside.requestList()) || QFile::exists(beside.requestIncrementList()) ||
           QFile::exists(beside.requestSize());
  }

  std::array<run::EngineFiles, 2> engines_;
};

TEST_F(QuotaDryRunTest, TheDryRunOfEachEngine) {
  QuotaDryRun dry(account(), engines_);
  const QString a = sized("a", 3 * kMiB), b = sized("b", kMiB / 2);
  ASSERT_TRUE(service_.seedFile("ann", b, QByteArray(kMiB / 2, 'x'), 1));  // on the server, another time
  vztest::writeText(engines_[0].sourceList, a + "\n" + b);
  vztest::writeText(engines_[1].sourceList, b);
  // Stale results of an earlier run are emptied first.
  vztest::writeText(engines_[1].requestList(), "/stale");

  dry.calculateBackupDataSizeForEngine(1);
  dry.calculateBackupDataSizeForEngine(2);

  const auto runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 2);
  for (int n = 1; n <= 2; ++n) {
    QStringList argv;
    for (const QJsonValue& v : runs[n - 1].value("argv").toArray()) argv << v.toString();
    EXPECT_EQ(argv, QStringList({"-v", "-t", n == 1 ? "-j" : "-J", "--compress", "--inplace", "--port=873",
                                 "--timeout=90", "--block-size=30720", "--progress", "--relative",
                                 "--files-from=" + engines_[n - 1].sourceList, "/", "ann@127.0.0.1::derivud//"}));
    EXPECT_TRUE(runs[n - 1].value("passwordMatched").toBool());
  }
  EXPECT_EQ(vztest::readText(engines_[0].requestList()), a);
  EXPECT_EQ(vztest::readText(engines_[0].requestIncrementList()), b);
  EXPECT_DOUBLE_EQ(dry.getBackupsetSize(1), 3.0);
  EXPECT_EQ(vztest::readText(engines_[1].requestList()), "");
  EXPECT_DOUBLE_EQ(dry.getBackupsetSize(2), 0.0);
  EXPECT_FALSE(platform::readWholeFile("/proc/self/environ").contains("annpw"));
}

TEST_F(QuotaDryRunTest, TheCutKeepsWhatFits) {
  QuotaDryRun dry(account(), engines_);
  const QString f1 = sized("one", 3 * kMiB), f2 = sized("two", 3 * kMiB), f3 = sized("three", 2 * kMiB),
                small = sized("small", kMiB - 1), changed = sized("changed", 9 * kMiB);
  vztest::writeText(engines_[0].requestList(),
                    f1 + "\r" + f2 + "\r\r \r" + work_.path() + "/files/vanished\r" + f3 + "\r" + small);
  vztest::writeText(engines_[0].requestIncrementList(), changed);
  double limit = 5.5;
  dry.updateTransferFilesForEngine(1, &limit, 0);
  EXPECT_DOUBLE_EQ(limit, 0.5);
  EXPECT_EQ(vztest::readText(engines_[0].sourceList), QStringList({changed, f1, f3, small}).join('\n'));
}

TEST_F(QuotaDryRunTest, TheFreeQuotaIsSpentChunkByChunk) {
  const QString two = sized("two", 2 * kMiB);
  vztest::writeText(engines_[0].sourceList, two);

  QuotaDryRun dry(account(), engines_);
  dry.mTotalAvailableQuota = 2.4;  // rounds to the chunk's 2 MB: sent whole, the limit is reached
  dry.checkForBackupQuotaLimitForEngine(1);
  EXPECT_NEAR(dry.mTotalAvailableQuota, 0.4, 1e-9);
  EXPECT_TRUE(dry.bNoBackup2GBLimit);
  EXPECT_EQ(vztest::readText(engines_[0].sourceList), two);

  QuotaDryRun roomy(account(), engines_);
  roomy.mTotalAvailableQuota = 10;
  roomy.checkForBackupQuotaLimitForEngine(1);
  EXPECT_DOUBLE_EQ(roomy.mTotalAvailableQuota, 8);
  EXPECT_FALSE(roomy.bNoBackup2GBLimit);

  QuotaDryRun tight(account(), engines_);
  tight.mTotalAvailableQuota = 1;
  tight.checkForBackupQuotaLimitForEngine(1);
  EXPECT_TRUE(tight.bNoBackup2GBLimit);
  EXPECT_EQ(vztest::readText(engines_[0].sourceList), "");

  // Business and TAV accounts are never checked: no dry run, nothing cut.
  const int runs = int(service_.toolRuns().size());
  QuotaDryRun exempt(account(true), engines_);
  exempt.mTotalAvailableQuota = 0;
  vztest::writeText(engines_[0].sourceList, two);
  exempt.checkForBackupQuotaLimitForEngine(1);
  EXPECT_EQ(int(service_.toolRuns().size()), runs);
  EXPECT_EQ(vztest::readText(engines_[0].sourceList), two);
  EXPECT_FALSE(exempt.bNoBackup2GBLimit);
}

// The next chunk's dry run goes on while another chunk is sent: the engine whose list holds that
// chunk as written takes its answer instead of running one of its own, and spends the quota just
// as after its own; a look-ahead at any other chunk is dropped and the engine's own dry run asked.
TEST_F(QuotaDryRunTest, ALookAheadAnswersForItsOwnChunkOnly) {
  const QString a = sized("a", 3 * kMiB), b = sized("b", 2 * kMiB);
  ASSERT_TRUE(service_.seedFile("ann", b, QByteArray(kMiB, 'x'), 1));  // stored smaller: 1 MB more to send
  const QString chunk = file("run/Chunk_4.txt", a + "\n" + b);
  QuotaDryRun dry(account(), engines_);
  dry.mTotalAvailableQuota = 10;

  dry.lookAhead(chunk, 2);
  EXPECT_EQ(dry.lookingAheadAt(), QStringList{chunk});
  vztest::writeText(engines_[1].sourceList, a + "\n" + b);
  vztest::writeText(engines_[1].requestList(), "/stale");
  dry.checkForBackupQuotaLimitForEngine(2, chunk);
  ASSERT_EQ(service_.toolRuns().size(), 1);
  QStringList argv;
  for (const QJsonValue& v : service_.toolRuns().first().value("argv").toArray()) argv << v.toString();
  EXPECT_TRUE(argv.contains("-J"));
  EXPECT_TRUE(argv.contains("--files-from=" + chunk));
  EXPECT_EQ(vztest::readText(engines_[1].requestList()), a);
  EXPECT_EQ(vztest::readText(engines_[1].requestIncrementList()), b);
  EXPECT_DOUBLE_EQ(dry.getBackupsetSize(2), 4.0);
  EXPECT_DOUBLE_EQ(dry.mTotalAvailableQuota, 6.0);
  EXPECT_FALSE(dry.bNoBackup2GBLimit);
  EXPECT_FALSE(resultsBeside(chunk));
  EXPECT_TRUE(dry.lookingAheadAt().isEmpty());

  // Engine 1's list holds a chunk no look-ahead looked at: its own dry run answers and cuts,
  // and the look-ahead at another chunk goes on until it is no longer wanted.
  const QString other = file("run/Chunk_5.txt", b);
  dry.lookAhead(other, 1);
  const QString taken = file("run/Chunk_6.txt", a);
  vztest::writeText(engines_[0].sourceList, a);
  dry.mTotalAvailableQuota = 2;
  dry.checkForBackupQuotaLimitForEngine(1, taken);
  // The look-ahead at `other` runs beside it, so engine 1's own dry run need not be the last one
  // the service saw.
  const auto runs = service_.toolRuns();
  EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const auto& run) {
    return run.value("argv").toArray().contains(QJsonValue("--files-from=" + engines_[0].sourceList));
  }));
  EXPECT_EQ(vztest::readText(engines_[0].requestList()), a);
  EXPECT_DOUBLE_EQ(dry.mTotalAvailableQuota, 2.0);
  EXPECT_TRUE(dry.bNoBackup2GBLimit);
  EXPECT_EQ(vztest::readText(engines_[0].sourceList), "");
  EXPECT_EQ(dry.lookingAheadAt(), QStringList{other});
  dry.lookAhead({});
  EXPECT_FALSE(resultsBeside(other));
  EXPECT_TRUE(dry.lookingAheadAt().isEmpty());
}

// Each engine's next chunk is looked at ahead, two at once: either engine may take either answer,
// in any order, and the quota is spent in the order the checks come; a third chunk waits for a
// free place, and a chunk no longer wanted is dropped with its answer.
TEST_F(QuotaDryRunTest, TwoLookAheadsAnswerInTheOrderTheChunksAreTaken) {
  const QString a = sized("a", 3 * kMiB), b = sized("b", 2 * kMiB), c = sized("c", 4 * kMiB);
  const QString first = file("run/Chunk_2.txt", a), second = file("run/Chunk_3.txt", b),
                third = file("run/Chunk_4.txt", c);
  QuotaDryRun dry(account(), engines_);
  dry.mTotalAvailableQuota = 6;

  dry.lookAhead({{first, 2}, {second, 1}, {third, 2}});
  EXPECT_EQ(dry.lookingAheadAt(), QStringList({first, second}));
  // Engine 1 ends first and takes the nearer chunk: the answer looked at for engine 2 serves it.
  vztest::writeText(engines_[0].sourceList, a);
  dry.checkForBackupQuotaLimitForEngine(1, first);
  EXPECT_EQ(vztest::readText(engines_[0].requestList()), a);
  EXPECT_DOUBLE_EQ(dry.mTotalAvailableQuota, 3.0);
  EXPECT_EQ(dry.lookingAheadAt(), QStringList{second});

  dry.lookAhead({{second, 1}, {third, 2}});
  EXPECT_EQ(dry.lookingAheadAt(), QStringList({second, third}));
  // The later chunk's answer is taken first; it does not fit and the list is cut to nothing.
  vztest::writeText(engines_[1].sourceList, c);
  dry.checkForBackupQuotaLimitForEngine(2, third);
  EXPECT_EQ(vztest::readText(engines_[1].requestList()), c);
  EXPECT_TRUE(dry.bNoBackup2GBLimit);
  EXPECT_EQ(vztest::readText(engines_[1].sourceList), "");
  EXPECT_DOUBLE_EQ(dry.mTotalAvailableQuota, 3.0);
  vztest::writeText(engines_[0].sourceList, b);
  dry.checkForBackupQuotaLimitForEngine(1, second);
  EXPECT_EQ(vztest::readText(engines_[0].requestList()), b);
  EXPECT_DOUBLE_EQ(dry.mTotalAvailableQuota, 1.0);
  EXPECT_EQ(vztest::readText(engines_[0].sourceList), b);

  // Three dry runs in all, each of a chunk file: no engine ran one of its own.
  const auto runs = service_.toolRuns();
  ASSERT_EQ(runs.size(), 3);
  QStringList lists;
  for (const QJsonObject& run : runs)
    for (const QJsonValue& v : run.value("argv").toArray())
      if (v.toString().startsWith("--files-from=")) lists << v.toString().mid(13);
  lists.sort();
  EXPECT_EQ(lists, QStringList({first, second, third}));
  for (const QString& chunk : {first, second, third}) EXPECT_FALSE(resultsBeside(chunk));
  EXPECT_TRUE(dry.lookingAheadAt().isEmpty());
}

// A look-ahead that is dropped, or still under way when the check goes, ends its child at once
// (here one the service never answers) and leaves no answer behind.
TEST_F(QuotaDryRunTest, ADroppedLookAheadLeavesNoChildAndNoAnswer) {
  ASSERT_TRUE(service_.addFault({{"target", "transfer"}, {"match", "stat"}, {"action", "hang"}, {"times", -1}}));
  const QString chunk = file("run/Chunk_1.txt", sized("a", 10)), next = file("run/Chunk_2.txt", sized("b", 10)),
                later = file("run/Chunk_3.txt", sized("c", 10));
  {
    QuotaDryRun dry(account(), engines_);
    dry.lookAhead({{chunk, 1}, {next, 2}});
    ASSERT_TRUE(vztest::waitUntil([] { return toolChildren() == 2; }, vztest::kRunBound));
    // The nearer chunk is no longer wanted: only its child ends.
    dry.lookAhead({{next, 2}, {later, 1}});
    EXPECT_EQ(dry.lookingAheadAt(), QStringList({next, later}));
    EXPECT_FALSE(resultsBeside(chunk));
    ASSERT_TRUE(vztest::waitUntil([] { return toolChildren() == 2; }, vztest::kRunBound));
    dry.dropLookAhead();
    EXPECT_EQ(toolChildren(), 0);
    EXPECT_TRUE(dry.lookingAheadAt().isEmpty());

    dry.lookAhead({{chunk, 1}, {next, 2}});
    ASSERT_TRUE(vztest::waitUntil([] { return toolChildren() == 2; }, vztest::kRunBound));
  }
  EXPECT_EQ(toolChildren(), 0);
  for (const QString& list : {chunk, next, later}) EXPECT_FALSE(resultsBeside(list));
  // Killed, not waited out: a run that ends by itself (its own timeout) is logged by the tool.
  EXPECT_TRUE(service_.toolRuns().isEmpty());
}

}  // namespace
