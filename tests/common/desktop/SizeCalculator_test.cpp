#include "TestSupport.h"
#include "common/desktop/VPSizeCalculator.h"
#include "common/text/KVLocalizedString.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <sys/statvfs.h>

namespace {

// Collects the call-backs, which arrive on other threads.
struct Recorder {
  // Guards the results below, which the call-backs write while the test thread reads them.
  std::mutex mutex;
  QList<QPair<QString, quint64>> sizes;
  QStringList failed;
  std::thread::id failThread;
  int finished = 0, cancels = 0;
  // Runs on the calculator's side after each reported size. Set it before starting a request, as
  // it is read without the lock.
  std::function<void(const QString&)> onSize;

  // The call-backs capture this, so the recorder must outlive the calculator that holds them. The
  // tests keep it in the fixture or declare it ahead of the calculator.
  VPSizeCalculatorDelegate delegate() {
    return {[this](quint64 size, const QString& path) {
              {
                std::lock_guard<std::mutex> lock(mutex);
                sizes.append({path, size});
              }
              // Called after the lock is released, so the hook may take its time or use the
              // recorder itself without a deadlock.
              if (onSize) onSize(path);
            },
            [this] {
              std::lock_guard<std::mutex> lock(mutex);
              ++finished;
            },
            [this](const QString& path) {
              std::lock_guard<std::mutex> lock(mutex);
              failed.append(path);
              failThread = std::this_thread::get_id();
            },
            [this] {
              std::lock_guard<std::mutex> lock(mutex);
              ++cancels;
            }};
  }
  int finishedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
  }
  QList<QPair<QString, quint64>> reported() {
    std::lock_guard<std::mutex> lock(mutex);
    return sizes;
  }
};

// With -b and -s du prints one line, the apparent size in bytes, a tab and the path. If du gives
// no number the result is 0.
quint64 duBytes(const QString& path) {
  QProcess du;
  du.start(QStandardPaths::findExecutable("du"), {"-bs", path});
  du.waitForFinished();
  return du.readAllStandardOutput().split('\t').first().toULongLong();
}

// A failed ASSERT leaves only this helper, not the calling test. A count of 0 makes an empty file.
void writeBytes(const QString& path, int count) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(count, 'x'));
}

class SizeCalculator : public ::testing::Test {
 protected:
  void SetUp() override { resetStringTableForTesting(); }
  void TearDown() override { resetStringTableForTesting(); }

  // Three folders of different sizes; the second one's name would run a command in a shell.
  QStringList fixtureFolders() {
    const QStringList folders{dir_.path() + "/A", dir_.path() + "/B $(touch pwned)", dir_.path() + "/C"};
    // The files add up to 1000, 20007 and 300000 bytes, far enough apart that a size reported for
    // the wrong folder shows up.
    writeBytes(folders[0] + "/one", 1000);
    writeBytes(folders[1] + "/sub/two", 20000);
    writeBytes(folders[1] + "/.hidden", 7);
    writeBytes(folders[2] + "/deep/er/three", 300000);
    return folders;
  }
  // The disk-usage stand-in under `name` in the temporary folder, answering `output`.
  QString fakeDu(const QString& name, const QByteArray& output) {
    // The link's path names all the side files: .out, .status and .hold steer the program, .args
    // and .env are what it writes. Each call in a test needs a new name, because QFile::link fails
    // when the link exists.
    const QString path = dir_.path() + "/" + name;
    EXPECT_TRUE(QFile::link(VZ_BIN_DIR "/vz_fake_du", path));
    QFile out(path + ".out");
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(output);
    return path;
  }
  QString flagPath() const { return localizedPath("BackupsetSizeFlagPath"); }

  vztest::ScopedStateRoot root_;
  QTemporaryDir dir_;
  Recorder recorder_;
};

}  // namespace

