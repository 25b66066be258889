// The report record's variants, the machine folder, the Time Machine attributes of a run, and the
// clean-up of run folders, plain key files and the old key file.
#include "app/runs/RunReports.h"

#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "common/desktop/VPXattrBackupManager.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include <gtest/gtest.h>

namespace {

using runs::RunReports;

// Checks the report record built from a message and a run's figures, the folder name used for the
// machine, the round trip of a Time Machine database's attributes, and the clean-up of files left
// by runs. The record tests compare text only, while the others work on real files below temporary
// folders and read the results back from disk. The fixed time makes the records exact: 22:05:09
// appears as it is in DateTime and as 10:05:09 PM in the restore's end time.
const QDateTime kNow(QDate(2026, 3, 2), QTime(22, 5, 9));

TEST(RunReportRecord, StatusContentAndOperationByMessageAndRun) {
  RunReports::Run restore;
  restore.restore = true;
  restore.total = 10;
  restore.success = 8;
  restore.failure = 2;
  restore.start = QDateTime(QDate(2026, 3, 2), QTime(21, 0, 0));
  // The whole record is compared, so the "!!!" between the parts, the two spaces before the last
  // "file(s)" and the trailing blanks all count. The start of 21:00:00 is written as 09:00:00 PM.
  const QString r = RunReports::runRecord("Interactive restore failed.", restore, "ann", "Lab", "s.txt", kNow);
  EXPECT_EQ(r, "<record><DateTime>2026-03-02 22:05:09</DateTime><uname>ann</uname><status>Failure</status>"
               "<content>Ref : Username - ann!!!Computer Name : Lab!!!Interactive restore failed.!!!Restore Start "
               "Time : 03/02/2026 09:00:00 PM!!!Restore End Time : 03/02/2026 10:05:09 PM!!!Number of files "
               "considered for restore: 10 file(s)!!!Number of files restored now: 8 file(s)!!!Number of files not "
               "transferred: 2  file(s)</content><optype>Interactive Restore</optype><lpath>s.txt</lpath>        \n"
               "</record>        \n");

  RunReports::Run backup;
  // This message is not copied into the content: a sentence about the connection replaces it, and
  // the status is still Failure.
  EXPECT_TRUE(RunReports::runRecord("network Error", backup, "ann", "Lab", "", kNow)
                  .contains("<status>Failure</status><content>Ref : Username - ann!!!Computer Name : Lab!!! Unable to "
                            "establish connection with the server.!!!Restore Start"));
  // quotaExceeded alone drops both the content and the operation type. Only together with
  // stoppedAtQuota do they come back, with the upgrade text. The empty file name becomes "No File"
  // in lpath.
  backup.quotaExceeded = true;
  const QString quotaOnly = RunReports::runRecord("Quota Exceeded", backup, "ann", "Lab", "", kNow);
  EXPECT_FALSE(quotaOnly.contains("<content>"));
  EXPECT_FALSE(quotaOnly.contains("<optype>"));
  EXPECT_TRUE(quotaOnly.contains("<lpath>No File</lpath>"));
  backup.stoppedAtQuota = true;
  EXPECT_TRUE(RunReports::runRecord("Quota Exceeded", backup, "ann", "Lab", "", kNow)
                  .contains("<content>You have exceeded the allocated quota limit. For further backups you have to "
                            "upgrade your account.</content><optype>Interactive Backup</optype>"));

  // The last three cases have grade 0, the same as the successful one, yet expect Failure: there
  // the message's wording decides, not the grade.
  struct Case {
    QString message;
    int grade;
    QString status;
  } cases[] = {{"Interactive backup completed successfully.", 0, "Success"},
               {"Interactive backup completed successfully*.", 1, "Success*"},
               {"Interactive backup failed.", 2, "Failure"},
               {"Backup operation canceled by user", 0, "Failure"},
               {"Reason: Connection Failed.", 0, "Failure"},
               {"Account is under maintenance", 0, "Failure"}};
  for (const Case& c : cases)
    EXPECT_EQ(RunReports::statusForMessage(c.message, c.grade), c.status) << c.message.toStdString();
}

TEST(RunReportRecord, TheMachineFolderLosesItsMacSuffix) {
  RunReports reports;
  reports.account().remoteFolderName = [](const QString& name) { return name + "_MAC"; };
  EXPECT_EQ(reports.machineFolder("Lab"), "Lab");
  reports.account().multipleMacFolder = QString("Studio_MAC");
  EXPECT_EQ(reports.machineFolder("Lab"), "Studio");
}

// A Time Machine database among a backup's items: its attributes are saved into a numbered folder
// and uploaded below the destination; after a restore they are put back.
TEST(RunReportAttributes, ABackupDatabaseIsSavedUploadedAndPutBack) {
  QTemporaryDir dir;
  const QString volume = dir.path() + "/volume";
  const QString database = volume + "/Backups.backupdb";
  QDir().mkpath(database + "/Mac/2026-03-01");
  vztest::writeText(dir.path() + "/plain.txt", "x");
  // The value is stored as two bytes without a terminating zero. The test stops here if the file
  // system refuses user attributes, since everything after this depends on the attribute being
  // there.
  ASSERT_EQ(::setxattr(QFile::encodeName(database + "/Mac").constData(), "user.vz.test", "v1", 2, 0), 0)
      << "user attributes are needed";

  // The mutex guards the list because uploads may be recorded on another thread than the one that
  // waits for them. The wait below takes the same lock before it looks at the list.
  QMutex mutex;
  QStringList uploads;
  VPXattrBackupManager::sharedVpXattrBackupManager().setUploadAttempt([&](const VPXattrUploadRequest& request) {
    QMutexLocker lock(&mutex);
    uploads << request.remoteFolder;
    return 0;
  });
  RunReports reports;
  reports.account().userFolder = dir.path() + "/user";
  RunReports::Run run;
  // The first item is the volume that contains the database, not the database itself, so the
  // search has to look inside it. The plain file is there to show that it adds no upload.
  run.backupItems = {volume, dir.path() + "/plain.txt"};
  run.destinationPath = "Studio";
  reports.backupXattributes(run);
  ASSERT_TRUE(vztest::waitUntil([&] {
    QMutexLocker lock(&mutex);
    return !uploads.isEmpty();
  }));
  // The manager is shared and the callback refers to this test's mutex and list, so it is taken
  // out before they go out of scope.
  VPXattrBackupManager::sharedVpXattrBackupManager().setUploadAttempt({});
  // The remote folder is the destination with a leading slash, followed by the database's full
  // local path. Comparing the whole list also proves there was just one upload.
  EXPECT_EQ(uploads, QStringList({"/Studio" + database}));
  const QString saved = dir.path() + "/user/TimeMachine/1/" + VPXattrBackupManager::listFileName("Mac");
  ASSERT_TRUE(QFile::exists(saved));

  // The restored copy: the list file beside the restored database, the attribute gone.
  const QString restored = dir.path() + "/restored";
  const QString copy = restored + "/volume/Backups.backupdb";
  QDir().mkpath(copy + "/Mac");
  QFile::copy(saved, copy + "/" + VPXattrBackupManager::listFileName("Mac"));
  // The item is given relative to the restore folder: restored plus "/volume/Backups.backupdb" is
  // the copy made above. The list file must already lie in it, as the attributes are read from
  // there.
  reports.searchXattributesIn({"/volume/Backups.backupdb"}, restored);
  char value[8] = {};
  // getxattr returns the value's length, 2 for "v1", and adds no terminating zero, which is why
  // the next check takes exactly two bytes.
  EXPECT_EQ(::getxattr(QFile::encodeName(copy + "/Mac").constData(), "user.vz.test", value, sizeof value), 2);
  EXPECT_EQ(QByteArray(value, 2), "v1");
}

// Covers two clean-ups in turn. The first removes run files and plain key files, the second moves
// the old key file to its new places. Both work below the scoped state root, which must exist
// before the first path is asked for.
TEST(RunCleanUpFiles, RunFilesKeyFilesAndTheOldKeyFile) {
  vztest::ScopedStateRoot root;
  const QString users = appfile::pathForApplicationFile(appfile::ApplicationUserFolderPath, QString());
  for (const QString account : {"ann", "bob"}) {
    vztest::writeText(appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, account) + "/Chunk_0.txt",
                      "x");
  }
  // Ann's run folder also holds every other file of this program's runs, and what the daemon's
  // run under way and the person's pause keep there.
  const QString annRun = users + "/ann/Interactive";
  // These names must all be gone after the clean-up, together with the Chunk_0.txt written above.
  // Each file holds its own name as text, so a survivor with changed contents would be noticed
  // too.
  const QStringList own{"Chunk_12.txt",           "SourceA.txt",         "SourceB.txt.reqlist",
                        "SourceA.txt.increqlist", "SourceB.txt.reqsize", "Engine1Error.txt",
                        "Engine2Error.txt",       "kvkey.txt",           "version"};
  // The scheduled sources differ from the ones above only by their "Sched" prefix, so a match on
  // "SourceA.txt" anywhere in the name would wrongly take them.
  const QStringList others{"SchedSourceA.txt", "SchedSourceB.txt.reqlist", "pause.txt",        "bw_tav.txt",
                           "bw_classic.txt",   "VPThrottleB.txt",          "SavedThrottle.txt"};
  for (const QString& name : own + others) vztest::writeText(annRun + "/" + name, name);
  const QString annFolder = appfile::pathForApplicationFile(appfile::UserFolder, "ann");
  vztest::writeText(annFolder + "/.2026-03-02-10-00-00_k.txt", "plain key");
  vztest::writeText(annFolder + "/keep.txt", "kept");
  // The account passed in is not the only one cleaned: bob's run folder must go as well. His held
  // nothing but a chunk file and disappears whole, while ann's stays because of the files kept in
  // it.
  RunReports::deleteProcessFilesForAllAccounts("ann");
  // Hidden entries are listed too, so a leftover dot file would fail the comparison. Both lists
  // are sorted because the expected names are not in the listing's order.
  QStringList left = QDir(annRun).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  QStringList expected = others;
  left.sort();
  expected.sort();
  EXPECT_EQ(left, expected);
  for (const QString& name : others) EXPECT_EQ(vztest::readText(annRun + "/" + name), name);
  EXPECT_FALSE(QFile::exists(users + "/bob/Interactive"));
  EXPECT_FALSE(QFile::exists(annFolder + "/.2026-03-02-10-00-00_k.txt"));
  EXPECT_TRUE(QFile::exists(annFolder + "/keep.txt"));

