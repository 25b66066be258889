/*
 * Runs the KVUtility helpers against tables of expected texts, small folder trees in temporary
 * folders, and real processes. The tests share no fixture; each builds its own files and reads the
 * result back through the file system or the return value. Some state outlasts a call: the working
 * folder and the front-window source are changed for a while and put back, and the remote listing
 * records are set under paths used nowhere else here. Where a figure depends on the file system or
 * the user, the test asks the system for it at run time.
 */
#include "common/KVUtility.h"
#include "TestSupport.h"
#include "platform/FileNames.h"
#include "platform/FrontWindow.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the parent folders first, so nested names can be given directly. A failed ASSERT leaves
// only this helper, not the calling test. The bytes are sure to be on disk once the function
// returns, because the file object closes at its end.
void writeBytes(const QString& path, qsizetype size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'x'));
}

// Fixes the stored type as an unsigned 64-bit number, whatever type the literal has, so that even
// the largest value arrives whole.
QVariant bytes(quint64 v) { return QVariant::fromValue(v); }

}  // namespace

TEST(SizeTexts, EveryThreshold) {
  struct Case {
    QVariant size;
    // One size, four styles. 1025 bytes are 1.00098 KB: rounded up to a tenth that is 1.1, cut it
    // is 1, with two decimals 1.00, and in bits 8200 / 1024 = 8.01 Kb. The unit is chosen before
    // rounding, so 1048575 bytes show as 1024 KB, not 1 MB. In bits, a missing size and a zero
    // size have texts of their own.
    const char *asString, *truncated, *bits, *outline;
  } cases[] = {
      {QVariant(), "0 bytes", "0 bytes", "1 bytes", "0 bytes"},
      {bytes(0), "0 bytes", "0 bytes", "50 Kb", "0 bytes"},
      {bytes(1023), "1023 bytes", "1023 bytes", "7.99 Kb", "1023 bytes"},
      {bytes(1024), "1 KB", "1 KB", "8 Kb", "1.00 KB"},
      {bytes(1025), "1.1 KB", "1 KB", "8.01 Kb", "1.00 KB"},
      {bytes(1048575), "1024 KB", "1024 KB", "8 Mb", "1024.00 KB"},
      {bytes(1048576), "1 MB", "1 MB", "8 Mb", "1.00 MB"},
      {bytes(1610612736), "1.5 GB", "1.5 GB", "12 Gb", "1.50 GB"},
      {QVariant(QString("2048")), "2 KB", "2 KB", "16 Kb", "2.00 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.toString().toStdString());
    EXPECT_EQ(KVUtility::formattedFileSizeAsString(c.size), c.asString);
    EXPECT_EQ(KVUtility::formattedFileSizeAsStringWithDecimalTruncated(c.size), c.truncated);
    EXPECT_EQ(KVUtility::formattedFileSizeInBits(c.size), c.bits);
    EXPECT_EQ(KVUtility::formattedFileSizeForOutlineView(c.size), c.outline);
  }
}

TEST(SizeTexts, DecimalDivisorsAndLargeUnits) {
  const std::pair<quint64, const char*> truncated[] = {
      {1000000ull, "976.6 KB"},       // KB always divides by 1,024
      {1048576000ull, "1024 MB"},     // 1,000 MiB: decimal MB divisor
      {5242880000ull, "5 GB"},        // 5,000 MiB: decimal GB divisor
      {5368709120ull, "5 GB"},        // 5,120 MiB: binary divisor
      {1073741823999ull, "1000 GB"},  // the last GB value
      {1073741824000ull, "1 TB"},     // 1,024,000 MiB
      {2199023255552ull, "2 TB"},     // 2 TiB, binary
  };
  // The decimal divisors end in one factor of 1,000: 1048576000 / (1024 × 1000) is 1024 MB, and
  // 5242880000 / (1024 × 1024 × 1000) is 5 GB. The binary one gives 5368709120 / 1024³ = 5 GB as
  // well. A KB value keeps its decimal: 1000000 / 1024 = 976.56, shown as 976.6.
  for (const auto& [v, text] : truncated)
    EXPECT_EQ(KVUtility::formattedFileSizeAsStringWithDecimalTruncated(bytes(v)), text) << v;
  EXPECT_EQ(KVUtility::formattedFileSizeInBits(bytes(128)), "1 Kb");
  // This style stops at GB, however large the number. The greatest 64-bit value is just under
  // 2^64, and 2^64 / 2^30 = 17179869184, so rounding up must not wrap round to zero.
  EXPECT_EQ(KVUtility::formattedFileSizeAsString(bytes(5000ull * 1073741824ull)), "5000 GB");
  EXPECT_EQ(KVUtility::formattedFileSizeAsString(bytes(~0ull)), "17179869184 GB");
  EXPECT_EQ(KVUtility::formattedFileSize(QVariant()), 0u);
  EXPECT_EQ(KVUtility::formattedFileSize(QVariant(qint64(77))), 77u);
}

TEST(FolderSizes, FixtureTree) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/tree";
  // 2355 bytes in all, of which 2000 + 333 + 5 = 2338 lie under "sub". Hidden files and files in
  // hidden folders are part of the count.
  const std::pair<const char*, qsizetype> files[] = {
      {"a.txt", 10}, {"sub/b.bin", 2000}, {"sub/deeper/c", 333}, {".hidden", 7}, {"sub/.d/e", 5}};
  qsizetype sum = 0;
  for (const auto& [name, size] : files) {
    writeBytes(root + "/" + name, size);
    sum += size;
  }
  // Adds nothing to the sum of file sizes, but has a size of its own in the walk that counts
  // folders.
  QDir(root).mkpath("empty");
  EXPECT_EQ(KVUtility::getFolderSize(root), quint64(sum));
  EXPECT_EQ(KVUtility::fastFolderSizeAtFSRef(root + "/sub"), 2338u);
  // 10 for a.txt and 2338 for the folder; the path that does not exist adds nothing and does not
  // spoil the total.
  EXPECT_EQ(KVUtility::calculateTotalSizeInArray({root + "/a.txt", root + "/sub", root + "/none"}), 2348u);
  EXPECT_EQ(KVUtility::getFolderSize(root + "/missing"), 0u);

  // The plain walk counts the folders' own sizes as well.
  quint64 withFolders = quint64(sum);
  // A folder's own size differs between file systems, so it is read here and not written down. The
  // root folder is left out, as the walk counts only what lies inside it.
  for (const char* folder : {"sub", "sub/deeper", "sub/.d", "empty"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(root + "/" + folder).constData(), &st), 0);
    withFolders += quint64(st.st_size);
  }
  EXPECT_EQ(KVUtility::calculateSizeOfFile(root), withFolders);
  EXPECT_EQ(KVUtility::calculateSizeOfFile(root + "/sub/b.bin"), 2000u);
  EXPECT_EQ(KVUtility::calculateSizeOfFile(root + "/missing"), 0u);

  // With the account's exclusions: the chosen user exclusion and hidden items are skipped.
  const QVariantMap account{{"User specified Exclusion", QVariantMap{{root + "/sub", "1"}, {root + "/a.txt", "0"}}}};
  const QVariantMap exclusions{{"alice", account}};
  struct stat emptyDir {};
  ::lstat(QFile::encodeName(root + "/empty").constData(), &emptyDir);
  // What remains is a.txt with 10 bytes and the empty folder's own size: "sub" is excluded and
  // ".hidden" is a hidden item. This form returns a formatted text, not a number.
  EXPECT_EQ(KVUtility::calculateSizeOfFile(root, "alice", exclusions),
            KVUtility::formattedFileSizeAsString(bytes(10 + quint64(emptyDir.st_size))));
  // Only the entry set to "1" is added up, by its files alone: 2338, without the sizes of the
  // folders or the 10 bytes of a.txt.
  EXPECT_EQ(KVUtility::totalSizeOfUserExclusionForUser("alice", exclusions), 2338u);
  EXPECT_EQ(KVUtility::totalSizeOfDefaultExclusionForUser("alice", exclusions), 0u);
}

