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
#include "common/settings/DaemonPreferences.h"

#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace e2etest {

inline const QString kAccount = QStringLiteral("tav.e2e");
inline const QString kPassword = QStringLiteral("e2e pw&1");
constexpr int kLargeFileBytes = 1024 * 1024;
constexpr double kLinkKBps = 16;
// The service's end of the programs' SSL tunnel.
constexpr int kTunnelEndPort = 10900;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ok()) << world_.error().toStdString();
    if (classic_) {
      if (QStandardPaths::findExecutable(QStringLiteral("stunnel4")).isEmpty())
        GTEST_SKIP() << "stunnel is not installed (scripts/install-deps installs stunnel4)";
      ASSERT_TRUE(world_.createClassicAccount(login_, kPassword));
      // The service's end of the tunnel listens on its fixed port, which another test's tunnel
      // may still hold for a while.
      QJsonObject answer;
      ASSERT_TRUE(vztest::waitUntil(
          [&] {
            answer = world_.standin.service.control("POST", QStringLiteral("/control/tunnel-end"),
                                                    {{"port", kTunnelEndPort}});
            return answer.value("ok").toBool();
          },
          vztest::kRunBound))
          << answer.value("error").toString().toStdString();
    } else {
      ASSERT_TRUE(world_.createTavAccount(login_, kPassword));
    }
    for (int i = 0; i < 3; ++i)
      vztest::writeText(world_.standin.root.path() + QStringLiteral("/set/file%1.txt").arg(i),
                        QStringLiteral("data %1").arg(i));
    vztest::writeText(world_.standin.root.path() + QStringLiteral("/set/large.txt"), QString(kLargeFileBytes, u'x'));
    ASSERT_TRUE(world_.standin.service.setLinkKBps(kLinkKBps));
    QString error;
    const auto signedIn =
        vztest::signInThroughMainApplication(login_, kPassword, {world_.standin.root.path() + "/set"}, &error);
    ASSERT_TRUE(signedIn.has_value()) << error.toStdString();
    account_ = *signedIn;
  }

  // The throttle of a full link, as the preferences' first start writes it (without it a
  // storage-service tool is given 0 % and crawls at 1 KB/s whatever the link).
  static bool setFullThrottle() {
    return settings::DaemonPreferences::setValue(settings::DaemonPreferences::kThrottleKey, 100);
  }

  // A bounded wait for the daemon's `times`-th launch of a scheduled job.
  bool waitForLaunch(int times = 1) {
    return daemon_.waitForTrace(QStringLiteral("Start of startProcessForUser:atServer:"), times);
  }

  // An item of the account at `time`.
  VudizuvScheduleItem item(const QDateTime& time, int frequency = VudizuvScheduleItem::Daily) const {
    return vztest::scheduleItemFor(account_, time, frequency);
  }

  // What the programs leave while they run: every file and folder they wrote is the user's
  // alone, no child of theirs is a shell, and the password shows in no command line and no file.
  void expectOwnerOnlyAndNoSecrets(const QList<qint64>& programs) {
    EXPECT_EQ(vztest::notOwnerOnly(world_.supportFolder()), QStringList());
    for (const qint64 program : programs) {
      EXPECT_EQ(vztest::shellDescendants(program), QStringList());
      QList<qint64> processes = vztest::descendantsOf(program);
      processes << program;
      for (const qint64 pid : processes) EXPECT_FALSE(vztest::commandLineOf(pid).join(u' ').contains(kPassword)) << pid;
    }
    EXPECT_EQ(vztest::filesHolding(world_.standin.root.path(), kPassword.toUtf8()), QStringList());
  }

  // The account signed in: a derived fixture's constructor may pick a classic one (its
  // transfers go through the real stunnel; the test then holds the tunnel's fixed ports).
  QString login_ = kAccount;
  bool classic_ = false;
  vztest::ProgramWorld world_;
  vztest::SignedInAccount account_;
  vztest::DaemonInstance daemon_;
};

}  // namespace e2etest
