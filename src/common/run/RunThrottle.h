#pragma once
// The pause and the bandwidth limit of a transfer run, shared by the main application's
// interactive runs and the daemon's scheduled jobs (both write the same files). The transfer
// tool keeps running while paused: the throttle file it reads says "-1" and "pause.txt" says "1"
// (settings::PauseFiles, the same files the daemon and the monitor write). Otherwise the
// throttle file holds the limit in force from the daemon preferences: the in-use limit
// ("BandwidthThrottleForIdleKey") while the check box is on and the user works, else
// "BandwidthThrottleKey"; a storage-service (TAV) tool reads the percent, a classic tool 100
// minus it. The idle timer's call-backs switch the limit in force while a backup runs.
//
// Owned by the main window controller or the daemon's controller and used on the main thread
// only; it holds no widgets, the caller shows the Controls it answers.
#include <QString>
#include <QVariantMap>

#include <optional>

namespace runs {

class RunThrottle {
 public:
  static inline const QString kPauseTitle = QStringLiteral("Pause");
  static inline const QString kResumeTitle = QStringLiteral("Resume");

  // What the throttle controls show.
  struct Controls {
    bool enabled = false;  // the check box
    int value = 0;         // the slider and the value field
    bool autopauseNoteShown = false;
    bool operator==(const Controls&) const = default;
  };

  // The signed-in account (empty: none). Its kind decides the throttle file and its text.
  void setAccount(const QString& account);
  const QString& account() const { return account_; }
  void setBackupRunning(bool running) { backupRunning_ = running; }
  bool isPause() const { return isPause_; }
  bool isSystemInIdleState() const { return idle_; }
  // The idle state without a write (a program whose idle timer the throttle does not follow).
  void setSystemInIdleState(bool idle) { idle_ = idle; }

  // The Pause button: pauses when `title` is "Pause", else resumes. Answers the button's new
  // title. A resume restores the text the throttle file held when the pause began, or the limit
  // now in force when no text was kept (the tool never finds an empty throttle file).
  QString pauseResume(const QString& title);
  // The start of a new run: a pause left from before ends. When `otherRunReadsIt` (another
  // program's run of the account is under way and its tools read the same files) a pause there
  // is the person's on that run and holds until they resume it or that run ends: nothing is
  // written and the state follows the files. Answers the button's title.
  QString endPauseForNewRun(bool otherRunReadsIt = false);
  // The end of this program's run: a pause made on it (here or through the shared files) ends as
  // the Resume writes it, so no pause outlives the run it held. Unless `otherRunReadsIt`: then
  // the pause is the person's on that run and stays. Nothing is written when nothing is paused.
  // True when a pause was ended.
  bool endPauseForEndedRun(bool otherRunReadsIt);
  // Another program paused or resumed through the shared files: the state follows them, nothing
  // is written.
  void followPause(bool paused) { isPause_ = paused; }
  // Writes "1" (paused) or "0" to "pause.txt".
  void setPauseState(bool paused);

  // The idle timer's call-backs: during a backup of a signed-in account the throttle file
  // follows the limit now in force.
  void timerBeginsIdling();
  void timerFinishedIdling();

  // The check box: stores its state and answers the controls with the limit it now selects;
  // the throttle file follows when an account is signed in.
  Controls enableBandwidthThrottlingCheckBox(bool on);
  // The slider: stores `value` under the key the check box selects ("BandwidthThrottleForIdleKey"
  // when on, else "BandwidthThrottleKey"). The throttle file is left for the next idle change or
  // run start.
  void getSliderValue(int value, bool checkBoxOn);

  // Rewrites the throttle file and "VPThrottleB.txt" when the limit in force gives another text.
  // Nothing while paused or with no account. True when the files were written.
  bool bandwidthThrottlingValueWriteToFile();
  // The controls from the preferences, and the throttle file corrected when it exists and
  // differs (a missing file is not created). Nothing while paused.
  std::optional<Controls> updateBandwidthThrottleInfo();
  // Paused here, or by another program that shares the account's files (the status menu's
  // Pause, the main application's): "pause.txt" says "1". Its "-1" is not to be overwritten.
  bool isPausedAnywhere() const;

  // The limit in force: "BandwidthThrottleForIdleKey" with the check box on and the user not
  // idle, else "BandwidthThrottleKey"; a missing value counts as 0.
  static int limitInForce(const QVariantMap& preferences, bool idle);
  // The throttle file's text for `limit`: the percent for a TAV account, 100 minus it otherwise.
  static QString throttleText(int limit, bool tav);

 private:
  void idleChanged(bool idle);

  QString account_;
  bool tav_ = false;
  bool backupRunning_ = false;
  bool isPause_ = false;
  bool idle_ = false;
};

}  // namespace runs
