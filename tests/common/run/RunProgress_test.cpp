// Progress records of a run: the tool's lines in both record forms turned into counters, lists,
// database records, session lines and the shown figures.
#include "common/run/RunProgress.h"

#include "common/tool/VudizuvProcessLib.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using run::RunProgress;

struct Line {
  qint64 offset = 0, size = 0, moved = 0, total = 0, skipped = 0;
  QString percent = "100.0", rate = "1.00MB/s", type = "Full Backup", file = "Users/ann/a.txt";
};

QString bracket(const Line& l) {
  const auto n = [](qint64 v) { return QString::number(v).rightJustified(12, '0'); };
  return QString("[%1][%2][%3][%4][%5][%6][%7][00:00:00][%8][%9]\n")
      .arg(n(l.offset), n(l.size), n(l.moved), n(l.total), n(l.skipped), l.percent, l.rate, l.type, l.file);
}

QString attributes(const Line& l) {
  return QString("<progress offset=\"%1\" size=\"%2\" tottrf_sz=\"%3\" tot_sz=\"%4\" cum_size=\"%5\" per=\"%6\" "
                 "rate_trf=\"%7\" remain_time=\"00:00:00\" trf_type=\"%8\" fname=\"%9\"/>\n")
      .arg(l.offset)
      .arg(l.size)
      .arg(l.moved)
      .arg(l.total)
      .arg(l.skipped)
      .arg(l.percent, l.rate, l.type, l.file);
}

class Host : public RunProgress::Host {
 public:
  VudizuvProcessLib& runner(int engine) override { return engine == 1 ? one : two; }
  bool isEngineRunning(int engine) override { return engine == 1 ? oneRuns : twoRuns; }
  double secondsSinceStart() override { return elapsed; }
  void insertRecord(const QVariantMap& record, int engine) override {
    records << record.value("LDBFilePath").toString() + "@" + QString::number(engine);
  }
  void sessionLine(const QString& line) override { session << line; }
  void operationMessage(const QString& line) override { online << line; }
  void backedUpFile(const QString&) override {}
  void fileChangedWhileSent(const QString& path, int engine) override {
    changed << path + "@" + QString::number(engine);
  }

  VudizuvProcessLib one{nullptr}, two{nullptr};
  bool oneRuns = true, twoRuns = true;
  double elapsed = 10;
  QStringList records, session, online, changed;
};

class RunProgressTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { progress_.resetForRun(false); }
  QString form(const Line& l) const { return GetParam() ? attributes(l) : bracket(l); }
  // A file of the test's own folder holding `bytes`; its path.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    QFile f(dir_.path() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }

  QTemporaryDir dir_;
  Host host_;
  RunProgress progress_{host_};
};

TEST_P(RunProgressTest, FinishedFullBackupCountsRecordsAndRaisesTheUsedQuota) {
  Line l;
  l.offset = l.size = l.moved = 1048576;
  l.total = 4 * 1048576;
  progress_.mTotalSize = 4 * 1048576;
  progress_.mUsedQuotaSize = 2.0;
  progress_.parseOutput(form(l), 1);
  EXPECT_DOUBLE_EQ(progress_.mUsedQuotaSize, 3.0);
  EXPECT_EQ(progress_.mSuccessCount, 1);
  EXPECT_EQ(host_.records, QStringList{"/Users/ann/a.txt@1"});
  EXPECT_EQ(host_.session, QStringList{"[Full Backup] Backed up file: /Users/ann/a.txt File Size: 1 MB"});
  EXPECT_EQ(host_.online, QStringList{"Success: [Full Backup] Backed up file: /Users/ann/a.txt Size: 1 MB"});
  EXPECT_DOUBLE_EQ(host_.one.cumulativeSizeForSession(), 1048576.0);
  EXPECT_EQ(progress_.display().percentText, "25.00%");
  EXPECT_EQ(progress_.display().fileLine, "/Users/ann/a.txt");
  EXPECT_EQ(progress_.display().transferMode, "[Full Backup]");

  // An incremental file leaves the quota alone; the same file reported again is one success but
  // still reaches the database.
  l.type = "Incremental Backup";
  l.file = "Users/ann/b.txt";
  progress_.parseOutput(form(l), 1);
  progress_.parseOutput(form(l), 1);
  EXPECT_DOUBLE_EQ(progress_.mUsedQuotaSize, 3.0);
  EXPECT_EQ(progress_.mSuccessCount, 2);
  EXPECT_EQ(host_.records.size(), 3);
  EXPECT_EQ(host_.session.size(), 2);
}

