// Automatic sync over database fixtures: the daemon's key forms, the delete script's requests, the
// SYNC_DATE life on a pinned clock, the limits, the candidate paths, the TAV deletion's list and
// arguments, the tool's answers and the removal of the confirmed rows.
#include "daemon/database/AutomaticSync.h"
#include "TestSupport.h"
#include "common/database/FMDatabase.h"
#include "common/database/FMResultSet.h"
#include "common/database/LDBDetails.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBPaths.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

using daemonldb::AutomaticSync;
using daemonldb::DaemonLocalDatabase;
using daemonldb::LDBPaths;

namespace {

// ---- keys and requests ----------------------------------------------------------------------

TEST(DaemonKeys, PrefixesApplyOnlyForBackupAndKeysTurnBackIntoRootedPaths) {
  // In the escaped literals below, "\\\\a\\b" is the key \\a\b: the leading slash turns into two
  // backslashes and each later slash into one. Quotes come out doubled, so "it's" is stored as
  // "it''s". The rules only have an effect when `forBackup` is true; the sub-account then goes in
  // front of the machine name, giving \\team1\MYMAC_MAC\a\b.
  const ldb::KeyRules none;
  const ldb::KeyRules multipleMac{"MYMAC_MAC", ""};
  const ldb::KeyRules subAccount{"MYMAC_MAC", "/team1/"};
  struct Case {
    QString path;
    bool forBackup;
    ldb::KeyRules rules;
    QString autosyncKey, windowsKey;
  };
  for (const Case& c : {Case{"/a/it's", true, none, "\\\\a\\it''s", "\\\\a\\it''s"},
                        Case{"/a/b", false, multipleMac, "\\\\a\\b", "\\\\a\\b"},
                        Case{"/a/b", false, subAccount, "\\\\a\\b", "\\\\a\\b"},
                        Case{"/a/b", true, multipleMac, "\\\\MYMAC_MAC\\a\\b", "\\\\MYMAC_MAC\\a\\b"},
                        Case{"/a/b", true, subAccount, "\\\\team1\\MYMAC_MAC\\a\\b", "\\\\team1\\MYMAC_MAC\\a\\b"},
                        // A path given with "//" in front: the running backup's key loses one "\".
                        Case{"//a", false, none, "\\\\\\a", "\\\\a"}}) {
    EXPECT_EQ(ldb::ldbAutosyncPathWithString(c.path, c.forBackup, c.rules), c.autosyncKey) << c.path.toStdString();
    EXPECT_EQ(ldb::ldbDaemonWindowsPathWithString(c.path, c.forBackup, c.rules), c.windowsKey) << c.path.toStdString();
  }
  // The way back drops one of the two leading backslashes and turns the doubled quote into a
  // single one. A trailing backslash survives as a trailing slash, so a folder key keeps its
  // folder form.
  EXPECT_EQ(LDBPaths::ldbMacPathForString("\\\\a\\it''s"), "/a/it's");
  EXPECT_EQ(LDBPaths::ldbMacPathForString("\\\\Users\\alice\\"), "/Users/alice/");
}

// 60 short paths stay far below the 8000 limit, so here the split comes from the count alone: 25,
// 25 and the remaining 10. The "&" in the password must be sent as %26, or it would end the
// password parameter early.
TEST(DaemonKeys, DeleteRequestsHold25PathsEachAndSkipWhatCannotBeSent) {
  const deletionrequests::ScriptLogin login{"webdav.test", "kv1", "p&w", false};
  QStringList paths;
  for (int i = 0; i < 60; ++i) paths << QStringLiteral("/d/f%1").arg(i);
  const QStringList urls = daemonldb::urlForUser(login, paths, 8000);
  ASSERT_EQ(urls.size(), 3);
  const QList<int> expected{25, 25, 10};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(
        urls[i].startsWith("https://webdav.test/cgi-bin/delete_mac_long_1206.cgi?user=kv1&password=p%26w&path1="));
    EXPECT_EQ(urls[i].count("&path"), expected[i]);
  }
  // The fourth member of the login picks the script: false above leads to
  // delete_mac_long_1206.cgi, true to the name without "long".
  EXPECT_TRUE(daemonldb::urlForUser({"h", "u", "p", true}, {"/x"}, 8000).first().contains("/delete_mac_1206.cgi?"));

