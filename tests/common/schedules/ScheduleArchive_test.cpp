/*
 * Checks how lists of schedule jobs are read from, written to and updated in an archive file, from
 * this process and from a helper program sharing the file. The fixture gives each test its own
 * state root and a trace callback, so a test can check what was reported as well as what came
 * back. Damaged content is moved to a kept-aside path before new content takes its place, while an
 * archive that cannot be opened or is no regular file makes the call fail and stays where it is.
 * Writers take turns through a lock file beside the archive.
 */
#include "common/schedules/ScheduleArchive.h"
#include "TestSupport.h"
#include "common/schedules/KeptAsideArchives.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using Item = VudizuvScheduleItem;

namespace {

// The path is joined to VZ_BIN_DIR by literal concatenation, so the build has to define that macro
// as a quoted string.
const QString kTool = QStringLiteral(VZ_BIN_DIR "/ScheduleArchiveTool");

// A file that cannot be opened gives an empty array, just as an empty file does. Only a comparison
// with non-empty bytes therefore also shows that the file exists.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Overwrites in place, so an existing file keeps its mode. Parent folders are not created. A
// failed ASSERT here returns from this helper only; the calling test goes on.
void writeBytes(const QString& path, const QByteArray& data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

// Starts the helper program; the caller waits for it.
std::unique_ptr<QProcess> startTool(const QStringList& arguments) {
  auto tool = std::make_unique<QProcess>();
  // Forwarding sends the helper's output straight to the test's own, so messages from a failing
  // helper show up in the test log and nobody has to drain a pipe.
  tool->setProcessChannelMode(QProcess::ForwardedChannels);
  tool->start(kTool, arguments);
  return tool;
}

// Returns -1 when the helper does not start, overruns the time bound or crashes, which keeps those
// apart from the exit codes the tests expect, such as 0 or 3. On a timeout the QProcess destructor
// kills the helper as this function returns.
int runTool(const QStringList& arguments) {
  const auto tool = startTool(arguments);
  if (!tool->waitForFinished(vztest::kRunBoundMs) || tool->exitStatus() != QProcess::NormalExit) return -1;
  return tool->exitCode();
}

class ScheduleArchive : public ::testing::Test {
 protected:
  QString archivePath() const { return root_.path() + "/Scheduler/Schedules.plist"; }
  // The callback holds a pointer to the fixture and appends to its list, so it must not be called
  // after the test has ended. Lines pile up over several calls unless the test clears the list.
  ArchiveTrace trace() {
    return [this](const QString& line) { traceLines_.append(line); };
  }
  vztest::ScopedStateRoot root_;
  QStringList traceLines_;
};

// Fills the fields with values that differ from a new item's, so that one dropped on the way
// through the archive shows up in a comparison. The time has whole seconds because the archive
// keeps no milliseconds. Destination and password contain non-ASCII characters to exercise the
// text encoding.
Item job(const QString& username, QList<int> days) {
  Item item;
  item.setUsername(username);
  item.setVudizuvUserName(username + "@example.org");
  item.setScheduleTime(QDateTime(QDate(2026, 11, 2), QTime(23, 59, 58)));
  item.setFrequency(Item::ChosenDays);
  item.setSelectedDaysForSchedule(days);
  item.setStatus(Item::InProgress);
  item.setDestination("Sicherung «täglich»");
  item.setUserAtServer(username + "@store.example.net");
  item.setServerName("store.example.net");
  item.setQuotaServerName("quota.example.net");
  item.setPassword("\u00e0\u00c6\u00ca");
  item.setProcessReferenceFile("/var/tmp/" + username + ".ref");
  item.setEmailids(username + "@example.org");
  item.setDisplayDesktopNotification(true);
  item.setSendEmailNotification(true);
  item.setSendLogExtract(true);
  item.setNotifyOnFailure(true);
  item.setShouldStartMissedScheduleBackup(true);
  item.setSSL("YES");
  item.setIsAutoSyncEnabled(true);
  item.setScheduleTimeSettings(3);
  return item;
}

}  // namespace

TEST_F(ScheduleArchive, AnotherProcessReadsAndWritesEveryField) {
  Item first = job("alice01", {1, 3, 5});
  // The run-now flag is set here only to show that it does not survive: the item read back has it
  // off, and the expected item is changed to match before the two are compared.
  first.setBackupNow(true);
  Item second = job("bob01", {});
  // The second job takes the opposite value in several fields, so a reader that filled in the same
  // constant for both jobs would fail on one of them.
  second.setScheduleType(Item::Restore);
  second.setSSL("NO");
  second.setNotifyOnFailure(false);
  ASSERT_TRUE(writeToArchivedFile({first, second}, archivePath(), kSchedulesKey, trace()));
  // The file may be read and written by its owner alone, and the folder around it is closed to
  // others too. The helper's copy has to end up with the same file mode.
  EXPECT_EQ(vztest::modeOf(archivePath()), 0600);
  EXPECT_EQ(vztest::modeOf(root_.path() + "/Scheduler"), 0700);

  const QString copied = root_.path() + "/copy/Schedules.plist";
  ASSERT_EQ(runTool({"copy", archivePath(), copied}), 0);
  EXPECT_EQ(vztest::modeOf(copied), 0600);

  const std::optional<QList<Item>> read = initWithContentsOfArchivedFile(copied, kSchedulesKey, trace());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2);
  EXPECT_FALSE(read->at(0).isBackupNow());
  first.setBackupNow(false);
  EXPECT_TRUE(read->at(0) == first);
  EXPECT_TRUE(read->at(1) == second);
  EXPECT_EQ(read->at(0).selectedDaysForSchedule(), (QList<int>{1, 3, 5}));
  // The trace is for trouble only: a successful write and read leave it empty.
  EXPECT_TRUE(traceLines_.isEmpty());
}

