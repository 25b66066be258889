/*
 * Runs the logging code against real files in a state root made for each test and compares the
 * exact text that lands there. The expected paths, brand name and timestamps come from shared
 * state: environment variables choose the string table, which stays loaded until it is reset, and
 * a fixed clock supplies the date. Unbuffered writers put a line in its file during the call,
 * while the progress logger holds lines back until a flag, a full buffer or another writer forces
 * them out. Later tests add a second process, a second thread and a stalled pipe to check that
 * lines are neither lost nor held up.
 */
#include "TestSupport.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Clock;

namespace {

// Supplies the login and user name that traceLine swaps in a message. A test keeps it on its own
// stack and registers its address, so it must outlive each traceLine call made while it is
// registered.
class Names : public platform::ApplicationDelegate {
 public:
  QString currentTransferLogin() const override { return "mapped01"; }
  QString currentVudizuvUserName() const override { return "alice@example.org"; }
};

// A state root of its own, a fixed clock and a freshly loaded string table of one brand.
class LogTest : public ::testing::Test {
 protected:
  // root_ already exists here, so the reset makes the next lookup load a table that yields paths
  // under this test's root. The fixed time is why expected lines can spell out "Wed Dec 09 2026
  // 08:37 AM".
  void SetUp() override {
    Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(8, 37, 0)));
    resetStringTableForTesting();
  }
  // By now the test body's locals are gone, including a registered Names and any ScopedEnv.
  // Clearing the pointer keeps later code from calling a dead object, and the reset drops a table
  // that was loaded under an overridden variable.
  void TearDown() override {
    platform::setApplicationDelegate(nullptr);
    resetStringTableForTesting();
  }
  // Looks the path up on each call, so it follows whichever table is loaded at that moment.
  QString tracePath() const { return localizedPath("InteractiveTraceFilePath"); }
  vztest::ScopedStateRoot root_;
};

}  // namespace

TEST_F(LogTest, StringTableLookups) {
  EXPECT_EQ(localizedString(QString()), "");
  // Qt treats a null QString as equal to "", so the comparison above would pass for either. This
  // check pins the result as empty but not null.
  EXPECT_FALSE(localizedString(QString()).isNull());
  // An unknown key comes back as its own text, which the missing-table test below also relies on.
  EXPECT_EQ(localizedString("NoSuchKey"), "NoSuchKey");
  EXPECT_EQ(applicationName(), "Diviviz era Zid");
  EXPECT_TRUE(isVudizuvApplication());
  EXPECT_EQ(localizedPath("DaemonTraceFilePath"), root_.supportFolder() + "/Logs/DaemonTrace.log");
}

TEST_F(LogTest, SecondBrandAndMissingTableMeanSecondBrand) {
  {
    // Changing the variable is not enough while a table is loaded, hence the reset after it. The
    // block ends the override before the next case starts.
    vztest::ScopedEnv brand(platform::bundle::kBrandVariable, "derivud");
    resetStringTableForTesting();
    EXPECT_EQ(applicationName(), "Darudor oru Var");
    EXPECT_FALSE(isVudizuvApplication());
  }
  // Nothing creates the "empty" folder, so each lookup falls back to its key. The application name
  // then reads "ApplicationName", which differs from the first brand's name and so counts as the
  // second brand.
  vztest::ScopedEnv noTable(platform::bundle::kBundleVariable, root_.path() + "/empty");
  resetStringTableForTesting();
  EXPECT_EQ(applicationName(), "ApplicationName");
  EXPECT_FALSE(isVudizuvApplication());
  EXPECT_EQ(localizedString("DaemonTraceFilePath"), "DaemonTraceFilePath");
}

TEST_F(LogTest, BrandTestIsExact) {
  const QString folder = root_.path() + "/bundle";
  // Two near misses of "Diviviz era Zid": one differs in case, the other by a trailing space. Both
  // must come through unchanged and still fail the brand test, so the comparison neither folds
  // case nor trims.
  for (const char* name : {"diviviz era zid", "Diviviz era Zid "}) {
    vztest::writeText(folder + "/Localizable.plist",
                      QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                     "<key>ApplicationName</key><string>%1</string></dict></plist>")
                          .arg(QLatin1String(name)));
    vztest::ScopedEnv bundle(platform::bundle::kBundleVariable, folder);
    resetStringTableForTesting();
    EXPECT_EQ(applicationName(), QLatin1String(name));
    EXPECT_FALSE(isVudizuvApplication()) << name;
  }
}

