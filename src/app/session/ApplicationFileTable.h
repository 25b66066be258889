#pragma once
// The main application's application files: every file and folder it uses is named by an id
// from 0 to 68, each a string-table key with a path form (common/settings/ApplicationFilePath.h).
// The daemon, the monitor and the agent number the same keys their own way.
#include <QString>

namespace appfile {

enum Id : int {
  ApplicationRootFolderPath = 0,
  ApplicationUserFolderPath = 1,
  DeamonPreferencePath = 2,
  ShortcutPreferencePath = 3,
  ShortcutPath = 4,
  SourceAFilePath = 5,
  SourceBFilePath = 6,
  Engine1ErrorPath = 7,
  Engine2ErrorPath = 8,
  NodeChecklistPath = 9,
  BackupsetPath = 10,
  ApplicationStatusPath = 11,
  MultiplePCStateFilePath = 12,
  InteractiveTraceFilePath = 13,
  MonitorTraceFilePath = 14,
  DaemonTraceFilePath = 15,
  InteractiveSessionLog = 16,
  ScheduledBackupLog = 17,
  UserDetailsPath = 18,
  LoginDetailsFilePath = 19,
  LogsFolderPath = 20,
  SessionLogsFolderPath = 21,
  InteractiveBackupFolderPath = 22,
  InteractiveBackupProgressFilePath = 23,
  InteractiveBackupRequestListA = 24,
  InteractiveBackupRequestListB = 25,
  InteractiveBackupRequestIncrementListA = 26,
  InteractiveBackupRequestIncrementListB = 27,
  InteractiveBackupRequestSizeA = 28,
  InteractiveBackupRequestSizeB = 29,
  LoginCheckilePath = 30,
  LastUserLoginDetailsFilePath = 31,
  UserFolder = 32,
  RootUserFolder = 33,
  LoginInfo = 34,
  STunnelRelativePath = 35,
  STunnelPath = 36,
  STunnelConfName = 37,
  STunnelPIDName = 38,
  BandwidthThrottleFilePath = 39,
  BandwidthThrottleFilePathForTav = 40,
  SchedulerSettingsFile = 41,
  SchedulerState = 42,
  RemoteEnumerationFileListPath = 43,
  LDBFolder = 44,
  LDBDetailsFilePath = 45,
  LDBTempFolderPath = 46,
  BGFilePath = 47,
  BackupsetSizePath = 48,
  BackupsetSizeFlagPath = 49,
  SyncErrorFile = 50,
  SyncCommandOutput = 51,
  TempFile = 52,
  TempFileOne = 53,
  Unused54 = 54,
  Unused55 = 55,
  ProxySetting = 56,
  LoggedInUserNamesListPath = 57,
  EncryptionKeyPath = 58,
  DefaultKeyPath = 59,
  TempEncryptionKeyPath = 60,
  DecryptionKeyPath = 61,
  TavUserDetails = 62,
  RSyncCancelFilePath = 63,
  WebManagementLogFilePath = 64,
  ApplicationBandwidthThrottleForRestore = 65,
  EncPrefKeyPath = 66,
  EncKeyPath = 67,
  CDPFilePath = 68,
};

inline constexpr int kCount = 69;

// The path of application file `id` for the account `user` (the brand's account name, see
// ZedividivoRidController::pathForApplicationFile). "" for 54, 55, ids outside 0..68, and the
// per-account ids when `user` cannot be a path component.
QString pathForApplicationFile(int id, const QString& user);

// The value under `key` in the last signed-in user's details (application file 31), as text;
// "" when the file or the key is missing.
QString loginDetailForKey(const QString& key);

// The string-table key of `id`; "" when the id has none.
QString keyForApplicationFile(int id);

}  // namespace appfile
