/*
 * Writes extended attributes on real files and checks them through two layers: the wrapper, which
 * reads and sets attributes of one item, and the shared manager, which saves those of a backup's
 * top two levels in list files, puts them back and uploads the lists. Names pass through the
 * wrapper as text or as raw bytes, and only text names can enter a list. The manager is one object
 * for the whole process, so what a test sets on it outlasts that test.
 */
#include "TestSupport.h"
#include "common/desktop/VPXattrBackupManager.h"
#include "common/desktop/VPXattrWrapper.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <mutex>
#include <sys/xattr.h>

namespace {

// A temporary folder on a file system that takes user attributes; the test is skipped elsewhere.
class Xattr : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString probe = dir_.path() + "/probe";
    vztest::writeText(probe, "");
    // Trying a write is the direct way to learn whether user attributes work here. A skip in SetUp
    // also keeps the test body from running.
    if (::setxattr(QFile::encodeName(probe).constData(), "user.vz.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "no user extended attributes on " << dir_.path().toStdString();
    QFile::remove(probe);
  }
  QString make(const QString& relative, bool folder = false) {
    const QString path = dir_.path() + "/" + relative;
    if (folder)
      QDir().mkpath(path);
    else
      vztest::writeText(path, "content");
    return path;
  }
  QTemporaryDir dir_;
  vztest::ScopedStateRoot root_;
};

}  // namespace

TEST_F(Xattr, ReadsAndWritesUserAttributes) {
  const QString file = make("file");
  // The length is given because the value starts with a zero byte, where a plain C string would
  // end: three bytes, a space and "value" make 9.
  const QByteArray binary("\x00\x01\xff value", 9);
  // The last argument says whether to follow a link. For a plain file both values give the same
  // result, so the calls here mix them.
  EXPECT_EQ(VPXattrWrapper::setData(binary, "com.example.one", file, true), 0);
  EXPECT_EQ(VPXattrWrapper::setData(QByteArray(""), "empty", file, false), 0);
  EXPECT_EQ(VPXattrWrapper::allKeysAtPath(file, false).size(), 2);
  EXPECT_EQ(VPXattrWrapper::dataForKey("com.example.one", file, false), binary);
  const QByteArray empty = VPXattrWrapper::dataForKey("empty", file, true);
  // Empty and null differ: an attribute without a value gives empty data, a missing attribute
  // gives null data.
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.isNull());
  EXPECT_TRUE(VPXattrWrapper::dataForKey("absent", file, true).isNull());
  EXPECT_EQ(VPXattrWrapper::allXattributes(file, true),
            (QVariantMap{{"com.example.one", binary}, {"empty", QByteArray("")}}));

  // Other namespaces are not ours: a security label never shows up as a name.
  for (const QString& key : VPXattrWrapper::allKeysAtPath(file, true)) EXPECT_FALSE(key.startsWith("user."));

  // Missing items: nothing read, writes fail.
  const QString missing = dir_.path() + "/missing";
  EXPECT_TRUE(VPXattrWrapper::allKeysAtPath(missing, true).isEmpty());
  EXPECT_TRUE(VPXattrWrapper::dataForKey("empty", missing, true).isNull());
  EXPECT_EQ(VPXattrWrapper::setData("x", "k", missing, true), -1);
  EXPECT_FALSE(VPXattrWrapper::setAllXattributes({{"k", QByteArray("x")}}, missing, true));

  // A link's own attributes versus its target's; Linux refuses user attributes on links, and
  // the refused names are skipped and reported.
  const QString link = dir_.path() + "/link";
  ASSERT_TRUE(QFile::link(file, link));
  EXPECT_TRUE(VPXattrWrapper::allKeysAtPath(link, false).isEmpty());
  EXPECT_EQ(VPXattrWrapper::allKeysAtPath(link, true).size(), 2);
  QStringList refused;
  // The call succeeds although neither name could be set; the caller learns of them only through
  // the last argument.
  EXPECT_TRUE(
      VPXattrWrapper::setAllXattributes({{"a", QByteArray("1")}, {"", QByteArray("2")}}, link, false, &refused));
  // The map is sorted by key, so the empty name comes before "a".
  EXPECT_EQ(refused, (QStringList{"", "a"}));

  // Setting a set keeps attributes the set lacks and replaces those it holds.
  EXPECT_TRUE(VPXattrWrapper::setAllXattributes({{"empty", QByteArray("now")}}, file, true));
  EXPECT_EQ(VPXattrWrapper::dataForKey("empty", file, true), "now");
  EXPECT_EQ(VPXattrWrapper::dataForKey("com.example.one", file, true), binary);
  EXPECT_TRUE(VPXattrWrapper::setAllXattributes({}, file, true));
}

