// The one application-file table: each program's numbering and fills, the ids that name no file,
// account names that never become paths, and every numbered key in both brands' string tables.
#include "app/session/ApplicationFileTable.h"
#include "../../app/BrandTable.h"
#include "TestSupport.h"
#include "common/settings/ApplicationFileTable.h"
#include "daemon/system/DaemonFileTable.h"
#include "monitor/MonitorFileTable.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

using settings::Program;
using vztest::BrandTable;

// Resolves ids for four programs and compares whole paths. The templates carry "%%", "/../" and
// "~" on purpose: each is changed by a different kind of processing, so the expected path shows
// which steps ran. LogsFolderPath keeps both "x/.." and "%%" because it is returned as it is,
// while ApplicationUserFolderPath has its "%%" turned into "%".
TEST(ApplicationFileTable, EachProgramFillsItsIdsItsOwnWay) {
  vztest::ScopedStateRoot root;
  BrandTable table("vudizuv", {{"ShortcutPath", "~/Desktop/./Shortcut"},
                               {"RemoteEnumerationFileListPath", "@AppSupport@/a/../Remote.txt"},
                               {"ApplicationUserFolderPath", "@AppSupport@/100%%/Users"},
                               {"LogsFolderPath", "@AppSupport@/x/../100%%"},
                               {"SyncErrorFile", "@AppSupport@/%@/%@/Sync.txt"},
                               {"ApplicationPreferenceFile", "%@/.config/p.plist"},
                               {"SchedulerSTunnelConfName", "@AppSupport@/100%%/stunnel.conf"},
                               {"EncKeyPath", "@AppSupport@/Users/%@/../Keys/k.txt"}});
  const QString s = root.supportFolder();
  const QString h = root.homeFolder();
  // In order: console user, home folder, account. The daemon's SyncErrorFile takes the first and
  // last and gives alice/bob; its ApplicationPreferenceFile takes the home folder.
  const settings::FillValues bob{"alice", "/home/alice", "bob"};
  // Varies the account name alone. An empty name, ".." or "a/b" must give an empty path, since
  // each would otherwise lead somewhere other than a single folder of that account.
  const auto account = [](const QString& name) { return settings::FillValues{"alice", "/home/alice", name}; };
  struct Case {
    Program program;
    // Ids are numbered per program: BackupsetPath has its own constant in appfile, daemonfile and
    // schedulerfile, so an id means nothing without its program.
    int id;
    settings::FillValues values;
    QString expected;
  };
  // EncKeyPath filled with bob is Users/bob/../Keys/k.txt, which standardizes to Users/Keys/k.txt.
  // The account "a%@b%d%%" comes out unchanged, so a name is inserted as plain text and not read
  // as a format itself. The "%d" in the Chunk names also survives the fill.
  const Case cases[] = {
      // The main application.
      {Program::Main, appfile::LogsFolderPath, bob, s + "/x/../100%%"},  // as it is
      {Program::Main, appfile::InteractiveTraceFilePath, {}, s + "/Logs/InteractiveTrace.log"},
      {Program::Main, appfile::ApplicationUserFolderPath, {}, s + "/100%/Users"},      // formatted
      {Program::Main, appfile::ShortcutPath, {}, h + "/Desktop/Shortcut"},             // "~" expanded
      {Program::Main, appfile::RemoteEnumerationFileListPath, {}, s + "/Remote.txt"},  // standardized
      {Program::Main, appfile::NodeChecklistPath, bob, s + "/Users/bob/NodeChecklist.plist"},
      {Program::Main, appfile::LoginDetailsFilePath, bob, s + "/Users/bob/LoginDetails.plist"},
      {Program::Main, appfile::InteractiveBackupProgressFilePath, bob, s + "/Users/bob/Interactive/Chunk_%d.txt"},
      {Program::Main, appfile::EncKeyPath, bob, s + "/Users/Keys/k.txt"},
      {Program::Main, 54, bob, ""},
      {Program::Main, 55, bob, ""},
      {Program::Main, 69, bob, ""},
      {Program::Main, -1, bob, ""},
      {Program::Main, appfile::CDPFilePath, account(""), ""},  // no account yet
      {Program::Main, appfile::CDPFilePath, account(".."), ""},
      {Program::Main, appfile::BackupsetPath, account("a/b"), ""},
      // The daemon: the same keys, other fills.
      {Program::Daemon, daemonfile::LogsFolderPath, bob, s + "/x/../100%%"},
      {Program::Daemon, daemonfile::SchedulerSTunnelConfName, bob, s + "/100%/stunnel.conf"},  // no argument
      {Program::Daemon, daemonfile::ApplicationUserFolderPath, bob, s + "/100%/Users"},        // console user, no room
      {Program::Daemon, daemonfile::ApplicationPreferenceFile, bob, "/home/alice/.config/p.plist"},
      {Program::Daemon, daemonfile::SyncErrorFile, bob, s + "/alice/bob/Sync.txt"},  // console user, account
      {Program::Daemon, daemonfile::SourceAFilePath, bob, s + "/Users/bob/Interactive/SourceA.txt"},
      {Program::Daemon, daemonfile::UserDetailsPath, bob, s + "/Users/%@/QuotaDetails.plist"},  // "%@" kept
      {Program::Daemon, daemonfile::LoginDetailsFilePath, bob, s + "/Users/%@/LoginDetails.plist"},
      {Program::Daemon, daemonfile::ScheduleBackupProgressFilePath, bob, s + "/Users/bob/Scheduler/Chunk_%d.txt"},
      {Program::Daemon, daemonfile::EncKeyPath, bob, s + "/Users/Keys/k.txt"},
      {Program::Daemon, daemonfile::NodeChecklistPath, account("a%@b%d%%"), s + "/Users/a%@b%d%%/NodeChecklist.plist"},
      {Program::Daemon, daemonfile::CDPFilePath, account(""), ""},
      {Program::Daemon, daemonfile::BackupsetPath, account("a/b"), ""},
      {Program::Daemon, 46, bob, ""},
      {Program::Daemon, 99, bob, ""},
      // The monitor and its schedules window: templates keep their "%@".
      {Program::Monitor, monitorfile::UserDetailsPath, bob, s + "/Users/%@/QuotaDetails.plist"},
      {Program::Monitor, monitorfile::ApplicationExecName, {}, "ZedividivoRid"},
      {Program::Monitor, monitorfile::ApplicationPreferenceFile, {}, "%@/.config/p.plist"},
      {Program::SchedulesWindow, schedulerfile::ApplicationPreferenceFileStandardized, {}, "%@/.config/p.plist"},
      {Program::SchedulesWindow, schedulerfile::BackupsetPath, bob, s + "/Users/%@/Backupset.plist"},
      {Program::SchedulesWindow, schedulerfile::WebManagementLogFilePath, {}, s + "/Logs/WebManagement.log"},
      {Program::Monitor, 1, bob, ""},
      {Program::Monitor, 36, bob, ""},
      {Program::SchedulesWindow, 35, bob, ""},
  };
  for (const Case& c : cases) {
    const QString path = settings::applicationFilePath(c.program, c.id, c.values);
    EXPECT_EQ(path, c.expected) << int(c.program) << " id " << c.id;
    // QString's == treats null and empty as equal, so this separate check is what holds ids
    // without a file to an empty, non-null string.
    EXPECT_FALSE(path.isNull()) << int(c.program) << " id " << c.id;
  }
  // The count is one past the last id: 69, 99, 36 and 35 all give an empty path in the cases
  // above. Ids inside the range can be empty too, such as 54 for Main or 46 for Daemon.
  EXPECT_EQ(settings::applicationFileCount(Program::Main), 69);
  EXPECT_EQ(settings::applicationFileCount(Program::Daemon), 99);
  EXPECT_EQ(settings::applicationFileCount(Program::Monitor), 36);
  EXPECT_EQ(settings::applicationFileCount(Program::SchedulesWindow), 35);
}

