// The application-file table.
#include "BrandTable.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using vztest::BrandTable;

TEST(ApplicationFileTable, SixFormsEmptyIdsAndHome) {
  vztest::ScopedStateRoot root;
  BrandTable table("vudizuv", {{"ShortcutPath", "~/Desktop/./Shortcut"},
                               {"RemoteEnumerationFileListPath", "@AppSupport@/a/../Remote.txt"},
                               {"ApplicationUserFolderPath", "@AppSupport@/100%%/Users"},
                               {"LogsFolderPath", "@AppSupport@/x/../Logs"}});
  const QString s = root.supportFolder();
  const QString h = root.homeFolder();
  struct Case {
    int id;
    QString user;
    QString expected;
  };
  const Case cases[] = {
      {appfile::LogsFolderPath, "bob", s + "/x/../Logs"},                                   // R: as it is
      {appfile::InteractiveTraceFilePath, "", s + "/Logs/InteractiveTrace.log"},            // R
      {appfile::ApplicationUserFolderPath, "", s + "/100%/Users"},                          // S: formatted
      {appfile::ShortcutPath, "", h + "/Desktop/Shortcut"},                                 // S: "~" expanded
      {appfile::RemoteEnumerationFileListPath, "", s + "/Remote.txt"},                      // V
      {appfile::NodeChecklistPath, "bob", s + "/Users/bob/NodeChecklist.plist"},            // U
      {appfile::LoginDetailsFilePath, "bob", s + "/Users/bob/LoginDetails.plist"},          // US
      {appfile::InteractiveBackupProgressFilePath, "bob", s + "/Users/bob/Interactive/Chunk_%d.txt"},  // US+"%d"
      {appfile::Unused54, "bob", ""},
      {appfile::Unused55, "bob", ""},
      {69, "bob", ""},
      {1000, "bob", ""},
      {-1, "bob", ""},
      {appfile::CDPFilePath, "", ""},      // no account yet
      {appfile::CDPFilePath, "..", ""},    // never a path component
      {appfile::BackupsetPath, "a/b", ""},
  };
  for (const Case& c : cases) {
    const QString path = appfile::pathForApplicationFile(c.id, c.user);
    EXPECT_EQ(path, c.expected) << "id " << c.id;
    EXPECT_FALSE(path.isNull()) << "id " << c.id;
  }
  // Every id in the table has a key in both brands' string tables.
  for (const QString brand : {"vudizuv", "derivud"}) {
    const QVariantMap strings =
        platform::plist::readDictionary(QStringLiteral(VZ_SOURCE_DIR "/resources/") + brand + "/Localizable.plist");
    for (int id = 0; id < appfile::kCount; ++id) {
      const QString key = appfile::keyForApplicationFile(id);
      if (key.isEmpty()) continue;
      EXPECT_TRUE(strings.contains(key)) << brand.toStdString() << " lacks " << key.toStdString();
    }
  }
}

TEST(ApplicationFileTable, LoginDetailForKey) {
  vztest::ScopedStateRoot root;
  KVLocalizedStringResetForTesting();
  EXPECT_EQ(appfile::loginDetailForKey("VudizuvUserName"), "");
  platform::plist::writeFile(appfile::pathForApplicationFile(appfile::LastUserLoginDetailsFilePath, {}),
                             QVariantMap{{"VudizuvUserName", "bob"}});
  EXPECT_EQ(appfile::loginDetailForKey("VudizuvUserName"), "bob");
  const QString absent = appfile::loginDetailForKey("Absent");
  EXPECT_TRUE(absent.isEmpty());
  EXPECT_FALSE(absent.isNull());
}