TEST_F(Xattr, SavesAndPutsBackTheTopTwoLevels) {
  // A and B are the first level, the dated folder is the second and "deep" the third. B is a plain
  // file without attributes.
  const QString backups = make("Backups.backupdb", true);
  const QString a = make("Backups.backupdb/A", true);
  const QString a1 = make("Backups.backupdb/A/2026-12-01-000000", true);
  const QString b = make("Backups.backupdb/B");
  const QString deep = make("Backups.backupdb/A/2026-12-01-000000/deep");
  ASSERT_EQ(VPXattrWrapper::setData("uuid-1", "org.example.backup.SnapshotVolumeUUID", a, false), 0);
  ASSERT_EQ(VPXattrWrapper::setData("done", "org.example.backup.SnapshotState", a1, false), 0);
  ASSERT_EQ(VPXattrWrapper::setData("no", "deep", deep, false), 0);

  auto& manager = VPXattrBackupManager::sharedVpXattrBackupManager();
  ASSERT_TRUE(manager.storeXattributesForTimeMachine(backups, backups));
  // Each first-level item has its own list, keyed by bare names: the item itself and what lies
  // directly in it. The attribute of "deep" must not appear.
  const QVariantMap listA = platform::plist::readDictionary(backups + "/.__A.vpxlist");
  EXPECT_EQ(listA, (QVariantMap{
                       {"A", QVariantMap{{"org.example.backup.SnapshotVolumeUUID", QByteArray("uuid-1")}}},
                       {"2026-12-01-000000", QVariantMap{{"org.example.backup.SnapshotState", QByteArray("done")}}}}));
  // An item without attributes still gets its entry, and nothing below the second level is kept.
  EXPECT_EQ(platform::plist::readDictionary(backups + "/.__B.vpxlist"), (QVariantMap{{"B", QVariantMap{}}}));
  EXPECT_EQ(vztest::modeOf(backups + "/.__A.vpxlist"), 0600);

  // After a restore the attributes are gone; the lists put them back and are removed.
  for (const QString& path : {a, a1}) {
    // The keys come without their "user." prefix, so the system call has to add it again, or it
    // would name no valid namespace.
    for (const QString& key : VPXattrWrapper::allKeysAtPath(path, false))
      ::lremovexattr(QFile::encodeName(path).constData(), ("user." + key).toUtf8().constData());
    ASSERT_TRUE(VPXattrWrapper::allKeysAtPath(path, false).isEmpty());
  }
  // A list that cannot be read stays.
  make("Backups.backupdb/C");
  vztest::writeText(backups + "/.__C.vpxlist", "not a property list");
  // The unreadable list for C must not keep the others from being applied.
  manager.resetXattributesForTimeMachine(backups);
  EXPECT_EQ(VPXattrWrapper::dataForKey("org.example.backup.SnapshotVolumeUUID", a, false), "uuid-1");
  EXPECT_EQ(VPXattrWrapper::dataForKey("org.example.backup.SnapshotState", a1, false), "done");
  // The names start with a dot, so QDir lists them only with the Hidden filter. B's list is gone
  // too, although it held no attributes to put back.
  EXPECT_EQ(QDir(backups).entryList({"*.vpxlist"}, QDir::Files | QDir::Hidden), QStringList{".__C.vpxlist"});
}

// A name that is not UTF-8 is read and written byte for byte by name; a list file, which holds
// names as text, leaves it out and says so in the trace log instead of losing it silently.
TEST_F(Xattr, NamesThatAreNotUtf8) {
  const QString backups = make("Backups.backupdb", true);
  const QString item = make("Backups.backupdb/A");
  // Neither is valid UTF-8: E9 opens a three-byte sequence that never continues, and C0 AF is an
  // overlong form of "/", which decoders must reject.
  const QByteArray latin1("caf\xe9"), overlong("x\xc0\xaf");
  ASSERT_EQ(VPXattrWrapper::setDataForName("one", latin1, item, false), 0);
  ASSERT_EQ(VPXattrWrapper::setDataForName("two", overlong, item, false), 0);
  // The same word as the first name, but in valid UTF-8 (C3 A9). The two must stay separate
  // attributes.
  ASSERT_EQ(VPXattrWrapper::setData("three", QString::fromUtf8("caf\xc3\xa9"), item, false), 0);

  const QList<QByteArray> names = VPXattrWrapper::allNamesAtPath(item, false);
  EXPECT_EQ(names.size(), 3);
  EXPECT_TRUE(names.contains(latin1));
  EXPECT_TRUE(names.contains(overlong));
  EXPECT_EQ(VPXattrWrapper::dataForName(latin1, item, false), "one");
  EXPECT_EQ(VPXattrWrapper::dataForName(overlong, item, true), "two");

  QList<QByteArray> notText;
  // Names that cannot become text are left out of the result and handed back in the last argument:
  // one of the three is text, two are not.
  EXPECT_EQ(VPXattrWrapper::allKeysAtPath(item, false, &notText), QStringList{QString::fromUtf8("caf\xc3\xa9")});
  EXPECT_EQ(notText.size(), 2);
  // Emptied so that the next count of 2 comes from the second call alone.
  notText.clear();
  EXPECT_EQ(VPXattrWrapper::allXattributes(item, false, &notText),
            (QVariantMap{{QString::fromUtf8("caf\xc3\xa9"), QByteArray("three")}}));
  EXPECT_EQ(notText.size(), 2);

  auto& manager = VPXattrBackupManager::sharedVpXattrBackupManager();
  ASSERT_TRUE(manager.storeXattributesForTimeMachine(backups, backups));
  EXPECT_EQ(platform::plist::readDictionary(backups + "/.__A.vpxlist"),
            (QVariantMap{{"A", QVariantMap{{QString::fromUtf8("caf\xc3\xa9"), QByteArray("three")}}}}));
  const QString trace = vztest::readText(localizedPath("DaemonTraceFilePath"));
  EXPECT_TRUE(trace.contains(item)) << trace.toStdString();
  // The trace shows the raw bytes percent-encoded, so E9 appears as %E9 and the name stays
  // readable in a text log.
  EXPECT_TRUE(trace.contains("caf%E9")) << trace.toStdString();
  EXPECT_TRUE(trace.contains("x%C0%AF")) << trace.toStdString();
}

