// The shared property lists and the files built on them, each test in its own state root.
#include "TestSupport.h"
#include "common/logs/LogoutLine.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>

using namespace settings;

namespace {

class SharedSettings : public ::testing::Test {
 protected:
  // A string table loaded by an earlier test would still be in use, so each test starts by
  // dropping it.
  void SetUp() override { resetStringTableForTesting(); }
  QString file(const QString& name) const { return root_.path() + "/" + name; }
  vztest::ScopedStateRoot root_;
};

}  // namespace

// The first five cases end with the same stored dictionary and differ only in whether the old
// content is set aside. The later ones must leave the disk as it was.
TEST_F(SharedSettings, MissingEmptyCorruptAndUnreadableFiles) {
  struct Case {
    const char* name;
    // QByteArray() is null while QByteArray("") is empty but not null, which is how the loop tells
    // a missing file from one of no bytes.
    QByteArray content;  // null: no file
    bool expectWritten;
    // True where the file has content that is not a dictionary. Blank space alone counts as empty,
    // so nothing is kept of it.
    bool expectCorruptKept;
  };
  const Case cases[] = {
      {"missing", QByteArray(), true, false},
      {"empty", QByteArray(""), true, false},
      {"blank", QByteArray("  \n"), true, false},
      {"not a plist", QByteArray("garbage <<<"), true, true},
      {"array root", platform::plist::toXml(QVariantList{"a"}), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = file(QString::fromLatin1(c.name).replace(' ', '_') + ".plist");
    if (!c.content.isNull()) {
      QFile f(path);
      // The file is closed when f goes out of scope at the end of this block, so the bytes are on
      // disk before the update reads them.
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    QStringList trace;
    EXPECT_TRUE(updateSharedDictionary(
        path,
        [](QVariantMap& map) {
          // The change starts from an empty map in each of the five cases, and never sees part of
          // a damaged file.
          EXPECT_TRUE(map.isEmpty());
          map.insert("k", "v");
          return true;
        },
        [&](const QString& line) { trace << line; }));
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(platform::plist::readDictionary(path), (QVariantMap{{"k", "v"}}));
    // Only the owner may read or write the result, also where the test had created the file with
    // the usual mode.
    EXPECT_EQ(vztest::modeOf(path), 0600);
    EXPECT_EQ(QFile::exists(sharedCorruptPath(path)), c.expectCorruptKept);
    if (c.expectCorruptKept) {
      EXPECT_EQ(QFile(sharedCorruptPath(path)).size(), c.content.size());
    }
  }

  // A folder in the file's place, and a file that cannot be read, are left alone.
  const QString folder = file("folder.plist");
  QDir().mkpath(folder);
  // The update answers false here because it cannot use what is at the path, so the inserted key
  // goes nowhere.
  EXPECT_FALSE(updateSharedDictionary(folder, [](QVariantMap& m) {
    m.insert("k", 1);
    return true;
  }));
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_FALSE(QFile::exists(sharedCorruptPath(folder)));

  // Root can read a file whatever its mode, so this part would fail for root and is left out.
  if (::geteuid() != 0) {
    const QString locked = file("locked.plist");
    platform::plist::writeFile(locked, QVariantMap{{"keep", 1}});
    ::chmod(QFile::encodeName(locked).constData(), 0200);
    // Mode 0200 allows writing but not reading. Treating an unreadable file as an empty one would
    // let this change wipe "keep".
    EXPECT_FALSE(updateSharedDictionary(locked, [](QVariantMap& m) {
      m.clear();
      return true;
    }));
    ::chmod(QFile::encodeName(locked).constData(), 0600);
    EXPECT_EQ(platform::plist::readDictionary(locked), (QVariantMap{{"keep", 1}}));
  }

  // A change that answers false writes nothing, not even a missing file.
  EXPECT_TRUE(updateSharedDictionary(file("untouched.plist"), [](QVariantMap&) { return false; }));
  EXPECT_FALSE(QFile::exists(file("untouched.plist")));
}

// Each update reads the whole file, changes it and writes it back. If two updates overlapped, the
// later write would drop the other's key.
TEST_F(SharedSettings, ConcurrentUpdatesFromSeveralThreadsLoseNothing) {
  const QString path = file("shared.plist");
  QList<QThread*> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it, while path can be a reference
    // since the threads are waited for before it goes away.
    threads << QThread::create([&, t] {
      for (int i = 0; i < 25; ++i)
        updateSharedDictionary(path, [&](QVariantMap& map) {
          map.insert(QStringLiteral("t%1-%2").arg(t).arg(i), i);
          return true;
        });
    });
    threads.last()->start();
  }
  for (QThread* t : threads) {
    // A QThread must not be destroyed while it runs, so the wait comes before the delete.
    t->wait();
    delete t;
  }
  // Four threads with 25 keys each, from "t0-0" to "t3-24", none alike, so a single lost update
  // gives less than 100.
  EXPECT_EQ(platform::plist::readDictionary(path).size(), 100);
}

TEST_F(SharedSettings, PathFormsAndUnsafeAccountNames) {
  const QString support = root_.supportFolder();
  EXPECT_EQ(applicationFilePath("InteractiveTraceFilePath", path_form::kRaw), support + "/Logs/InteractiveTrace.log");
  EXPECT_EQ(applicationFilePath("CDPFilePath", path_form::kUser, "bob"), support + "/Users/bob/CDP.plist");
  // The "%d" for the chunk number is left in the path, to be filled in by the caller.
  EXPECT_EQ(applicationFilePath("InteractiveBackupProgressFilePath", path_form::kUserChunk, "bob"),
            support + "/Users/bob/Interactive/Chunk_%d.txt");
  // A name is substituted once: "%@" inside it stays as it is.
  EXPECT_EQ(applicationFilePath("InteractiveBackupProgressFilePath", path_form::kUserChunk, "a%@b"),
            support + "/Users/a%@b/Interactive/Chunk_%d.txt");
  // Each of these names could leave the Users folder, stand for a folder itself or cut the path
  // short, so the answer is an empty path. The zero character is appended because a plain literal
  // would end at it.
  for (const QString& bad :
       {QString(), QString("."), QString(".."), QString("a/b"), QString("../x"), QString(QString("a") + QChar(0))})
    EXPECT_EQ(applicationFilePath("CDPFilePath", path_form::kUserStandardized, bad), "") << bad.toStdString();
  EXPECT_EQ(localTestServerFilePath(), QDir::cleanPath(root_.path()) + "/ipAddress.txt");
}

TEST_F(SharedSettings, DaemonPreferencesMultipleMacAndContinuousBackup) {
  // The throttle is stored first so that the next call has something to preserve.
  platform::plist::writeFile(DaemonPreferences::path(), QVariantMap{{DaemonPreferences::kThrottleKey, 40}});
  ASSERT_TRUE(DaemonPreferences::setUseSSLTunnel(true));
  EXPECT_EQ(DaemonPreferences::read(), (QVariantMap{{"SKeyL", true}, {DaemonPreferences::kThrottleKey, 40}}));
  EXPECT_TRUE(DaemonPreferences::useSSLTunnel());

  // The accounts cover on with a name, on without one, off with a leftover name, and a value that
  // is not a dictionary.
  platform::plist::writeFile(
      MultipleMacState::path(),
      QVariantMap{{"on", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "Desk_MAC"}}},
                  {"onNoName", QVariantMap{{"EnableMultipleMacBackupKey", "1"}}},
                  {"off", QVariantMap{{"EnableMultipleMacBackupKey", "2"}, {"MultipleMacFolderName", "Old"}}},
                  {"odd", "1"}});
  EXPECT_TRUE(MultipleMacState::isMultipleMacEnabled("on"));
  EXPECT_EQ(MultipleMacState::multipleMacFolderNameFromFile("on"), "Desk_MAC");
  EXPECT_TRUE(MultipleMacState::isMultipleMacEnabled("onNoName"));
  EXPECT_FALSE(MultipleMacState::multipleMacFolderNameFromFile("onNoName").has_value());
  // The leftover name "Old" is not given out while the feature is off, and an unknown or empty
  // account reads as off.
  for (const char* user : {"off", "odd", "nobody", ""}) {
    EXPECT_FALSE(MultipleMacState::isMultipleMacEnabled(user)) << user;
    EXPECT_FALSE(MultipleMacState::multipleMacFolderNameFromFile(user).has_value()) << user;
  }

  // No file exists yet for this user, which reads as off.
  EXPECT_EQ(ContinuousBackupSettings::cdpState("bob"), "0");
  ASSERT_TRUE(ContinuousBackupSettings::update("bob", true));
  EXPECT_EQ(platform::plist::readDictionary(ContinuousBackupSettings::pathForUser("bob")),
            (QVariantMap{{"Username", "bob"}, {"Frequency", "1"}, {"Enabled", "1"}}));
  EXPECT_EQ(ContinuousBackupSettings::cdpState("bob"), "1");
  // A file naming another user answers "0" even when enabled.
  platform::plist::writeFile(ContinuousBackupSettings::pathForUser("bob"),
                             QVariantMap{{"Username", "eve"}, {"Enabled", "1"}, {"Frequency", "4"}});
  EXPECT_EQ(ContinuousBackupSettings::cdpState("bob"), "0");
  // The update takes the file over for "bob" but keeps the "4" it finds for the frequency. The "1"
  // seen earlier was for a file that had none.
  ASSERT_TRUE(ContinuousBackupSettings::update("bob", false));
  EXPECT_EQ(platform::plist::readDictionary(ContinuousBackupSettings::pathForUser("bob")),
            (QVariantMap{{"Username", "bob"}, {"Frequency", "4"}, {"Enabled", "0"}}));
  // The name is refused as in the path checks, so there is no file to write.
  EXPECT_FALSE(ContinuousBackupSettings::update("../x", true));
}

