// A restore's files go from the tool's staging folder into the chosen folder: what is new moves
// in, the same bytes take their place silently, and the person is asked before anything that
// differs is replaced; the question as it is put on screen.
#include "app/runs/RestorePlacement.h"

#include "StagingLeftovers.h"
#include "TestSupport.h"
#include "common/settings/SharedPropertyList.h"
#include "platform/Alerts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace {

using runs::RestorePlacement;
using Answer = RestorePlacement::Answer;

bool write(const QString& path, const QByteArray& bytes, QFile::Permissions mode = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
  file.close();
  return mode == QFile::Permissions() || QFile::setPermissions(path, mode);
}

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    destination_ = dir_.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(destination_));
    staging_ = RestorePlacement::makeStaging(destination_);
    ASSERT_FALSE(staging_.isEmpty());
    EXPECT_TRUE(QFileInfo(staging_).fileName().startsWith('.'));
    EXPECT_EQ(vztest::modeOf(staging_) & 0777, 0700);
  }
  // Every file the staging folder holds, by its path below it: all reported whole by the tool.
  QSet<QString> stagedFiles() const {
    QSet<QString> files;
    for (QDirIterator it(staging_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
      files.insert(it.next().mid(staging_.size()));
    return files;
  }
  vztest::ScopedStateRoot root_;  // the record of staging folders
  QTemporaryDir dir_;
  QString destination_, staging_;
};

TEST_F(Placement, AskedOnlyWhereSomethingDiffersAndEachAnswerDoneAsSaid) {
  const QFile::Permissions script = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                    QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::ExeOther;
  // What the chosen folder holds already.
  ASSERT_TRUE(write(destination_ + "/Docs/same.txt", "same"));
  ASSERT_TRUE(write(destination_ + "/Docs/edited.txt", "local edit"));
  ASSERT_TRUE(write(destination_ + "/Docs/both.txt", "local both"));
  ASSERT_TRUE(write(destination_ + "/Docs/skip.txt", "local skip"));
  ASSERT_TRUE(QDir().mkpath(destination_ + "/Docs/folder"));
  // What the tool restored.
  ASSERT_TRUE(write(staging_ + "/Docs/same.txt", "same"));
  ASSERT_TRUE(write(staging_ + "/Docs/edited.txt", "backed up"));
  ASSERT_TRUE(write(staging_ + "/Docs/both.txt", "backed up both"));
  ASSERT_TRUE(write(staging_ + "/Docs/skip.txt", "backed up skip"));
  ASSERT_TRUE(write(staging_ + "/Docs/folder", "a file where a folder is"));
  ASSERT_TRUE(write(staging_ + "/New/run.sh", "#!/bin/sh\n", script));
  const QSet<QString> whole = stagedFiles();
  // What the tool had not finished (never reported whole): it goes with the staging folder.
  ASSERT_TRUE(write(staging_ + "/New/.big.bin.vzpart", "half"));
  ASSERT_TRUE(write(staging_ + "/Docs/unreported.txt", "?"));

  QStringList asked;
  const RestorePlacement::Result result =
      RestorePlacement::place(staging_, destination_, whole, [&](const QString& target, bool* all) {
        asked << target.mid(destination_.size());
        EXPECT_FALSE(*all);
        if (target.endsWith("edited.txt") || target.endsWith("folder")) return Answer::Replace;
        if (target.endsWith("both.txt")) return Answer::KeepBoth;
        return Answer::Skip;
      });
  asked.sort();
  EXPECT_EQ(asked, (QStringList{"/Docs/both.txt", "/Docs/edited.txt", "/Docs/folder", "/Docs/skip.txt"}));
  EXPECT_EQ(read(destination_ + "/Docs/same.txt"), "same");
  EXPECT_EQ(read(destination_ + "/Docs/edited.txt"), "backed up");
  EXPECT_EQ(read(destination_ + "/Docs/both.txt"), "local both");
  EXPECT_EQ(read(destination_ + "/Docs/both (restored).txt"), "backed up both");
  EXPECT_EQ(read(destination_ + "/Docs/skip.txt"), "local skip");
  // A folder is never replaced by a file: both stay.
  EXPECT_TRUE(QFileInfo(destination_ + "/Docs/folder").isDir());
  EXPECT_EQ(read(destination_ + "/Docs/folder (restored)"), "a file where a folder is");
  EXPECT_EQ(read(destination_ + "/New/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(vztest::modeOf(destination_ + "/New/run.sh") & 0777, 0755);
  EXPECT_FALSE(QFileInfo::exists(staging_));
  EXPECT_EQ(result.placed, 1);
  EXPECT_EQ(result.replaced, 2);
  EXPECT_EQ(result.keptBoth, 2);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_TRUE(result.lines.contains("Skipped (the local file was kept): " + destination_ + "/Docs/skip.txt"))
      << result.lines.join('\n').toStdString();
  EXPECT_EQ(result.restored,
            QSet<QString>({"/Docs/same.txt", "/Docs/edited.txt", "/Docs/both.txt", "/Docs/folder", "/New/run.sh"}));
  EXPECT_FALSE(QFileInfo::exists(destination_ + "/New/.big.bin.vzpart"));
  EXPECT_FALSE(QFileInfo::exists(destination_ + "/Docs/unreported.txt"));
}

TEST_F(Placement, AnAnswerForAllIsAskedOnceAndAFreeNameIsFoundEachTime) {
  for (const char* name : {"a.txt", "b.txt", "c"}) {
    ASSERT_TRUE(write(destination_ + "/" + name, "local"));
    ASSERT_TRUE(write(staging_ + "/" + name, "restored"));
  }
  ASSERT_TRUE(write(destination_ + "/a (restored).txt", "an earlier keep-both"));
  int questions = 0;
  RestorePlacement::place(staging_, destination_, stagedFiles(), [&](const QString&, bool* all) {
    ++questions;
    *all = true;
    return Answer::KeepBoth;
  });
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(read(destination_ + "/a.txt"), "local");
  EXPECT_EQ(read(destination_ + "/a (restored).txt"), "an earlier keep-both");
  EXPECT_EQ(read(destination_ + "/a (restored 2).txt"), "restored");
  EXPECT_EQ(read(destination_ + "/b (restored).txt"), "restored");
  EXPECT_EQ(read(destination_ + "/c (restored)"), "restored");
}

// A link in the chosen folder never leads a restored file out of it, however deep below it.
TEST_F(Placement, NothingIsPlacedThroughALinkOutOfTheChosenFolder) {
  QTemporaryDir outside;
  ASSERT_TRUE(QDir().mkpath(outside.path() + "/sub"));
  ASSERT_TRUE(QFile::link(outside.path(), destination_ + "/Linked"));
  ASSERT_TRUE(write(staging_ + "/Linked/a.txt", "a"));
  ASSERT_TRUE(write(staging_ + "/Linked/sub/b.txt", "b"));
  const RestorePlacement::Result result =
      RestorePlacement::place(staging_, destination_, stagedFiles(), [](const QString&, bool*) {
        ADD_FAILURE() << "nothing to ask";
        return Answer::Skip;
      });
  EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(outside.path() + "/sub").entryList(QDir::Files).isEmpty());
  EXPECT_EQ(result.placed, 0);
  EXPECT_EQ(result.lines.size(), 2) << result.lines.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(staging_));
}

// A file whose folder has a file or a link in its place is not restored, and not lost either: it
// is kept below its own path in a visible folder of the chosen one, and the line says where.
TEST_F(Placement, AFileThatCannotBePlacedIsKeptAsideAndTheLineSaysWhere) {
  QTemporaryDir outside;
  ASSERT_TRUE(QFile::link(outside.path(), destination_ + "/Linked"));
  ASSERT_TRUE(write(destination_ + "/Plain", "a file where a folder belongs"));
  ASSERT_TRUE(write(destination_ + "/" + RestorePlacement::kKeptAsideName, "taken"));  // the first name is taken
  ASSERT_TRUE(write(staging_ + "/Linked/a.txt", "a", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  ASSERT_TRUE(write(staging_ + "/Plain/sub/b.txt", "b"));
  ASSERT_TRUE(write(staging_ + "/new.txt", "n"));
  const RestorePlacement::Result result = RestorePlacement::place(staging_, destination_, stagedFiles(),
                                                                  [](const QString&, bool*) { return Answer::Skip; });

  const QString kept = destination_ + "/" + RestorePlacement::kKeptAsideName + " 2";
  EXPECT_EQ(result.placed, 1);
  EXPECT_EQ(result.failed, 2);
  EXPECT_EQ(result.keptAside, 2);
  EXPECT_EQ(result.keptIn, kept);
  EXPECT_EQ(read(kept + "/Linked/a.txt"), "a");
  EXPECT_EQ(vztest::modeOf(kept + "/Linked/a.txt") & 0777, 0640);
  EXPECT_EQ(read(kept + "/Plain/sub/b.txt"), "b");
  EXPECT_EQ(read(destination_ + "/new.txt"), "n");
  EXPECT_EQ(read(destination_ + "/Plain"), "a file where a folder belongs");
  EXPECT_TRUE(QDir(outside.path()).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(staging_));
  EXPECT_TRUE(result.lines.contains(
      "Could not place the restored file: " + destination_ +
      "/Linked/a.txt (a link or a file is where its folder belongs); it is kept as: " + kept + "/Linked/a.txt"))
      << result.lines.join('\n').toStdString();
  EXPECT_EQ(result.lines.filter("it is kept as: " + kept + "/Plain/sub/b.txt").size(), 1)
      << result.lines.join('\n').toStdString();
}

// A program killed during its restore leaves its staging folder; the next sweep removes it and
// says so, while a staging folder whose program still runs (this one's) stays.
TEST_F(Placement, AStagingFolderWhoseProgramEndedIsRemovedByTheNextSweep) {
  const QString otherDestination = dir_.path() + "/other";
  ASSERT_TRUE(QDir().mkpath(otherDestination));
  const QString left = RestorePlacement::makeStaging(otherDestination);
  ASSERT_FALSE(left.isEmpty());
  ASSERT_TRUE(write(left + "/Docs/a.txt", "half restored"));
  ASSERT_TRUE(write(staging_ + "/b.txt", "being restored"));
  // The program that made `left` has ended: its record names a process that ran and is gone.
  ASSERT_TRUE(vztest::markStagingOwnerEnded(left));
  const QString record = RestorePlacement::recordPath();

  QStringList lines;
  const QList<RestorePlacement::CutShort> swept =
      RestorePlacement::sweepLeftovers([&](const QString& line) { lines << line; });
  ASSERT_EQ(swept.size(), 1);
  EXPECT_EQ(swept.first().staging, left);
  EXPECT_EQ(swept.first().chosen, otherDestination);
  EXPECT_TRUE(swept.first().changedNothing());
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QDir(otherDestination).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(read(staging_ + "/b.txt"), "being restored");
  EXPECT_EQ(lines, QStringList({"Removed the staging folder of a restore that was cut short (its program ended "
                                "before placing the files): " +
                                left}));
  EXPECT_EQ(settings::readSharedDictionary(record).keys(), QStringList({staging_}));
  EXPECT_TRUE(RestorePlacement::sweepLeftovers({}).isEmpty());

  // A record written before placing kept its progress (owner only) still goes, and its line says
  // what it can: whatever was placed stays.
  const QString older = RestorePlacement::makeStaging(otherDestination);
  ASSERT_FALSE(older.isEmpty());
  ASSERT_TRUE(settings::updateSharedDictionary(record, [&](QVariantMap& map) {
    const QVariantMap owner = map.value(older).toMap();
    map.insert(older, QVariantMap{{"pid", owner.value("pid")}, {"start", owner.value("start")}});
    return true;
  }));
  ASSERT_TRUE(vztest::markStagingOwnerEnded(older));
  lines.clear();
  const QList<RestorePlacement::CutShort> olderSwept =
      RestorePlacement::sweepLeftovers([&](const QString& line) { lines << line; });
  ASSERT_EQ(olderSwept.size(), 1);
  EXPECT_FALSE(olderSwept.first().known);
  EXPECT_FALSE(olderSwept.first().changedNothing());
  EXPECT_FALSE(QFileInfo::exists(older));
  EXPECT_EQ(lines, QStringList({"Removed the staging folder of a restore that was cut short (its program ended while "
                                "placing the files): " +
                                older + "; files it had placed in " + otherDestination +
                                " stay there (its record does not say which)"}));
  // Placing forgets the staging folder it removes.
  RestorePlacement::place(staging_, destination_, stagedFiles(), [](const QString&, bool*) { return Answer::Skip; });
  EXPECT_TRUE(settings::readSharedDictionary(record).isEmpty());
}

// A program killed at any moment while it places thousands of files (here once more than a batch is
// in place, before the question its last file asks): the sweep tells exactly how many restored files are in
// the chosen folder and names the first of them, though the record is written once per batch.
TEST_F(Placement, AKillWhilePlacingLeavesARecordOfExactlyWhatWasPlaced) {
  const QString chosen = dir_.path() + "/killed";
  ASSERT_TRUE(write(chosen + "/zzz.txt", "local"));
  QMap<QString, QString> staged;
  for (int folder = 0; folder < 20; ++folder)
    for (int file = 0; file < 100; ++file) staged.insert(QString("/d%1/f%2.txt").arg(folder).arg(file), "restored");
  staged.insert("/zzz.txt", "restored, differs");
  const auto restoredInChosen = [&] {
    QSet<QString> files;
    for (QDirIterator it(chosen, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      if (!path.contains("/.restoring-") && read(path) == "restored") files.insert(path.mid(chosen.size()));
    }
    return files;
  };
  const pid_t child = vztest::placeInAChild(chosen, staged, [](const QString&) {
    for (;;) ::pause();
    return Answer::Skip;
  });
  ASSERT_GT(child, 0);
  // Past the first batch, so the count joins what the record says was done and what it names as
  // moving.
  const bool placing = vztest::waitUntil([&] { return restoredInChosen().size() > 150; });
  ::kill(child, SIGKILL);
  ASSERT_TRUE(vztest::killedBySigkill(child));
  ASSERT_TRUE(placing);

  QStringList lines;
  const QList<RestorePlacement::CutShort> swept =
      RestorePlacement::sweepLeftovers([&](const QString& line) { lines << line; });
  ASSERT_EQ(swept.size(), 1);
  const RestorePlacement::CutShort& done = swept.first();
  const QSet<QString> onDisk = restoredInChosen();
  EXPECT_TRUE(done.known);
  EXPECT_EQ(done.placedCount, onDisk.size());
  EXPECT_EQ(done.placed.size(), std::min<qsizetype>(onDisk.size(), RestorePlacement::kNamedInRecord));
  for (const QString& named : done.placed) EXPECT_TRUE(onDisk.contains(named)) << named.toStdString();
  EXPECT_EQ(done.replacedCount, 0);
  EXPECT_EQ(read(chosen + "/zzz.txt"), "local");
  EXPECT_TRUE(
      QDir(chosen).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(".restoring-").isEmpty());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().contains(QString("; %1 restored file(s) it had placed in %2 stay there: %3")
                                         .arg(onDisk.size())
                                         .arg(chosen, done.placed.first())))
      << lines.first().toStdString();
}

// The chosen folder given with a trailing "/" (as the root folder always is): the question and the
// log name each path with single slashes.
TEST_F(Placement, PathsBelowAFolderGivenWithATrailingSlashHaveSingleSlashes) {
  ASSERT_TRUE(write(destination_ + "/Docs/edited.txt", "local edit"));
  ASSERT_TRUE(write(staging_ + "/Docs/edited.txt", "backed up"));
  QStringList asked;
  const RestorePlacement::Result result =
      RestorePlacement::place(staging_, destination_ + '/', stagedFiles(), [&](const QString& target, bool*) {
        asked << target;
        return Answer::Skip;
      });
  EXPECT_EQ(asked, QStringList{destination_ + "/Docs/edited.txt"});
  EXPECT_EQ(result.lines, QStringList{"Skipped (the local file was kept): " + destination_ + "/Docs/edited.txt"});
}

// The question as it goes to the screen: its three answers, Skip the one that changes nothing
// (and so the default), the box that applies the answer to all, and the answer it gives back.
TEST(RestoreQuestion, OffersReplaceKeepBothSkipWithSkipAsDefault) {
  platform::AlertRequest seen;
  platform::setAlertResponder([&](const platform::AlertRequest& r) {
    seen = r;
    if (r.checkBoxChecked) *r.checkBoxChecked = true;
    return platform::kAlertSecondButtonReturn;
  });
  bool all = false;
  EXPECT_EQ(RestorePlacement::askOnScreen("/home/ann/restored/Docs/letter.txt", &all, nullptr), Answer::KeepBoth);
  platform::setAlertResponder({});
  EXPECT_TRUE(all);
  EXPECT_EQ(seen.title, RestorePlacement::kQuestionTitle);
  EXPECT_TRUE(seen.text.contains("\"letter.txt\" in \"/home/ann/restored/Docs\" differs")) << seen.text.toStdString();
  EXPECT_EQ(seen.buttons, (QStringList{"Replace", "Keep Both", "Skip"}));
  EXPECT_EQ(seen.safeButton, 2);
  EXPECT_EQ(seen.checkBoxText, "Apply to all");
}

}  // namespace