  // "+" and "&" spelled out; refused paths and a path too long for any request left out, the rest
  // still sent.
  QStringList traced;
  // With its slash this path has 9001 characters, more than the 8000 allowed for a request, so no
  // split could make it fit.
  const QString huge = "/" + QString(9000, 'x');
  const QStringList mixed = daemonldb::urlForUser(login, {"/a+b&c", "./", "/x=y", huge, "/after"}, 8000,
                                                  [&](const QString& l) { traced << l; });
  ASSERT_EQ(mixed.size(), 2)
      << mixed.join("\n").toStdString();  // the path after the skipped one opens a request of its own
  // The two characters are replaced by words rather than by percent codes: "/a+b&c" starts as
  // "/aplus_encode_macb", and the "&" becomes text holding "and_encode_mac".
  EXPECT_TRUE(mixed[0].contains("&path1=/aplus_encode_macb") && mixed[0].contains("plus_encode_mac") &&
              mixed[0].contains("and_encode_mac"));
  EXPECT_TRUE(mixed[1].endsWith("&path1=/after")) << mixed.join("\n").toStdString();
  EXPECT_EQ(mixed.join("").count("&path"), 2);
  // One trace line for each path left out: "./", "/x=y" and the huge one. A path that is dropped
  // therefore still leaves a mark in the log.
  EXPECT_EQ(traced.size(), 3);
}

// Only a line that starts with IOERROR, has a bracketed path and gives "No such file or directory"
// as its reason counts as gone. "/c" is refused because a permission error says nothing about the
// file being absent. The path "/a/b [1].jpg" has brackets of its own, so the reader may not stop
// at the first "]". Empty output returns false.
TEST(DaemonKeys, ToolAnswersTellWhatTheServerNoLongerHolds) {
  QStringList gone;
  EXPECT_FALSE(AutomaticSync::parseDeleteErrorOperation(QString(), &gone));
  EXPECT_TRUE(AutomaticSync::parseDeleteErrorOperation("IOERROR [/a/b [1].jpg] Reason: No such file or directory\n"
                                                       "IOERROR [/c] Reason: Permission denied\n"
                                                       "IOERROR no brackets Reason: No such file or directory\n"
                                                       "other [/d] Reason: No such file or directory\n",
                                                       &gone));
  EXPECT_EQ(gone, QStringList{"/a/b [1].jpg"});

  // Thumbnail names are appended after all the given paths, not next to their image. The extension
  // is matched without regard to case, but the names keep the original spelling: "a.JPG" gives
  // "a.JPG_THINT" and "a.JPG_THSML", while "b.txt" gives none.
  EXPECT_EQ(AutomaticSync::tavDeleteList({"/p/a.JPG", "/p/b.txt"}),
            (QStringList{"/p/a.JPG", "/p/b.txt", "/p/a.JPG_THINT", "/p/a.JPG_THSML"}));
  // An empty key path leaves out --pvt-key altogether. When there is one, as in the next call, it
  // stands between the port and the list file.
  EXPECT_EQ(AutomaticSync::tavDeleteArguments("/r/DeleteFiles.txt", "", "--proxy=", "alice", "tav.test"),
            (QStringList{"--delete-items", "--no-relative", "--port=443", "--files-from=/r/DeleteFiles.txt",
                         "--proxy=", "alice@tav.test::derivud/"}));
  EXPECT_EQ(AutomaticSync::tavDeleteArguments("/r/D.txt", "/k/.key", "--proxy=", "alice", "tav.test"),
            (QStringList{"--delete-items", "--no-relative", "--port=443", "--pvt-key=/k/.key", "--files-from=/r/D.txt",
                         "--proxy=", "alice@tav.test::derivud/"}));
}

// ---- passes over a database ------------------------------------------------------------------