TEST(FileTests, RemoveRunsNoCommandWhateverThePathHolds) {
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  // Should a name ever reach a shell, its "touch pwned" would leave the file in the working
  // folder; here that is a folder the test can search and throw away.
  QDir::setCurrent(dir.path());
  // Each name gets out of, or works inside, a quoted shell argument in another way: by closing the
  // quotes, with backticks, with a semicolon, and with a plain substitution.
  const QString names[] = {"a\"$(touch pwned)\"", "b`touch pwned`", "c\"; touch pwned; \"", "d $(touch pwned)"};
  for (const QString& name : names) {
    const QString file = dir.path() + "/" + name;
    writeBytes(file, 3);
    KVUtility::removeFile(file);
    EXPECT_FALSE(QFileInfo::exists(file)) << name.toStdString();
    const QString folder = dir.path() + "/folder " + name;
    // A folder with something two levels down, so that the removal has to go through the whole
    // tree.
    writeBytes(folder + "/inner/file", 3);
    KVUtility::removeFile(folder);
    EXPECT_FALSE(QFileInfo::exists(folder)) << name.toStdString();
  }
  writeBytes(dir.path() + "/folder/x", 1);
  KVUtility::removeFolder(dir.path() + "/folder");
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/folder"));
  // Goes back before the temporary folder is deleted, so that later tests do not stand in a folder
  // that is gone.
  QDir::setCurrent(previous);
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/pwned"));
  EXPECT_FALSE(QFileInfo::exists(previous + "/pwned"));

  // A link is removed, never followed.
  writeBytes(dir.path() + "/target/keep", 4);
  ASSERT_TRUE(QFile::link(dir.path() + "/target", dir.path() + "/link"));
  KVUtility::removeFile(dir.path() + "/link");
  // isSymLink looks at the link itself, so it would notice one left behind; the next check shows
  // that the target's contents were not touched.
  EXPECT_FALSE(QFileInfo(dir.path() + "/link").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/target/keep"));
}

TEST(FileTests, RemoveLeavesPathsEndingInDotOrDotDotAlone) {
  // A path whose last component is "." or ".." names a folder that holds the caller's other
  // files (its own, or its parent); removing it would take all of them.
  QTemporaryDir dir;
  writeBytes(dir.path() + "/keep/file", 3);
  writeBytes(dir.path() + "/keep/sub/inner", 3);
  // The first two name "keep" by way of its subfolder, with and without a final slash; the other
  // two name a folder by its own dot. Both removers are tried on each, and the files at both
  // levels must survive.
  for (const char* tail : {"/keep/sub/..", "/keep/sub/../", "/keep/.", "/keep/sub/."}) {
    const QString path = dir.path() + tail;
    KVUtility::removeFile(path);
    KVUtility::removeFolder(path);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/keep/file")) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/keep/sub/inner")) << path.toStdString();
  }
}