// Walks the numbering of Main and Daemon over the string tables in the source tree, so a key that
// one brand lacks is caught here and not when its path is resolved.
TEST(ApplicationFileTable, EveryNumberedKeyInBothBrands) {
  for (const QString brand : {"vudizuv", "derivud"}) {
    const QVariantMap strings =
        platform::plist::readDictionary(QStringLiteral(VZ_SOURCE_DIR "/resources/") + brand + "/Localizable.plist");
    for (const Program program : {Program::Main, Program::Daemon}) {
      for (int id = 0; id < settings::applicationFileCount(program); ++id) {
        const QString key = settings::applicationFileKey(program, id);
        // Ids that name no file have an empty key and need no table entry.
        if (key.isEmpty()) continue;
        // Stops at the first missing key, since value() would return an invalid QVariant whose
        // empty text passes the next check.
        ASSERT_TRUE(strings.contains(key)) << brand.toStdString() << " lacks " << key.toStdString();
        // "/Library" belongs to the macOS folder layout, so no path in these tables may contain
        // it.
        EXPECT_FALSE(strings.value(key).toString().contains("/Library")) << key.toStdString();
      }
    }
    for (const char* key : {"MagicFile", "SchedulerSTunnelName", "DSSLPort", "SchedulerExecuterPath"})
      EXPECT_TRUE(strings.contains(key)) << brand.toStdString() << " lacks " << key;
  }
}
