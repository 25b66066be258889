// The tool's error texts: retry decisions, the texts that end a run, the account states with their
// clean-up of schedules and the logged-in list, and the end-of-run report.
#include "common/run/EngineErrors.h"

#include "RunHostDoubles.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/tool/ToolErrorLines.h"
#include "platform/FileSystem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using run::EngineErrors;

// Keeps the lines and counts the calls that EngineErrors makes on its host, so a test can check
// the effects of an error text without a real run. Session and online lines are kept apart because
// the two report forms differ in what they send to each.
class Host : public vztest::QuietEngineErrorsHost {
 public:
  void sessionFileLine(const QString& line) override { session << line; }
  void operationMessage(const QString& line) override { online << line; }
  void closeBackupProgressWindow() override { ++closed; }
  void stopEngines() override { ++stopped; }
  void cleanUpSection() override { ++cleanUps; }
  void accountEnded() override { ++ended; }
  QStringList session, online;
  int closed = 0, stopped = 0, cleanUps = 0, ended = 0;
};

// Leaves the schedules archive and the logged-in list unset; tests that expect the account
// clean-up must fill in both, as the AccountStates fixture does.
EngineErrors::Settings settings(bool tav) {
  EngineErrors::Settings s;
  s.tav = tav;
  s.executorPath = "/opt/tool";
  s.accountName = "ann";
  s.loginName = "ann";
  return s;
}

const char* kClassicCode23 =
    "rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]";
// The cause stands on the first line and the exit code on the second, so the pair also covers an
// error text of more than one line.
const char* kClassicRefused = "rsync: failed to connect to h (127.0.0.1): Connection refused (61)\n"
                              "rsync error: error in socket IO (code 10) at clientserver.c(122) [sender=2.6.9]";

// Each row reaches engine 2 by one of two ways: a whole error file with the exit status, or a
// single line while the tool runs. The flag is kept per engine, so engine 1 must stay without one
// in each row.
TEST(EngineErrorsRetry, RuleTable) {
  QTemporaryDir dir;
  struct Case {
    bool tav;
    bool file;  // the error file at the end, else a line while running
    int status;
    QString text;
    bool retry;
  };
  // A refused or timed-out connection asks for a retry; partial transfers (code 23), plain
  // warnings and the "@ERROR" rows do not. The texts alone do not decide: "Connection refused"
  // sets the flag after "failed to connect to h", but not in an IOERROR line that names /a.txt,
  // where it is the reason for one file.
  const Case cases[] = {
      {false, true, 23, kClassicCode23, false},
      {false, true, 10, kClassicRefused, true},
      {false, false, 0, "rsync: some warning", false},
      {false, true, 0, "rsync: some warning", false},
      {false, true, 23, "SFERROR:\"/a\",Permission denied (13)\n" + QString(kClassicCode23), false},
      {true, false, 0, "vptav: failed to connect to h (127.0.0.1): Connection refused (61)", true},
      {true, false, 0, "IOERROR [/a.txt] vptav: Connection refused", false},
      {true, true, 5, "@ERROR: protocol version mismatch", false},
      {true, true, 5, "@ERROR: out of memory", false},
      {true, true, 23,
       "vptav: failed to stat [/Docs/a]: Permission denied (13)\n"
       "vptav error: some files could not be transferred (code 23) at main.c(1040)",
       false},
      {true, true, 30, "vptav: connection to h failed: Operation timed out\nvptav error: timeout (code 30)", true},
      // A file name holding a retry text is not a connection failure.
      {true, false, 0, "vptav: [/Docs/Connection refused.txt] Path not Found", false},
  };
  for (const Case& c : cases) {
    // A new object for each row, since a retry flag left from an earlier row would hide a row that
    // fails to set it.
    Host host;
    EngineErrors errors(host, settings(c.tav));
    if (c.file) {
      // The same path serves each file row; the write replaces the previous text, so only this
      // row's lines are parsed.
      const QString path = dir.filePath("err.txt");
      ASSERT_TRUE(platform::writeFileAtomically(path, c.text.toUtf8()));
      errors.parseErrorFileForEngine(2, path, c.status);
    } else {
      errors.getError(c.text, 2, c.status);
    }
    EXPECT_EQ(errors.retryFlag(2), c.retry) << c.text.toStdString();
    EXPECT_FALSE(errors.retryFlag(1));
  }
}

