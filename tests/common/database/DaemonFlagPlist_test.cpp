/*
 * Checks how notices for the daemon gather in one shared property list, which
 * notifyDaemonWithOpCode writes and readFlags reads back. An account joins the Users list once;
 * for two of the codes it also gets an entry of its own with the code and the backup set. The
 * tests cover a fresh file per code, a repeat for a queued account, and two processes writing at
 * once.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "common/database/DaemonFlagPlist.h"
#include "platform/PropertyList.h"

namespace {

QVariantMap readFlags(const QString& path) { return settings::readSharedDictionary(path); }

class DaemonFlagPlistTest : public ::testing::Test {
 protected:
  QString path() const { return dir_.filePath(QStringLiteral("DaemonFlag.plist")); }
  vztest::ScopedStateRoot root_;
  QTemporaryDir dir_;
};

TEST_F(DaemonFlagPlistTest, EveryCodeQueuesTheAccountAndRunEndsKeepTheBackupSet) {
  const QStringList set{QStringLiteral("/home/u/Docs"), QStringLiteral("/home/u/Pics")};
  const QStringList codes{"list", "delt", "bckp", "rstr", "dscn", "quta"};
  for (const QString& code : codes) {
    // Without the removal ann would still be queued from the previous code, and a call for a
    // queued account changes nothing.
    QFile::remove(path());
    ASSERT_TRUE(ldb::notifyDaemonWithOpCode(path(), "ann", code, set)) << code.toStdString();
    const QVariantMap flags = readFlags(path());
    EXPECT_EQ(flags.value("Users").toStringList(), QStringList{"ann"});
    if (code == "bckp" || code == "dscn") {
      const QVariantMap entry = flags.value("ann").toMap();
      EXPECT_EQ(entry.value("OpCode").toString(), code);
      EXPECT_EQ(entry.value("backupset").toStringList(), set);
    } else {
      EXPECT_FALSE(flags.contains("ann")) << code.toStdString();
    }
    EXPECT_EQ(vztest::modeOf(path()), 0600);
  }
}

TEST_F(DaemonFlagPlistTest, ASecondCodeForAQueuedAccountLeavesTheFileAlone) {
  ASSERT_TRUE(ldb::notifyDaemonWithOpCode(path(), "ann", "list", {}));
  ASSERT_TRUE(ldb::notifyDaemonWithOpCode(path(), "bob", "rstr", {}));
  QFile f(path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  // True means that the account is queued, not that something was written.
  EXPECT_TRUE(ldb::notifyDaemonWithOpCode(path(), "ann", "bckp", {"/x"}));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  EXPECT_EQ(readFlags(path()).value("Users").toStringList(), (QStringList{"ann", "bob"}));
}

TEST_F(DaemonFlagPlistTest, TwoProcessesAddingAccountsUnderTheLockLoseNone) {
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // The child must leave through _exit: a normal return would run the fixture's teardown and
    // delete the folder the other process still uses.
    if (children[p] == 0) {
      bool ok = true;
      // The call stands before ok, so one failure does not skip the remaining adds.
      for (int i = 0; i < 200; ++i)
        ok = ldb::notifyDaemonWithOpCode(path(), QStringLiteral("p%1-%2").arg(p).arg(i), "list", {}) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const QStringList users = readFlags(path()).value("Users").toStringList();
  EXPECT_EQ(users.size(), 400);
  // 200 names from each process make 400; the set shows that none is doubled.
  EXPECT_EQ(QSet<QString>(users.begin(), users.end()).size(), 400);
}

}  // namespace