TEST_F(LogTest, LineFormats) {
  const QString path = root_.path() + "/log.txt";
  KVLogger::logMsg("hi", KVLogError, path);
  KVLogger::logMsg("ok", KVLogSuccess, path);
  KVLogger::logInteractiveTrace("first");
  KVLogger::logInteractiveTrace("second");
  EXPECT_EQ(vztest::readText(path),
            "Error : Wed Dec 09 2026 08:37 AM : hi \nSuccess : Wed Dec 09 2026 08:37 AM : ok \n");
  EXPECT_EQ(vztest::readText(tracePath()), "Wed Dec 09 2026 08:37 AM : first \nWed Dec 09 2026 08:37 AM : second \n");
  // An evening time shows the 12-hour form: 20:05 becomes "08:05 PM", with the hour padded to two
  // digits.
  Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(20, 5, 0)));
  EXPECT_EQ(KVLogger::traceLine("x"), "Wed Dec 09 2026 08:05 PM : x \n");
}

TEST_F(LogTest, SessionFileNamesByOperation) {
  // Single-digit minutes and seconds show the zero padding, and 14 shows that file names use the
  // 24-hour clock, unlike log lines. The expected stamp is month-day-year followed by 14-05-09.
  Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(14, 5, 9)));
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, ""},
      {12, ""},
      {-1, ""},
      {1, "Backup 12-09-2026-14-05-09"},
      {2, "Restore 12-09-2026-14-05-09"},
      {7, "Put_Back 12-09-2026-14-05-09"},
      {10, "Delete_Forever 12-09-2026-14-05-09"},
      {11, "Continuous_Backup 12-09-2026-14-05-09"},
  };
  // Codes 0, 12 and -1 give an empty name, so a caller has to expect no file name for them. The
  // failing code is printed, since the loop shares one check.
  for (const auto& c : cases)
    EXPECT_EQ(KVLogger::constructSessionFileNameForOperation(c.code), QLatin1String(c.name)) << c.code;
}

TEST_F(LogTest, TailReadKeepsLast20480Characters) {
  const QString path = root_.path() + "/tail.txt";
  // This makes 20481 characters, one more than the limit, so the leading "A" is what has to drop
  // out. The second file holds exactly 20480 and must come back whole.
  vztest::writeText(path, "A" + QString(20480, 'b'));
  EXPECT_EQ(KVLogger::getUTT8StringFromFile(path), QString(20480, 'b'));
  vztest::writeText(path, QString(20480, 'c'));
  EXPECT_EQ(KVLogger::getUTT8StringFromFile(path).size(), 20480);
  EXPECT_EQ(KVLogger::getUTT8StringFromFile(root_.path() + "/missing"), "");
}

TEST_F(LogTest, EmptyTextNeitherCreatesNorTouchesFile) {
  const QString path = root_.path() + "/none.txt";
  writeToFile(path, "");
  writeToFile(path, QString());
  EXPECT_FALSE(QFile::exists(path));
}

// The message carries the login in upper case while Names returns "mapped01", so the match ignores
// case. The login is replaced under both brands, but "DERIVUD" turns into "vudizuv" under the
// first brand alone.
TEST_F(LogTest, SubstitutionsUnderBothBrands) {
  Names names;
  platform::setApplicationDelegate(&names);
  const QString message = "sent to MAPPED01@host::DERIVUD/Docs";
  EXPECT_EQ(KVLogger::traceLine(message), "Wed Dec 09 2026 08:37 AM : sent to alice@example.org@host::vudizuv/Docs \n");
  vztest::ScopedEnv brand(platform::bundle::kBrandVariable, "derivud");
  resetStringTableForTesting();
  EXPECT_EQ(KVLogger::traceLine(message), "Wed Dec 09 2026 08:37 AM : sent to alice@example.org@host::DERIVUD/Docs \n");
}

