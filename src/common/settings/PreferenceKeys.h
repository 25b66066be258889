#pragma once
// The settings keys the preferences window handles, in their three stores: the main
// application's user defaults (top-level keys; several are spelled with a trailing blank, kept
// exactly as written because the daemon, the monitor and the agent read that file as a plain
// property list), one dictionary per account inside those user defaults (under the login name),
// and the daemon preferences file (DaemonPreferences.h). Also the first-run pass that fills every
// missing key after a successful login, and the locked change of the user defaults.
#include "common/settings/SharedPropertyList.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace platform {
class UserDefaults;
}

namespace settings::prefkeys {

// ---- User defaults (top level) ----
inline const QString kDesktopNotification = QStringLiteral("DesktopNotificationKey ");
inline const QString kSleepWakeupMode = QStringLiteral("SleepWakeupModeKey");
inline const QString kShowHiddenFiles = QStringLiteral("ShowHiddenFilesKey ");
inline const QString kPrefWindowWidth = QStringLiteral("PrefWindowWidth");
inline const QString kEnableExcludeHiddenFiles = QStringLiteral("enableExcludeHiddenFilesKey");
inline const QString kStartMissedScheduleBackup = QStringLiteral("StartMissedScheduleBackupKey");
inline const QString kShouldIgnoreCaseInSearch = QStringLiteral("ShouldIgnoreCaseInSearchKey");
// The search field's recent searches.
inline const QString kRecentSearchedItems = QStringLiteral("RecentSearchedItems");
inline const QString kConnectAfterReboot = QStringLiteral("ConnectAfterRebootKey ");
inline const QString kPowerAfterScheduledJob = QStringLiteral("PowerAfterScheduledJob ");
inline const QString kShowSnapshots = QStringLiteral("ShowSnapshotsKey ");
// A copy of the throttle percent (no blank); the one with a blank is an earlier version's,
// read once when the daemon preferences file is first made, never written.
inline const QString kBandwidthThrottle = QStringLiteral("BandwidthThrottleKey");
inline const QString kOldBandwidthThrottle = QStringLiteral("BandwidthThrottleKey ");
inline const QString kShiftSlowsAnimation = QStringLiteral("shiftSlowsAnimation");

// ---- Per-account dictionary ----
inline const QString kDefaultExclusion = QStringLiteral("Default Exclusion");
inline const QString kUserExclusion = QStringLiteral("User specified Exclusion");
inline const QString kPartialExclusion = QStringLiteral("Partial File Exclusion");
inline const QString kEnableCutoffTime = QStringLiteral("EnableCutoffTimeKey");
inline const QString kCutoffTime = QStringLiteral("CutoffTimeKey");
inline const QString kBackupFailThreshold = QStringLiteral("BackupFailTextFieldValue");
inline const QString kAutomaticSync = QStringLiteral("AutomaticSync");

// ---- Daemon preferences file (besides DaemonPreferences' throttle keys) ----
inline const QString kShowProgressForScheduledJob = QStringLiteral("ShowProgressForScheduledJob");

// First-run and "absent shows" values.
inline constexpr int kDefaultThrottlePercent = 100;
inline constexpr int kDefaultIdleThrottlePercent = 25;
inline constexpr int kDefaultBackupFailThreshold = 7;
inline constexpr double kDefaultPrefWindowWidth = 500.0;

// The default exclusion list, in display order. "/home" is not in it: on Linux it holds every
// user's data, so excluding it would keep every home folder out of backups by default.
const QStringList& defaultExclusionPaths();

// The account's dictionary in the user defaults; empty when missing or not a dictionary.
QVariantMap accountDictionary(const platform::UserDefaults& defaults, const QString& account);

// Changes the user defaults under the lock "<defaults file>.lock": their file is read again
// first (another program, the web-management agent, may have changed it), then `change` sets
// what it sets, each set written through at once.
void updateUserDefaults(platform::UserDefaults& defaults, const std::function<void(platform::UserDefaults&)>& change);

// After each successful login: writes the first-run value of every missing key.
// - The daemon preferences file at `daemonPreferencesPath`, when it is missing or holds no keys
//   yet: {"EnableBandwidthThrottleKey": NO, "BandwidthThrottleKey": the old blank-spelled user
//   default when there is one, else 100, "BandwidthThrottleForIdleKey": 25}. A file that already
//   holds keys is left as it is, whatever it lacks.
// - Seven user defaults, each only when missing.
// - The account's "Default Exclusion" (every default path on), only when the account has none.
void fetchPreferenceValuesFromFile(platform::UserDefaults& defaults, const QString& account,
                                   const QString& daemonPreferencesPath, const Trace& trace = {});

// Records multiple-Mac backup for the account in the multiple-Mac state file (locked update):
// on gives "EnableMultipleMacBackupKey" "1" and the folder name, off gives "2" and no folder
// name. Other accounts' entries stay as they are.
bool setMultipleMacBackupPreference(const QString& account, bool on, const QString& folderName,
                                    const Trace& trace = {});

}  // namespace settings::prefkeys
