#pragma once
// The pause and bandwidth-throttle files of an account. The transfer tool reads the throttle
// file (string-table key "BandwidthThrottleFilePathForTav" for a storage-service account, else
// "BandwidthThrottleFilePath"): "-1" holds the transfer with the process alive, a number sets the
// rate, an empty file means no limit. Beside it live "VPThrottleB.txt", which carries the same
// value, and "pause.txt", "1" while backups are paused and "0" when they run. The main
// application, the daemon and the monitor write the same files with the same values.
//
// Pausing puts the rate in force aside in "SavedThrottle.txt" (owner-only, beside the others),
// so a resume restores it even when the program that paused has ended meanwhile.
#include <QString>

#include <optional>

namespace settings {

class PauseFiles {
 public:
  static inline const QString kPaused = QStringLiteral("-1");

  // The account's files; every path is empty when the account name cannot be a path component.
  explicit PauseFiles(const QString& account);

  // A storage-service account: its "TavUserDetails" file exists.
  static bool isTAVUser(const QString& account);

  const QString& throttlePath() const { return throttle_; }
  QString throttleCopyPath() const;   // "VPThrottleB.txt"
  QString pausePath() const;          // "pause.txt"
  QString savedThrottlePath() const;  // "SavedThrottle.txt"

  // Writes "1" (paused) or "0" to the pause file.
  bool setPauseState(bool paused) const;
  // The pause file says "1".
  bool isPaused() const;

  // Keeps the throttle file's text aside (unless it already says "-1": a second pause keeps the
  // first one's value), writes "-1" to both throttle files and "1" to the pause file.
  bool pause() const;
  // Writes the value kept at pause (`fallback` when none was kept) to both throttle files, "0" to
  // the pause file, and removes the kept value.
  bool resume(const QString& fallback = QString()) const;

  // The throttle file's text; nullopt when it cannot be read.
  std::optional<QString> throttleValue() const;

 private:
  QString folder() const;
  QString throttle_;
};

}  // namespace settings