TEST_F(LogTest, BufferedTraceWritesAtThresholdOrOnFlush) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  // Without the flag the line waits in memory, so the trace file does not exist yet. It comes out
  // ahead of "two" when that call sets the flag.
  logger.logInteractiveTrace("one", false);
  EXPECT_FALSE(QFile::exists(tracePath()));
  logger.logInteractiveTrace(QString(), true);  // null does nothing, even with the flag
  EXPECT_FALSE(QFile::exists(tracePath()));
  logger.logInteractiveTrace("two", true);
  EXPECT_EQ(vztest::readText(tracePath()), "Wed Dec 09 2026 08:37 AM : one \nWed Dec 09 2026 08:37 AM : two \n");
  EXPECT_EQ(logger.pendingInteractiveTrace(), 0);

  // Below the threshold nothing is written; the line that reaches it writes everything.
  QFile::remove(tracePath());
  const QString chunk(1000, 'x');
  // The stamp takes 24 characters, " : " 3, the text 1000 and the closing space and line feed 2,
  // so a line is 1029 long. The threshold is measured in such finished lines, not in message text.
  const int lineLength = KVLogger::traceLine(chunk).size();
  int written = 0;
  // Stops while the buffer is still below the threshold but one more line would reach or pass it.
  // Reaching it exactly has to flush too, because the loop also stops on equality.
  while (written + lineLength < KVBackupProgressLogger::kFlushThreshold) {
    logger.logInteractiveTrace(chunk, false);
    written += lineLength;
  }
  EXPECT_FALSE(QFile::exists(tracePath()));
  logger.logInteractiveTrace(chunk, false);
  EXPECT_EQ(vztest::readText(tracePath()).size(), written + lineLength);
  EXPECT_EQ(logger.pendingInteractiveTrace(), 0);
}

TEST_F(LogTest, DaemonTraceEmptyMessageFlushesButAddsNoLine) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  const QString path = localizedPath("DaemonTraceFilePath");
  logger.logDaemonTrace("d1", false);
  // A null message is ignored here even with the flag set, while the empty one below flushes "d1".
  // Callers who want a bare flush of this trace must therefore pass "", not QString().
  logger.logDaemonTrace(QString(), true);
  EXPECT_FALSE(QFile::exists(path));
  logger.logDaemonTrace("", true);
  EXPECT_EQ(vztest::readText(path), "Wed Dec 09 2026 08:37 AM : d1 \n");
}

TEST_F(LogTest, SessionBuffersAndNullMessageForcesOut) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  const QString path = root_.path() + "/Session.log";
  logger.writeSessionLog("kept", path, false);
  EXPECT_FALSE(QFile::exists(path));
  // Session logs treat null the other way round from the traces: it writes out what waits, even
  // with the flag false, and adds no line.
  logger.writeSessionLog(QString(), path, false);
  EXPECT_EQ(vztest::readText(path), "Information : Wed Dec 09 2026 08:37 AM : kept \n");

  // A new operation's log starts: what waits for the other files is written to them, not lost.
  logger.writeSessionLog("waiting", path, false);
  logger.refreshSessionLogBuffer();
  EXPECT_EQ(vztest::readText(path), "Information : Wed Dec 09 2026 08:37 AM : kept \n"
                                    "Information : Wed Dec 09 2026 08:37 AM : waiting \n");

  // In the backup-session buffer too a null message is no line (never "(null)"): it forces the
  // buffer out, to the log the writing call names.
  logger.logDaemonSession(QString(), false);
  logger.logDerivudSession("b", true);
  EXPECT_EQ(vztest::readText(localizedPath("InteractiveSessionLog")), "Information : Wed Dec 09 2026 08:37 AM : b \n");
  logger.logDerivudSession("c", false);
  logger.logDerivudSession(QString(), false);
  EXPECT_EQ(vztest::readText(localizedPath("InteractiveSessionLog")), "Information : Wed Dec 09 2026 08:37 AM : b \n"
                                                                      "Information : Wed Dec 09 2026 08:37 AM : c \n");
}

