/*
 * Turns the stored limits, the idle state and the pause into the text of the throttle files. Idle
 * and check box changes meet in bandwidthThrottlingValueWriteToFile, which picks the limit,
 * converts it for the account's kind and writes only a text that differs. A pause, made here or
 * found in the shared files, holds these writes back until pauseResume ends it. The account has to
 * be set first: without one the files stay untouched, though preferences are still stored.
 */
#include "common/run/RunThrottle.h"

#include "common/settings/DaemonPreferences.h"
#include "common/settings/PauseFiles.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

namespace runs {

namespace {

using settings::DaemonPreferences;

void writeBoth(const settings::PauseFiles& files, const QString& text, bool withCopy) {
  // Write failures are not reported: the next change or run start writes the files again.
  platform::writeFileAtomically(files.throttlePath(), text.toUtf8());
  if (withCopy) platform::writeFileAtomically(files.throttleCopyPath(), text.toUtf8());
}

}  // namespace

void RunThrottle::setAccount(const QString& account) {
  account_ = account;
  tav_ = !account.isEmpty() && settings::PauseFiles::isTAVUser(account);
}

int RunThrottle::limitInForce(const QVariantMap& preferences, bool idle) {
  const bool enabled = preferences.value(DaemonPreferences::kEnableThrottleKey).toBool();
  const QString& key = enabled && !idle ? DaemonPreferences::kThrottleForIdleKey : DaemonPreferences::kThrottleKey;
  return preferences.value(key, 0).toInt();
}

// A limit of 30 gives "30" for a TAV account and "70" for a classic one.
QString RunThrottle::throttleText(int limit, bool tav) { return QString::number(tav ? limit : 100 - limit); }

void RunThrottle::setPauseState(bool paused) {
  if (!account_.isEmpty()) settings::PauseFiles(account_).setPauseState(paused);
}

QString RunThrottle::pauseResume(const QString& title) {
  const settings::PauseFiles files(account_);
  // Any other title resumes; the methods that end a pause rely on this by passing kResumeTitle.
  if (title == kPauseTitle) {
    isPause_ = true;
    // Keeps the throttle text aside, writes "-1" to both throttle files and "1" to pause.txt.
    if (!account_.isEmpty()) files.pause();
    return kResumeTitle;
  }
  isPause_ = false;
  // Puts back the text kept at the pause (the limit in force when none was kept), "0" to pause.txt.
  if (!account_.isEmpty()) files.resume(throttleText(limitInForce(DaemonPreferences::read(), idle_), tav_));
  return kPauseTitle;
}

QString RunThrottle::endPauseForNewRun(bool otherRunReadsIt) {
  if (otherRunReadsIt) {
    // The flag is taken afresh from the files, so a pause remembered only here is dropped.
    isPause_ = !account_.isEmpty() && settings::PauseFiles(account_).isPaused();
    return isPause_ ? kResumeTitle : kPauseTitle;
  }
  return pauseResume(kResumeTitle);
}

bool RunThrottle::endPauseForEndedRun(bool otherRunReadsIt) {
  // The flag alone is not enough: a pause made by another program shows only in the files, and
  // isPausedAnywhere covers both.
  if (account_.isEmpty() || otherRunReadsIt || !isPausedAnywhere()) return false;
  pauseResume(kResumeTitle);
  return true;
}

void RunThrottle::timerBeginsIdling() { idleChanged(true); }
void RunThrottle::timerFinishedIdling() { idleChanged(false); }

void RunThrottle::idleChanged(bool idle) {
  // Kept even when no backup runs, so that the next write uses the right limit.
  idle_ = idle;
  if (backupRunning_) bandwidthThrottlingValueWriteToFile();
}

RunThrottle::Controls RunThrottle::enableBandwidthThrottlingCheckBox(bool on) {
  // The key shown keeps its stored value; only the check box changes in the file.
  DaemonPreferences::setValue(DaemonPreferences::kEnableThrottleKey, on);
  const QVariantMap preferences = DaemonPreferences::read();
  const QString& shown = on ? DaemonPreferences::kThrottleForIdleKey : DaemonPreferences::kThrottleKey;
  // The value shown follows the check box alone, while the write below also weighs the idle state:
  // with the box on and the user idle, the file gets the other key's limit.
  Controls controls{on, preferences.value(shown, 0).toInt(), on};
  bandwidthThrottlingValueWriteToFile();
  return controls;
}

void RunThrottle::getSliderValue(int value, bool checkBoxOn) {
  DaemonPreferences::setValue(checkBoxOn ? DaemonPreferences::kThrottleForIdleKey : DaemonPreferences::kThrottleKey,
                              value);
}

bool RunThrottle::isPausedAnywhere() const {
  return isPause_ || (!account_.isEmpty() && settings::PauseFiles(account_).isPaused());
}

bool RunThrottle::bandwidthThrottlingValueWriteToFile() {
  // Has to precede the write: a limit written over the pause's "-1" would set the tool
  // transferring again while the button still says "Resume".
  if (isPausedAnywhere() || account_.isEmpty()) return false;
  const settings::PauseFiles files(account_);
  if (files.throttlePath().isEmpty()) return false;
  const QString text = throttleText(limitInForce(DaemonPreferences::read(), idle_), tav_);
  if (files.throttleValue() == text) return false;
  writeBoth(files, text, true);
  return true;
}

std::optional<RunThrottle::Controls> RunThrottle::updateBandwidthThrottleInfo() {
  if (isPausedAnywhere()) return std::nullopt;
  const QVariantMap preferences = DaemonPreferences::read();
  Controls controls;
  controls.enabled = preferences.value(DaemonPreferences::kEnableThrottleKey).toBool();
  // The note needs all three: a running backup, the box on and a user at work, which is when the
  // in-use limit applies.
  controls.autopauseNoteShown = backupRunning_ && controls.enabled && !idle_;
  controls.value = limitInForce(preferences, idle_);
  if (!account_.isEmpty()) {
    const settings::PauseFiles files(account_);
    const QString text = throttleText(controls.value, tav_);
    // A classic tool has no copy to keep in step here: only its throttle file is corrected.
    if (QFileInfo::exists(files.throttlePath()) && files.throttleValue() != text) writeBoth(files, text, tav_);
  }
  return controls;
}

}  // namespace runs