TEST_F(SharedSettings, StatusCancelQuotaAndLogoutFiles) {
  // Clearing writes only when "Interactive" is there; other keys stay.
  EXPECT_TRUE(ApplicationStatus::clearInteractiveBackupStatus());
  // Clearing a status that was never set succeeds without creating the file.
  EXPECT_FALSE(QFile::exists(ApplicationStatus::path()));
  platform::plist::writeFile(ApplicationStatus::path(), QVariantMap{{"Schedule", "eve"}});
  ASSERT_TRUE(ApplicationStatus::setInteractiveBackupStatus("bob"));
  // The entry names its owner, this process, so a status a killed program left can be told.
  QVariantMap status = platform::plist::readDictionary(ApplicationStatus::path());
  // take() also removes the owner entry, so the rest can be compared exactly although the process
  // number differs on each run.
  EXPECT_EQ(status.take("InteractiveOwner").toMap().value("pid").toLongLong(), qint64(::getpid()));
  EXPECT_EQ(status, (QVariantMap{{"Schedule", "eve"}, {"Interactive", "bob"}}));
  // The owner is this running process, so the entry is not stale and stays.
  EXPECT_FALSE(ApplicationStatus::clearStaleInteractiveStatus());
  ASSERT_TRUE(ApplicationStatus::clearInteractiveBackupStatus());
  EXPECT_EQ(platform::plist::readDictionary(ApplicationStatus::path()), (QVariantMap{{"Schedule", "eve"}}));
  platform::plist::writeFile(ApplicationStatus::continuousBackupStatusPath(), QVariantMap{{"CDP", "bob"}});
  EXPECT_TRUE(ApplicationStatus::isCDPRunning("bob"));
  EXPECT_FALSE(ApplicationStatus::isCDPRunning("eve"));

  ASSERT_TRUE(CancelFile::startRSyncOperation());
  EXPECT_EQ(CancelFile::contents(), "1");
  ASSERT_TRUE(CancelFile::stopRSyncOperation());
  EXPECT_EQ(vztest::readText(CancelFile::path()), "3");
  // The daemon's runs read a file of their own, which the main application's stop leaves alone.
  ASSERT_TRUE(ScheduledCancelFile::startRSyncOperation());
  ASSERT_TRUE(CancelFile::stopRSyncOperation());
  EXPECT_NE(ScheduledCancelFile::path(), CancelFile::path());
  // "1" is what a start writes and "3" what a stop writes, so the scheduled run still counts as
  // started.
  EXPECT_EQ(vztest::readText(ScheduledCancelFile::path()), "1");

  const QString quota = file("quota.plist");
  // With no file both values are zero. This differs from a file that merely lacks the total, which
  // reads as 5120 below.
  EXPECT_EQ(QuotaDetails::getQuotaDetails(quota), (QVariantMap{{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", 0.0}}));
  // A negative used size is stored as zero.
  QVariantMap got = QuotaDetails::updateQuotaDetails(quota, {{"TOTALQUOTASIZE", 10240.0}, {"USEDQUOTASIZE", -3.0}});
  EXPECT_EQ(got, (QVariantMap{{"TOTALQUOTASIZE", 10240.0}, {"USEDQUOTASIZE", 0.0}}));
  const QVariantMap stored = platform::plist::readDictionary(quota);
  // Sizes are stored scrambled, as text with six decimals, so 10240 becomes "10240.000000" before
  // scrambling.
  EXPECT_EQ(decryptedString(stored.value("TOTALQUOTASIZE").toString()), "10240.000000");
  // The total is not passed and is taken from the file, and a number given as text is accepted.
  got = QuotaDetails::updateQuotaDetails(quota, {{"USEDQUOTASIZE", "0.500000"}});
  EXPECT_EQ(got, (QVariantMap{{"TOTALQUOTASIZE", 10240.0}, {"USEDQUOTASIZE", 0.5}}));
  // Stored plain numbers are read as they are; no total reads as 5120.
  platform::plist::writeFile(quota, QVariantMap{{"USEDQUOTASIZE", 12.5}});
  EXPECT_EQ(QuotaDetails::getQuotaDetails(quota), (QVariantMap{{"TOTALQUOTASIZE", 5120.0}, {"USEDQUOTASIZE", 12.5}}));
  // The local test-server file decides the total.
  vztest::writeText(localTestServerFilePath(), "10.0.0.7");
  // With an address in that file the total is 500, whatever the caller passes.
  EXPECT_EQ(QuotaDetails::updateQuotaDetails(quota, {{"TOTALQUOTASIZE", 99.0}}).value("TOTALQUOTASIZE"), 500.0);
  vztest::writeText(localTestServerFilePath(), "derivud");
  platform::plist::writeFile(quota, QVariantMap{{"TOTALQUOTASIZE", encryptedString("7")}});
  // With this text in it the stored total, 7, wins over the 99 passed in.
  EXPECT_EQ(QuotaDetails::updateQuotaDetails(quota, {{"TOTALQUOTASIZE", 99.0}}).value("TOTALQUOTASIZE"), 7.0);

  LogoutLine logout;
  const QString session = file("Backup 01-01-2026.log");
  EXPECT_TRUE(logout.write("bob", session));
  // One object writes the line once until it is reset. The refused call adds nothing, which is why
  // both logs hold two lines and not three.
  EXPECT_FALSE(logout.write("bob", session));
  logout.reset();
  EXPECT_TRUE(logout.write("bob", session));
  EXPECT_EQ(vztest::readText(session).count("bob has logged out"), 2);
  EXPECT_EQ(vztest::readText(localizedPath("InteractiveSessionLog")).count("bob has logged out"), 2);
}