// Each file gets its own lines, in the order they were written, whichever writer wrote them: a
// run's per-file lines wait for the next batch while its end and its cancel are written at once.
TEST_F(LogTest, EveryFileGetsItsOwnLinesInTheOrderWritten) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  const QString run = root_.path() + "/Backup run.log";
  const QString other = root_.path() + "/Automatic_Sync.log";
  // Lines for three files now wait in turn: two for the run, one for the scheduled backup log and
  // one for the other session file. The order is mixed so that a buffer shared without regard to
  // its target would put lines in the wrong file.
  logger.writeSessionLog("Backed up file: a", run, false);
  logger.logDaemonSession("Backed up file: a", false);
  logger.writeSessionLog("sync header", other, false);
  logger.writeSessionLog("Backed up file: b", run, false);
  // Unbuffered writers (the daemon's session lines, a program's trace) come after what waits.
  KVLogger::writeSessionLog("Backup canceled", run);
  KVLogger::logDaemonSession("Backup canceled");
  logger.writeSessionLog("sync line", other, true);
  logger.writeSessionLog("Backup operation canceled by user", run, true);

  // Splits at " : " and keeps everything from the third field on, dropping level and date. "Backed
  // up file: a" survives whole because its colon has no space before it. With the clock fixed, a
  // line's position in the file is the one sign of its order.
  const auto lines = [](const QString& path) {
    QStringList out;
    for (const QString& line : vztest::readText(path).split('\n', Qt::SkipEmptyParts))
      out << line.section(" : ", 2).trimmed();
    return out;
  };
  EXPECT_EQ(lines(run), QStringList({"Backed up file: a", "Backed up file: b", "Backup canceled",
                                     "Backup operation canceled by user"}));
  EXPECT_EQ(lines(localizedPath("ScheduledBackupLog")), QStringList({"Backed up file: a", "Backup canceled"}));
  EXPECT_EQ(lines(other), QStringList({"sync header", "sync line"}));

  // The same rule for the trace: the direct writer must first let out the line the buffered logger
  // holds for that file.
  logger.logInteractiveTrace("buffered", false);
  KVLogger::logInteractiveTrace("direct");
  EXPECT_EQ(vztest::readText(tracePath()),
            "Wed Dec 09 2026 08:37 AM : buffered \nWed Dec 09 2026 08:37 AM : direct \n");
}

TEST_F(LogTest, ScheduledBackupErrorLog) {
  KVLogger::writeErrorMessageForScheduledBackup("failed");
  EXPECT_EQ(KVLogger::errorLogPath(), root_.supportFolder() + "/Logs/ErrorLog.txt");
  EXPECT_EQ(KVLogger::getErrorLogContentForScheduledBackup(), "Error : Wed Dec 09 2026 08:37 AM : failed \n");
  // Clearing removes the file itself rather than leaving an empty one, which the next check
  // confirms.
  KVLogger::clearErrorLogForScheduledBackup();
  EXPECT_FALSE(QFile::exists(KVLogger::errorLogPath()));
}

TEST_F(LogTest, TwoProcessesAppendingAtOnceLoseNoLine) {
  const QString path = root_.path() + "/shared.log";
  constexpr int kLines = 2000;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    // The child writes its lines and leaves through _exit, which skips destructors and exit
    // handlers. A normal return would carry on into the rest of the test and the fixture's cleanup
    // in a second process.
    if (children[c] == 0) {
      for (int i = 0; i < kLines; ++i)
        KVLogger::logMsg(QStringLiteral("writer %1 line %2").arg(c).arg(i), KVLogInformation, path);
      ::_exit(0);
    }
  }
  // Both children must have ended before the file is read, or the count could be taken too early.
  // A crash in either fails the test here rather than as a puzzling line count.
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const QStringList lines = vztest::readText(path).split('\n', Qt::SkipEmptyParts);
  // Expects 4000 lines in total and then 2000 for each writer. An overwritten line lowers the
  // counts, and two lines run together would count as one.
  EXPECT_EQ(lines.size(), 2 * kLines);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(lines.filter(QStringLiteral("writer %1 line").arg(c)).size(), kLines);
}