class Autosync : public ::testing::Test {
 protected:
  // Also called by hand from the five percent test, so it has to work a second time on the same
  // temporary folder. writeDetails makes the LDB folder that the master database then goes into.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.path() + "/home";
    QDir().mkpath(home_ + "/Docs");
    // The tests' dates are counted from this moment. A SYNC_DATE of 2026-01-01 is 59 days old
    // here, well past the 29-day wait, so such rows are due in the first pass.
    platform::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));
    writeDetails({});
    ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::BackupsetPath), QStringList{home_ + "/Docs"}));
    VPDatabaseWrapper master;
    ASSERT_TRUE(master.initializeDatabaseAtPath(path(daemonfile::LDBFolder), "alice", true));
    master.closeDatabase();
  }
  // The pinned time is set through a static call and would otherwise carry over into tests that
  // run later in the same process.
  void TearDown() override { platform::Clock::reset(); }

  QString path(int id) const {
    const QString base = dir_.path();
    switch (id) {
      case daemonfile::LDBFolder:
        return base + "/LDB/alice";
      case daemonfile::LDBDetailsFilePath:
        return base + "/LDB/alice/LDBDetails.plist";
      case daemonfile::BackupsetPath:
        return base + "/Backupset.plist";
      case daemonfile::SessionLogsFolderPath:
        return base + "/SessionLogs";
      case daemonfile::RootUserFolder:
        return base + "/root/alice";
      // An id without a case of its own still lands under the temporary folder, so no lookup
      // through this function leads to a real location of the machine.
      default:
        return base + "/other/" + QString::number(id);
    }
  }
  void writeDetails(const QVariantMap& extra) {
    QDir().mkpath(path(daemonfile::LDBFolder));
    QDir().mkpath(path(daemonfile::RootUserFolder));
    // The dictionary is replaced, not merged: a second call drops the extras of the first. The
    // extras are inserted last, so they win over the defaults, which is how tests turn the account
    // type from false to true.
    ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::LDBDetailsFilePath), [&](QVariantMap& d) {
      d = {{ldb::kLDBDetailPasswordKey, encryptedString("pw")},
           {ldb::kLDBDetailUserNameKey, "kv1"},
           {ldb::kLDBDetailWebDAVServerKey, "webdav.test"},
           {"BKPTimestamp", "T2"},
           {ldb::kLDBAccountTypeKey, false}};
      for (auto it = extra.begin(); it != extra.end(); ++it) d.insert(it.key(), it.value());
      return true;
    }));
  }
  // A row of the master for `file` (a local path), written by an earlier backup ("T1").
  void addRow(const QString& file, const QString& syncDate = "NA", const QString& backupStamp = "T1") {
    // The wrapper is opened and closed for each row, so the fixture holds no connection of its own
    // when a pass starts.
    VPDatabaseWrapper master;
    ASSERT_TRUE(master.openDatabaseAtPath(path(daemonfile::LDBFolder), "alice.kv"));
    // The key is built with empty rules, which fits the details SetUp writes, as they name no
    // machine and no sub-account. syncDate() has to build the same key to find the row again.
    ASSERT_TRUE(master.insertValues(
        {ldb::ldbAutosyncPathWithString(file, true, {}), "lmd", 10, "NA", "NA", false, backupStamp, syncDate},
        "FILE_TABLE"));
    master.closeDatabase();
  }
  void makeFile(const QString& file) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // `count` rows of present files under Docs, and `missing` rows of files that are not there.
  void fill(int count, int missing, const QString& syncDate = "NA") {
    // `syncDate` is given to the missing rows only; rows of present files keep "NA". With
    // fill(100, 6, date), 94 files are created and 6 dated rows have no file.
    for (int i = 0; i < count - missing; ++i) {
      makeFile(home_ + QStringLiteral("/Docs/here%1.txt").arg(i));
      addRow(home_ + QStringLiteral("/Docs/here%1.txt").arg(i));
    }
    for (int i = 0; i < missing; ++i) addRow(home_ + QStringLiteral("/Docs/gone%1.txt").arg(i), syncDate);
  }
  // "?" means the database did not open and an empty string that there is no such row, so neither
  // can be mistaken for the "NA" of a row that is not waiting.
  QString syncDate(const QString& file) const {
    FMDatabase d(path(daemonfile::LDBFolder) + "/alice.kv");
    if (!d.open()) return "?";
    auto rs = d.executeQuery("SELECT SYNC_DATE FROM FILE_TABLE WHERE FILEPATH = ?",
                             ldb::ldbAutosyncPathWithString(file, true, {}));
    return rs && rs->next() ? rs->stringForColumnIndex(0) : QString();
  }
  int rows() const {
    FMDatabase d(path(daemonfile::LDBFolder) + "/alice.kv");
    if (!d.open()) return -1;
    auto rs = d.executeQuery("SELECT COUNT(*) FROM FILE_TABLE");
    return rs && rs->next() ? rs->intForColumnIndex(0) : -1;
  }
  QString sessionLog() const {
    QFile f(sync_.autosyncSessionLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // The paths of the delete script requests sent.
  QStringList requestedPaths() const {
    QStringList out;
    for (const QString& url : requests_) {
      const QUrlQuery query(QUrl(url).query());
      // Decoding gives back the path as the script would read it, so tests can compare with plain
      // local paths. The prefix test takes path1, path2 and so on, and passes over "password".
      for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        if (item.first.startsWith("path")) out << item.second;
    }
    return out;
  }

  AutomaticSync::Services services() {
    AutomaticSync::Services s;
    // The delete script removes what it was asked for and answers an "unlink" line for each,
    // with the doubled slash of its answers.
    s.script = [this](const QString& url) {
      requests_ << url;
      QStringList answer;
      const QUrlQuery query(QUrl(url).query());
      for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        if (item.first.startsWith("path")) answer << "unlink /" + item.second;
      return answer.join("\n").toUtf8();
    };
    // The list file has to be read while the tool is "running", because the deletion removes it
    // afterwards. The 13 is the length of "--files-from=", which leaves the bare path. Without
    // such an argument, toolList_ keeps what an earlier run left there.
    s.runTool = [this](const QStringList& arguments, const QString& password) {
      toolArguments_ = arguments;
      toolPassword_ = password;
      for (const QString& a : arguments)
        if (a.startsWith("--files-from=")) {
          QFile list(a.mid(13));
          if (list.open(QIODevice::ReadOnly)) toolList_ = QString::fromUtf8(list.readAll());
          toolListPermissions_ = list.permissions();
        }
      return toolAnswer_;
    };
    s.isDefaultKey = [](const QString&) { return true; };
    s.lastLoginServer = [](const QString&) { return QStringLiteral("tav.test"); };
    s.proxyArgument = [] { return QStringLiteral("--proxy="); };
    s.uploadOperationRecord = [this](const QString&, const QString& opType, const QString& status,
                                     const QString& startTime, OnlineLogController::Operation&) {
      uploads_ << opType + ": " + status + " " + startTime;
    };
    // Read from the file on each call, so a test may write another backup set after SetUp and the
    // next pass will see it.
    s.backupSet = [this](const QString&) {
      return platform::plist::readFile(path(daemonfile::BackupsetPath)).toStringList();
    };
    return s;
  }

  QTemporaryDir dir_;
  QString home_;
  DaemonLocalDatabase db_{[this](int id, const QString&) { return path(id); },
                          [] { return DaemonLocalDatabase::Backup{}; }};
  QStringList requests_, uploads_, toolArguments_;
  QString toolPassword_, toolList_;
  QFileDevice::Permissions toolListPermissions_;
  AutomaticSync::ToolAnswer toolAnswer_;
  // Must stay below the members it uses: they are initialised in the order of declaration, and
  // this one takes db_ and callbacks that write to the recording members above.
  AutomaticSync sync_{db_, services()};
};

TEST_F(Autosync, AMissingFileWaitsMoreThan29DaysAndAFileThatCameBackStartsAgain) {
  // 99 present files and one missing, plus the row of back.txt, make 101. The one row that comes
  // due is below 1% of them, so the limit plays no part here.
  fill(100, 1);
  makeFile(home_ + "/Docs/back.txt");
  addRow(home_ + "/Docs/back.txt", "2026-01-01 10:00:00 +0000");
  const QString gone = home_ + "/Docs/gone0.txt";

  // The first pass only stamps the missing file with the pinned time and sends nothing for it. The
  // returned file loses its old date, so a later absence starts a full new wait.
  sync_.performAutosync("alice");
  EXPECT_EQ(syncDate(gone), "2026-03-01 10:00:00 +0000");
  EXPECT_EQ(syncDate(home_ + "/Docs/back.txt"), "NA");

  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 30), QTime(10, 0), QTimeZone::utc()));  // 29 days
  sync_.performAutosync("alice");
  // March 1 to March 30 is exactly 29 days, which is not yet more than 29. One day later the same
  // row is requested and removed.
  EXPECT_TRUE(requests_.isEmpty());
  EXPECT_EQ(rows(), 101);

  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 31), QTime(10, 0), QTimeZone::utc()));  // 30 days
  sync_.performAutosync("alice");
  EXPECT_EQ(requestedPaths(), QStringList{gone});
  EXPECT_EQ(rows(), 100);
  EXPECT_TRUE(sessionLog().contains("Deleted the file : " + gone)) << sessionLog().toStdString();
  EXPECT_TRUE(sessionLog().contains("Starting Automatic Sync for the Backup set :   \n" + home_ + "/Docs"));
  EXPECT_TRUE(uploads_.isEmpty());  // the record is uploaded for TAV accounts only
}

