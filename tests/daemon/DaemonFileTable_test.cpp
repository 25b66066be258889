// The daemon's application-file table: fill modes, empty ids, account names kept literal, both
// brands' keys.
#include "../app/BrandTable.h"
#include "TestSupport.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/scheduling/DaemonFileTable.h"

#include <gtest/gtest.h>

using vztest::BrandTable;

TEST(DaemonFileTable, FillModesAndEmptyIds) {
  vztest::ScopedStateRoot root;
  BrandTable table("vudizuv", {{"SyncErrorFile", "@AppSupport@/%@/%@/Sync.txt"},
                               {"ApplicationPreferenceFile", "%@/.config/p.plist"},
                               {"SchedulerSTunnelConfName", "@AppSupport@/100%%/stunnel.conf"},
                               {"LogsFolderPath", "@AppSupport@/100%%"},
                               {"EncKeyPath", "@AppSupport@/Users/%@/../Keys/k.txt"}});
  const QString s = root.supportFolder();
  const daemonfile::Arguments a{"alice", "/home/alice", "bob"};
  struct Case {
    int id;
    daemonfile::Arguments arguments;
    QString expected;
  };
  const Case cases[] = {
      {daemonfile::LogsFolderPath, a, s + "/100%%"},                                      // value: as it stands
      {daemonfile::SchedulerSTunnelConfName, a, s + "/100%/stunnel.conf"},                // no argument
      {daemonfile::ApplicationUserFolderPath, a, s + "/Users"},                           // console user, no room
      {daemonfile::ApplicationPreferenceFile, a, "/home/alice/.config/p.plist"},          // home
      {daemonfile::SyncErrorFile, a, s + "/alice/bob/Sync.txt"},                          // console user, account
      {daemonfile::SourceAFilePath, a, s + "/Users/bob/Interactive/SourceA.txt"},         // account only
      {daemonfile::UserDetailsPath, a, s + "/Users/%@/QuotaDetails.plist"},               // "%@" kept
      {daemonfile::LoginDetailsFilePath, a, s + "/Users/%@/LoginDetails.plist"},          // home, "%@" kept
      {daemonfile::ScheduleBackupProgressFilePath, a, s + "/Users/bob/Scheduler/Chunk_%d.txt"},
      {daemonfile::EncKeyPath, a, s + "/Users/Keys/k.txt"},                               // standardized
      {daemonfile::NodeChecklistPath, {"alice", "/home/alice", "a%@b%d%%"},
       s + "/Users/a%@b%d%%/NodeChecklist.plist"},                                        // name kept literal
      {daemonfile::CDPFilePath, {"alice", "/home/alice", ""}, ""},
      {daemonfile::CDPFilePath, {"alice", "/home/alice", ".."}, ""},
      {daemonfile::BackupsetPath, {"alice", "/home/alice", "a/b"}, ""},
      {daemonfile::Unused46, a, ""},
      {99, a, ""},
      {-1, a, ""},
  };
  for (const Case& c : cases) {
    const QString path = daemonfile::pathForApplicationFile(c.id, c.arguments);
    EXPECT_EQ(path, c.expected) << "id " << c.id;
    EXPECT_FALSE(path.isNull()) << "id " << c.id;
  }
}

TEST(DaemonFileTable, EveryKeyInBothBrands) {
  for (const QString brand : {"vudizuv", "derivud"}) {
    const QVariantMap strings = platform::plist::readDictionary(QStringLiteral(VZ_SOURCE_DIR "/resources/") +
                                                                brand + "/Localizable.plist");
    for (int id = 0; id < daemonfile::kCount; ++id) {
      const QString key = daemonfile::keyForApplicationFile(id);
      if (key.isEmpty()) continue;
      ASSERT_TRUE(strings.contains(key)) << brand.toStdString() << " lacks " << key.toStdString();
      const QString value = strings.value(key).toString();
      EXPECT_FALSE(value.contains("/Library")) << key.toStdString();
    }
    for (const char* key : {"MagicFile", "SchedulerSTunnelName", "DSSLPort", "SchedulerExecuterPath"})
      EXPECT_TRUE(strings.contains(key)) << brand.toStdString() << " lacks " << key;
  }
}

TEST(DaemonFileTable, AccountOfTheBrand) {
  for (const QString brand : {"vudizuv", "derivud"}) {
    vztest::ScopedStateRoot root;
    BrandTable table(brand);
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    VudizuvDaemonController controller(system);
    controller.setAccountNames("Shown Name", "login.name");
    const QString expected = brand == "vudizuv" ? "Shown Name" : "login.name";
    EXPECT_EQ(controller.pathForApplicationFile(daemonfile::BackupsetPath),
              root.supportFolder() + "/Users/" + expected + "/Backupset.plist")
        << brand.toStdString();
    EXPECT_EQ(VudizuvDaemonController::isVudizuvApplication(), brand == "vudizuv");
  }
}
