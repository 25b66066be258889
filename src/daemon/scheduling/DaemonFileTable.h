#pragma once
// The daemon's application files: every file, folder, executable and port the daemon uses is
// named by an id from 0 to 98. Each id is a string-table key (the keys all four programs share,
// common/settings/ApplicationFilePath.h) with the daemon's own way of filling its template.
//
// Fill modes take up to three arguments, in this order: the console user's name, the console
// user's home folder and the current account's name; some pass the literal "%@" or "%d" last, so
// that the caller fills that placeholder once more. A template's "%@" placeholders take the
// trailing arguments of its mode, left to right: the templates lie in a folder of the user's own
// (the support folder and "~" already belong to the console user), so most leave out the console
// user and the home folder and keep only the placeholders they need. A "%%" becomes "%". Each
// argument is put in once and never read again, so a "%" or "%@" inside a name stays as it is.
//
// An account name that could leave its folder (empty, ".", "..", holding "/" or NUL) gives the
// empty path for every mode that takes the account: nothing is read or written for it.
#include <QString>

namespace daemonfile {

enum Id : int {
  ApplicationRootFolderPath = 0,
  ApplicationUserFolderPath = 1,
  DeamonPreferencePath = 2,
  ApplicationPreferenceFile = 3,
  ShortcutPreferencePath = 4,
  ShortcutPath = 5,
  SourceAFilePath = 6,
  SourceBFilePath = 7,
  Engine1ErrorPath = 8,
  Engine2ErrorPath = 9,
  SchedulerSourceAFilePath = 10,
  SchedulerSourceBFilePath = 11,
  SchedulerEngine1ErrorPath = 12,
  SchedulerEngine2ErrorPath = 13,
  NodeChecklistPath = 14,
  BackupsetPath = 15,
  ApplicationStatusPath = 16,
  MultiplePCStateFilePath = 17,
  InteractiveTraceFilePath = 18,
  MonitorTraceFilePath = 19,
  DaemonTraceFilePath = 20,
  InteractiveSessionLog = 21,
  ScheduledBackupLog = 22,
  UserDetailsPath = 23,
  LoginDetailsFilePath = 24,
  LastUserLoginDetailsFilePath = 25,
  BandwidthThrottleFilePath = 26,
  BandwidthThrottleFilePathForTav = 27,
  SchedulerBandwidthThrottleFilePath = 28,
  LogsFolderPath = 29,
  SessionLogsFolderPath = 30,
  InteractiveBackupFolderPath = 31,
  InteractiveBackupProgressFilePath = 32,
  InteractiveBackupRequestListA = 33,
  InteractiveBackupRequestListB = 34,
  InteractiveBackupRequestIncrementListA = 35,
  InteractiveBackupRequestIncrementListB = 36,
  InteractiveBackupRequestSizeA = 37,
  InteractiveBackupRequestSizeB = 38,
  ScheduleBackupRequestListA = 39,
  ScheduleBackupRequestListB = 40,
  ScheduleBackupRequestIncrementListA = 41,
  ScheduleBackupRequestIncrementListB = 42,
  ScheduleBackupRequestSizeA = 43,
  ScheduleBackupRequestSizeB = 44,
  LoginCheckilePath = 45,
  Unused46 = 46,
  UserFolder = 47,
  RootUserFolder = 48,
  LoginInfo = 49,
  SchedulerLoginInfo = 50,
  SchedulerProgress = 51,
  UninstallPath = 52,
  STunnelRelativePath = 53,
  STunnelPath = 54,
  STunnelConfName = 55,
  STunnelPIDName = 56,
  SchedulerSTunnelRelativePath = 57,
  SchedulerSTunnelPath = 58,
  SchedulerSTunnelConfName = 59,
  SchedulerSTunnelPIDName = 60,
  ScheduleBackupFolderPath = 61,
  ScheduleBackupProgressFilePath = 62,
  SchedulerSettingsFile = 63,
  SchedulerState = 64,
  LDBFolder = 65,
  LDBDetailsFilePath = 66,
  LDBTempFolderPath = 67,
  BGFilePath = 68,
  LDBMergeFolderPath = 69,
  LDBListingFolder = 70,
  LDBSearchMergeFolder = 71,
  SyncErrorFile = 72,
  LogoutStatePath = 73,
  BackupFailCountFilePath = 74,
  MonitorExecPath = 75,
  MonitorExecName = 76,
  LogoutCommandOutputFilePath = 77,
  TempdFile = 78,
  TempdFileOne = 79,
  ApplicationStatus = 80,
  ApplicationFolderName = 81,
  ProxySetting = 82,
  RSyncCancelFilePath = 83,
  LDBError = 84,
  LDBSource = 85,
  LDBDestination = 86,
  LDBRSyncCancelPath = 87,
  LDBListingSSLConfFile = 88,
  LDBListingSSLPIDFile = 89,
  LoggedInUserNamesListPath = 90,
  EncryptionKeyPath = 91,
  DefaultKeyPath = 92,
  TempEncryptionKeyPath = 93,
  DecryptionKeyPath = 94,
  TavUserDetails = 95,
  EncKeyPath = 96,
  CDPTempFile = 97,
  CDPFilePath = 98,
};

inline constexpr int kCount = 99;

// What the fill modes put into the templates.
struct Arguments {
  QString consoleUser;
  QString home;
  QString account;  // the current job's account name under the running brand
};

// The path (or name) of application file `id`; "" for 46, ids outside 0..98, and the account's
// modes when the account name cannot be a path component. No file is touched.
QString pathForApplicationFile(int id, const Arguments& arguments);

// Which arguments the fill mode of `id` puts in (so a caller asks the system only for those).
enum Argument : int { kConsoleUser = 1, kHome = 2, kAccount = 4 };
int argumentsOf(int id);

// The string-table key of `id`; "" when the id has none.
QString keyForApplicationFile(int id);

// Fills the "%@" placeholders of `pathTemplate` with the trailing `values`, left to right, and
// turns "%%" into "%" (see above).
QString fillTemplate(const QString& pathTemplate, const QStringList& values);

}  // namespace daemonfile