TEST_F(Autosync, FivePercentAreDeletedAndMoreAreOnlyListed) {
  for (const int missing : {5, 6}) {
    SCOPED_TRACE(missing);
    // Each round needs a fresh home and database, or the rows of the first would shift the
    // percentage of the second. requests_ is a member that SetUp does not touch, so it is cleared
    // separately.
    QDir(home_).removeRecursively();
    QDir(path(daemonfile::LDBFolder)).removeRecursively();
    SetUp();
    requests_.clear();
    fill(100, missing, "2026-01-01 10:00:00 +0000");
    sync_.performAutosync("alice");
    // 5 of 100 rows is exactly the limit and still goes through, in one request since it holds up
    // to 25 paths. With 6 nothing is sent and all rows stay, but the session log names the files.
    if (missing == 5) {
      EXPECT_EQ(requests_.size(), 1);
      EXPECT_EQ(requestedPaths().size(), 5);
      EXPECT_EQ(rows(), 95);
    } else {
      EXPECT_TRUE(requests_.isEmpty());
      EXPECT_EQ(rows(), 100);
      EXPECT_TRUE(sessionLog().contains("greater than 5% of the total content"));
      EXPECT_TRUE(sessionLog().contains(home_ + "/Docs/gone5.txt"));
    }
  }
}

