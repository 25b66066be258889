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
  QTemporaryDir dir_;
  QString setFile_ = dir_.filePath("backupset.plist");
  QString checkListFile_ = dir_.filePath("checklist.plist");
  LocalSetModel model_{{[this] { return setFile_; }, [this] { return checkListFile_; }}};

  QVariant storedSet() { return platform::plist::readFile(setFile_); }
  QVariantMap storedCheckList() {
    model_.waitForSavedCheckList();
    return platform::plist::readDictionary(checkListFile_);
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
    model_.setVolumes({"/", "/vol"});
    model_.setEntries(c.entries);
    model_.removeBelow(c.path);
    EXPECT_EQ(model_.entries(), c.left) << c.path.toStdString();
  }
}

TEST_F(SetModel, RemovingAnEntryForgetsItsSizeAndChangesHoldTheSizeLoopsOff) {
  model_.setEntries({"/h/a", "/h/b"});
  bool heldOff = false;
  model_.changeSizes([&](QHash<QString, QVariant>& sizes) {
    heldOff = model_.isChanging();
    sizes.insert("/h/a", 10);
    sizes.insert("/h/b", 20);
  });
  EXPECT_TRUE(heldOff);
  EXPECT_FALSE(model_.isChanging());
  model_.remove("/h/a");
  EXPECT_EQ(model_.entriesCopy(), QStringList({"/h/b"}));
  EXPECT_EQ(model_.sizes().keys(), QList<QString>({"/h/b"}));
  model_.append("/h/b");  // an entry already: not twice
  model_.append("");
  EXPECT_EQ(model_.entries(), QStringList({"/h/b"}));
}

TEST_F(SetModel, UntickingInsideACoveringEntrySplitsItDownToThePathsFolder) {
  const QString h = dir_.filePath("home");
  for (const char* folder : {"Documents/photos", "Documents/Backups.backupdb", "Documents/.cache", "Music", "Zeta"})
    ASSERT_TRUE(QDir().mkpath(h + "/" + folder));
  for (const char* file : {"Documents/a.txt", "Documents/b.txt", "Documents/.hidden"}) {
    QFile f(h + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  model_.setVolumes({"/"});
  model_.setEntries({h});
  model_.record(h + "/Zeta", 0);             // unticked before
  model_.record(h + "/Documents/a.txt", 0);  // the tick being taken off
  QStringList leftOut;
  model_.splitCoveringEntries(h + "/Documents/a.txt", [&](const QString& path) { leftOut << path; });

  QStringList entries = model_.entries();
  entries.sort();
  EXPECT_EQ(entries, QStringList({h + "/Documents/b.txt", h + "/Documents/photos", h + "/Music"}));
  leftOut.sort();
  EXPECT_EQ(leftOut, QStringList({h + "/Documents/.cache", h + "/Documents/.hidden", h + "/Documents/Backups.backupdb",
                                  h + "/Documents/a.txt", h + "/Zeta"}));
  EXPECT_EQ(model_.stateOf(h), "0");
  EXPECT_EQ(model_.stateOf(h + "/Documents"), "0");
  EXPECT_EQ(model_.stateOf(h + "/Documents/photos"), "1");
  EXPECT_EQ(model_.stateOf(h + "/Music"), "1");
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
    ASSERT_TRUE(platform::plist::writeFile(setFile_, QStringList{"/kept"}));
    QFile::remove(checkListFile_);
    model_.setEntries(c.entries);
    model_.clearStates();
    if (!c.statesEmpty) model_.record("/h/a", 1);
    const bool dragged = !c.dragged.isEmpty();
    model_.setDragged(dragged, c.dragged.value(0).isEmpty() ? QStringList() : c.dragged);

    EXPECT_TRUE(model_.save(c.loggedOut, false));  // nothing changed: nothing written
    EXPECT_EQ(storedSet().toStringList(), QStringList({"/kept"}));
    model_.setModified();
    EXPECT_EQ(model_.save(c.loggedOut, false), c.answer);
    EXPECT_FALSE(model_.isModified());
    EXPECT_EQ(storedSet().toStringList(), c.set);
    model_.waitForSavedCheckList();
    EXPECT_EQ(QFile::exists(checkListFile_), c.checkListWritten);
    if (c.checkListWritten) {
      EXPECT_EQ(storedCheckList().size(), c.statesEmpty ? 0 : 1);
    }
  }
  EXPECT_EQ(vztest::modeOf(setFile_), 0600);
  EXPECT_EQ(vztest::modeOf(checkListFile_), 0600);
}

TEST_F(SetModel, TheCheckListWaitsForTheStatesStillBeingHandedDown) {
  model_.setEntries({"/h"});
  model_.record("/h", 1);
  model_.setModified();
  EXPECT_TRUE(model_.save(false, true));
  EXPECT_EQ(storedSet().toStringList(), QStringList({"/h"}));
  model_.waitForSavedCheckList();
  EXPECT_FALSE(QFile::exists(checkListFile_));
  EXPECT_TRUE(model_.isCheckListSaveWanted());
  model_.states().record("/h/a", 1);  // the hand-down reaches a row
  model_.statesSettled();
  EXPECT_EQ(storedCheckList(), QVariantMap({{"/h", "1"}, {"/h/a", "1"}}));
  EXPECT_FALSE(model_.isCheckListSaveWanted());

  // A second model reads both files back as written.
  LocalSetModel again({[this] { return setFile_; }, [this] { return checkListFile_; }});
  again.read(true, true);
  EXPECT_EQ(again.entries(), QStringList({"/h"}));
  EXPECT_EQ(again.stateOf("/h/a"), "1");
  // Missing files read as an empty set and an empty list.
  QFile::remove(setFile_);
  QFile::remove(checkListFile_);
  again.read(true, true);
  EXPECT_TRUE(again.isEmpty());
  EXPECT_TRUE(again.states().isEmpty());
}

TEST_F(SetModel, AStateIsSettledBeforeItIsReadOrChanged) {
  // The settle hook plays a hand-down under way above "/h": it reaches the path asked for first.
  QStringList settled;
  model_.setSettle([&](const QString& path) {
    settled << path;
    if (path.startsWith("/h/")) model_.states().record(path, 1);
  });
  EXPECT_EQ(model_.stateOf("/h/a"), "1");
  EXPECT_TRUE(model_.isRecorded("/h/b"));
  model_.record("/h/c", 0);
  EXPECT_EQ(model_.states().value("/h/c"), "0");  // the change comes after the hand-down
  model_.forget("/h/a");
  EXPECT_FALSE(model_.states().contains("/h/a"));
  EXPECT_EQ(settled, QStringList({"/h/a", "/h/b", "/h/c", "/h/a"}));
}

}  // namespace
