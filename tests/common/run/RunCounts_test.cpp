// The count lines that close a run's session log and its report record.
#include "common/run/RunCounts.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks the closing count lines of a run as whole texts, so wording, order and blanks all matter.
// Most tests fill a run::TransferCounts and pass it to fileTransferCountLines, which returns
// entries that each hold a log text and a file text; the two helpers split these into lists that
// can be compared in one go. The last test covers reportCountLines, which takes plain numbers and
// a closing message and returns one string with "!!!" between its parts.
QStringList logLines(const QList<run::CountLine>& lines) {
  QStringList out;
  for (const auto& l : lines) out << l.log;
  return out;
}
QStringList fileLines(const QList<run::CountLine>& lines) {
  QStringList out;
  for (const auto& l : lines) out << l.file;
  return out;
}

TEST(RunCountLines, ABackupsLinesDifferInTheirBlanksBetweenLogAndFile) {
  run::TransferCounts c;
  c.total = 10;
  c.success = 6;
  c.failure = 2;
  c.inSync = 2;
  c.enumerationComplete = true;
  c.fileExcluded = true;
  // The first value is the throttle while the system is in use, the second while it is not.
  c.bandwidth = std::make_pair(QString("40"), QString("90"));
  const auto lines = run::fileTransferCountLines(c);
  EXPECT_EQ(logLines(lines),
            QStringList({"Number of files considered for backup: 10 file(s)", "Number of files backed up: 6",
                         "Number of files not transferred: 2  file(s). For details check the 'Error:' message in the "
                         "log messages.",
                         "Number of files found to be in sync: 2  file(s)",
                         "Some of the files/folders selected for backup may have been excluded from the operation. To "
                         "view the excluded files/folders, click the 'Preferences' window on the main screen of the "
                         "application.",
                         "Bandwidth throttle value - When system is in use: 40; When system is not in use: 90"}));
  // The file text has two blanks before "file(s)" where the log has one, and its backed-up line
  // has a "file(s)" that the log's lacks.
  EXPECT_EQ(fileLines(lines).mid(0, 2), QStringList({"Number of files considered for backup: 10  file(s)",
                                                     "Number of files backed up: 6  file(s)"}));
}

TEST(RunCountLines, CountsAreCorrectedBeforeTheyAreShown) {
  // Inputs that contradict each other, with the lines they must still give. Sent 7 of 3 is shown
  // as 3, and failures of -2 become 0. With 3 sent and 1 verification failure, the sent count
  // drops to 2 and the failures rise from 1 to 2.
  struct Case {
    const char* name;
    bool restore;
    int total, success, failure, verification, inSync;
    QStringList log;
    // The failure count left in the caller's struct, since the call corrects its argument in
    // place.
    int failureAfter;
  } cases[] = {
      {"all in sync: no not-transferred line",
       false,
       5,
       0,
       3,
       0,
       5,
       {"Number of files considered for backup: 5 file(s)", "Number of files found to be in sync: 5  file(s)"},
       0},
      {"more sent than considered, negative failures",
       false,
       3,
       7,
       -2,
       0,
       0,
       {"Number of files considered for backup: 3 file(s)", "Number of files backed up: 3",
        "Number of files found to be in sync: 0  file(s)"},
       0},
      {"verification failures leave the sent count",
       false,
       4,
       3,
       1,
       1,
       0,
       {"Note: Backup of one or more files has failed due to \"failed verification -- update retained\" error. This "
        "indicates that copies of these files are not present in your account.",
        "Number of files considered for backup: 4 file(s)", "Number of files backed up: 2",
        "Number of files not transferred: 2  file(s). For details check the 'Error:' message in the log messages.",
        "Number of files found to be in sync: 0  file(s)"},
       2},
      {"restore with failures",
       true,
       10,
       8,
       2,
       0,
       0,
       {"Number of files considered for restore: 10  file(s)", "Number of files restored: 8  file(s)",
        "Number of files not transferred: 2  file(s). For details check the 'Error:' message in the log messages."},
       2},
  };
  for (const Case& k : cases) {
    run::TransferCounts c;
    c.restore = k.restore;
    c.total = k.total;
    c.success = k.success;
    c.failure = k.failure;
    c.verificationFailed = k.verification;
    c.inSync = k.inSync;
    c.enumerationComplete = true;
    EXPECT_EQ(logLines(run::fileTransferCountLines(c)), k.log) << k.name;
    // Must follow the call above: before it, c.failure still holds the raw input.
    EXPECT_EQ(c.failure, k.failureAfter) << k.name;
  }
}

TEST(RunCountLines, SkippedFilesAreOneEntryAndARestoreStopsThere) {
  run::TransferCounts c;
  c.restore = true;
  c.skippedFiles = {"/a/b.app/x", "/a/b.app/y"};
  // A backup gets a notice for this flag; the single entry expected below shows that a restore
  // does not.
  c.fileExcluded = true;
  const auto lines = run::fileTransferCountLines(c);
  // Stops the test on a wrong size, as the next line indexes the first entry.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].log.endsWith("Refer below for details.\n/a/b.app/x\n/a/b.app/y"));
}

TEST(RunReportCounts, TheRecordsCountLines) {
  EXPECT_EQ(run::reportCountLines(true, 10, 8, 2, "Interactive restore failed."),
            "Number of files considered for restore: 10 file(s)!!!Number of files restored now: 8 file(s)!!!"
            "Number of files not transferred: 2  file(s)");
  // In sync is what remains: 10 - 6 - 0 = 4.
  EXPECT_EQ(run::reportCountLines(false, 10, 6, 0, "Interactive backup completed successfully."),
            "Number of files considered for backup: 10 file(s)!!!Number of files backed up now: 6 file(s)!!!"
            "Number of files found to be in sync: 4 file(s).!!!");
  // Same numbers as above, but without a success message the in-sync part is left out.
  EXPECT_EQ(run::reportCountLines(false, 10, 6, 0, "Backup canceled"),
            "Number of files considered for backup: 10 file(s)!!!Number of files backed up now: 6 file(s)!!!");
  // With nothing considered, the result is empty.
  EXPECT_EQ(run::reportCountLines(false, 0, 0, 0, "x"), "");
}

}  // namespace