TEST_F(Xattr, UploadsOnlyTheListFilesWithRetries) {
  const QString out = make("out", true);
  make("out/.__A.vpxlist");
  make("out/.__B.vpxlist");
  make("out/other.txt");

  auto& manager = VPXattrBackupManager::sharedVpXattrBackupManager();
  manager.setUserName("alice");
  manager.setPortStr("--port=443");
  manager.setTavUser(true);
  std::mutex mutex;
  QList<VPXattrUploadRequest> requests;
  QStringList errorFileAtStart;
  // The countdown is read before it drops: 2 and 1 give failures, 0 gives success, so the third
  // attempt is the last.
  std::atomic<int> failuresLeft{2};
  manager.setUploadAttempt([&](const VPXattrUploadRequest& request) {
    // Held for the whole attempt, so once attempts() returns 3, the third attempt has also written
    // its error file and lowered the countdown.
    std::lock_guard<std::mutex> lock(mutex);
    requests.append(request);
    // Read before this attempt writes its own error. An empty text each time shows that the
    // manager clears the file between attempts.
    errorFileAtStart.append(vztest::readText(request.errorFile));
    vztest::writeText(request.errorFile, "@ERROR: connection refused");
    return failuresLeft-- > 0 ? 1 : 0;
  });
  auto attempts = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return requests.size();
  };

  manager.backupFile(out, "/Backups.backupdb");
  // backupFile() returns before the attempts are over, so the test waits for them.
  ASSERT_TRUE(vztest::waitUntil([&] { return attempts() == 3; }));
  const QStringList lists = vztest::readText(out + "/source.txt").split('\n');
  // Compared as a set, since the order of the lists in the file does not matter.
  EXPECT_EQ(QSet<QString>(lists.begin(), lists.end()), (QSet<QString>{".__A.vpxlist", ".__B.vpxlist"}));
  // A final line break would add an empty name to the transfer.
  EXPECT_FALSE(vztest::readText(out + "/source.txt").endsWith('\n'));
  EXPECT_EQ(errorFileAtStart, (QStringList{"", "", ""}));
  const VPXattrUploadRequest first = requests.first();
  EXPECT_EQ(first.sourceFile, out + "/source.txt");
  EXPECT_EQ(first.localFolder, out + "/");
  EXPECT_EQ(first.remoteFolder, "/Backups.backupdb");
  EXPECT_EQ(first.userName, "alice");
  EXPECT_EQ(first.portStr, "--port=443");
  EXPECT_TRUE(first.isTAVUser);
  EXPECT_FALSE(first.useTunnel);

  // A transfer that never succeeds is tried five times in all (the thread body, run here).
  failuresLeft = 100;
  manager.backupXattributeList(QVariantMap{{"BACKUP_SOURCE_FILE", QString(out + "/source.txt")},
                                           {"DESTINATION_PATH", "/Backups.backupdb"},
                                           {"RELATIVE_PATH", out}});
  // The call returns after its last attempt, so no wait is needed: 3 from before and 5 now make 8.
  EXPECT_EQ(attempts(), 8);
  EXPECT_EQ(errorFileAtStart.count(""), 8);
  // The call-back refers to local variables of this test, and the shared manager lives on, so it
  // must be taken out before they go.
  manager.setUploadAttempt(nullptr);
}
