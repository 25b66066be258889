#include "daemon/launch/RunKeyCopy.h"
#include "TestSupport.h"
#include "common/text/StringExtensions.h"
#include "daemon/system/AccountFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The account's stored key lives in a state root of the test's own: tests running beside each
// other never share (or remove) one another's key file.
class RunKeyCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    stored_ = daemonaccounts::storedPrivateKeyFile("ann");
    ASSERT_FALSE(stored_.isEmpty());
    vztest::writeText(stored_, encryptedString("ann's key"));
  }
  void TearDown() override { QFile::remove(stored_); }

  QStringList filesInKeyFolder() const { return QDir(root_.path() + "/RunKeys").entryList(QDir::Files | QDir::Hidden); }

  vztest::ScopedStateRoot stateRoot_;
  QTemporaryDir root_;
  QString stored_;
};

TEST_F(RunKeyCopy, OneOwnerOnlyCopyPerRunThatGoesWithTheRun) {
  {
    launch::RunKeyCopy copy([this] { return root_.path(); });
    const QString first = copy.pathFor("ann");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QFileInfo(first).absolutePath(), root_.path() + "/RunKeys");
    EXPECT_EQ(vztest::readText(first), "ann's key");
    EXPECT_EQ(vztest::modeOf(first), 0600);
    EXPECT_EQ(vztest::modeOf(root_.path() + "/RunKeys"), 0700);
    // The run asks again: the same file, no second copy.
    EXPECT_EQ(copy.pathFor("ann"), first);
    EXPECT_EQ(filesInKeyFolder().size(), 1);

    copy.remove();
    EXPECT_FALSE(QFileInfo::exists(first));
    // The next run gets a copy of its own, which goes with the object.
    EXPECT_FALSE(copy.pathFor("ann").isEmpty());
    EXPECT_EQ(filesInKeyFolder().size(), 1);
  }
  EXPECT_TRUE(filesInKeyFolder().isEmpty());
}

TEST_F(RunKeyCopy, NoCopyWithoutAStoredKeyOrARoot) {
  launch::RunKeyCopy copy([this] { return root_.path(); });
  EXPECT_EQ(copy.pathFor("nobody"), "");
  EXPECT_EQ(copy.pathFor("../ann"), "");
  EXPECT_TRUE(filesInKeyFolder().isEmpty());

  // A root not known yet never puts the key folder at the top of the file system.
  launch::RunKeyCopy rootless([] { return QString(); });
  EXPECT_EQ(rootless.folder(), "");
  EXPECT_EQ(rootless.pathFor("ann"), "");
  EXPECT_EQ(rootless.removeLeftovers(), 0);
}

TEST_F(RunKeyCopy, StartUpRemovesWhatAnEarlierDaemonLeft) {
  vztest::writeText(root_.path() + "/RunKeys/ann_2026-12-13-10-00-00_k.txt", "old key");
  vztest::writeText(root_.path() + "/RunKeys/.hidden", "old key");
  launch::RunKeyCopy copy([this] { return root_.path(); });
  const QString current = copy.pathFor("ann");
  ASSERT_FALSE(current.isEmpty());

  EXPECT_EQ(copy.removeLeftovers(), 2);
  EXPECT_TRUE(filesInKeyFolder().isEmpty());
  // Everything in the folder goes, the object's own copy included: it forgets it.
  EXPECT_FALSE(QFileInfo::exists(current));
  EXPECT_NE(copy.pathFor("ann"), "");
}

}  // namespace
