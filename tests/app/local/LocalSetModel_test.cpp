// The main application's backup-set model alone, over a small fixture folder and files of its
// own: what leaves the set with a path, how a covering entry is split, which files a save writes,
// and that a state lagging behind the outline is settled before it is read.
#include "app/local/LocalSetModel.h"
#include "TestSupport.h"
#include "platform/FileNames.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class SetModel : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString setFile = dir.filePath("backupset.plist");
  QString checkListFile = dir.filePath("checklist.plist");
  LocalSetModel model{{[this] { return setFile; }, [this] { return checkListFile; }}};

  QVariant storedSet() { return platform::plist::readFile(setFile); }
  QVariantMap storedCheckList() {
    model.waitForSavedCheckList();
    return platform::plist::readDictionary(checkListFile);
  }
};

TEST_F(SetModel, RemoveBelowLeavesSiblingsAndVolumesOutsideTheRootEntry) {
  const struct {
    QStringList entries;
    QString path;
    QStringList left;
  } cases[] = {
      // "photos-old" merely shares a beginning with "photos".
      {{"/h/photos", "/h/photos/a.jpg", "/h/photos-old", "/h/photos/x/y"}, "/h/photos", {"/h/photos", "/h/photos-old"}},
      // "/" is an entry: every other entry outside the other volumes goes, whatever the path.
      {{"/", "/h/x", "/vol/d", "/etc/y"}, "/h", {"/", "/vol/d"}},
      // A path on another volume: only what lies below it goes.
      {{"/", "/h/x", "/vol/d", "/vol/e/f"}, "/vol/e", {"/", "/h/x", "/vol/d"}},
  };
  for (const auto& c : cases) {
    model.setVolumes({"/", "/vol"});
    model.setEntries(c.entries);
    model.removeBelow(c.path);
    EXPECT_EQ(model.entries(), c.left) << c.path.toStdString();
  }
}

TEST_F(SetModel, RemovingAnEntryForgetsItsSizeAndChangesHoldTheSizeLoopsOff) {
  model.setEntries({"/h/a", "/h/b"});
  bool heldOff = false;
  model.changeSizes([&](QHash<QString, QVariant>& sizes) {
    heldOff = model.isChanging();
    sizes.insert("/h/a", 10);
    sizes.insert("/h/b", 20);
  });
  EXPECT_TRUE(heldOff);
  EXPECT_FALSE(model.isChanging());
  model.remove("/h/a");
  EXPECT_EQ(model.entriesCopy(), QStringList({"/h/b"}));
  EXPECT_EQ(model.sizes().keys(), QList<QString>({"/h/b"}));
  model.append("/h/b");  // an entry already: not twice
  model.append("");
  EXPECT_EQ(model.entries(), QStringList({"/h/b"}));
}