// A file whose size is no longer the size the tool reports sent was changed while it was sent:
// no record, no success, no "Backed up" line, and the host hears of it once. A file as it was
// sent is backed up as usual.
TEST_P(RunProgressTest, AFileChangedWhileItWasSentIsNoBackedUpFile) {
  const QString same = writeFile("same.txt", "12345"), grown = writeFile("grown.txt", "1234567");
  Line l;
  l.offset = l.size = l.moved = 5;
  l.file = same.mid(1);
  progress_.parseOutput(form(l), 1);
  l.file = grown.mid(1);
  progress_.parseOutput(form(l), 2);
  progress_.parseOutput(form(l), 2);  // reported twice: told once

  EXPECT_EQ(host_.records, QStringList{same + "@1"});
  EXPECT_EQ(host_.changed, QStringList{grown + "@2"});
  EXPECT_EQ(progress_.mSuccessCount, 1);
  EXPECT_EQ(host_.session.filter("Backed up file: " + grown), QStringList());
}

TEST_P(RunProgressTest, ShortAndNullLinesChangeNothing) {
  progress_.mTotalSize = 1000;
  Line l;
  l.file = "(null)";
  l.size = l.moved = 500;
  progress_.parseOutput(form(l) + "[1][2][3][4][5][6][7][8][Full Backup][x]\nsending incremental file list\n", 1);
  EXPECT_EQ(progress_.mSuccessCount, 0);
  EXPECT_TRUE(host_.records.isEmpty());
  EXPECT_DOUBLE_EQ(host_.one.cumulativeSizeForSession(), 0.0);
  EXPECT_TRUE(progress_.display().percentText.isEmpty());
  EXPECT_TRUE(progress_.display().progressShown);
}

TEST_P(RunProgressTest, InSyncFilesCountOnlyAsInSyncAndEvery200thIsShown) {
  progress_.mTotalSize = 1000000;
  for (int i = 1; i <= 401; ++i) {
    Line l;
    l.type = "Sync File";
    l.offset = l.size = l.skipped = 2;
    l.file = QString("sync/f%1").arg(i);
    progress_.parseOutput(form(l), 2);
    if (i == 200 || i == 400) {
      EXPECT_EQ(progress_.display().fileLine, QString("/sync/f%1").arg(i));
    }
  }
  EXPECT_EQ(progress_.display().fileLine, "/sync/f400");
  EXPECT_EQ(progress_.mSyncFilesCountTheFly, 401);
  EXPECT_EQ(progress_.mSuccessCount, 0);
  EXPECT_TRUE(host_.records.isEmpty());
  EXPECT_TRUE(host_.session.isEmpty());
  EXPECT_DOUBLE_EQ(progress_.inSyncTotal(), 802.0);
  EXPECT_TRUE(progress_.containsFileInSyncList("/sync/f17"));
  EXPECT_TRUE(progress_.display().transferMode.isEmpty());
}

// After a run whose records may be lost, a file found up to date gives its record (once), but
// no success and no "Backed up" line; one changed since the tool compared it gives none.
TEST_P(RunProgressTest, FilesInSyncAreRecordedWhenTheRunIsToldTo) {
  const QString same = writeFile("same.txt", "12"), grown = writeFile("grown.txt", "1234");
  progress_.recordsFilesInSync = true;
  Line l;
  l.type = "Sync File";
  l.offset = l.size = l.skipped = 2;
  for (const QString& file : {same, same, grown}) {
    l.file = file.mid(1);
    progress_.parseOutput(form(l), 2);
  }
  EXPECT_EQ(host_.records, QStringList{same + "@2"});
  EXPECT_EQ(progress_.mSuccessCount, 0);
  EXPECT_TRUE(host_.session.isEmpty());

  // A new run records only what it sends again.
  progress_.resetForRun(false);
  host_.records.clear();
  l.file = same.mid(1);
  progress_.parseOutput(form(l), 2);
  EXPECT_TRUE(host_.records.isEmpty());
}