TEST(FileTests, ExistenceAndPermissions) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/f.PNG";
  writeBytes(file, 1);
  QDir(dir.path()).mkpath("empty");
  QDir(dir.path()).mkpath("locked/inner");
  ASSERT_TRUE(QFile::link(dir.path() + "/gone", dir.path() + "/dangling"));

  // The two existence tests differ on a link whose target is missing: isFileExists follows it and
  // finds nothing, while the auto-sync form counts the link itself as present.
  EXPECT_TRUE(KVUtility::isFileExists(file));
  EXPECT_FALSE(KVUtility::isFileExists(dir.path() + "/dangling"));
  EXPECT_TRUE(KVUtility::isFileExistsForAutoSync(dir.path() + "/dangling"));
  EXPECT_FALSE(KVUtility::isFileExistsForAutoSync(dir.path() + "/none"));
  // Here the system reports that a parent is not a folder, which is a different error from a
  // missing name; both have to mean "not there".
  EXPECT_FALSE(KVUtility::isFileExistsForAutoSync(file + "/below-a-file"));
  // A name that is not UTF-8 is found through its codec text, never taken as missing.
  const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/caf\xe9.txt";
  // Created with the raw bytes through the system call, because a name passed through a QString
  // would be encoded anew. The byte E9 followed by "." is not valid UTF-8.
  const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(KVUtility::isFileExistsForAutoSync(platform::filenames::toText(latin1Name)));
  EXPECT_TRUE(KVUtility::isDirectory(dir.path()));
  EXPECT_FALSE(KVUtility::isDirectory(file));
  EXPECT_FALSE(KVUtility::isMacDirectory(dir.path()));
  EXPECT_TRUE(KVUtility::isMacDirectory(file));
  EXPECT_TRUE(KVUtility::isEmptyFolder(dir.path() + "/empty"));
  // A folder that does not exist counts as empty, so the answer true does not prove that there is
  // a folder.
  EXPECT_TRUE(KVUtility::isEmptyFolder(dir.path() + "/none"));
  EXPECT_FALSE(KVUtility::isEmptyFolder(dir.path()));
  EXPECT_TRUE(KVUtility::isWritableFileAtPath(file));
  // The ending is compared without regard to case, and only the last one counts: "f.png.txt" is
  // not an image.
  EXPECT_TRUE(KVUtility::isSupportedImageFile(file, {"jpg", "png"}));
  EXPECT_FALSE(KVUtility::isSupportedImageFile(dir.path() + "/f.png.txt", {"jpg", "png"}));

  // A missing file is not reported as unreadable; callers have to test for existence separately.
  EXPECT_TRUE(KVUtility::hasReadPermissionForFile(dir.path() + "/locked/inner/none"));
  // Root may read whatever the mode says, so the check would fail there for no good reason.
  if (::geteuid() != 0) {
    ::chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0300);
    // Mode 0300 lets the owner enter and write but not list. The inner folder keeps its own
    // rights, so the refusal comes from the folder above it. The mode is put back afterwards so
    // the temporary folder can be cleared away.
    EXPECT_FALSE(KVUtility::hasReadPermissionForFile(dir.path() + "/locked/inner"));
    ::chmod(QFile::encodeName(dir.path() + "/locked").constData(), 0700);
  }

  // Paths with a "." or ".." component, a semicolon or an equals sign are taken out of the list
  // itself. Dots within a name, as in "b.c" or ".b", do no harm.
  QStringList paths = {"/a/b", "/a/../b", "/a/./b", "/a/b;c", "/a/b=c", "/a/b.c", "/a/.b"};
  KVUtility::filterUndeletableFiles(paths);
  EXPECT_EQ(paths, (QStringList{"/a/b", "/a/b.c", "/a/.b"}));
}

