// The preference keys' first-run pass, the multiple-Mac record and the exclusion store and tree,
// every file read back as a plain property list, as the other programs read it.
#include "TestSupport.h"
#include "common/settings/ExclusionStore.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/SourceListNode.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace pk = settings::prefkeys;

namespace {

// The members are built in declaration order, so root_ is in place before defaults_ is opened and
// is torn down after it. The tests write through defaults_ or the settings functions and then
// judge the result from the files.
class PreferenceSettings : public ::testing::Test {
 protected:
  void SetUp() override { resetStringTableForTesting(); }
  QString file(const QString& name) const { return root_.path() + "/" + name; }
  // A file that does not hold a dictionary comes back as an empty map, so a bad write shows as a
  // failed comparison and not as a crash.
  QVariantMap readPlist(const QString& path) const { return platform::plist::readFile(path).toMap(); }
  // Goes to the file behind defaults_ instead of asking the object, so a value set in memory but
  // not yet written would fail the test.
  QVariantMap storedDefaults() const { return readPlist(defaults_.path()); }
  vztest::ScopedStateRoot root_;
  platform::UserDefaults defaults_{QStringLiteral("PreferenceTest")};
};

// Built from the same list the code uses, so a comparison with it proves that each default path is
// switched on, not that the list itself is right. The first test checks the list's size and some
// absent paths separately.
QVariantMap allDefaultPathsOn() {
  QVariantMap map;
  for (const QString& path : pk::defaultExclusionPaths()) map.insert(path, true);
  return map;
}

}  // namespace

TEST_F(PreferenceSettings, FirstRunOnACleanStateWritesEveryDefault) {
  const QString daemon = file("daemon.plist");
  pk::fetchPreferenceValuesFromFile(defaults_, "alice", daemon);

  // The whole map is compared, so an extra key in the daemon file fails as well as a missing one.
  EXPECT_EQ(readPlist(daemon), QVariantMap({{"EnableBandwidthThrottleKey", false},
                                            {"BandwidthThrottleKey", 100},
                                            {"BandwidthThrottleForIdleKey", 25}}));
  const QVariantMap stored = storedDefaults();
  EXPECT_EQ(stored.value("SleepWakeupModeKey"), QVariant(true));
  // The blank at the end belongs to the stored key, here and in "ShowHiddenFilesKey ". A lookup
  // without it would find nothing.
  EXPECT_EQ(stored.value("DesktopNotificationKey "), QVariant(true));
  EXPECT_EQ(stored.value("ShowHiddenFilesKey "), QVariant(false));
  EXPECT_DOUBLE_EQ(stored.value("PrefWindowWidth").toDouble(), 500.0);
  EXPECT_EQ(stored.value("enableExcludeHiddenFilesKey"), QVariant(true));
  EXPECT_EQ(stored.value("StartMissedScheduleBackupKey"), QVariant(true));
  EXPECT_EQ(stored.value("ShouldIgnoreCaseInSearchKey"), QVariant(true));
  EXPECT_EQ(stored.size(), 8);  // the seven and the account
  const QVariantMap account = stored.value("alice").toMap();
  EXPECT_EQ(account.value("Default Exclusion").toMap(), allDefaultPathsOn());
  // Home folders usually lie below "/home" on Linux, so excluding it by default would leave out
  // the users' own files.
  EXPECT_FALSE(pk::defaultExclusionPaths().contains("/home"));
  // Linux's system folders only: none of another platform's.
  EXPECT_EQ(pk::defaultExclusionPaths().size(), 19);
  for (const char* other : {"/Volumes", "/mach_kernel", "/private", "/Network"})
    EXPECT_FALSE(pk::defaultExclusionPaths().contains(other)) << other;
}

