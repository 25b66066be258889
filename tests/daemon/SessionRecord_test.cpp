// The run record the daemon uploads: byte for byte for a failed run, the status words, the
// content lines and the remote folder.
#include "daemon/schedule/SessionRecord.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace sessionrecord;

// Baseline facts that the record tests copy and then alter. Fields not set here keep the defaults
// of RunFacts, and the byte-for-byte test depends on every value below.
RunFacts networkErrorRun() {
  RunFacts run;
  run.message = "network Error";
  run.user = "ann";
  run.startTime = "12/14/2026 09:58:00 AM";
  // One instant feeds two formats in the record: 14:05:09 in DateTime and 02:05:09 PM in Backup
  // End Time. The start time is ready-made text and appears unchanged.
  run.now = QDateTime(QDate(2026, 12, 14), QTime(14, 5, 9));
  run.computerName = "Studio";
  return run;
}

TEST(SessionRecord, NetworkErrorRecordByteForByte) {
  EXPECT_EQ(recordText(networkErrorRun()),
            "<record><DateTime>2026-12-14 14:05:09</DateTime><uname>ann</uname><status>Failure</status>"
            "<content>Ref : Username - ann!!!Computer Name : Studio!!! Unable to establish connection with the "
            "server.!!!Backup Start Time : 12/14/2026 09:58:00 AM!!!Backup End Time : 12/14/2026 02:05:09 PM!!!"
            "</content><optype>Schedule Backup</optype><lpath>No File</lpath>        \n</record>        \n");
}

TEST(SessionRecord, StatusWordsAndContentLines) {
  EXPECT_EQ(statusWord("Completed Successfully", 0), "Success");
  // The number can overrule a successful message: 1 adds the asterisk, 2 turns the status into
  // Failure.
  EXPECT_EQ(statusWord("Completed Successfully", 1), "Success*");
  EXPECT_EQ(statusWord("Completed Successfully", 2), "Failure");
  EXPECT_EQ(statusWord("Backup stopped due to cut-off time", 0), "Failure");
  EXPECT_EQ(statusWord("The backup was Canceled", 0), "Success");  // the words are case-sensitive

  RunFacts run = networkErrorRun();
  run.message = "Completed Successfully";
  run.continuous = true;
  run.totalFiles = 10;
  run.backedUp = 3;
  run.failed = 2;
  run.lpath = "msg.txt";
  const QString record = recordText(run);
  EXPECT_TRUE(record.contains("!!!Continuous backup completed successfully!!!"));
  // The in-sync count is derived: 10 considered - 3 backed up - 2 failed = 5. No "!!!" separates
  // it from the line before.
  EXPECT_TRUE(record.contains("Number of files considered for backup: 10 file(s)!!!Number of files backed up now: 3 "
                              "file(s)!!!Number of files not transferred: 2  file(s)Number of files found to be in "
                              "sync: 5 file(s).!!!</content><optype>Continuous Backup</optype><lpath>msg.txt</lpath>"));
  // The counts stay at 10, 3 and 2, so the changed message alone drops the in-sync line.
  run.message = "Backup canceled";
  EXPECT_FALSE(recordText(run).contains("in sync"));

  // With this flag alone the content element disappears entirely; stoppedAtQuota brings it back
  // with the quota sentence.
  run.quotaExceeded = true;
  EXPECT_FALSE(recordText(run).contains("<content>"));
  run.stoppedAtQuota = true;
  EXPECT_TRUE(recordText(run).contains("<content>You have exceeded the allocated quota limit. For further backups you "
                                       "have to upgrade your account.</content>"));
}

TEST(SessionRecord, RemoteFolderLosesTheMacSuffix) {
  // An empty first name falls back to the second, and the suffix is cut from whichever name is
  // used. A leading MAC_ stays.
  EXPECT_EQ(remoteFolder("", "Studio_MAC"), "Studio");
  EXPECT_EQ(remoteFolder("Office_MAC", "Studio_MAC"), "Office");
  EXPECT_EQ(remoteFolder("", "MAC_Studio"), "MAC_Studio");
}

}  // namespace