TEST(TextTests, TimeEmailsPatternsAndErrors) {
  EXPECT_EQ(KVUtility::timeDisplayFormatHour(1, 2, 3), "01:02:03");
  EXPECT_EQ(KVUtility::timeDisplayFormatHour(10, 0, 59), "10:00:59");
  // Each part is filled to two digits but never cut, so hours beyond 99 keep all theirs.
  EXPECT_EQ(KVUtility::timeDisplayFormatHour(123, 7, 9), "123:07:09");

  struct Mail {
    const char* text;
    // The first answer is the looser one: a plus sign or a space before the "@" passes it but
    // fails the second. Both need a single "@" and a dot after at least one character of the
    // domain, though nothing has to follow that dot.
    bool email, valid;
  } mails[] = {
      {"a.b@example.com", true, true},
      {"A_B-c@Mail.Example.org", true, true},
      {"a+b@example.com", true, false},
      {"a b@example.com", true, false},
      {"a@b@example.com", false, false},
      {"a@example", false, false},
      {"a@.com", false, false},
      {"", false, false},
      {"a@x.", true, true},
  };
  for (const Mail& m : mails) {
    EXPECT_EQ(KVUtility::isEmailID(m.text), m.email) << m.text;
    EXPECT_EQ(KVUtility::isValidEmailID(m.text), m.valid) << m.text;
  }

  // The pattern holds a backslash before the underscore, which makes it a literal underscore; that
  // is why "aXbc" does not match below. Letters match in either case.
  EXPECT_TRUE(KVUtility::isStringMatchesPattern("/Users/A_B12c", "*a\\_b*c*"));
  EXPECT_FALSE(KVUtility::isStringMatchesPattern("/Users/aXbc", "*a\\_b*c*"));
  EXPECT_TRUE(KVUtility::isStringMatchesPattern("Photo7.JPG", "photo[0-9].jp?"));
  EXPECT_FALSE(KVUtility::isStringMatchesPattern("Photo7.JPG", "photo[!0-9].jpg"));
  // A bracket that is never closed stands for itself and does not make the pattern fail.
  EXPECT_TRUE(KVUtility::isStringMatchesPattern("a[b", "a[b"));
  EXPECT_TRUE(KVUtility::isStringContainsKeyString("backup set", "set"));
  // An empty key is never found, unlike in QString's own contains, which would say yes.
  EXPECT_FALSE(KVUtility::isStringContainsKeyString("backup set", ""));
  EXPECT_FALSE(KVUtility::isStringContainsKeyString(QString(), "set"));

  EXPECT_EQ(KVUtility::locateCharacter("a/b/c", '/'), 1);
  EXPECT_EQ(KVUtility::locateCharacter("abc", '/'), -1);

  QString file;
  // The file is the third bracketed part, taken whole with the word in front of it. With only two
  // parts there is no third to take, and the answer is false.
  EXPECT_TRUE(KVUtility::parseError("[x] [2012] [file /a/b.txt] [verify] [failed]", &file));
  EXPECT_EQ(file, "file /a/b.txt");
  EXPECT_FALSE(KVUtility::parseError("[a] [b]", &file));
  EXPECT_FALSE(KVUtility::parseError("no brackets", &file));
}

