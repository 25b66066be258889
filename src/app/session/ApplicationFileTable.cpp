#include "app/session/ApplicationFileTable.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/settings/SharedPropertyList.h"

#include <array>

namespace appfile {
namespace {

using settings::PathForm;

struct Entry {
  const char* key;  // nullptr: no file
  PathForm form;
};

constexpr PathForm R = PathForm::Raw;
constexpr PathForm S = PathForm::Formatted;
constexpr PathForm V = PathForm::Standardized;
constexpr PathForm U = PathForm::User;
constexpr PathForm US = PathForm::UserStandardized;
constexpr PathForm USd = PathForm::UserChunk;

constexpr std::array<Entry, kCount> kTable = {{
    {"ApplicationRootFolderPath", R},               // 0
    {"ApplicationUserFolderPath", S},               // 1
    {"DeamonPreferencePath", R},                    // 2
    {"ShortcutPreferencePath", S},                  // 3
    {"ShortcutPath", S},                            // 4
    {"SourceAFilePath", US},                        // 5
    {"SourceBFilePath", US},                        // 6
    {"Engine1ErrorPath", US},                       // 7
    {"Engine2ErrorPath", US},                       // 8
    {"NodeChecklistPath", U},                       // 9
    {"BackupsetPath", U},                           // 10
    {"ApplicationStatusPath", R},                   // 11
    {"MultiplePCStateFilePath", R},                 // 12
    {"InteractiveTraceFilePath", R},                // 13
    {"MonitorTraceFilePath", R},                    // 14
    {"DaemonTraceFilePath", R},                     // 15
    {"InteractiveSessionLog", R},                   // 16
    {"ScheduledBackupLog", R},                      // 17
    {"UserDetailsPath", U},                         // 18
    {"LoginDetailsFilePath", US},                   // 19
    {"LogsFolderPath", R},                          // 20
    {"SessionLogsFolderPath", R},                   // 21
    {"InteractiveBackupFolderPath", US},            // 22
    {"InteractiveBackupProgressFilePath", USd},     // 23
    {"InteractiveBackupRequestListA", US},          // 24
    {"InteractiveBackupRequestListB", US},          // 25
    {"InteractiveBackupRequestIncrementListA", US}, // 26
    {"InteractiveBackupRequestIncrementListB", US}, // 27
    {"InteractiveBackupRequestSizeA", US},          // 28
    {"InteractiveBackupRequestSizeB", US},          // 29
    {"LoginCheckilePath", US},                      // 30
    {"LastUserLoginDetailsFilePath", S},            // 31
    {"UserFolder", US},                             // 32
    {"RootUserFolder", U},                          // 33
    {"LoginInfo", S},                               // 34
    {"STunnelRelativePath", R},                     // 35
    {"STunnelPath", S},                             // 36
    {"STunnelConfName", S},                         // 37
    {"STunnelPIDName", S},                          // 38
    {"BandwidthThrottleFilePath", US},              // 39
    {"BandwidthThrottleFilePathForTav", US},        // 40
    {"SchedulerSettingsFile", R},                   // 41
    {"SchedulerState", R},                          // 42
    {"RemoteEnumerationFileListPath", V},           // 43
    {"LDBFolder", U},                               // 44
    {"LDBDetailsFilePath", U},                      // 45
    {"LDBTempFolderPath", U},                       // 46
    {"BGFilePath", V},                              // 47
    {"BackupsetSizePath", US},                      // 48
    {"BackupsetSizeFlagPath", US},                  // 49
    {"SyncErrorFile", US},                          // 50
    {"SyncCommandOutput", US},                      // 51
    {"TempFile", US},                               // 52
    {"TempFileOne", US},                            // 53
    {nullptr, R},                                   // 54
    {nullptr, R},                                   // 55
    {"ProxySetting", S},                            // 56
    {"LoggedInUserNamesListPath", R},               // 57
    {"EncryptionKeyPath", US},                      // 58
    {"DefaultKeyPath", US},                         // 59
    {"TempEncryptionKeyPath", US},                  // 60
    {"DecryptionKeyPath", US},                      // 61
    {"TavUserDetails", US},                         // 62
    {"RSyncCancelFilePath", S},                     // 63
    {"WebManagementLogFilePath", R},                // 64
    {"ApplicationBandwidthThrottleForRestore", U},  // 65
    {"EncPrefKeyPath", S},                          // 66
    {"EncKeyPath", US},                             // 67
    {"CDPFilePath", U},                             // 68
}};

}  // namespace

QString keyForApplicationFile(int id) {
  if (id < 0 || id >= kCount || !kTable[id].key) return QString::fromLatin1("");
  return QString::fromLatin1(kTable[id].key);
}

QString pathForApplicationFile(int id, const QString& user) {
  const QString key = keyForApplicationFile(id);
  if (key.isEmpty()) return key;
  return settings::applicationFilePath(key, kTable[id].form, user);
}

QString loginDetailForKey(const QString& key) {
  const QVariantMap details =
      settings::readSharedDictionary(pathForApplicationFile(LastUserLoginDetailsFilePath, QString()));
  const QString value = details.value(key).toString();
  return value.isNull() ? QString::fromLatin1("") : value;
}

}  // namespace appfile