TEST_F(SizeCalculator, MeasuresQueuedPathsFromLastToFirstLikeDu) {
  const QStringList folders = fixtureFolders();
  const QString emptyFile = dir_.path() + "/empty";
  writeBytes(emptyFile, 0);
  ASSERT_FALSE(VPSizeCalculator::filemanagerPath().isEmpty());

  VPSizeCalculator calculator(recorder_.delegate());
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  // Five paths go in but three reports come out: the empty file and the missing path both have
  // size 0, which is not reported and does not count as a failure either.
  calculator.calculateSizeForFilePaths({folders[0], emptyFile, folders[1], dir_.path() + "/missing", folders[2]});
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finishedCount() == 1; }));

  const QList<QPair<QString, quint64>> expected{
      {folders[2], duBytes(folders[2])}, {folders[1], duBytes(folders[1])}, {folders[0], duBytes(folders[0])}};
  EXPECT_EQ(recorder_.reported(), expected);
  // The comparison is strict: the file alone holds 300000 bytes, so the total must also count
  // something for the folders around it.
  EXPECT_GT(expected[0].second, 300000u);
  EXPECT_FALSE(calculator.isCalculatingSize());
  EXPECT_EQ(calculator.processIdentifier(), -1);
  // Had a shell seen the second folder's name, touch would have left this file in the working
  // folder.
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/pwned"));
  EXPECT_EQ(recorder_.failed, QStringList{});
}

TEST_F(SizeCalculator, RunsTheSizeProgramDirectlyAndReadsItsLeadingNumber) {
  const QString folder = dir_.path() + "/F";
  QDir().mkpath(folder);
  struct Case {
    QByteArray output;
    int status;
    quint64 size;  // 0: not reported
    bool fails;
  };
  // The exit status outranks the output: "123" with status 1 is thrown away and reported as a
  // failure, while no output with status 0 is just a size of 0.
  const Case cases[] = {
      {"4096\t" + folder.toUtf8() + "\n4096\ttotal\n", 0, 4096, false},
      {"0\t" + folder.toUtf8() + "\n0\ttotal\n", 0, 0, false},  // a zero size is not reported
      {"123\tpartial\n", 1, 0, true},                           // failed: 0, failure call-back
      {"", 0, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A new recorder for each case, so the finish count starts at 0 and no earlier sizes remain.
    Recorder rec;
    const QString fake = fakeDu(QString("du%1").arg(n++), c.output);
    vztest::writeText(fake + ".status", QString::number(c.status));
    VPSizeCalculator calculator(rec.delegate());
    calculator.setLaunchPath(fake);
    calculator.calculateSizeForFilePaths({folder});
    ASSERT_TRUE(vztest::waitUntil([&] { return rec.finishedCount() == 1; }));
    // Waited for separately, so the test does not depend on the failure call-back coming before
    // the finish one.
    ASSERT_TRUE(vztest::waitUntil([&] { return !c.fails || rec.failed.size() == 1; }));
    if (c.size) {
      EXPECT_EQ(rec.reported(), (QList<QPair<QString, quint64>>{{folder, c.size}}));
    } else {
      EXPECT_TRUE(rec.reported().isEmpty());
    }
    if (c.fails) {
      EXPECT_NE(rec.failThread, std::this_thread::get_id());
    }
    // One argument per line: the path arrives as a single argument with no quoting added.
    EXPECT_EQ(vztest::readText(fake + ".args"), "-bsc\n" + folder + "\n");
    EXPECT_EQ(vztest::readText(fake + ".env"), "SHELL=\n");
  }

  // The environment holds only SHELL: as set, or /bin/sh when set to nothing.
  const QString fake = fakeDu("shell", "1\n");
  VPSizeCalculator calculator;
  calculator.setLaunchPath(fake);
  calculator.setEnvStr("/bin/zsh");
  EXPECT_EQ(calculator.sizeOfFolder(folder), 1u);
  EXPECT_EQ(vztest::readText(fake + ".env"), "SHELL=/bin/zsh\n");
  // Setting a null string is not the same as never setting one: the cases above, which never call
  // setEnvStr, saw an empty SHELL.
  calculator.setEnvStr(QString());
  calculator.sizeOfFolder(folder);
  EXPECT_EQ(vztest::readText(fake + ".env"), "SHELL=/bin/sh\n");
}

TEST_F(SizeCalculator, DropsASecondRequestAndStopsTheRunningProgram) {
  const QStringList folders = fixtureFolders();
  // The output is a valid size of 55, so the empty report list further down shows that a stop
  // discards what was already printed.
  const QString fake = fakeDu("du", "55\t.\n");
  vztest::writeText(fake + ".hold", "");  // the program prints, then runs until killed
  VPSizeCalculator calculator(recorder_.delegate());
  calculator.setLaunchPath(fake);

  calculator.calculateSizeForFilePaths({folders[0]});
  calculator.calculateSizeForFilePaths({folders[1], folders[2]});  // dropped: one is running
  // The program runs once it has written its environment; the calculator learns its id only
  // when the launch returns on the calculator's thread, which may come later on a busy machine.
  ASSERT_TRUE(vztest::waitUntil(
      [&] { return !vztest::readText(fake + ".env").isEmpty() && calculator.processIdentifier() > 0; }));
  EXPECT_TRUE(calculator.isCalculatingSize());
  // Kept now, because the calculator gives -1 once the program is gone.
  const qint64 pid = calculator.processIdentifier();

  calculator.setShouldStopSizeCalculation(true);
  EXPECT_EQ(calculator.calculationState(), VPSizeCalculator::Idle);  // the stop waited for it
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finishedCount() == 1; }));
  // Killing the program on request counts as one cancel and not as a failure.
  EXPECT_EQ(recorder_.cancels, 1);
  EXPECT_TRUE(recorder_.reported().isEmpty());
  EXPECT_TRUE(recorder_.failed.isEmpty());
  EXPECT_EQ(calculator.processIdentifier(), -1);
  // A killed child keeps its /proc entry until its parent has waited for it, so this checks that
  // the program was reaped as well as ended.
  EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(pid)));
  // Only the first folder was ever passed on: the second request was dropped, not queued for
  // later.
  EXPECT_EQ(vztest::readText(fake + ".args"), "-bsc\n" + folders[0] + "\n");

  // The next request is taken again, and paths excluded meanwhile are left out.
  QFile::remove(fake + ".hold");
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  // C is measured first, and its report excludes B before B's turn comes, which leaves A. No call
  // resets the stop flag before this request.
  recorder_.onSize = [&](const QString&) { calculator.excludeFiles({folders[1]}); };
  calculator.calculateSizeForFilePaths(folders);
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finishedCount() == 2; }));
  const auto reported = recorder_.reported();
  ASSERT_EQ(reported.size(), 2);
  EXPECT_EQ(reported[0].first, folders[2]);
  EXPECT_EQ(reported[1].first, folders[0]);
}