// The three errors go to one object in turn, so flags and host counts add up; each count is
// checked right after the line that should raise it.
TEST(EngineErrorsRunEnd, EncryptionQuotaAndMaintenance) {
  Host host;
  EngineErrors errors(host, settings(true));
  errors.getError("@ERROR: encryption verification failed\n", 1, 0);
  EXPECT_EQ(errors.mISEncFailedCount, 1);
  EXPECT_EQ(host.closed, 1);

  // Running over the quota also marks the file enumeration as done and stops the engines, though
  // no list was being written here.
  errors.getError("[skipped-over limit] [/Docs/big.iso]\n", 1, 0);
  EXPECT_TRUE(errors.mTAVQuotaExceeded);
  EXPECT_TRUE(errors.mFilesEnumerationDone);
  EXPECT_EQ(host.stopped, 1);

  // This text arrives from engine 2, while the flag it sets has no engine number and stands for
  // the whole run.
  errors.getError("@ERROR: account is under maintenance", 2, 0);
  EXPECT_TRUE(errors.mAccountUnderMaintenanceErrFlag);
  EXPECT_EQ(host.cleanUps, 1);

  // A file whose name holds the maintenance text is only a failed file.
  Host other;
  EngineErrors classic(other, settings(false));
  classic.getError("SFERROR:\"/Docs/account is under maintenance.doc\",Permission denied (13)", 1, 0);
  EXPECT_FALSE(classic.mAccountUnderMaintenanceErrFlag);
  EXPECT_EQ(other.cleanUps, 0);
}

// Gives each test an archive of four schedules and a logged-in list on disk. The names are chosen
// to catch loose matching: "ann" owns two schedules, so removing just the first is noticed, and
// "annie" begins with "ann", so a match by prefix would remove too much.
class AccountStates : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = settings(true);
    s_.schedulesArchive = dir_.filePath("Schedules.plist");
    s_.loggedInUsersList = dir_.filePath("LoggedInUsers");
    QList<VudizuvScheduleItem> items;
    for (const char* user : {"bob", "ann", "ann", "annie"}) {
      VudizuvScheduleItem item;
      item.setUsername(user);
      items << item;
    }
    ASSERT_TRUE(writeToArchivedFile(items, s_.schedulesArchive, kSchedulesKey));
    ASSERT_TRUE(platform::writeFileAtomically(s_.loggedInUsersList, "annie\nann\nbob"));
  }
  // Reads the archive anew at each call, so it shows what the clean-up left on disk. An archive
  // that cannot be read gives an empty list, which fails the comparisons below because they all
  // expect owners.
  QStringList scheduleOwners() {
    QStringList owners;
    for (const auto& item :
         initWithContentsOfArchivedFile(s_.schedulesArchive, kSchedulesKey).value_or(QList<VudizuvScheduleItem>{}))
      owners << item.username();
    return owners;
  }
  QString loggedIn() { return QString::fromUtf8(platform::readWholeFile(s_.loggedInUsersList)); }

  QTemporaryDir dir_;
  EngineErrors::Settings s_;
  Host host_;
};

TEST_F(AccountStates, CancelledAccountLosesItsSchedulesAndLoggedInLine) {
  EngineErrors errors(host_, s_);
  errors.getError("@ERROR: account has been cancelled\n", 1, 0);
  // The whole list is compared: the message is one entry with a line break inside it, and no other
  // session line may come with it.
  EXPECT_EQ(host_.session, QStringList{"Unable to connect to the server.\nReason: account 'ann' has been canceled"});
  // Both of ann's schedules go, and the remaining owners keep their order.
  EXPECT_EQ(scheduleOwners(), (QStringList{"bob", "annie"}));
  EXPECT_EQ(loggedIn(), "annie\nbob");
  EXPECT_EQ(host_.closed, 1);
  EXPECT_EQ(host_.ended, 1);
}

TEST_F(AccountStates, PasswordMismatchKeepsTheSchedules) {
  EngineErrors errors(host_, s_);
  // Called directly to check the result too: true means the text was taken as an account state.
  // Only the logged-in line is removed for this state, since the account still exists and its
  // schedules must survive.
  EXPECT_TRUE(errors.handleCancelAccount("@ERROR: password mismatch"));
  EXPECT_EQ(scheduleOwners(), (QStringList{"bob", "ann", "ann", "annie"}));
  EXPECT_EQ(loggedIn(), "annie\nbob");
}