TEST_F(Autosync, AMissingFolderIsOneCandidateAndItsRowsGoWithIt) {
  fill(100, 0);
  for (int i = 0; i < 3; ++i)
    addRow(home_ + QStringLiteral("/Docs/Old/sub/f%1.txt").arg(i), "2026-01-01 10:00:00 +0000");
  sync_.performAutosync("alice");
  // Docs exists and Old does not, so Old is the highest missing folder and stands for all below
  // it. The answer confirms only that folder, yet its three rows go: 103 become 100.
  EXPECT_EQ(requestedPaths(), QStringList{home_ + "/Docs/Old"});
  EXPECT_EQ(rows(), 100);
}

TEST_F(Autosync, OnlyTheBackupSetFoldersOwnRowsAreExamined) {
  // "a_b" is the backup set; the rows of "aXb" (a pattern's "_" would match it) stay untouched.
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::BackupsetPath), QStringList{home_ + "/a_b"}));
  makeFile(home_ + "/a_b/here.txt");
  // The 40 rows keep the limit from hiding a mistake: if both outside rows were examined, they
  // would be 2 of 42, about 4.8%, and would show up as a request. "a_bc" covers a folder that
  // merely begins with the same name.
  for (int i = 0; i < 40; ++i) {
    makeFile(home_ + QStringLiteral("/a_b/f%1.txt").arg(i));
    addRow(home_ + QStringLiteral("/a_b/f%1.txt").arg(i));
  }
  addRow(home_ + "/aXb/old.txt", "2026-01-01 10:00:00 +0000");
  addRow(home_ + "/a_bc/old.txt", "2026-01-01 10:00:00 +0000");
  sync_.performAutosync("alice");
  EXPECT_TRUE(requests_.isEmpty());
  EXPECT_EQ(syncDate(home_ + "/aXb/old.txt"), "2026-01-01 10:00:00 +0000");
  EXPECT_EQ(syncDate(home_ + "/a_bc/old.txt"), "2026-01-01 10:00:00 +0000");
}