TEST_F(SizeCalculator, BackgroundCalculationStopsWhenTheFlagFileIsEmptied) {
  const QStringList folders = fixtureFolders();
  vztest::writeText(flagPath(), "alice");
  VPSizeCalculator calculator(recorder_.delegate());
  calculator.setIsBackground(true);
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  // The first report, for C, empties the flag, so B and A are never measured: one size and one
  // cancel.
  recorder_.onSize = [&](const QString&) { vztest::writeText(flagPath(), ""); };
  calculator.calculateSizeForFilePaths(folders);
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finishedCount() == 1; }));
  ASSERT_EQ(recorder_.reported().size(), 1);
  EXPECT_EQ(recorder_.reported()[0].first, folders[2]);
  EXPECT_EQ(recorder_.cancels, 1);

  // Without a flag file nothing is measured; a foreground calculator ignores the file.
  QFile::remove(flagPath());
  calculator.calculateSizeForFilePaths(folders);
  // The finish call-back comes even when nothing is measured, so a caller waiting for it does not
  // hang.
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finishedCount() == 2; }));
  EXPECT_EQ(recorder_.reported().size(), 1);
  calculator.setIsBackground(false);
  // Cleared so that the hook does not create the flag file again during the foreground run.
  recorder_.onSize = nullptr;
  calculator.calculateSizeForFilePaths(folders);
  ASSERT_TRUE(vztest::waitUntil([&] { return recorder_.finishedCount() == 3; }));
  // One size from the first run, none from the second and three from this one make 4.
  EXPECT_EQ(recorder_.reported().size(), 4);
}