TEST_F(AccountStates, AFileNamedLikeAnAccountStateIsAnOrdinaryFailure) {
  EngineErrors errors(host_, s_);
  // The account text stands inside the brackets, as part of a path. Taking it for a state would
  // close the window and log ann out over one unreadable file.
  errors.getError("vptav: failed to stat [/Docs/password mismatch.txt]: Permission denied (13)\n", 1, 0);
  EXPECT_EQ(host_.closed, 0);
  EXPECT_EQ(scheduleOwners().size(), 4);
  EXPECT_EQ(loggedIn(), "annie\nann\nbob");
  EXPECT_TRUE(errors.parsePerFileError("vptav: failed to stat [/Docs/password mismatch.txt]: Permission denied (13)"));
  // The reason loses the tool's trailing "(13)" on its way into the session line.
  EXPECT_TRUE(host_.session.contains("Error: /Docs/password mismatch.txt Reason: Permission denied"));
}

// The TAV error file names a.txt twice and b.txt once; the classification writes the per-file
// lines, the run's end its summary, and a second end step of the same run reads nothing new:
// each file is named once, by the first line that named it, and every failure line counts once.
TEST(EngineErrorsReport, BothReportFormsNameEachFileOnce) {
  QTemporaryDir dir;
  Host tavHost;
  EngineErrors tav(tavHost, settings(true));
  const QString file = dir.filePath("e1.txt");
  ASSERT_TRUE(platform::writeFileAtomically(file, "IOERROR [/Docs/a.txt], : Permission denied\n"
                                                  "IOERROR [/Docs/b.txt], :Path not Found\n"
                                                  "IOERROR [/Docs/a.txt], : No such file or directory\n"
                                                  "IOERROR no brackets, : lost\n"));
  tav.parseErrorFileForEngine(1, file, 23);
  tav.parseError();
  tav.parseError();
  QStringList lines = tavHost.session.filter("Error: ");
  // Sorted because the order of the per-file lines is not part of what is checked.
  lines.sort();
  EXPECT_EQ(lines,
            (QStringList{"Error: /Docs/a.txt Reason: Permission denied", "Error: /Docs/b.txt Reason: Path not Found"}));
  EXPECT_EQ(tavHost.online.filter("Error: ").size(), 2) << tavHost.online.join('\n').toStdString();
  // Two lines for a.txt, one for b.txt and the one without brackets make 4. That last line names
  // no path, so it counts as a failure but gets no "Error:" line.
  EXPECT_EQ(tav.mFailureCount, 4);
  EXPECT_TRUE(tav.mIsErrorInTransferFlag);

  Host classicHost;
  EngineErrors classic(classicHost, settings(false));
  ASSERT_TRUE(platform::writeFileAtomically(file, "IOERROR:\"/Docs/q.txt\",quota over limit [skipped-over limit]\n"
                                                  "SFERROR:\"/Docs/r.txt\",Permission denied (13)\n" +
                                                      QByteArray(kClassicCode23)));
  classic.parseErrorFileForEngine(2, file, 23);
  // Set by hand here. The end step writes such folders to the session only, then empties the list,
  // so a further end step would have none to repeat.
  classic.mPermissionDeniedFoldersArr = {"/Users/ann/Private"};
  classic.parseError();
  // Classic lines keep the tool's own wording after the path, "(13)" included, without the word
  // "Reason:" that the TAV form adds.
  EXPECT_EQ(classicHost.online, (QStringList{"Error: /Docs/q.txt quota over limit [skipped-over limit]",
                                             "Error: /Docs/r.txt Permission denied (13)"}));
  EXPECT_TRUE(classicHost.session.contains("Error: /Users/ann/Private Reason: Permission denied"));
  EXPECT_TRUE(classic.mPermissionDeniedFoldersArr.isEmpty());
  EXPECT_FALSE(classic.retryFlag(2));
}