TEST_F(Autosync, AccountListsAreCandidatesOnlyInTheTavVariant) {
  fill(100, 0);
  addRow(home_ + "/Docs/gone.vpxlist", "2026-01-01 10:00:00 +0000");
  sync_.performAutosync("alice");
  EXPECT_TRUE(requests_.isEmpty());

  // Same row, same clock, only the account type differs. The pass before must leave the row and
  // its date alone, or this one would have nothing due.
  writeDetails({{ldb::kLDBAccountTypeKey, true}});
  toolAnswer_.output = "[deleted][" + home_ + "/Docs/gone.vpxlist]\n";
  sync_.performAutosync("alice");
  EXPECT_EQ(toolList_, home_ + "/Docs/gone.vpxlist");
  EXPECT_EQ(rows(), 100);
}

TEST_F(Autosync, TavDeletionSendsTheImageWithItsThumbnailsAndCountsVanishedPathsAsDeleted) {
  writeDetails({{ldb::kLDBAccountTypeKey, true}});
  fill(100, 0);
  const QString photo = home_ + "/Docs/photo.jpeg";
  const QString note = home_ + "/Docs/note.txt";
  addRow(photo, "2026-01-01 10:00:00 +0000");
  addRow(note, "2026-01-01 10:00:00 +0000");
  // The "_THSML" thumbnail is never confirmed, yet the photo's row goes, because the image itself
  // was. The note is confirmed only through the error text, so the two answers together take 102
  // rows down to 100.
  toolAnswer_.output = "[deleted][" + photo + "]\n[deleted][" + photo + "_THINT]\n";
  toolAnswer_.error = "IOERROR [" + note + "] Reason: No such file or directory\n";
  sync_.performAutosync("alice");

  // The note comes first although the photo's row was added first; the thumbnails follow after
  // both. The list names private files, so group and others may not read it, and it is gone once
  // the deletion ends.
  EXPECT_EQ(toolList_, QStringList({note, photo, photo + "_THINT", photo + "_THSML"}).join("\n"));
  EXPECT_EQ(toolListPermissions_ & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  EXPECT_EQ(toolArguments_.first(), "--delete-items");
  EXPECT_EQ(toolArguments_.last(), "alice@tav.test::derivud/");
  EXPECT_EQ(toolPassword_, "pw");
  EXPECT_FALSE(QFile::exists(path(daemonfile::RootUserFolder) + "/DeleteFiles.txt"));
  EXPECT_EQ(rows(), 100);
  // The deletion's own status (the tool reported an error) and start time, on the pinned clock.
  EXPECT_EQ(uploads_, QStringList{"Automatic Sync: Failure 03/01/2026 10:00:00 AM"});
}

TEST_F(Autosync, WithoutAConfirmedRemovalTheCandidatesStay) {
  fill(100, 1, "2026-01-01 10:00:00 +0000");
  // A second object shares the database and the other callbacks but has a script that answers
  // nothing. The row is due and within the limit, so the lack of an answer is the only thing that
  // can keep it.
  AutomaticSync silent(db_, [&] {
    AutomaticSync::Services s = services();
    s.script = [](const QString&) { return QByteArray(); };
    return s;
  }());
  silent.performAutosync("alice");
  EXPECT_EQ(rows(), 100);
  // Read through the path of `silent`, since sessionLog() asks sync_ for its own.
  QFile log(silent.autosyncSessionLogPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("not confirmed")) << text.toStdString();
  EXPECT_FALSE(text.contains("Deleted the"));
}

TEST_F(Autosync, SnapshotRowsAreCandidatesAtOnceUpToHalf) {
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::BackupsetPath), QStringList{home_ + "/Backups.backupdb"}));
  for (int i = 0; i < 4; ++i) {
    makeFile(home_ + QStringLiteral("/Backups.backupdb/m/f%1").arg(i));
    addRow(home_ + QStringLiteral("/Backups.backupdb/m/f%1").arg(i));
  }
  // These rows have "NA" as their SYNC_DATE, so no waiting time has passed for them. They are 2 of
  // 6 snapshot rows, a third: far above 5% but within half.
  addRow(home_ + "/Backups.backupdb/m/old/x");
  addRow(home_ + "/Backups.backupdb/m/old/y");
  fill(10, 0);  // ordinary rows do not count for the snapshot limit
  sync_.run("alice", AutomaticSync::Variant::TimeMachine);
  EXPECT_EQ(requestedPaths(), QStringList{home_ + "/Backups.backupdb/m/old"});
  // 6 snapshot rows and 10 ordinary ones make 16; the two below the missing folder "old" are
  // removed.
  EXPECT_EQ(rows(), 14);
}

