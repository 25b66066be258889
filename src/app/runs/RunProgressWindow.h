#pragma once
// The progress window of an interactive backup or restore: a preparing page with a spinner while
// the file lists are written, then the progress page (level bar, "%0.2f%%", "done out of total
// (speed)", elapsed and estimated times, the one file line with its tool tip and size, the
// transfer-mode text and the two retry labels) and the run's log, newest section first.
//
// It shows what the run core computed (run::RunProgress::Display); it computes nothing itself.
#include "common/run/RunProgress.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace runs {

class RunThrottle;

class RunProgressWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RunProgressWindow(QWidget* parent = nullptr);

  // The preparing page with its spinner (a new run).
  void showPreparing();
  // The preparing page, its spinner and `note` below it: a start that waits (for the end of the
  // run before it). showPreparing takes the note away.
  void showWaiting(const QString& note);
  QString waitingNote() const;
  // Copies the run's figures; the first output switches to the progress page.
  void showProgress(const run::RunProgress::Display& display);
  // Shows the run's log with its sections (separated by 48 hyphens) newest first.
  void displayLogMostRecentBackup(const QString& log);
  // The log's sections in reverse order; a log without separators is returned unchanged.
  static QString mostRecentFirst(const QString& log);

  // The Pause button pauses and resumes through `throttle` (not owned; null: the button does
  // nothing) and shows the title it answers.
  void setThrottle(RunThrottle* throttle) { throttle_ = throttle; }
  // A new run: a pause left from before ends and the button says "Pause" again; one the person
  // made on another program's run under way (`otherRunReadsIt`) holds and the button follows it.
  void endPauseForNewRun(bool otherRunReadsIt = false);
  QPushButton* pauseButton() const { return pause_; }
  // A pause or resume made elsewhere: the button offers what undoes it and "Paused" shows with it.
  void showPaused(bool paused);
  // Cancel stops the run (Pause and Cancel sit side by side); "Paused" shows while paused.
  QPushButton* cancelButton() const { return cancel_; }
  bool pausedShown() const;
  // The run's Cancel was taken; its tools are ending. Until the next run's start (showPreparing,
  // showWaiting, endPauseForNewRun) the status line says `note` (on the preparing page, when the
  // run has shown no figures yet, the waiting note does), the figures that still come are not
  // shown (the run's end still reads its tools' last records), the file line and the estimate go,
  // and Cancel and Pause no longer act.
  void showCanceling(const QString& note);
  bool isCanceling() const { return canceling_; }

 Q_SIGNALS:
  void cancelClicked();

 public:
  // For tests and the window's owner.
  QString percentText() const;
  QString statusText() const;
  QString estimateText() const;
  QString elapsedText() const;
  QString fileLine() const;
  QString fileToolTip() const;
  QString transferMode() const;
  QString engineOneRetry() const;
  QString engineTwoLine() const;
  int level() const;
  bool onProgressPage() const;
  QString logText() const;

 private:
  QStackedWidget* pages_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QLabel* note_ = nullptr;
  QProgressBar* level_ = nullptr;
  QLabel *percent_ = nullptr, *status_ = nullptr, *elapsed_ = nullptr, *estimate_ = nullptr;
  QLabel *fileName_ = nullptr, *fileSize_ = nullptr, *mode_ = nullptr;
  QLabel *engineOneRetry_ = nullptr, *engineTwoLine_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* paused_ = nullptr;
  void showPauseState();
  // A new run's start: the cancel of the run before no longer shows, and both buttons act again.
  void leaveCanceling();
  RunThrottle* throttle_ = nullptr;
  bool canceling_ = false;
};

}  // namespace runs
