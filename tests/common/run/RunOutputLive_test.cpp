// Runs of the stand-in tool read through the run core: the progress records and the error texts
// of real runs with failing files, a paced link, and a file name that is not UTF-8.
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/RunProgress.h"

#include "RunHostDoubles.h"
#include "StandinToolSupport.h"
#include "TestSupport.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using run::EngineErrors;
using run::EnginePair;
using run::RunProgress;

// The program's side of a run: engine output to the progress records, error output and error
// files to the classification, the end of each engine to the end-of-run report.
class RunSide : public VudizuvProcessLibController,
                public vztest::QuietEnginePairHost,
                public RunProgress::Host,
                public vztest::QuietEngineErrorsHost {
 public:
  // The host reference is handed out while this object is still being built; pair and progress get
  // theirs the same way through their default initialisers below.
  RunSide() : errors(*this, {}) {}

  // VudizuvProcessLibController
  void processFinishedOfEngine(VudizuvProcessLib* runner) override {
    const int n = pair.engineNumber(runner);
    // The error file is picked by engine number, so each engine's end reads only its own file. The
    // count in ends goes up last, so a wait that sees it finds the errors already classified.
    errors.parseErrorFileForEngine(n, pair.settings().paths.engine(n).errorFile, runner->terminationStatus());
    errors.parseError();
    ++ends;
  }
  void getError(const QString& text, VudizuvProcessLib* runner) override {
    errors.getError(text, pair.engineNumber(runner), runner->terminationStatus());
  }
  void updateProgress(const QString& text, VudizuvProcessLib* runner) override {
    progress.parseOutput(text, pair.engineNumber(runner));
    // One snapshot is kept per call, not per line. Text that carries several records at once
    // leaves only the figures that stand after the last of them.
    shown << progress.display();
  }
  // RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return pair.engine(engine); }
  bool isEngineRunning(int engine) override { return pair.engine(engine).isRunning(); }
  // Dividing by 1000.0 keeps fractions of a second. The clock starts when the fixture is built, so
  // it includes the time spent in SetUp and in making files.
  double secondsSinceStart() override { return started.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0; }
  void insertRecord(const QVariantMap& record, int) override { records << record.value("LDBFilePath").toString(); }
  // Progress lines and error lines land in the same list, in order of arrival, so a test can
  // search both with one filter.
  void sessionLine(const QString& line) override { session << line; }
  void operationMessage(const QString&) override {}
  void backedUpFile(const QString&) override {}
  void fileChangedWhileSent(const QString&, int) override {}
  // EngineErrors::Host
  void sessionFileLine(const QString& line) override { session << line; }

  EnginePair pair{this, *this};
  RunProgress progress{*this};
  EngineErrors errors;
  QDateTime started = QDateTime::currentDateTimeUtc();
  QList<RunProgress::Display> shown;
  QStringList session, records;
  int ends = 0;
};

