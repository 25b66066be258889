// The backup set and the check list as the four programs share them: the files read and written
// whole, what a damaged file reads as, the covering rule between paths, and the check list
// following a set sent from elsewhere.
#include "common/backupset/BackupSet.h"
#include "TestSupport.h"
#include "common/backupset/CheckList.h"
#include "common/text/FilePath.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using backupset::BackupSet;
using backupset::CheckList;

TEST(BackupSetFile, ReadsEntriesAndTellsAMissingFileFromADamagedOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath("set.plist");
  // A missing file is an empty set; so is a file with an empty list.
  EXPECT_EQ(BackupSet::readFile(path), QStringList());
  ASSERT_TRUE(BackupSet::writeFile(path, {"/home/ann/photos", "/home/ann/a\nb", ""}));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Empty strings are no paths: they are left out as the set is read.
  EXPECT_EQ(BackupSet::readFile(path), QStringList({"/home/ann/photos", "/home/ann/a\nb"}));

  const struct {
    const char* what;
    QByteArray content;
  } damaged[] = {{"not a property list", "garbage"},
                 {"a dictionary", platform::plist::toData(QVariantMap{{"a", "b"}})},
                 {"a string", platform::plist::toData(QString("/home"))}};
  for (const auto& d : damaged) {
    vztest::writeText(path, QString::fromLatin1(d.content));
    QString error;
    EXPECT_EQ(BackupSet::readFile(path, &error), std::nullopt) << d.what;
    EXPECT_FALSE(error.isEmpty()) << d.what;
  }
  // A link that leads nowhere is there, and cannot be read.
  const QString link = dir.filePath("link.plist");
  ASSERT_EQ(::symlink("/nowhere/set.plist", QFile::encodeName(link).constData()), 0);
  EXPECT_EQ(BackupSet::readFile(link), std::nullopt);
}

TEST(BackupSetRules, AFolderCoversOnlyWhatLiesBelowItsNameAndSlash) {
  const struct {
    const char* entry;
    const char* path;
    bool covers;
  } cases[] = {{"/h/photos", "/h/photos", true},
               {"/h/photos", "/h/photos/a.jpg", true},
               {"/h/photos", "/h/photos-old", false},
               {"/h/photos", "/h/photos-old/a.jpg", false},
               {"/h/photos/", "/h/photos/a", true},
               {"/", "/h", true},
               {"/h/photos", "/h", false}};
  for (const auto& c : cases) EXPECT_EQ(filepath::covers(c.entry, c.path), c.covers) << c.entry << " " << c.path;

  // "/" covers everything on the startup disk, nothing on another volume.
  const BackupSet set({"/", "/media/disk/data"}, {"/", "/media/disk"});
  EXPECT_TRUE(set.hasCoveringEntry("/home/ann"));
  EXPECT_FALSE(set.hasCoveringEntry("/media/disk/more"));
  EXPECT_TRUE(set.hasCoveringEntry("/media/disk/data/x"));
  EXPECT_FALSE(set.hasCoveringEntry("/media/disk/data"));  // an entry is not covered by itself
  EXPECT_TRUE(set.hasEntryBelow("/media/disk"));
  EXPECT_FALSE(BackupSet({"/h/photos-old"}).hasEntryBelow("/h/photos"));
}

TEST(CheckListFile, ReadsAndWritesPathsToStatesWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath("checks.plist");
  EXPECT_TRUE(CheckList::readFile(path).isEmpty());
  CheckList list;
  list.record("/h/photos", CheckList::Ticked);
  list.record("/h", CheckList::Partly);
  list.record("/h/b", CheckList::Unticked);
  list.record("", CheckList::Ticked);  // no path, no record
  ASSERT_TRUE(CheckList::writeFile(path, list.states()));
  EXPECT_EQ(platform::plist::readDictionary(path), QVariantMap({{"/h/photos", "1"}, {"/h", "-1"}, {"/h/b", "0"}}));
  const CheckList read = CheckList::readFile(path);
  EXPECT_EQ(read.states(), list.states());
  EXPECT_TRUE(read.is("/h", CheckList::Partly));
  EXPECT_FALSE(read.is("/h/photos", CheckList::Partly));
}

TEST(CheckListFollowsASet, TicksTheWayToEachEntryAndUnticksWhatLeftIt) {
  // What was ticked and is no entry any more is unticked, and a folder with nothing ticked below
  // it is unticked with it; the way to a new entry is partly ticked.
  CheckList ticks(CheckList::Map{{"/nowhere/a/b", "1"}, {"/nowhere/a", "-1"}, {"/nowhere", "-1"}});
  QStringList set{"/elsewhere/c"};
  ticks.followSet(set);
  EXPECT_EQ(ticks.value("/nowhere/a/b"), "0");
  EXPECT_EQ(ticks.value("/nowhere/a"), "0");
  EXPECT_EQ(ticks.value("/nowhere"), "0");
  EXPECT_EQ(ticks.value("/elsewhere/c"), "1");
  EXPECT_EQ(ticks.value("/elsewhere"), "-1");
  EXPECT_EQ(set, QStringList{"/elsewhere/c"});

  // A folder that is an entry ticks its folders below it on the way to a deeper entry; a
  // sibling sharing its name's beginning keeps its own state.
  CheckList shared(CheckList::Map{{"/h/photos-old", "1"}});
  QStringList two{"/h/photos", "/h/photos-old"};
  shared.followSet(two);
  EXPECT_EQ(shared.value("/h/photos-old"), "1");
  EXPECT_EQ(shared.value("/h"), "-1");
}