TEST_F(PreferenceSettings, FirstRunKeepsWhatIsThere) {
  // An old version's blank-spelled throttle seeds the new file.
  defaults_.setValue("BandwidthThrottleKey ", 40);
  defaults_.setValue("ShowHiddenFilesKey ", true);
  // "bob" has an exclusion list that is empty and "carol" has none. Only carol gets the defaults:
  // the presence of the key decides, not what it holds, so a user who cleared the list does not
  // get it back.
  defaults_.setValue("bob", QVariantMap{{"Default Exclusion", QVariantMap()}, {"AutomaticSync", true}});
  defaults_.setValue("carol", QVariantMap{{"AutomaticSync", true}});
  pk::fetchPreferenceValuesFromFile(defaults_, "bob", file("daemon.plist"));
  // By now bob's pass has written the daemon file, so this second pass finds keys in it and the
  // seeded 40 must still be there afterwards.
  pk::fetchPreferenceValuesFromFile(defaults_, "carol", file("daemon.plist"));
  EXPECT_EQ(readPlist(file("daemon.plist")).value("BandwidthThrottleKey"), QVariant(40));
  const QVariantMap stored = storedDefaults();
  EXPECT_EQ(stored.value("ShowHiddenFilesKey "), QVariant(true));
  EXPECT_EQ(stored.value("bob").toMap(), QVariantMap({{"Default Exclusion", QVariantMap()}, {"AutomaticSync", true}}));
  EXPECT_EQ(stored.value("carol").toMap(),
            QVariantMap({{"Default Exclusion", allDefaultPathsOn()}, {"AutomaticSync", true}}));

  // A daemon file with keys is left as it is, whatever it lacks; an empty one is written.
  const QString existing = file("existing.plist");
  platform::plist::writeFile(existing, QVariantMap{{"BandwidthThrottleKey", 60}});
  pk::fetchPreferenceValuesFromFile(defaults_, "bob", existing);
  EXPECT_EQ(readPlist(existing), QVariantMap({{"BandwidthThrottleKey", 60}}));
  const QString empty = file("empty.plist");
  vztest::writeText(empty, "");
  pk::fetchPreferenceValuesFromFile(defaults_, "bob", empty);
  // 25 is the default for idle throttling, which shows that a file of no bytes gets the full set
  // of defaults, just as a missing one does.
  EXPECT_EQ(readPlist(empty).value("BandwidthThrottleForIdleKey"), QVariant(25));
}

TEST_F(PreferenceSettings, MultipleMacRecordKeepsOtherAccountsAndAnUnparseableFileAside) {
  const QString path = settings::MultipleMacState::path();
  QDir().mkpath(QFileInfo(path).path());
  platform::plist::writeFile(path, QVariantMap{{"other", QVariantMap{{"EnableMultipleMacBackupKey", "1"}}}});
  // The file maps each account to its own dictionary, so saving one account has to read and write
  // back the others too.
  ASSERT_TRUE(pk::setMultipleMacBackupPreference("alice", true, "Studio"));
  QVariantMap map = readPlist(path);
  EXPECT_EQ(map.value("alice").toMap(),
            QVariantMap({{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "Studio"}}));
  EXPECT_EQ(map.value("other").toMap().value("EnableMultipleMacBackupKey"), QVariant("1"));
  // Switching off stores "2" and keeps the account's entry, but drops the folder name.
  ASSERT_TRUE(pk::setMultipleMacBackupPreference("alice", false, QString()));
  EXPECT_EQ(readPlist(path).value("alice").toMap(), QVariantMap({{"EnableMultipleMacBackupKey", "2"}}));

  vztest::writeText(path, "not a property list <<<");
  ASSERT_TRUE(pk::setMultipleMacBackupPreference("alice", true, "Studio"));
  EXPECT_EQ(vztest::readText(settings::sharedCorruptPath(path)), "not a property list <<<");
  // The record starts again from an empty map after the bad text is set aside, so "alice" is the
  // only account in it.
  EXPECT_EQ(readPlist(path).keys(), QStringList({"alice"}));
}