namespace {

// Bytes this process has read from files so far.
qint64 bytesReadByThisProcess() {
  // The rchar counter covers bytes returned by read calls even when they come from the page cache,
  // so a file written a moment ago still counts. Where the counter can't be read the result is -1.
  QFile io("/proc/self/io");
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

}  // namespace

TEST_F(LogTest, TailReadReadsOnlyTheTailItReturns) {
  const QString path = root_.path() + "/long.txt";
  // Characters of one to four bytes, with the cut of the read falling inside each of them.
  const QStringList fillers = {"a", "\u00e9", "\u20ac", "\U0001F600", "x\u00e9\u20ac\U0001F600"};
  for (const QString& filler : fillers) {
    for (int shift = 0; shift < 4; ++shift) {
      // Each file is about 8 MiB: the mixed filler takes 1+2+3+4 = 10 bytes, so it repeats 838860
      // times. The 0 to 3 leading letters move the byte offset at which each character starts.
      QByteArray data = QByteArray(shift, 'p') + filler.repeated(8 * 1024 * 1024 / filler.toUtf8().size()).toUtf8();
      // The bytes 0xff and 0xfe do not occur in valid UTF-8 and decode to replacement characters.
      // The tail must show the same ones as a decode of the whole file.
      data += "\xff\xfe stray bytes and the end";
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(data);
      out.close();
      // The reference decodes everything and then cuts, counting UTF-16 units, so the last emoji
      // count as two each. The tail read must match it without decoding the whole file.
      const QString whole = QString::fromUtf8(data).right(KVLogger::kTailLength);
      const qint64 before = bytesReadByThisProcess();
      const QString tail = KVLogger::getUTT8StringFromFile(path);
      const qint64 read = bytesReadByThisProcess() - before;
      ASSERT_EQ(tail, whole) << filler.toStdString() << " shifted by " << shift;
      // The text comparison holds on any system, while the read limit applies just where the
      // counter was available. Reading the whole file would cost about 8 MiB, far above the 1 MiB
      // allowed.
      if (before >= 0) {
        EXPECT_LT(read, 1024 * 1024) << "read " << read << " bytes for a tail of " << tail.size();
      }
    }
  }
}

TEST_F(LogTest, BufferedLoggerTakesLinesWhileABufferWaitsForTheDisk) {
  KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
  // The trace file is a pipe of one page that nobody reads yet: the write of a flushed buffer
  // waits, as it would on a stalled disk.
  const QByteArray fifo = QFile::encodeName(tracePath());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(tracePath()).path()));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  // Opening with O_NONBLOCK returns at once though no writer exists yet, and having a reader lets
  // the logger's open succeed. The same flag lets the drain below stop on an empty pipe instead of
  // waiting.
  const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The kernel may grant more than was asked for, so the test uses the returned size from here on.
  const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);

  const QString chunk(1000, 'x');
  // Queues about three times what the pipe holds: for 4096 bytes, 12 lines of 1029, or 12348. This
  // has to stay below the flush threshold, or this thread would itself block on the unread pipe.
  for (int i = 0; i < 3 * capacity / 1000; ++i) logger.logInteractiveTrace(chunk, false);
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    logger.logInteractiveTrace("last", true);
    flushed = true;
  });
  // A full pipe proves that the flushing thread is in the middle of its write, since more than one
  // pipeful has to go out.
  const auto pipeFull = [&] {
    int queued = 0;
    return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= capacity;
  };
  // The result is kept and checked after the joins. Leaving the test early with a running thread
  // would destroy a joinable std::thread, which ends the process.
  const bool writing = vztest::waitUntil(pipeFull);

  std::atomic<bool> logged{false};
  std::thread other([&] {
    logger.logInteractiveTrace("meanwhile", false);
    logged = true;
  });
  // Stays false if the call needs a lock that the writing thread holds. The drain below then still
  // frees both threads, so the test fails instead of hanging.
  const bool loggedWhileWriting = vztest::waitUntil([&] { return logged.load(); });

  // Now read the pipe, which lets the write end.
  QByteArray content;
  const auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) content.append(buffer, n);
  };
  // One drain takes what the pipe holds at that moment and the writer then refills it, so draining
  // repeats until the flush call has returned.
  EXPECT_TRUE(vztest::waitUntil([&] {
    drain();
    return flushed.load();
  }));
  flusher.join();
  other.join();
  // Picks up bytes written between the last drain and the moment the flag was set.
  drain();
  ::close(reader);
  EXPECT_TRUE(writing);
  EXPECT_TRUE(loggedWhileWriting) << "a line waited for another thread's disk write";
  // Each line has exactly 1000 x's, so it matches once. The next checks show that the flush ended
  // with its own line and left out the one logged during the write.
  EXPECT_EQ(content.count(QByteArray(1000, 'x')), 3 * capacity / 1000);
  EXPECT_TRUE(content.endsWith("last \n"));
  EXPECT_FALSE(content.contains("meanwhile"));

  // The line logged meanwhile goes out with the next flush.
  QFile::remove(tracePath());
  // With the pipe removed, this flush creates an ordinary file that can be read back. "meanwhile"
  // comes first because it was already waiting.
  logger.logInteractiveTrace("end", true);
  EXPECT_EQ(vztest::readText(tracePath()), "Wed Dec 09 2026 08:37 AM : meanwhile \nWed Dec 09 2026 08:37 AM : end \n");
}