TEST_P(RunProgressTest, TotalsAndPercentage) {
  // No total: measured against 2 GiB, and no "out of" line.
  Line l;
  l.size = l.offset = l.moved = 1073741824;
  progress_.parseOutput(form(l), 1);
  EXPECT_EQ(progress_.display().percentText, "50.00%");
  EXPECT_TRUE(progress_.display().statusText.isEmpty());
  EXPECT_TRUE(progress_.speedSamples().isEmpty());

  // A file larger than the total raises it. The percentage only grows: a total larger than the
  // one measured against before holds it where it was.
  progress_.mTotalSize = 1000;
  l.file = "Users/ann/b.txt";
  l.size = 4000;
  l.offset = l.moved = 2000;
  l.percent = "50.0";
  progress_.parseOutput(form(l), 1);
  EXPECT_EQ(progress_.display().percentText, "50.00%");
  EXPECT_TRUE(progress_.display().statusText.startsWith("2 KB out of 4 KB ("))
      << progress_.display().statusText.toStdString();
  // More done than the total: the total is at least what was done, and a run that goes on never
  // shows 100 %.
  l.moved = 9000;
  progress_.showRetrying(1);
  progress_.parseOutput(form(l), 1);
  EXPECT_EQ(progress_.display().percentText, "99.99%");
  EXPECT_TRUE(progress_.display().statusText.startsWith("8.8 KB out of 8.8 KB ("))
      << progress_.display().statusText.toStdString();
  EXPECT_TRUE(progress_.display().engineOneRetry.isEmpty());
}

// What the window shows over one run, line by line: the percentage of the run's total, rising
// only, below 100 while an engine still runs, 100 once both ended with everything done.
TEST_P(RunProgressTest, ThePercentageOnlyGrowsToTheRunsTotal) {
  progress_.mTotalSize = 10000;
  struct Step {
    const char* what;
    qint64 moved;         // bytes the tool reports done
    quint64 total;        // the run's total when the line comes (0: unchanged)
    const char* percent;  // shown after the line
  };
  const Step steps[] = {
      {"a first piece", 1000, 0, "10.00%"},
      {"more", 4000, 0, "40.00%"},
      {"the set's total grew meanwhile", 4500, 20000, "40.00%"},
      {"catching up with the larger total", 10000, 0, "50.00%"},
      {"all of the larger total, an engine still runs", 20000, 0, "99.99%"},
      {"more than the total, an engine still runs", 26000, 0, "99.99%"},
  };
  QStringList shown;
  for (const Step& step : steps) {
    if (step.total) progress_.mTotalSize = step.total;
    Line l;
    l.file = QString("Users/ann/%1.bin").arg(shown.size());
    l.size = l.offset = 500;
    l.moved = step.moved;
    progress_.parseOutput(form(l), 1);
    EXPECT_EQ(progress_.display().percentText, step.percent) << step.what;
    shown << progress_.display().percentText;
  }
  // The engines' ends: the first leaves the second running, then both have ended.
  host_.oneRuns = false;
  progress_.updateUIForSyncFiles();
  EXPECT_EQ(progress_.display().percentText, "99.99%");
  host_.twoRuns = false;
  progress_.updateUIForSyncFiles();
  EXPECT_EQ(progress_.display().percentText, "100.00%");
  EXPECT_TRUE(progress_.display().statusText.startsWith("25.4 KB out of 25.4 KB ("))
      << progress_.display().statusText.toStdString();

  // A new run starts from nothing again.
  progress_.resetForRun(false);
  progress_.mTotalSize = 10000;
  host_.oneRuns = host_.twoRuns = true;
  Line l;
  l.size = l.offset = l.moved = 500;
  progress_.parseOutput(form(l), 1);
  EXPECT_EQ(progress_.display().percentText, "5.00%");
}