// A test picks an account with useAccount, makes its files, then calls runChunk once and reads the
// results collected in run_.
class RunOutputLiveTest : public vztest::StandinToolFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error().toStdString();
    ASSERT_TRUE(service_.createAccount({{"login", "ann"}, {"password", "annpw"}, {"type", "KVWIN"}}));
    ASSERT_TRUE(service_.createAccount({{"login", "jdoe"}, {"password", "tavpw"}, {"type", "KVSYNC"}}));
    const QString r = work_.path() + "/run";
    auto& s = run_.pair.settings();
    s.paths.processFolder = r;
    s.paths.chunkTemplate = r + "/Chunk_%d.txt";
    s.paths.engines = {run::EngineFiles{r + "/SourceA.txt", r + "/Engine1Error.txt"},
                       run::EngineFiles{r + "/SourceB.txt", r + "/Engine2Error.txt"}};
    s.paths.cancelFile = r + "/Cancel.txt";
    s.paths.tempFolder = work_.path() + "/tmp";
    ASSERT_TRUE(platform::writeFileAtomically(s.paths.cancelFile, "1"));
    s.bandwidthArguments = {"--bw-file=" + r + "/bw_tav.txt", "--bw-file=" + r + "/VPThrottleB.txt"};
    // False stands for a backup; a restore run passes true. A test that needs a total must set it
    // after this reset.
    run_.progress.resetForRun(false);
  }

  // Values are cleared first so that nothing of an earlier choice remains. The tav flag has to be
  // the same in the pair, the progress and the errors, and user and password must belong to an
  // account created in SetUp.
  void useAccount(bool tav) {
    auto& s = run_.pair.settings();
    s.values = {};
    s.values.tav = tav;
    s.values.tool = tav ? service_.vptavTool() : service_.classicTool();
    s.values.user = tav ? "jdoe" : "ann";
    s.values.server = "127.0.0.1";
    s.values.directPort = "873";
    s.values.cancelFile = s.paths.cancelFile;
    s.values.tempFolder = s.paths.tempFolder;
    if (tav) s.values.proxyArgument = "--proxy=";
    s.password = tav ? "tavpw" : "annpw";
    run_.progress.tav = tav;
    run_.errors.settings().tav = tav;
    run_.errors.settings().executorPath = s.values.tool;
  }

  // A local file of `size` bytes; its name may hold any bytes.
  QByteArray makeFile(const QByteArray& name, qint64 size) {
    // The path stays in bytes all the way to open, so a name that is not valid UTF-8 reaches the
    // disk unchanged.
    const QByteArray path = platform::filenames::nativePath(work_.path()) + "/files/" + name;
    // O_CREAT makes a file but not its folder, so this write into the folder comes before the
    // open.
    vztest::writeText(work_.path() + "/files/.keep", "");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_GE(fd, 0);
    const QByteArray data(size, 'x');
    EXPECT_EQ(::write(fd, data.constData(), data.size()), data.size());
    ::close(fd);
    return path;
  }

  // False means the list could not be written, the engine did not start, or it did not end in
  // time; true says nothing about errors in the transfer. It works once per test, as ends is not
  // put back to 0 and a second wait would be over at once.
  bool runChunk(const QList<QByteArray>& paths) {
    QByteArray text;
    // The newline goes before each path but the first, so two paths a and b give "a\nb" with no
    // empty last entry.
    for (const QByteArray& p : paths) text += (text.isEmpty() ? "" : "\n") + p;
    const QString chunk = run_.pair.settings().paths.chunkPath(0);
    if (!platform::writeFileAtomically(chunk, text)) return false;
    if (!run_.pair.firstStart(1, chunk)) return false;
    return vztest::waitUntil([&] { return run_.ends == 1; }, vztest::kRunBound);
  }

  QString filesPath() const {
    return platform::filenames::toText(platform::filenames::nativePath(work_.path())) + "/files/";
  }

  RunSide run_;
};

TEST_F(RunOutputLiveTest, ClassicRunWithAnUnreadableAndAVanishedFile) {
  useAccount(false);
  // The file itself is readable by its owner; the refusal comes from the fault, so the result does
  // not depend on file modes or on the user running the test.
  ASSERT_TRUE(service_.addFault({{"target", "tool"}, {"action", "file:unreadable:secret"}, {"times", 1}}));
  const QByteArray good = makeFile("good.txt", 3000), secret = makeFile("secret.txt", 10);
  const QByteArray gone = platform::filenames::nativePath(work_.path()) + "/files/gone.txt";
  ASSERT_TRUE(runChunk({good, secret, gone}));
  const QString dir = filesPath();
  EXPECT_EQ(run_.progress.mSuccessCount, 1);
  EXPECT_EQ(run_.records, QStringList{dir + "good.txt"});
  // 3000 / 1024 is 2.93, which the session line rounds to 3 KB.
  EXPECT_TRUE(run_.session.contains("[Full Backup] Backed up file: " + dir + "good.txt File Size: 3 KB"))
      << run_.session.join("\n").toStdString();
  EXPECT_TRUE(run_.session.contains("Error: " + dir + "secret.txt Permission denied (13)"))
      << run_.session.join("\n").toStdString();
  // The vanished file is named in the tool's link_stat line; it has its line too.
  EXPECT_TRUE(run_.session.contains("Error: " + dir + "gone.txt Reason: No such file or directory"))
      << run_.session.join("\n").toStdString();
  // The contains checks would also pass on repeated lines; the count shows that each failed file
  // is named once.
  EXPECT_EQ(run_.session.filter("Error: ").size(), 2);
  EXPECT_EQ(run_.errors.mFailureCount, 2);  // the unreadable file and the vanished one: files only
  EXPECT_TRUE(run_.errors.mIsErrorInTransferFlag);
  EXPECT_FALSE(run_.errors.retryFlag(1));
}

