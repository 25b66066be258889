#pragma once
// The progress window of a scheduled job: on its first tab the enumeration indicator (while the
// file lists are written), the two engines' file, size and transfer-mode fields, the level bar
// with its percent, the status line, the estimated and elapsed times and the retry fields; on its
// second tab the bandwidth controls (check box, slider and value, the auto-pause note). Pause or
// Resume and Hide act through the controller that owns the window.
//
// It shows what it is given (the run core's Display and the throttle Controls) and computes
// nothing itself.
#include "common/run/RunProgress.h"
#include "common/run/RunThrottle.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;

class DaemonProgressWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DaemonProgressWindow(QWidget* parent = nullptr);

  // A new job: first tab, indicator running, every field back to its start, " Calculating ...".
  void resetForJob(const QString& globalTitle);
  // The job's end: the window closes on its first tab, the indicator stopped, the level at 0 and
  // the progress figure empty.
  void closeAndReset();
  void showDisplay(const run::RunProgress::Display& display);
  void setThrottleControls(const runs::RunThrottle::Controls& controls);
  void setPauseTitle(const QString& title);
  // The job's stop was asked: the title and status line say it is being canceled until the job
  // ends, the figures that still come leave them so, and Pause no longer acts.
  void showCanceling(const QString& globalTitle, const QString& note);
  bool isCanceling() const { return canceling_; }
  // Paused or resumed, here or by another program through the shared pause files: the button
  // offers the other, and the status line says "Paused" while it lasts.
  void showPaused(bool paused);

  QPushButton* pauseButton() const { return pause_; }
  QPushButton* hideButton() const { return hide_; }
  QCheckBox* throttleCheckBox() const { return throttle_; }
  QSlider* throttleSlider() const { return slider_; }
  QTabWidget* tabs() const { return tabs_; }

  // For tests and the window's owner.
  QString statusText() const;
  QString estimateText() const;
  QString percentText() const;
  QString globalTitle() const;
  int level() const;
  bool enumerating() const;
  int throttleValue() const;
  bool autopauseNoteShown() const;

 Q_SIGNALS:
  void pauseClicked(const QString& title);
  void hideClicked();
  void throttleToggled(bool on);
  void throttleValueChosen(int value);

 private:
  QTabWidget* tabs_ = nullptr;
  QLabel* globalTitle_ = nullptr;
  QProgressBar* enumeration_ = nullptr;
  QProgressBar* level_ = nullptr;
  QLabel *percent_ = nullptr, *status_ = nullptr, *estimate_ = nullptr, *elapsed_ = nullptr;
  QLabel *fileOne_ = nullptr, *fileTwo_ = nullptr, *sizeOne_ = nullptr, *sizeTwo_ = nullptr;
  QLabel *modeOne_ = nullptr, *modeTwo_ = nullptr, *retry_ = nullptr;
  QPushButton *pause_ = nullptr, *hide_ = nullptr;
  QCheckBox* throttle_ = nullptr;
  QSlider* slider_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLabel* autopause_ = nullptr;
  bool canceling_ = false;
  bool paused_ = false;
};