TEST(ExclusionTests, UserAndHiddenItems) {
  const QVariantMap account{{"User specified Exclusion", QVariantMap{{"/home/u/Music", "1"}, {"/home/u/Docs", "0"}}}};
  // An exclusion covers the folder itself and what lies below it. The comparison has to respect
  // the slash, or "Music2" would be caught by "Music".
  EXPECT_TRUE(KVUtility::shouldExcludeUserFile("/home/u/Music/a.mp3", account));
  EXPECT_FALSE(KVUtility::shouldExcludeUserFile("/home/u/Docs/a.txt", account));
  EXPECT_TRUE(KVUtility::shouldExcludeUserFile("/home/u/Music", account));
  EXPECT_FALSE(KVUtility::shouldExcludeUserFile("/home/u/Music2/a.mp3", account));  // a sibling, not inside
  // This account has no such setting, and hidden files are excluded all the same; only an explicit
  // false lets them in.
  EXPECT_TRUE(KVUtility::shouldExcludeHiddenFile("/home/u/.cache", account));
  EXPECT_FALSE(KVUtility::shouldExcludeHiddenFile("/home/u/.cache", {{"enableExcludeHiddenFilesKey", false}}));
  EXPECT_TRUE(KVUtility::shouldExcludeHiddenFile("/home/u/.cache", {{"enableExcludeHiddenFilesKey", true}}));
}