TEST_F(RunOutputLiveTest, TavRunWithARefusedAndAVanishedPath) {
  useAccount(true);
  ASSERT_TRUE(service_.addFault({{"target", "tool"}, {"action", "file:not-found:refused"}, {"times", 1}}));
  const QByteArray good = makeFile("good.txt", 2048), refused = makeFile("refused.txt", 10);
  const QByteArray gone = platform::filenames::nativePath(work_.path()) + "/files/gone.txt";
  ASSERT_TRUE(runChunk({good, refused, gone}));
  const QString dir = filesPath();
  EXPECT_EQ(run_.progress.mSuccessCount, 1);
  EXPECT_EQ(run_.records, QStringList{dir + "good.txt"});
  // Named while the tool ran, and once only: the error file and the run's summary name them too.
  QStringList report = run_.session.filter(QRegularExpression("^Error: "));
  // Sorting makes the comparison independent of the order in which the two errors arrive; gone.txt
  // sorts before refused.txt.
  report.sort();
  EXPECT_EQ(report, (QStringList{"Error: " + dir + "gone.txt Reason: No such file or directory",
                                 "Error: " + dir + "refused.txt Reason: Path not Found"}))
      << run_.session.join("\n").toStdString();
  EXPECT_FALSE(run_.errors.retryFlag(1));
  EXPECT_FALSE(run_.errors.retryFlag(2));
}

TEST_F(RunOutputLiveTest, PacedRunRisesTo100PercentAndNamesStayExact) {
  useAccount(true);
  // At 400 KB/s the 1200 KB file takes about three seconds, long enough for several records with
  // different figures.
  ASSERT_TRUE(service_.setLinkKBps(400));
  const QByteArray big = makeFile("big.bin", 1200 * 1024);
  const QByteArray odd = makeFile("odd\xff\xfe name.txt", 100);
  // Without a total the percentage is measured against 2 GiB, and these 1228900 bytes would reach
  // only about 0.06 %.
  run_.progress.mTotalSize = 1200 * 1024 + 100;
  ASSERT_TRUE(runChunk({big, odd}));

  QStringList percents, statuses, estimates;
  for (const auto& d : run_.shown) {
    // Only neighbouring repeats are dropped. A fall such as 10, 20, 10 stays in the list for the
    // check below, while a contains test would hide it.
    if (percents.isEmpty() || percents.last() != d.percentText) percents << d.percentText;
    if (!d.statusText.isEmpty() && !statuses.contains(d.statusText)) statuses << d.statusText;
    if (!estimates.contains(d.estimateText)) estimates << d.estimateText;
  }
  // The tool's last record leaves the run just short of 100 %; the engine's end, with no engine
  // running any more, completes it.
  EXPECT_EQ(percents.last(), "99.99%");
  run_.progress.updateUIForSyncFiles();
  EXPECT_EQ(run_.progress.display().percentText, "100.00%");
  EXPECT_GE(percents.size(), 3) << percents.join(" ").toStdString();
  EXPECT_GE(statuses.size(), 2) << statuses.join(" | ").toStdString();
  EXPECT_GE(estimates.size(), 2) << estimates.join(" ").toStdString();
  for (qsizetype i = 1; i < percents.size(); ++i)
    EXPECT_LE(percents[i - 1].chopped(1).toDouble(), percents[i].chopped(1).toDouble());

  // The name that is not UTF-8 comes back as its bytes, in the database key and the session line.
  ASSERT_EQ(run_.records.size(), 2);
  EXPECT_EQ(platform::filenames::toBytes(run_.records.last()), odd);
  EXPECT_EQ(run_.session.filter("Backed up file: " + run_.records.last() + " File Size").size(), 1);
}

}  // namespace