TEST_F(SetModel, UntickingInsideACoveringEntrySplitsItDownToThePathsFolder) {
  const QString h = dir.filePath("home");
  for (const char* folder : {"Documents/photos", "Documents/Backups.backupdb", "Documents/.cache", "Music", "Zeta"})
    ASSERT_TRUE(QDir().mkpath(h + "/" + folder));
  for (const char* file : {"Documents/a.txt", "Documents/b.txt", "Documents/.hidden"}) {
    QFile f(h + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  model.setVolumes({"/"});
  model.setEntries({h});
  model.record(h + "/Zeta", 0);             // unticked before
  model.record(h + "/Documents/a.txt", 0);  // the tick being taken off
  QStringList leftOut;
  model.splitCoveringEntries(h + "/Documents/a.txt", [&](const QString& path) { leftOut << path; });

  QStringList entries = model.entries();
  entries.sort();
  EXPECT_EQ(entries, QStringList({h + "/Documents/b.txt", h + "/Documents/photos", h + "/Music"}));
  leftOut.sort();
  EXPECT_EQ(leftOut, QStringList({h + "/Documents/.cache", h + "/Documents/.hidden", h + "/Documents/Backups.backupdb",
                                  h + "/Documents/a.txt", h + "/Zeta"}));
  EXPECT_EQ(model.stateOf(h), "0");
  EXPECT_EQ(model.stateOf(h + "/Documents"), "0");
  EXPECT_EQ(model.stateOf(h + "/Documents/photos"), "1");
  EXPECT_EQ(model.stateOf(h + "/Music"), "1");
}

TEST_F(SetModel, SaveWritesWhatChangedAndKeepsTheAccountsFilesAfterALogOut) {
  const struct {
    const char* name;
    QStringList entries;
    bool loggedOut;
    bool statesEmpty;
    QStringList dragged;  // items dragged onto the table, when any
    bool answer;
    QStringList set;  // the set file afterwards
    bool checkListWritten;
  } cases[] = {
      {"entries", {"/h/a"}, false, false, {}, true, {"/h/a"}, true},
      {"empty set", {}, false, true, {}, false, {}, true},
      {"empty after a log-out", {}, true, true, {}, true, {"/kept"}, false},
      {"states after a log-out", {}, true, false, {}, true, {"/kept"}, true},
      {"dragged", {"/h/a"}, false, false, {"/d"}, true, {"/kept"}, true},
      {"dragged nothing", {"/h/a"}, false, false, {QString()}, false, {"/kept"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::plist::writeFile(setFile, QStringList{"/kept"}));
    QFile::remove(checkListFile);
    model.setEntries(c.entries);
    model.clearStates();
    if (!c.statesEmpty) model.record("/h/a", 1);
    const bool dragged = !c.dragged.isEmpty();
    model.setDragged(dragged, c.dragged.value(0).isEmpty() ? QStringList() : c.dragged);

    EXPECT_TRUE(model.save(c.loggedOut, false));  // nothing changed: nothing written
    EXPECT_EQ(storedSet().toStringList(), QStringList({"/kept"}));
    model.setModified();
    EXPECT_EQ(model.save(c.loggedOut, false), c.answer);
    EXPECT_FALSE(model.isModified());
    EXPECT_EQ(storedSet().toStringList(), c.set);
    model.waitForSavedCheckList();
    EXPECT_EQ(QFile::exists(checkListFile), c.checkListWritten);
    if (c.checkListWritten) {
      EXPECT_EQ(storedCheckList().size(), c.statesEmpty ? 0 : 1);
    }
  }
  EXPECT_EQ(vztest::modeOf(setFile), 0600);
  EXPECT_EQ(vztest::modeOf(checkListFile), 0600);
}

TEST_F(SetModel, TheCheckListWaitsForTheStatesStillBeingHandedDown) {
  model.setEntries({"/h"});
  model.record("/h", 1);
  model.setModified();
  EXPECT_TRUE(model.save(false, true));
  EXPECT_EQ(storedSet().toStringList(), QStringList({"/h"}));
  model.waitForSavedCheckList();
  EXPECT_FALSE(QFile::exists(checkListFile));
  EXPECT_TRUE(model.isCheckListSaveWanted());
  model.states().record("/h/a", 1);  // the hand-down reaches a row
  model.statesSettled();
  EXPECT_EQ(storedCheckList(), QVariantMap({{"/h", "1"}, {"/h/a", "1"}}));
  EXPECT_FALSE(model.isCheckListSaveWanted());

  // A second model reads both files back as written.
  LocalSetModel again({[this] { return setFile; }, [this] { return checkListFile; }});
  again.read(true, true);
  EXPECT_EQ(again.entries(), QStringList({"/h"}));
  EXPECT_EQ(again.stateOf("/h/a"), "1");
  // Missing files read as an empty set and an empty list.
  QFile::remove(setFile);
  QFile::remove(checkListFile);
  again.read(true, true);
  EXPECT_TRUE(again.isEmpty());
  EXPECT_TRUE(again.states().isEmpty());
}

TEST_F(SetModel, AStateIsSettledBeforeItIsReadOrChanged) {
  // The settle hook plays a hand-down under way above "/h": it reaches the path asked for first.
  QStringList settled;
  model.setSettle([&](const QString& path) {
    settled << path;
    if (path.startsWith("/h/")) model.states().record(path, 1);
  });
  EXPECT_EQ(model.stateOf("/h/a"), "1");
  EXPECT_TRUE(model.isRecorded("/h/b"));
  model.record("/h/c", 0);
  EXPECT_EQ(model.states().value("/h/c"), "0");  // the change comes after the hand-down
  model.forget("/h/a");
  EXPECT_FALSE(model.states().contains("/h/a"));
  EXPECT_EQ(settled, QStringList({"/h/a", "/h/b", "/h/c", "/h/a"}));
}

}  // namespace