TEST(RemoteListings, CachesAndSnapshotOrder) {
  KVUtility::setRemoteDirectoryState("directory", "/srv/a");
  // Only the word "directory" makes a path a folder; another state, or a path never recorded,
  // answers false.
  KVUtility::setRemoteDirectoryState("file", "/srv/b");
  KVUtility::setRemoteSize(QVariant(qint64(42)), "/srv/b");
  EXPECT_TRUE(KVUtility::isRemoteDirectory("/srv/a"));
  EXPECT_FALSE(KVUtility::isRemoteDirectory("/srv/b"));
  EXPECT_FALSE(KVUtility::isRemoteDirectory("/srv/none"));
  EXPECT_EQ(KVUtility::remoteFileSize("/srv/b").toLongLong(), 42);
  EXPECT_FALSE(KVUtility::remoteFileSize("/srv/none").isValid());
  EXPECT_FALSE(KVUtility::serverFiles().isValid());

  const std::pair<const char*, const char*> versions[] = {
      {"BackUp_nightly.3", "3"}, {"x/BackUp_nightly.12_MAC", "12"}, {"BackUp_daily.3", ""}, {"Documents", ""}};
  // The number after "BackUp_nightly." is returned as text, with a leading folder and the "_MAC"
  // ending left off: "x/BackUp_nightly.12_MAC" gives "12". Other names give an empty text.
  for (const auto& [name, version] : versions) EXPECT_EQ(KVUtility::snapshotVersion(name), version) << name;

  auto record = [](const char* path) { return QVariant(QVariantMap{{"filePath", path}}); };
  auto paths = [](const QVariantList& records) {
    QStringList out;
    for (const QVariant& r : records) out << r.toMap().value("filePath").toString();
    return out;
  };
  QVariantList records = {record("Docs"),  record("Laptop_MAC"),       record("BackUp_nightly.1"),
                          record("Music"), record("BackUp_nightly.0"), record("Desk_MAC")};
  // The first function reorders the list it is given, so the second needs a copy of the original
  // order.
  QVariantList copy = records;
  KVUtility::moveSnapshotFoldersToTop(records);
  // Three groups: snapshots, then "_MAC" folders, then the rest. Each keeps its former order, so
  // nightly.1 stays before nightly.0 and is not sorted by number.
  EXPECT_EQ(paths(records),
            (QStringList{"BackUp_nightly.1", "BackUp_nightly.0", "Laptop_MAC", "Desk_MAC", "Docs", "Music"}));
  // Here only the "_MAC" folders move to the front; the snapshots stay where they were among the
  // others.
  EXPECT_EQ(paths(KVUtility::sortMacFoldersInSnapshots(copy)),
            (QStringList{"Laptop_MAC", "Desk_MAC", "Docs", "BackUp_nightly.1", "Music", "BackUp_nightly.0"}));
}

TEST(SystemQueries, UsersProcessesWindowsAndVolumes) {
  EXPECT_FALSE(KVUtility::currentConsoleUserName().isEmpty());
  // The test program itself is the one process certain to be running under this user.
  EXPECT_TRUE(KVUtility::isApplicationRunningForUser(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                                     platform::system::effectiveUserName()));
  EXPECT_FALSE(KVUtility::isApplicationRunningForUser("no-such-program-zq9", platform::system::effectiveUserName()));

  QProcess child;
  child.start("sleep", {"30"});
  ASSERT_TRUE(child.waitForStarted());
  // To the system call, 0 means the caller's whole process group and -1 every process it may
  // signal. Both must be ignored, or the tests would end themselves.
  KVUtility::killProcess(0);
  KVUtility::killProcess(-1);
  EXPECT_EQ(child.state(), QProcess::Running);
  KVUtility::killProcess(child.processId());
  ASSERT_TRUE(child.waitForFinished(vztest::kRunBoundMs));
  // Qt reports a process ended by a signal as a crash, so this shows that the child was killed and
  // did not finish its sleep.
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  QObject front, other;
  // With no source installed, no window is in front.
  EXPECT_FALSE(KVUtility::isFrontWindow(&front));
  platform::setFrontWindowSource([&] { return &front; });
  EXPECT_TRUE(KVUtility::isFrontWindow(&front));
  EXPECT_FALSE(KVUtility::isFrontWindow(&other));
  EXPECT_FALSE(KVUtility::isFrontWindow(nullptr));
  // The source refers to a local object and has to be taken out before that object is gone.
  platform::setFrontWindowSource({});

  const QStringList volumes = KVUtility::listMountedVolumesPaths();
  ASSERT_FALSE(volumes.isEmpty());
  EXPECT_EQ(volumes.first(), "/");
  EXPECT_FALSE(KVUtility::macOsVersionWithBugfix().startsWith("10.8"));
  EXPECT_FALSE(KVUtility::isTimeMachineFolderPresentLocallyAndInBackupSet({}));
}

TEST(SystemQueries, PreferenceFolderHoldsTheDefaultsFiles) {
  vztest::ScopedStateRoot root;
  // The path ends with a slash, so a file name can be added to it directly.
  EXPECT_EQ(KVUtility::userPreferencePath(), root.supportFolder() + "/Preferences/");
}
