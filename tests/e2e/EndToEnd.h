#pragma once
// The fixture of the end-to-end tests: the programs' world (buses, fakes, stand-in service,
// state root), a storage-service account signed in through the main application with a small
// backup set, the service's link slowed so that a run of that set lasts about a minute, and the
// daemon ready to start.
#include "DaemonInstance.h"
#include "MainAppSignIn.h"
#include "ProgramWorld.h"
#include "StateWalks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace e2etest {

inline const QString kAccount = QStringLiteral("tav.e2e");
inline const QString kPassword = QStringLiteral("e2e pw&1");
constexpr int kLargeFileBytes = 1024 * 1024;
constexpr double kLinkKBps = 16;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok()) << world.error().toStdString();
    ASSERT_TRUE(world.createTavAccount(kAccount, kPassword));
    for (int i = 0; i < 3; ++i)
      vztest::writeText(world.standin.root.path() + QStringLiteral("/set/file%1.txt").arg(i), QStringLiteral("data %1").arg(i));
    vztest::writeText(world.standin.root.path() + QStringLiteral("/set/large.txt"), QString(kLargeFileBytes, u'x'));
    ASSERT_TRUE(world.standin.service.setLinkKBps(kLinkKBps));
    QString error;
    const auto signedIn = vztest::signInThroughMainApplication(kAccount, kPassword, {world.standin.root.path() + "/set"}, &error);
    ASSERT_TRUE(signedIn.has_value()) << error.toStdString();
    account = *signedIn;
  }

  // A bounded wait for the daemon's `times`-th launch of a scheduled job.
  bool waitForLaunch(int times = 1) { return daemon.waitForTrace(QStringLiteral("Start of startProcessForUser:atServer:"), times); }

  // An item of the account at `time`.
  VudizuvScheduleItem item(const QDateTime& time, int frequency = VudizuvScheduleItem::Daily) const {
    return vztest::scheduleItemFor(account, time, frequency);
  }

  // What the programs leave while they run: every file and folder they wrote is the user's
  // alone, no child of theirs is a shell, and the password shows in no command line and no file.
  void expectOwnerOnlyAndNoSecrets(const QList<qint64>& programs) {
    EXPECT_EQ(vztest::notOwnerOnly(world.supportFolder()), QStringList());
    for (const qint64 program : programs) {
      EXPECT_EQ(vztest::shellDescendants(program), QStringList());
      QList<qint64> processes = vztest::descendantsOf(program);
      processes << program;
      for (const qint64 pid : processes)
        EXPECT_FALSE(vztest::commandLineOf(pid).join(u' ').contains(kPassword)) << pid;
    }
    EXPECT_EQ(vztest::filesHolding(world.standin.root.path(), kPassword.toUtf8()), QStringList());
  }

  vztest::ProgramWorld world;
  vztest::SignedInAccount account;
  vztest::DaemonInstance daemon;
};

}  // namespace e2etest
