// The main application's file table: the last sign-in's details. (The table's paths:
// tests/common/settings/ApplicationFileTable_test.cpp.)
#include "app/session/ApplicationFileTable.h"
#include "TestSupport.h"
#include "common/text/KVLocalizedString.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

// Looks a key up before the details file exists, again once it is written, and then tries a key
// the file lacks.
TEST(ApplicationFileTable, LoginDetailForKey) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  EXPECT_EQ(appfile::loginDetailForKey("VudizuvUserName"), "");
  platform::plist::writeFile(appfile::pathForApplicationFile(appfile::LastUserLoginDetailsFilePath, {}),
                             QVariantMap{{"VudizuvUserName", "bob"}});
  EXPECT_EQ(appfile::loginDetailForKey("VudizuvUserName"), "bob");
  const QString absent = appfile::loginDetailForKey("Absent");
  EXPECT_TRUE(absent.isEmpty());
  // A null QString is also empty and compares equal to "", so only this check tells the two apart.
  EXPECT_FALSE(absent.isNull());
}