TEST_F(Autosync, MultiplePCNameIsAddedAndRemovedAsTheFirstComponent) {
  writeDetails({{ldb::kLDBDetailMultiplePCEnabledKey, true},
                {ldb::kLDBDetailMultiplePCNameKey, "MYMAC_MAC"},
                {ldb::kLDBDetailSubaccountPathKey, "/team1/"}});
  // The last argument decides whether the sub-account goes into backup keys: `first` gives
  // \\MYMAC_MAC\Users\a, `second` puts team1 in front of that.
  const LDBPaths first(db_, "alice", false), second(db_, "alice", true);
  EXPECT_EQ(first.ldbPathByAddingMultiplePcName("/Users/a"), "/MYMAC_MAC/Users/a");
  EXPECT_EQ(first.ldbPathByRemovingMultiplePcName("/MYMAC_MAC/Users/a"), "/Users/a");
  // Removing the name from a path that is nothing else leaves the root, not an empty string.
  EXPECT_EQ(first.ldbPathByRemovingMultiplePcName("/MYMAC_MAC"), "/");
  EXPECT_EQ(first.ldbAutosyncPathWithString("/Users/a", true), "\\\\MYMAC_MAC\\Users\\a");
  EXPECT_EQ(first.ldbAutosyncPathWithString("/Users/a", false), "\\\\Users\\a");
  EXPECT_EQ(second.ldbAutosyncPathWithString("/Users/a", true), "\\\\team1\\MYMAC_MAC\\Users\\a");
  EXPECT_EQ(LDBPaths::subAccountPathForUser(db_, "alice"), "/team1/");
}

TEST_F(Autosync, TheToolsRecordsCountUpToTheFirstLineThatIsNotADeletion) {
  struct Case {
    QString output;
    bool complete;
    QStringList deleted;
  };
  // In the first case the count line is passed over and "/b" still counts. In the second,
  // "[failed]" ends the reading, so "/c" is not taken although its own line says deleted. The
  // third uses the tool's other form, where the summary line ends the reading before "/z". What
  // was read up to the stop is kept even when the result is false.
  for (const Case& c : {Case{"[deleted][/a]\n3 item(s) deleted\n[deleted][/b]\n", true, {"/a", "/b"}},
                        Case{"[deleted][/a]\n[failed][/b]\n[deleted][/c]\n", false, {"/a"}},
                        Case{"<item op=\"deleted\" fname=\"/a\"/>\n<summary op=\"deleted\" tot_items_deleted=\"1\"/>\n"
                             "[deleted][/z]\n",
                             false,
                             {"/a"}}}) {
    QStringList deleted;
    EXPECT_EQ(sync_.parseDeleteOperation(c.output, &deleted), c.complete) << c.output.toStdString();
    EXPECT_EQ(deleted, c.deleted) << c.output.toStdString();
  }
  // Empty output is not a complete answer, so a tool that printed nothing is not taken for one
  // that finished.
  QStringList none;
  EXPECT_FALSE(sync_.parseDeleteOperation(QString(), &none));
}

}  // namespace
