/*
 * Supplies the default exclusion list, fills in missing first-run settings and records the
 * multiple-Mac choice. Changes to the user defaults go through updateUserDefaults and changes to
 * the property-list files through updateSharedDictionary; both pass the stored content to a
 * function that amends it. The first-run pass sets only what is missing, so it can run after every
 * login without undoing a user's choice.
 */
#include "common/settings/PreferenceKeys.h"

#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "platform/FileLock.h"
#include "platform/UserDefaults.h"

namespace settings::prefkeys {

// A path added here starts switched on only for accounts without a stored default list. For the
// others the first-run pass leaves the list alone, and loadTree shows the new path as off.
const QStringList& defaultExclusionPaths() {
  // The system's own folders, offered in the exclusion pane and left out of the backup by default:
  // programs and libraries, configuration, kernel and run-time state, boot files, temporary files,
  // file-system repair, package images, and the folders removable and network volumes are mounted in.
  static const QStringList paths = {
      QStringLiteral("/bin"),        QStringLiteral("/boot"),  QStringLiteral("/dev"),   QStringLiteral("/etc"),
      QStringLiteral("/lib"),        QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
      QStringLiteral("/lost+found"), QStringLiteral("/media"), QStringLiteral("/mnt"),   QStringLiteral("/proc"),
      QStringLiteral("/run"),        QStringLiteral("/sbin"),  QStringLiteral("/snap"),  QStringLiteral("/sys"),
      QStringLiteral("/tmp"),        QStringLiteral("/usr"),   QStringLiteral("/var"),
  };
  return paths;
}

QVariantMap accountDictionary(const platform::UserDefaults& defaults, const QString& account) {
  const QVariant value = defaults.value(account);
  return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

void updateUserDefaults(platform::UserDefaults& defaults, const std::function<void(platform::UserDefaults&)>& change) {
  // The lock lives until the function returns, so it covers the re-read, the change and its
  // writes. Without the re-read under the lock, the change could build on values another program
  // has since replaced.
  const platform::FileLock lock(sharedLockPath(defaults.path()));
  defaults.synchronize();
  change(defaults);
}

void fetchPreferenceValuesFromFile(platform::UserDefaults& defaults, const QString& account,
                                   const QString& daemonPreferencesPath, const Trace& trace) {
  defaults.synchronize();
  // This percent is used only if the daemon file turns out to be empty: an old value of 40 is
  // carried over as 40, and no old value gives 100.
  const int throttle = defaults.contains(kOldBandwidthThrottle) ? defaults.value(kOldBandwidthThrottle).toInt()
                                                                : kDefaultThrottlePercent;
  updateSharedDictionary(
      daemonPreferencesPath,
      [&](QVariantMap& map) {
        // Answering false leaves the file as it is, so one key already there is enough to stop the
        // defaults from being written.
        if (!map.isEmpty()) return false;
        map.insert(DaemonPreferences::kEnableThrottleKey, false);
        map.insert(DaemonPreferences::kThrottleKey, throttle);
        map.insert(DaemonPreferences::kThrottleForIdleKey, kDefaultIdleThrottlePercent);
        return true;
      },
      trace);

  updateUserDefaults(defaults, [&](platform::UserDefaults& d) {
    const QList<std::pair<QString, QVariant>> firstRun = {
        {kSleepWakeupMode, true},          {kDesktopNotification, true},
        {kShowHiddenFiles, false},         {kPrefWindowWidth, kDefaultPrefWindowWidth},
        {kEnableExcludeHiddenFiles, true}, {kStartMissedScheduleBackup, true},
        {kShouldIgnoreCaseInSearch, true},
    };
    // Tests for the key and not for its value, so a setting the user switched off stays off.
    for (const auto& [key, value] : firstRun)
      if (!d.contains(key)) d.setValue(key, value);

    if (account.isEmpty()) return;
    QVariantMap dictionary = accountDictionary(d, account);
    // Even an empty stored list ends the pass here, so default paths the user turned off do not
    // come back at the next login.
    if (dictionary.contains(kDefaultExclusion)) return;
    QVariantMap exclusions;
    for (const QString& path : defaultExclusionPaths()) exclusions.insert(path, true);
    dictionary.insert(kDefaultExclusion, exclusions);
    d.setValue(account, dictionary);
  });
}

bool setMultipleMacBackupPreference(const QString& account, bool on, const QString& folderName, const Trace& trace) {
  if (account.isEmpty()) return false;
  return updateSharedDictionary(
      MultipleMacState::path(),
      [&](QVariantMap& map) {
        // Amends the stored entry instead of building a new one: the folder name the user typed
        // survives, also when the backup is switched off and the machine folder name is removed.
        QVariantMap entry = map.value(account).toMap();
        if (on) {
          entry.insert(MultipleMacState::kEnableKey, QStringLiteral("1"));
          entry.insert(MultipleMacState::kFolderNameKey, folderName);
        } else {
          entry.insert(MultipleMacState::kEnableKey, QStringLiteral("2"));
          entry.remove(MultipleMacState::kFolderNameKey);
        }
        map.insert(account, entry);
        return true;
      },
      trace);
}

}  // namespace settings::prefkeys