// A classic tool names a file that vanished after the list was written in its link_stat line:
// the failure is counted and has its "Error:" line, worded as the TAV reasons are. The other
// classic lines keep their parse.
TEST(EngineErrorsReport, ClassicVanishedFilesHaveTheirErrorLines) {
  QTemporaryDir dir;
  Host host;
  EngineErrors classic(host, settings(false));
  const QString one = dir.filePath("e1.txt"), two = dir.filePath("e2.txt");
  // The second name holds a quote, a comma and "rsync". Ending the path at the first inner quote
  // would give "/Docs/say ", so it has to run up to the quote before " failed:".
  ASSERT_TRUE(platform::writeFileAtomically(
      one, "rsync: link_stat \"/Docs/gone.txt\" failed: No such file or directory (2)\n"
           "rsync: link_stat \"/Docs/say \"hi\", rsync.txt\" failed: No such file or directory (2)\n"
           "SFERROR:\"/Docs/r.txt\",Permission denied (13)\n" +
               QByteArray(kClassicCode23)));
  // Double blanks and a blank before the extension must survive; trimming or collapsing them would
  // name another file.
  ASSERT_TRUE(platform::writeFileAtomically(
      two, "rsync: link_stat \"/Docs/two  blanks .txt\" failed: No such file or directory (2)\n"));
  classic.parseErrorFileForEngine(1, one, 23);
  classic.parseErrorFileForEngine(2, two, 23);
  EXPECT_FALSE(classic.retryFlag(1));
  EXPECT_FALSE(classic.retryFlag(2));
  classic.parseError();
  // Lines follow the order of the parse calls, and within a file the order of its lines.
  EXPECT_EQ(host.online, (QStringList{"Error: /Docs/gone.txt Reason: No such file or directory",
                                      "Error: /Docs/say \"hi\", rsync.txt Reason: No such file or directory",
                                      "Error: /Docs/r.txt Permission denied (13)",
                                      "Error: /Docs/two  blanks .txt Reason: No such file or directory"}));
  // Files are counted: the tool's closing "(code 23)" summary is no file, though it marks the
  // run as one with errors.
  EXPECT_EQ(classic.mFailureCount, 4);
  EXPECT_TRUE(classic.mIsErrorInTransferFlag);
}

// The same for a TAV account, whose summary line has the tool's own name.
TEST(EngineErrorsReport, TavSummaryLineIsNoFile) {
  QTemporaryDir dir;
  Host host;
  EngineErrors tav(host, settings(true));
  const QString file = dir.filePath("e1.txt");
  ASSERT_TRUE(platform::writeFileAtomically(
      file, "IOERROR [/Docs/a.txt], : Permission denied\n"
            "vptav error: some files could not be transferred (code 23) at main.c(1040)\n"));
  tav.parseErrorFileForEngine(1, file, 23);
  tav.parseError();
  // Only the IOERROR line counts; including the closing summary would give 2.
  EXPECT_EQ(tav.mFailureCount, 1);
}

TEST(EngineErrorsReport, VerificationFailureKeepsTheWholeName) {
  // The file name repeats a word of the message. Removing each "retained" would leave "/Docs/", so
  // the name must be cut at the whole phrase that follows it.
  EXPECT_EQ(EngineErrors::updateVerificationFailed(
                "WARNING: /Docs/retained failed verification -- update retained (will try again)."),
            "/Docs/retained");
  EXPECT_EQ(EngineErrors::updateVerificationFailed("rsync: other"), "");
  Host host;
  EngineErrors errors(host, settings(false));
  errors.getError("WARNING: /Docs/will try again failed verification -- update retained (will try again).\n", 1, 0);
  errors.parseError();
  EXPECT_EQ(errors.mVerificationFailedCount, 1);
  // No blank follows "Error:" in this line, unlike the per-file lines above, so a filter on
  // "Error: " does not find it.
  EXPECT_TRUE(host.session.contains("Error:/Docs/will try again Reason: failed verification -- update retained"));
}

TEST(ToolErrorLines, PathInBack) {
  // The path runs from the first "[" to the last "]": stopping at the first "]" would turn
  // "/a/[x]/b" into "/a/[x". Brackets missing or in the wrong order give a null string, an empty
  // pair an empty one.
  const std::pair<QString, QString> cases[] = {
      {"vptav: failed to stat [/a/b.txt]: Permission denied", "/a/b.txt"},
      {"vptav: [/a/[x]/b] Path not Found", "/a/[x]/b"},
      {"[]", ""},
      {"no brackets", QString()},
      {"only [open", QString()},
      {"close] before [open", QString()},
  };
  for (const auto& [line, path] : cases) {
    EXPECT_EQ(toolerrors::pathInBack(line), path) << line.toStdString();
    // QString compares null and empty as equal, so the check above cannot tell "[]" from a line
    // without brackets; this one does.
    EXPECT_EQ(toolerrors::pathInBack(line).isNull(), path.isNull()) << line.toStdString();
  }
  // Quotes and brackets stay while their content goes. On the second line everything between the
  // outermost brackets is dropped, " b " included, leaving "[]".
  EXPECT_EQ(toolerrors::withoutFileNames("IOERROR:\"/x/password mismatch\",quota\n[a] b [c]"),
            "IOERROR:\"\",quota\n[]");
}

}  // namespace