  const QString rootFolder = appfile::pathForApplicationFile(appfile::ApplicationRootFolderPath, QString());
  // The old key file is placed both in the account's folder below the root and beside the
  // EncKeyPath file. The different texts show which source ended up in which target.
  vztest::writeText(rootFolder + "/ann/KVKey.txt", "stored-key");
  const QString encKey = appfile::pathForApplicationFile(appfile::EncKeyPath, "ann");
  vztest::writeText(QFileInfo(encKey).path() + "/KVKey.txt", "enc-key");
  QDir().mkpath(rootFolder + "/bad");
  // The bytes 0xff 0xfe are not valid UTF-8, so this file cannot be read as text. It is written as
  // raw bytes for that reason.
  platform::writeFileAtomically(rootFolder + "/bad/KVKey.txt", QByteArray("\xff\xfe", 2));
  RunReports::moveEncDetailsForUser("ann");
  RunReports::moveEncDetailsForUser("bad");
  RunReports::moveEncDetailsForUser("..");
  EXPECT_EQ(vztest::readText(rootFolder + "/ann/P3N7J3S8M0N4W8P4"), "stored-key");
  EXPECT_FALSE(QFile::exists(rootFolder + "/ann/KVKey.txt"));
  EXPECT_EQ(vztest::readText(encKey), "enc-key");
  EXPECT_TRUE(QFile::exists(rootFolder + "/bad/KVKey.txt"));  // not text: left alone
  EXPECT_FALSE(QFile::exists(rootFolder + "/bad/P3N7J3S8M0N4W8P4"));
}

}  // namespace
