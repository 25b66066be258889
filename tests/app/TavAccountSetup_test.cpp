// The private-key checks in their order, and the key files of TAV accounts.
#include "app/account/TavAccountSetup.h"
#include "app/account/SignInNeighbours.h"
#include "app/session/ApplicationFileTable.h"
#include "common/text/StringExtensions.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The order shows where several problems meet. "abc" against "abd" is both different and too
// short, and the difference is reported, so the comparison comes before the length. It respects
// case, and lengths 4 and 255 are both still accepted.
TEST(TavAccountSetup, PrivateKeyChecksInOrder) {
  const struct {
    QString key, confirmation, problem;
  } cases[] = {
      {"", "", "Enter private encryption key"},
      {"", "abcd", "Enter private encryption key"},
      {"abc", "", "Confirm private encryption key"},
      {"Abcd", "abcd", "Encryption key and Confirm encryption key must be the same"},
      {"abc", "abd", "Encryption key and Confirm encryption key must be the same"},
      {"abc", "abc", "Encryption key must contain 4 or more characters"},
      {"abcd", "abcd", ""},
      {QString(255, 'k'), QString(255, 'k'), ""},
      {QString(256, 'k'), QString(256, 'k'), "Encryption key can contain upto 255 characters"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TavAccountSetup::privateKeyProblem(c.key, c.confirmation), c.problem) << c.key.size();
}

TEST(TavAccountSetup, KeyFilesKeepTheFirstPreferenceEntryAndOwnerOnlyModes) {
  QTemporaryDir dir;
  const QString kinds = dir.path() + "/keys/DefaultKey.plist";
  const QString preferences = dir.path() + "/keys/EncPref.plist";
  const QString keyFile = dir.path() + "/Users/jkey/EncKey.txt";

  // The keys folder does not exist yet, so the first write has to create it. The later write for
  // jkey must keep the entry of jdoe.
  EXPECT_TRUE(TavAccountSetup::writeEncType("DEFAULT", "jdoe", kinds));
  vztest::writeText(dir.path() + "/broken.plist", "not a plist");
  EXPECT_TRUE(TavAccountSetup::writeEncType("PRIVATE", "jkey", kinds));
  EXPECT_EQ(platform::plist::readDictionary(kinds), (QVariantMap{{"jdoe", "DEFAULT"}, {"jkey", "PRIVATE"}}));
  // A file that cannot be parsed is no error: it is replaced by a dictionary holding just the new
  // entry.
  EXPECT_TRUE(TavAccountSetup::writeEncType("DEFAULT", "jkey", dir.path() + "/broken.plist"));
  EXPECT_EQ(platform::plist::readDictionary(dir.path() + "/broken.plist"), (QVariantMap{{"jkey", "DEFAULT"}}));

  // The two files follow different rules. The preference entry keeps the first key, while the key
  // file takes the newest one, "second-key". An empty key reports success but changes neither.
  EXPECT_TRUE(TavAccountSetup::writeEncKeyValueToEncPrefFile("first-key", "jkey", preferences, keyFile));
  EXPECT_TRUE(TavAccountSetup::writeEncKeyValueToEncPrefFile("second-key", "jkey", preferences, keyFile));
  EXPECT_TRUE(TavAccountSetup::writeEncKeyValueToEncPrefFile("", "jkey", preferences, keyFile));
  EXPECT_EQ(platform::plist::readDictionary(preferences).value("jkey").toString(), encryptedString("first-key"));
  EXPECT_EQ(vztest::readText(keyFile), encryptedString("second-key"));
  EXPECT_EQ(vztest::modeOf(keyFile), 0600);
  EXPECT_EQ(vztest::modeOf(preferences), 0600);
  // The user's folder is created along with the key file and is closed to other users as well.
  EXPECT_EQ(vztest::modeOf(dir.path() + "/Users/jkey"), 0700);
}

}  // namespace

namespace {

// The login window's hand-on stores the key kind in the account's key-kind file.
TEST(TavAccountSetup, SignInStoresTheKeyKindInTheApplicationFile) {
  // Has to exist before the file path is worked out, so that the key kind is stored under the
  // temporary state root.
  vztest::ScopedStateRoot root;
  SignInNeighbours neighbours;
  neighbours.writeEncType("PRIVATE", "jkey");
  const QString file = appfile::pathForApplicationFile(appfile::DefaultKeyPath, "jkey");
  ASSERT_FALSE(file.isEmpty());
  // Read back through the same path lookup with the same user name, which shows that writer and
  // readers agree on the place.
  EXPECT_EQ(platform::plist::readFile(file).toMap().value("jkey").toString(), "PRIVATE");
  EXPECT_EQ(vztest::modeOf(file), 0600);
}

}  // namespace