// Half of the set is on the service already: the files found up to date leave the total and give
// no rate, so the percentage and the estimate measure the bytes still to send.
TEST_P(RunProgressTest, FilesFoundUpToDateLeaveTheTotalAndGiveNoRate) {
  constexpr qint64 kKiB = 1024;
  progress_.mTotalSize = 4096 * kKiB;
  struct Step {
    const char* what;
    int engine;
    const char* type;
    qint64 size, offset, moved;  // the file's size and bytes done, the engine's bytes sent
    double elapsed;
    const char* percent;
    const char* estimate;  // "" while no byte has moved
  };
  const Step steps[] = {
      {"a file up to date", 1, "Sync File", 512 * kKiB, 512 * kKiB, 0, 2, "0.00%", ""},
      {"the rest of the half up to date", 1, "Sync File", 1536 * kKiB, 1536 * kKiB, 0, 4, "0.00%", ""},
      {"a first piece sent", 2, "Full Backup", 2048 * kKiB, 512 * kKiB, 512 * kKiB, 16, "25.00%", "00:00:48"},
      {"half of what is left sent", 2, "Full Backup", 2048 * kKiB, 1024 * kKiB, 1024 * kKiB, 32, "50.00%", "00:00:32"},
  };
  qint64 skipped = 0;
  for (int i = 0; i < int(std::size(steps)); ++i) {
    const Step& step = steps[i];
    host_.elapsed = step.elapsed;
    const bool upToDate = QByteArray(step.type) == "Sync File";
    if (upToDate) skipped += step.size;
    Line l;
    l.type = step.type;
    l.file = upToDate ? QString("Users/ann/%1.bin").arg(i) : QString("Users/ann/new.bin");
    l.size = step.size;
    l.offset = step.offset;
    l.percent = step.offset == step.size ? "100.0" : QString::number(100.0 * step.offset / step.size, 'f', 1);
    l.moved = step.moved;
    l.skipped = upToDate ? skipped : 0;
    // The tool's rate of a file it found up to date is no rate of the link.
    l.rate = upToDate ? "812.00MB/s" : "32.00kB/s";
    progress_.parseOutput(form(l), step.engine);
    EXPECT_EQ(progress_.display().percentText, step.percent) << step.what;
    EXPECT_EQ(progress_.display().estimateText, step.estimate) << step.what;
    if (i == 1) {
      // Engine one ends with nothing sent: its files up to date still count as nothing done.
      host_.oneRuns = false;
      progress_.updateUIForSyncFiles();
      EXPECT_EQ(progress_.display().percentText, "0.00%");
      EXPECT_EQ(progress_.display().estimateText, "");
    }
  }
  // A pause of 24 s: the run's clock stood still while the time since the start went on; the rate
  // is measured over the run's clock.
  host_.elapsed = 72;
  progress_.updateBackupRestoreScreenTime(48);
  Line l;
  l.file = "Users/ann/new.bin";
  l.size = 2048 * kKiB;
  l.offset = l.moved = 1536 * kKiB;
  l.percent = "75.0";
  l.rate = "32.00kB/s";
  progress_.parseOutput(form(l), 2);
  EXPECT_EQ(progress_.display().estimateText, "00:00:16");
  EXPECT_EQ(progress_.speedSamples(), QStringList({"32.00kB/s", "32.00kB/s", "32.00kB/s"}));
  EXPECT_TRUE(progress_.display().statusText.startsWith("1.5 MB out of 2 MB ("))
      << progress_.display().statusText.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothForms, RunProgressTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Attributes" : "Brackets"; });

TEST(RunProgressSpeed, AverageOverTheLastTenSamples) {
  Host host;
  RunProgress progress(host);
  EXPECT_DOUBLE_EQ(progress.calculateAverageTransferSpeed(), 51200.0);
  for (int i = 0; i < 3; ++i) progress.addSpeedSample("10.0kB/s");
  EXPECT_DOUBLE_EQ(progress.calculateAverageTransferSpeed(), 3072.0);
  // Ten fast samples push the three slow ones out of the ring.
  for (int i = 0; i < 10; ++i) progress.addSpeedSample("1.00MB/s");
  EXPECT_EQ(progress.speedSamples().size(), 10);
  EXPECT_DOUBLE_EQ(progress.calculateAverageTransferSpeed(), 1048576.0);
}

TEST(RunProgressEstimate, CapsAndShortCases) {
  Host host;
  RunProgress app(host), daemon(host, RunProgress::Rules::Daemon);
  struct Case {
    RunProgress* progress;
    double transferred, work, elapsed;
    QString shown;
  };
  const Case cases[] = {
      {&app, 0.5, 1000, 1, "00:00:01"},                      // below one byte per second
      {&app, 100, 100 + 100.0 * 50 * 3600, 10, "00:01:00"},  // 50 h within the first 20 s
      {&app, 1000, 1000 + 1.0 * 50 * 3600 * 1000 / 1000, 1000, "46:59:50"},
      {&app, 1000, 1000 + 1000.0 * 3600, 1, "01:00:00"},
      {&daemon, 1000, 1000 + 1.0 * 50 * 3600, 1000, "46:59:50"},
      {&daemon, 100, 100 + 100.0 * 50 * 3600, 10, "47:00:00"},
      {&daemon, 1000, 0, 1000, "46:59:50"},  // unknown total: capped and split anew, minutes too
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunProgress::estimateText(c.progress->estimateSeconds(c.transferred, c.work, c.elapsed)), c.shown)
        << c.transferred << " " << c.work << " " << c.elapsed;
}

TEST(RunProgressClock, ElapsedTimeCountsTicks) {
  Host host;
  RunProgress progress(host);
  for (int i = 0; i < 3725; ++i) progress.updateBackupRestoreScreenTime();
  EXPECT_EQ(progress.display().elapsedText, "01:02:05");
}

TEST(RunProgressRetry, AnyLineClearsTheMarkersAndTheFileLineTakesTurns) {
  Host host;
  RunProgress progress(host);
  progress.resetForRun(false);
  progress.mTotalSize = 1 << 30;
  progress.showRetrying(1);
  progress.showRetrying(2);
  progress.parseOutput("building file list\n", 2);
  EXPECT_TRUE(progress.display().engineOneRetry.isEmpty());
  EXPECT_TRUE(progress.display().engineTwoLine.isEmpty());

  // Two files of engine one, then two of engine two, in the one file line.
  QStringList shown;
  for (int i = 0; i < 8; ++i) {
    Line l;
    l.percent = "50.0";
    l.size = 100;
    const int engine = i % 2 ? 2 : 1;
    l.file = QString("e%1/f%2").arg(engine).arg(i);
    progress.parseOutput(bracket(l), engine);
    shown << progress.display().fileLine;
  }
  EXPECT_EQ(shown, (QStringList{"/e1/f0", "/e1/f0", "/e1/f2", "/e2/f3", "/e2/f3", "/e2/f5", "/e1/f6", "/e1/f6"}));
}

TEST(RunProgressRestore, SnapshotRestoreNamesTheSnapshotPath) {
  Host host;
  RunProgress progress(host);
  progress.resetForRun(true);
  progress.mTotalRestoreFileSize = 4096;
  progress.misSnapshotFolder = true;
  progress.mSnapshotFilePathsArray = {"/BackUp_nightly.2_ann/Docs/a.txt", "/BackUp_nightly.3_ann/Docs/a.txt"};
  Line l;
  l.type = "Full Restore";
  l.size = l.offset = 2048;
  l.file = "Docs/a.txt";
  progress.parseOutput(bracket(l), 1);
  l.type = "Sync File";
  progress.parseOutput(bracket(l), 1);
  EXPECT_EQ(host.session, QStringList{"Restored file: /BackUp_nightly.3_ann/Docs/a.txt File Size: 2 KB"});
  EXPECT_EQ(progress.mSuccessCount, 1);
  EXPECT_TRUE(host.records.isEmpty());
  EXPECT_EQ(progress.mTotalSize, 4096u);
}

}  // namespace