TEST_F(PreferenceSettings, ExclusionTreeAddsRemovesAndSortsFilesFirst) {
  const QString folder = root_.path() + "/b-folder";
  QDir().mkpath(folder);
  const QString fileZ = root_.path() + "/Z-file";
  vztest::writeText(fileZ, "x");

  SourceListNode tree;
  // The stored dictionary has just one default path and no user list at all, yet both groups are
  // built.
  exclusions::loadTree(tree, QVariantMap{{"Default Exclusion", QVariantMap{{"/bin", true}}}});
  ASSERT_EQ(tree.countOfChildren(), 2);  // "User selection" even when empty
  const SourceListNode* defaults = tree.groupNodeWithName(SourceListNode::kDefaultGroup);
  EXPECT_EQ(defaults->childNamed("/bin")->state(), 1);
  EXPECT_EQ(defaults->childNamed("/usr")->state(), 0);  // missing from a stored list: off
  EXPECT_FALSE(tree.isAllSelected());

  // The path is in neither group. The call still tidies up, and the user group, empty since
  // loading, is taken out of the tree.
  exclusiontree::removeUserPath(tree, "/nothing");
  EXPECT_EQ(tree.groupNodeWithName(SourceListNode::kUserGroup), nullptr);  // empty group goes
  // Adding makes the user group again. "/bin" is accepted although the default group lists it too,
  // which gives three children.
  exclusiontree::addUserPaths(tree, {folder, fileZ, "/bin"});
  SourceListNode* user = tree.groupNodeWithName(SourceListNode::kUserGroup);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(tree.indexOfChild(user), 1);
  // The file was added second, and with case ignored "b-folder" sorts before "Z-file", so the rule
  // that files precede folders is what puts it first.
  EXPECT_EQ(user->childAtIndex(0)->name(), fileZ);  // a file before folders
  user->childNamed(folder)->setState(0);
  // Adding a path that is already listed makes no second entry and does not switch it back on.
  exclusiontree::addUserPaths(tree, {folder});
  EXPECT_EQ(user->countOfChildren(), 3);
  EXPECT_EQ(user->childNamed(folder)->state(), 0);

  // Removing the last path removes the group as well, so the pointer in user must not be followed
  // after this loop.
  for (const QString& path : {folder, fileZ, QString("/bin")}) exclusiontree::removeUserPath(tree, path);
  EXPECT_EQ(tree.groupNodeWithName(SourceListNode::kUserGroup), nullptr);
  exclusiontree::addUserPaths(tree, {folder});
  EXPECT_EQ(tree.childAtIndex(0)->name(), SourceListNode::kDefaultGroup);
  EXPECT_EQ(tree.childAtIndex(1)->name(), SourceListNode::kUserGroup);
}

TEST_F(PreferenceSettings, SavingExclusionsReportsWhatChanged) {
  pk::fetchPreferenceValuesFromFile(defaults_, "alice", file("daemon.plist"));
  SourceListNode tree;
  exclusions::loadTree(tree, pk::accountDictionary(defaults_, "alice"));
  // The edit holds a pointer to the tree, so later changes to the tree reach the next save without
  // a new edit.
  exclusions::Edit edit{&tree, {}, true, true};

  // The first save adds the (empty) user and partial lists: the account changed, nothing new.
  EXPECT_EQ(exclusions::save(defaults_, "alice", edit), std::optional<QVariantMap>(QVariantMap()));
  EXPECT_EQ(exclusions::save(defaults_, "alice", edit), std::nullopt);  // no change, no notice
  edit.excludeHiddenFiles = false;
  // Only the hidden-files choice changed. The result is a map, since there is something to
  // announce, but an empty one, since no path changed.
  EXPECT_EQ(exclusions::save(defaults_, "alice", edit), std::optional<QVariantMap>(QVariantMap()));

  exclusiontree::addUserPaths(tree, {"/srv/a", "/srv/b"});
  EXPECT_EQ(exclusions::save(defaults_, "alice", edit),
            std::optional<QVariantMap>(QVariantMap({{"/srv/a", true}, {"/srv/b", true}})));
  tree.groupNodeWithName(SourceListNode::kUserGroup)->childNamed("/srv/b")->setState(0);
  // Only the difference from the last save is reported: "/srv/a" is still on and is left out.
  EXPECT_EQ(exclusions::save(defaults_, "alice", edit), std::optional<QVariantMap>(QVariantMap({{"/srv/b", false}})));

  // A blank token field stores no tokens, whatever the list holds.
  edit.tokens = {"cache", "tmp"};
  edit.tokenFieldBlank = true;
  exclusions::save(defaults_, "alice", edit);
  EXPECT_TRUE(storedDefaults().value("alice").toMap().value("Partial File Exclusion").toMap().isEmpty());
  edit.tokenFieldBlank = false;
  exclusions::save(defaults_, "alice", edit);
  const QVariantMap account = storedDefaults().value("alice").toMap();
  EXPECT_EQ(account.value("Partial File Exclusion").toMap(), QVariantMap({{"cache", true}, {"tmp", true}}));
  EXPECT_EQ(account.value("Default Exclusion").toMap(), allDefaultPathsOn());
  // The hidden-files choice is a key of the whole defaults file, not of the account, and the later
  // saves have kept it.
  EXPECT_EQ(storedDefaults().value("enableExcludeHiddenFilesKey"), QVariant(false));
}