// Two harmless cases that a caller must be able to tell apart: without a file the result has no
// value, while a well-formed archive lacking the wanted root key gives a list with nothing in it.
// Neither counts as damage, so neither is traced.
TEST_F(ScheduleArchive, MissingFileIsNothingAndAnotherRootKeyIsNoItems) {
  EXPECT_FALSE(initWithContentsOfArchivedFile(archivePath(), kSchedulesKey, trace()));
  EXPECT_TRUE(traceLines_.isEmpty());
  // The helper reports a missing source with its own exit code, distinct from the -1 that runTool
  // gives for a crash or timeout.
  EXPECT_EQ(runTool({"copy", archivePath(), root_.path() + "/copy.plist"}), 3);

  ASSERT_TRUE(platform::archive::writeRoot(archivePath(), "Other", QVariantList{job("alice01", {}).encodeWithCoder()}));
  const std::optional<QList<Item>> read = initWithContentsOfArchivedFile(archivePath(), kSchedulesKey, trace());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->isEmpty());
  EXPECT_TRUE(traceLines_.isEmpty());
}

// Runs one sequence over many kinds of bad content: the read fails with a single trace line naming
// the path, the next write succeeds, and the bad bytes are found unchanged at the kept-aside path.
TEST_F(ScheduleArchive, UnreadableFileIsTracedAndKeptAsideBeforeTheNextWrite) {
  ASSERT_TRUE(writeToArchivedFile({job("alice01", {2})}, archivePath(), kSchedulesKey));
  const QByteArray good = readBytes(archivePath());
  QVariantMap badItem = job("bob01", {}).encodeWithCoder();
  // The archive stays well formed; only this value has the wrong type, text where the decoder
  // wants a number. One such item makes the whole read fail instead of being skipped.
  badItem.insert("status", "done");
  const QString badItemPath = root_.path() + "/bad-item.plist";
  ASSERT_TRUE(platform::archive::writeRoot(badItemPath, kSchedulesKey, QVariantList{badItem}));
  const QString notArrayPath = root_.path() + "/not-array.plist";
  ASSERT_TRUE(platform::archive::writeRoot(notArrayPath, kSchedulesKey, QString("none")));
  const QString otherClassPath = root_.path() + "/other-class.plist";
  ASSERT_TRUE(platform::archive::writeRoot(otherClassPath, kSchedulesKey,
                                           QVariantList{platform::archive::encode("Other", {})}));

  // The garbage entry gives its length because a C string would end at the leading zero byte. Four
  // escaped bytes, the eight of \" garbage\" and the closing zero make 13.
  const std::pair<const char*, QByteArray> cases[] = {
      {"truncated", good.left(good.size() / 2)},
      {"garbage", QByteArray("\x00\x01\xfe\xff garbage", 13)},
      {"empty", QByteArray()},
      {"another format", R"({"Schedules": []})"},
      {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
      {"bad item", readBytes(badItemPath)},
      {"not an array", readBytes(notArrayPath)},
      {"another class", readBytes(otherClassPath)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    traceLines_.clear();
    // Without this, the copy left by the previous case would still hold the plain name, and this
    // case's copy would go to a numbered one that the check below does not look at.
    QFile::remove(archiveCorruptPath(archivePath()));
    writeBytes(archivePath(), bytes);

    EXPECT_FALSE(initWithContentsOfArchivedFile(archivePath(), kSchedulesKey, trace()));
    ASSERT_EQ(traceLines_.size(), 1);
    EXPECT_TRUE(traceLines_[0].contains(archivePath()));

    // The write replaces the list without needing the old one, yet it still has to save the
    // damaged bytes first. Afterwards the archive holds just the new job.
    ASSERT_TRUE(writeToArchivedFile({job("carol01", {})}, archivePath(), kSchedulesKey, trace()));
    EXPECT_EQ(readBytes(archiveCorruptPath(archivePath())), bytes);
    const std::optional<QList<Item>> read = initWithContentsOfArchivedFile(archivePath(), kSchedulesKey);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->at(0).username(), "carol01");
  }
}

TEST_F(ScheduleArchive, UpdateStartsAfreshFromAnUnreadableOrMissingArchive) {
  // No list has a size of -1, so a value of 0 later proves that the callback ran and was given an
  // empty list.
  int seen = -1;
  const auto addOne = [&](QList<Item>& items) {
    seen = static_cast<int>(items.size());
    items.append(job("dave01", {}));
  };
  ASSERT_TRUE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(vztest::modeOf(archivePath()), 0600);
  // The lock is a file of its own, still present after the update. The archive itself can then be
  // replaced without disturbing whoever waits for the lock.
  EXPECT_TRUE(QFile::exists(archiveLockPath(archivePath())));

  ASSERT_TRUE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(traceLines_.isEmpty());

  // The archive is made open to everybody before the update, so the two mode checks below show
  // that both the kept copy and the new archive are brought back to 0600 and do not inherit 0777.
  writeBytes(archivePath(), "garbage");
  ::chmod(QFile::encodeName(archivePath()).constData(), 0777);
  ASSERT_TRUE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
  EXPECT_EQ(seen, 0);
  EXPECT_FALSE(traceLines_.isEmpty());
  EXPECT_EQ(readBytes(archiveCorruptPath(archivePath())), "garbage");
  EXPECT_EQ(vztest::modeOf(archiveCorruptPath(archivePath())), 0600);
  EXPECT_EQ(vztest::modeOf(archivePath()), 0600);
  EXPECT_EQ(initWithContentsOfArchivedFile(archivePath(), kSchedulesKey)->size(), 1);
}

// Kept copies are numbered in the order of the damage: the first takes the plain name, the next
// ones add .1 and .2. Updates and whole writes share that numbering, and no earlier copy is
// overwritten.
TEST_F(ScheduleArchive, ALaterDamagedArchiveNeverReplacesTheCopyKeptEarlierAndEachProgramTellsOnce) {
  const auto addOne = [](QList<Item>& items) { items.append(job("dave01", {})); };
  // writeBytes does not create folders, and no archive call has run yet that would have made this
  // one.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(archivePath()).path()));
  writeBytes(archivePath(), "first damage");
  ASSERT_TRUE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
  writeBytes(archivePath(), "second damage");
  ASSERT_TRUE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
  writeBytes(archivePath(), "third damage");
  ASSERT_TRUE(writeToArchivedFile({job("carol01", {})}, archivePath(), kSchedulesKey, trace()));

  const QString first = archiveCorruptPath(archivePath());
  EXPECT_EQ(readBytes(first), "first damage");
  EXPECT_EQ(readBytes(first + ".1"), "second damage");
  EXPECT_EQ(readBytes(first + ".2"), "third damage");
  EXPECT_EQ(vztest::modeOf(first + ".1"), 0600);

  // Each program is told about every kept copy once, whatever the other program did.
  EXPECT_EQ(untoldKeptAsideArchives(archivePath(), "app"), (QStringList{first, first + ".1", first + ".2"}));
  // What has been told is remembered per program name. After \"app\" is marked, \"daemon\" still
  // gets all three copies, and the fourth damage is the only news left for \"app\".
  markKeptAsideArchivesTold(archivePath(), "app", untoldKeptAsideArchives(archivePath(), "app"));
  EXPECT_TRUE(untoldKeptAsideArchives(archivePath(), "app").isEmpty());
  EXPECT_EQ(untoldKeptAsideArchives(archivePath(), "daemon").size(), 3);
  writeBytes(archivePath(), "fourth damage");
  ASSERT_TRUE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
  EXPECT_EQ(untoldKeptAsideArchives(archivePath(), "app"), QStringList{first + ".3"});
  EXPECT_TRUE(keptAsideArchivesNotice({first + ".3"}).contains(first + ".3"));
}

// Not being able to open an archive is no proof of damage. Treating it as damaged would start a
// new list and drop the two good jobs from view, so the update has to fail, trace once and leave
// the bytes and the name as they were.
TEST_F(ScheduleArchive, UpdateLeavesAnArchiveItCannotReadAlone) {
  ASSERT_TRUE(writeToArchivedFile({job("alice01", {}), job("bob01", {})}, archivePath(), kSchedulesKey));
  const QByteArray good = readBytes(archivePath());
  const auto addOne = [](QList<Item>& items) { items.append(job("dave01", {})); };

  // No permission to read (not testable as root, who reads everything).
  if (::geteuid() != 0) {
    ::chmod(QFile::encodeName(archivePath()).constData(), 0);
    EXPECT_FALSE(updateArchivedFile(archivePath(), kSchedulesKey, addOne, trace()));
    EXPECT_EQ(traceLines_.size(), 1);
    ::chmod(QFile::encodeName(archivePath()).constData(), 0600);
    EXPECT_EQ(readBytes(archivePath()), good);
    EXPECT_FALSE(QFile::exists(archiveCorruptPath(archivePath())));
  }

  // A folder in the archive's place cannot be read either.
  const QString other = root_.path() + "/Other/Schedules.plist";
  // The inner folder makes the obstacle non-empty and gives the test something to look for
  // afterwards, so a removed or renamed folder would be noticed.
  ASSERT_TRUE(QDir().mkpath(other + "/inside"));
  traceLines_.clear();
  EXPECT_FALSE(updateArchivedFile(other, kSchedulesKey, addOne, trace()));
  EXPECT_EQ(traceLines_.size(), 1);
  EXPECT_TRUE(QFileInfo(other + "/inside").isDir());
  EXPECT_FALSE(QFile::exists(archiveCorruptPath(other)));
}

// Two processes add to one archive at once, each update a read and a rewrite of the whole list
// under the archive's lock: none is lost. The work grows with the square of the count; a hundred
// each keep the two racing for the lock all along, and the whole within the test's time limit on a
// busy machine under the sanitizers.
TEST_F(ScheduleArchive, ConcurrentUpdatesFromTwoProcessesAreAllKept) {
  constexpr int kEach = 100;
  // Both helpers are started before either is waited for; otherwise the second would begin only
  // after the first had finished and nothing would compete for the lock.
  const auto a = startTool({"add", archivePath(), QString::number(kEach), "a"});
  const auto b = startTool({"add", archivePath(), QString::number(kEach), "b"});
  for (QProcess* tool : {a.get(), b.get()}) {
    ASSERT_TRUE(tool->waitForFinished(100000));
    ASSERT_EQ(tool->exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool->exitCode(), 0);
  }

  const std::optional<QList<Item>> read = initWithContentsOfArchivedFile(archivePath(), kSchedulesKey);
  ASSERT_TRUE(read);
  // The list size alone would miss one job lost and another stored twice. With 100 from each
  // helper, both the list and the set of names must reach 200.
  QSet<QString> names;
  for (const Item& item : *read) names.insert(item.username());
  EXPECT_EQ(read->size(), 2 * kEach);
  EXPECT_EQ(names.size(), 2 * kEach);
  const QString last = QString::number(kEach - 1);
  EXPECT_TRUE(names.contains("a-0") && names.contains("a-" + last) && names.contains("b-0") &&
              names.contains("b-" + last));
}

TEST_F(ScheduleArchive, OnlyARegularFileIsKeptAsideAnythingElseIsLeftAlone) {
  const QString garbage = root_.path() + "/garbage.plist";
  writeBytes(garbage, "garbage");
  const auto addOne = [](QList<Item>& items) { items.append(job("dave01", {})); };
  // Each case puts something other than a regular file at the archive path and brings its own
  // check that the same thing is still there after the calls.
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
    std::function<bool(const QString&)> stillThere;
  };
  const auto isLink = [](const QString& p) { return QFileInfo(p).isSymLink(); };
  const Case cases[] = {
      {"folder", [](const QString& p) { QDir().mkpath(p + "/inside"); },
       [](const QString& p) { return QFileInfo(p + "/inside").isDir(); }},
      {"pipe", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); },
       [](const QString& p) {
         // lstat looks at the entry without opening it. Opening a pipe for reading would block
         // until a writer came, which is also why the archive code must find out the file type
         // before it opens the path.
         struct stat st {};
         return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
      {"link to a damaged file", [&](const QString& p) { QFile::link(garbage, p); }, isLink},
      {"dangling link", [&](const QString& p) { QFile::link(root_.path() + "/nowhere", p); }, isLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = root_.path() + "/" + c.name + "/Schedules.plist";
    QDir().mkpath(QFileInfo(path).path());
    c.make(path);
    ASSERT_TRUE(c.stillThere(path));
    traceLines_.clear();
    EXPECT_FALSE(updateArchivedFile(path, kSchedulesKey, addOne, trace()));
    EXPECT_FALSE(writeToArchivedFile({job("carol01", {})}, path, kSchedulesKey, trace()));
    EXPECT_TRUE(c.stillThere(path));
    // exists() follows links and reports a dangling one as missing, so the link test is needed to
    // catch a link that was moved to the kept-aside path.
    EXPECT_FALSE(QFileInfo::exists(archiveCorruptPath(path)) || QFileInfo(archiveCorruptPath(path)).isSymLink());
    EXPECT_FALSE(traceLines_.isEmpty());
    EXPECT_TRUE(traceLines_.join('\n').contains(path)) << traceLines_.join('\n').toStdString();
  }
  // The link case points at this file, so its unchanged bytes show that neither call wrote through
  // the link.
  EXPECT_EQ(readBytes(garbage), "garbage");
}

// A whole write that ignored the lock could overwrite the list between another program's read and
// its rewrite. With the lock held elsewhere the write must give up, leave the archive alone and
// name the lock in its one trace line.
TEST_F(ScheduleArchive, TheWholeWriteWaitsForTheLockLikeTheUpdate) {
  ASSERT_TRUE(writeToArchivedFile({job("alice01", {})}, archivePath(), kSchedulesKey));
  const QByteArray before = readBytes(archivePath());
  // Held until the end of the test, so the write below cannot get the lock at any point.
  const platform::FileLock holder(archiveLockPath(archivePath()));
  ASSERT_TRUE(holder.isLocked());
  // A pinned clock ends the bounded wait at once.
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
  EXPECT_FALSE(writeToArchivedFile({job("bob01", {})}, archivePath(), kSchedulesKey, trace()));
  EXPECT_EQ(readBytes(archivePath()), before);
  ASSERT_EQ(traceLines_.size(), 1);
  EXPECT_TRUE(traceLines_[0].contains("lock")) << traceLines_[0].toStdString();
}