TEST_F(SizeCalculator, TimeMachineBackupsCountDuBlocksAs510Bytes) {
  const QString backups = dir_.path() + "/Backups.backupdb";
  writeBytes(backups + "/mac/file", 5000);
  const quint64 bytes = duBytes(backups);
  VPSizeCalculator calculator;
  calculator.setLaunchPath(VPSizeCalculator::filemanagerPath());
  {
    // The system du found on PATH, answering a total of 2 blocks.
    fakeDu("du", "2\t" + backups.toUtf8() + "\n2\ttotal\n");
    vztest::ScopedEnv path("PATH", dir_.path());
    EXPECT_EQ(calculator.sizeForPathDu(backups), "2");
    // 2 blocks of 510 bytes make 1020.
    EXPECT_EQ(calculator.sizeOfFolder(backups), 1020u);
    EXPECT_TRUE(vztest::readText(dir_.path() + "/du.args").endsWith(backups + "\n"));
    // Without a total line du's answer is "-1" and the folder is measured like any other.
    vztest::writeText(dir_.path() + "/du.out", "garbage\n");
    EXPECT_EQ(calculator.sizeForPathDu(backups), "-1");
    // The fallback uses the launch path, which was looked up before PATH changed, so it gives the
    // same bytes as the real du.
    EXPECT_EQ(calculator.sizeOfFolder(backups), bytes);
  }
  // The real du agrees with its own block count.
  const quint64 blocks = calculator.sizeForPathDu(backups).toULongLong();
  EXPECT_GT(blocks, 0u);
  EXPECT_EQ(calculator.sizeOfFolder(backups), blocks * 510);
}

TEST_F(SizeCalculator, TimeMachineTotalOfAFolderWithManyFolders) {
  // A backup holds many folders: du's listing of every one of them runs to megabytes, and the
  // total comes last.
  const QString backups = dir_.path() + "/Backups.backupdb";
  // 200 letters and up to four digits stay below the usual limit of 255 bytes for a name. With
  // 4500 folders the listing passes 1 MiB (1048576 bytes) at about 233 bytes a line.
  const QString longName(200, QChar('d'));
  for (int i = 0; i < 4500; ++i) ASSERT_TRUE(QDir().mkpath(backups + "/" + longName + QString::number(i)));
  writeBytes(backups + "/file", 5000);

  QProcess du;
  // Without -s du prints a line for each folder, and -c adds the total as the last line.
  du.start(QStandardPaths::findExecutable("du"), {"-c", "-B512", backups});
  ASSERT_TRUE(du.waitForFinished(vztest::kRunBoundMs));
  const QByteArray listing = du.readAllStandardOutput();
  ASSERT_GT(listing.size(), 1 << 20);
  // The trim matters: with the final line break left in, the last piece of the split would be
  // empty.
  const QByteArray total = listing.trimmed().split('\n').last().split('\t').first();

  // No launch path is set: a usable block count makes the size program unnecessary.
  VPSizeCalculator calculator;
  EXPECT_EQ(calculator.sizeForPathDu(backups), QString::fromLatin1(total));
  EXPECT_EQ(calculator.sizeOfFolder(backups), total.toULongLong() * 510);
}

TEST_F(SizeCalculator, VolumesFilesAndLinksWithoutTheSizeProgram) {
  const QString fake = fakeDu("du", "999\n");
  VPSizeCalculator calculator;
  calculator.setLaunchPath(fake);

  struct statvfs before {
  }, after{};
  ASSERT_EQ(statvfs("/", &before), 0);
  const quint64 used = calculator.sizeOfFolder("/");
  ASSERT_EQ(statvfs("/", &after), 0);
  // Other programs may write to the disk meanwhile, so the answer must lie between two readings.
  // With 1000 blocks of 4096 bytes and 400, then 390 free, the bounds are 600 and 610 blocks, or
  // 2457600 and 2498560 bytes.
  const quint64 low = (before.f_blocks - std::max(before.f_bfree, after.f_bfree)) * before.f_frsize;
  const quint64 high = (before.f_blocks - std::min(before.f_bfree, after.f_bfree)) * before.f_frsize;
  EXPECT_GE(used, low);
  EXPECT_LE(used, high);
  EXPECT_FALSE(QFileInfo::exists(fake + ".args"));  // the size program never ran

  writeBytes(dir_.path() + "/file", 1234);
  ASSERT_TRUE(QFile::link(dir_.path() + "/file", dir_.path() + "/link"));
  EXPECT_EQ(calculator.sizeOfFolder(dir_.path() + "/file"), 1234u);
  // A link counts as itself: its size is the length in bytes of the path it stores, not the 1234
  // bytes of its target.
  EXPECT_EQ(calculator.sizeOfFolder(dir_.path() + "/link"),
            quint64(QFileInfo(dir_.path() + "/link").symLinkTarget().toUtf8().size()));
  EXPECT_EQ(calculator.sizeOfFolder(dir_.path() + "/missing"), 0u);
  EXPECT_FALSE(QFileInfo::exists(fake + ".args"));
}
