// The sizes of a job's backup set: the size program's answers in the run book's table without the
// excluded entries, the total without the entries still being sized, and an entry's own size,
// which stops with the job. The part runs with a double of what it asks of the daemon.
#include "daemon/launch/RunSizes.h"
#include "TestSupport.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

class RunSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    // A scheduled job in hand, whose start gave it a sizing flag of its own, raised.
    context_.setAccountNames("u1@shown", "u1");
    state_.setJobInHand(true);
    run_.sizing = std::make_shared<std::atomic<bool>>(true);
  }

  QString file(const QString& name, const QByteArray& content) {
    const QString path = root_.path() + "/set/" + name;
    vztest::writeText(path, content);
    return path;
  }

  vztest::ScopedStateRoot root_;
  // The daemon's files of console user "alice", a job of the account shown as "u1@shown".
  DaemonContext context_{[] { return QStringLiteral("alice"); }};
  JobState state_;
  RunBook& run_ = state_.run;
  launch::RunSizes sizes_{context_, state_};
};

TEST_F(RunSizes, TheSetIsSizedWithoutItsExcludedEntries) {
  const QString a = file("a.txt", "aaaa"), b = file("b.txt", "bb"), hidden = file(".hidden", "hidden"),
                scratch = file("ScratchFile", "temporary");
  file("sub/c.txt", "ccc");
  const QString sub = root_.path() + "/set/sub";
  ASSERT_TRUE(platform::plist::writeFile(
      context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile),
      QVariantMap{{"u1@shown", QVariantMap{{"User specified Exclusion", QVariantMap{{b, true}}},
                                           {"Partial File Exclusion", QVariantMap{{"scratch", true}}}}}}));
  run_.mSelectedFilePaths = {a, b, hidden, scratch, sub};
  sizes_.start(VPSizeCalculator::filemanagerPath());
  sizes_.calculateSizeInBackground();

  // a.txt and the folder sub are measured; the user's entry, the hidden file and the partial word
  // count 0.
  const auto& table = run_.mBackupsetTableDict;
  ASSERT_TRUE(vztest::waitUntil([&] { return table.contains(a) && table.contains(sub); }));
  EXPECT_EQ(table.value(a), 4u);
  EXPECT_GE(table.value(sub), 3u);
  EXPECT_EQ(run_.mTotalBackupSize, 4u + table.value(sub));
  for (const QString& excluded : {b, hidden, scratch})
    EXPECT_EQ(table.value(excluded, 99), 0u) << excluded.toStdString();

  // An entry still being sized is not counted.
  run_.mBackupsetTableDict.insert(a, RunBook::kSizeCalculation);
  sizes_.calculateTotalBackupSize();
  EXPECT_EQ(run_.mTotalBackupSize, table.value(sub));
  // Once the job has ended the total stays as it was.
  state_.setJobInHand(false);
  run_.mBackupsetTableDict.insert(a, 4);
  sizes_.calculateTotalBackupSize();
  EXPECT_EQ(run_.mTotalBackupSize, table.value(sub));
}

TEST_F(RunSizes, AContinuousPassAndAnEndedJobAreNotSized) {
  const QString a = file("a.txt", "aaaa"), hidden = file(".hidden", "hidden");
  run_.mSelectedFilePaths = {a, hidden};
  // A pass is not even sorted: the hidden entry, which would count 0 at once, is not recorded.
  state_.setContinuousPass(true);
  sizes_.calculateSizeInBackground();
  EXPECT_TRUE(run_.mBackupsetTableDict.isEmpty());

  // An answer that arrives after the job's sizing flag cleared lands nowhere.
  run_.sizing->store(false);
  sizes_.didCalculateSize(4, a);
  EXPECT_TRUE(run_.mBackupsetTableDict.isEmpty());
  EXPECT_EQ(run_.mTotalBackupSize, 0u);
}

TEST_F(RunSizes, AnItemsSizeStopsWithTheJob) {
  const QString one = file("f/one", "12345");
  file("f/deep/two", "123");
  EXPECT_EQ(sizes_.calculateSizeOfFile(one), 5u);
  EXPECT_EQ(sizes_.calculateSizeOfFile(root_.path() + "/missing"), 0u);

  const quint64 whole = sizes_.calculateSizeOfFile(root_.path() + "/set/f");
  EXPECT_GE(whole, 8u);  // the files and the folder entry's own size
  // The job ended: the enumeration stops at once, keeping what it had (nothing here).
  run_.sizing->store(false);
  EXPECT_EQ(sizes_.calculateSizeOfFile(root_.path() + "/set/f"), 0u);
}

}  // namespace
