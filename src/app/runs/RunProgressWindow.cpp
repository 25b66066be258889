/*
 * Builds a widget of two pages (index 0 preparing, index 1 figures) above a log and a Cancel/Pause
 * row, and copies ready-made texts into it. Figures arrive through showProgress, which brings page
 * 1 forward; showPreparing and showWaiting go back to page 0. The canceling_ flag gates that flow:
 * showCanceling sets it, and the calls that start a run clear it. The Pause button's title is
 * itself the pause state, and the "Paused" label is worked out from it after each change.
 */
#include "app/runs/RunProgressWindow.h"

#include "common/logs/KVLogger.h"
#include "common/run/RunThrottle.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace runs {

namespace {

// mostRecentFirst both splits and joins with this string, so it has to match what separates
// sections in the log text; otherwise the log counts as one section and keeps its order.
const QString kSectionSeparator = QString(48, QLatin1Char('-'));

QLabel* label(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

RunProgressWindow::RunProgressWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("runProgressWindow"));
  setWindowTitle(tr("Backup Progress"));
  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  auto* preparing = new QWidget(pages_);
  auto* preparingLayout = new QVBoxLayout(preparing);
  spinner_ = new QProgressBar(preparing);
  spinner_->setRange(0, 0);  // busy
  preparingLayout->addWidget(spinner_);
  note_ = label(preparing);
  note_->setObjectName(QStringLiteral("waitingNote"));
  note_->setWordWrap(true);
  note_->hide();
  preparingLayout->addWidget(note_);
  pages_->addWidget(preparing);

  auto* progress = new QWidget(pages_);
  auto* form = new QFormLayout(progress);
  level_ = new QProgressBar(progress);
  level_->setRange(0, 100);
  level_->setTextVisible(false);
  form->addRow(level_);
  percent_ = label(progress);
  status_ = label(progress);
  elapsed_ = label(progress);
  estimate_ = label(progress);
  fileName_ = label(progress);
  // QLabel guesses the format by default, so a file name that looks like markup would be rendered
  // instead of shown as it is.
  fileName_->setTextFormat(Qt::PlainText);
  fileSize_ = label(progress);
  mode_ = label(progress);
  engineOneRetry_ = label(progress);
  engineTwoLine_ = label(progress);
  level_->setObjectName(QStringLiteral("progressLevel"));
  percent_->setObjectName(QStringLiteral("progressPercent"));
  status_->setObjectName(QStringLiteral("progressStatus"));
  elapsed_->setObjectName(QStringLiteral("progressElapsed"));
  estimate_->setObjectName(QStringLiteral("progressEstimate"));
  form->addRow(tr("Progress:"), percent_);
  form->addRow(tr("Transferred:"), status_);
  form->addRow(tr("Elapsed time:"), elapsed_);
  form->addRow(tr("Estimated time:"), estimate_);
  // mode_ takes the place of the row's fixed caption, so the transfer-mode text stands in front of
  // the file name and can change during the run.
  form->addRow(mode_, fileName_);
  form->addRow(QString(), fileSize_);
  form->addRow(engineOneRetry_, engineTwoLine_);
  pages_->addWidget(progress);

  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  layout->addWidget(log_);

  auto* buttons = new QHBoxLayout;
  paused_ = new QLabel(tr("Paused"), this);
  paused_->setObjectName(QStringLiteral("pausedLabel"));
  paused_->hide();
  buttons->addWidget(paused_);
  buttons->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  pause_ = new QPushButton(RunThrottle::kPauseTitle, this);
  pause_->setObjectName(QStringLiteral("pauseButton"));
  buttons->addWidget(cancel_);
  buttons->addWidget(pause_);
  layout->addLayout(buttons);
  connect(pause_, &QPushButton::clicked, this, [this] {
    // The throttle is given the title that was clicked and returns the title to show next. Without
    // a throttle the title stays, and so does the "Paused" label.
    if (throttle_) pause_->setText(throttle_->pauseResume(pause_->text()));
    showPauseState();
  });
  connect(cancel_, &QPushButton::clicked, this, &RunProgressWindow::cancelClicked);
}

void RunProgressWindow::showPauseState() { paused_->setVisible(pause_->text() == RunThrottle::kResumeTitle); }

// Tests the label's own hidden flag; isVisible() would also be false whenever the window itself is
// not on screen.
bool RunProgressWindow::pausedShown() const { return !paused_->isHidden(); }

void RunProgressWindow::endPauseForNewRun(bool otherRunReadsIt) {
  leaveCanceling();
  pause_->setText(throttle_ ? throttle_->endPauseForNewRun(otherRunReadsIt) : RunThrottle::kPauseTitle);
  showPauseState();
}

void RunProgressWindow::showPaused(bool paused) {
  pause_->setText(paused ? RunThrottle::kResumeTitle : RunThrottle::kPauseTitle);
  showPauseState();
}

void RunProgressWindow::showCanceling(const QString& note) {
  // From here showProgress returns at once, so late figures cannot overwrite the note or refill
  // the labels cleared below. The percentage, level bar and elapsed time keep their last values.
  canceling_ = true;
  cancel_->setEnabled(false);
  pause_->setEnabled(false);
  status_->setText(note);
  fileName_->clear();
  fileName_->setToolTip(QString());
  fileSize_->clear();
  estimate_->clear();
  // status_ sits on page 1 and cannot be seen from the preparing page, so the note is repeated in
  // the label of page 0.
  if (pages_->currentIndex() == 0) {
    note_->setText(note);
    note_->show();
  }
}

void RunProgressWindow::leaveCanceling() {
  canceling_ = false;
  cancel_->setEnabled(true);
  pause_->setEnabled(true);
}

void RunProgressWindow::showPreparing() {
  leaveCanceling();
  // showProgress leaves the spinner at range 0 to 1, which stands still; the range 0 to 0 makes it
  // busy again.
  spinner_->setRange(0, 0);
  note_->clear();
  note_->hide();
  pages_->setCurrentIndex(0);
}

void RunProgressWindow::showWaiting(const QString& note) {
  // The window is the waiting start's now: its Cancel drops that start.
  leaveCanceling();
  spinner_->setRange(0, 0);
  note_->setText(note);
  note_->show();
  pages_->setCurrentIndex(0);
}

QString RunProgressWindow::waitingNote() const { return note_->isHidden() ? QString() : note_->text(); }

void RunProgressWindow::showProgress(const run::RunProgress::Display& d) {
  // This comes before the page switch, so a run cancelled while preparing stays on page 0 with its
  // note.
  if (canceling_) return;
  // The switch happens once per run and goes one way. While progressShown is false the labels
  // below are still filled, but out of sight behind the preparing page.
  if (d.progressShown && pages_->currentIndex() != 1) {
    spinner_->setRange(0, 1);  // stopped
    pages_->setCurrentIndex(1);
  }
  // The bar takes whole numbers from 0 to 100: 42.4 gives 42, 99.5 gives 100 and 130 is held at
  // 100. The text beside it is shown as received.
  level_->setValue(int(std::lround(std::clamp(d.percent, 0.0f, 100.0f))));
  percent_->setText(d.percentText);
  status_->setText(d.statusText);
  elapsed_->setText(d.elapsedText);
  estimate_->setText(d.estimateText);
  fileName_->setText(d.fileLine);
  fileName_->setToolTip(d.fileLine);
  fileSize_->setText(d.fileSizeText);
  mode_->setText(d.transferMode);
  engineOneRetry_->setText(d.engineOneRetry);
  engineTwoLine_->setText(d.engineTwoLine);
}

// With S as the separator, "aSbSc" becomes "cSbSa". Text inside a section is not touched, and an
// empty log stays empty.
QString RunProgressWindow::mostRecentFirst(const QString& log) {
  QStringList sections = log.split(kSectionSeparator);
  std::reverse(sections.begin(), sections.end());
  return sections.join(kSectionSeparator);
}

void RunProgressWindow::displayLogMostRecentBackup(const QString& log) {
  KVLogger::logInteractiveTrace(QStringLiteral("Start of displayLogMostRecentBackup  "));
  log_->setPlainText(mostRecentFirst(log));
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of displayLogMostRecentBackup  "));
}

// These getters read the widgets back, so they return what is displayed, including what
// showCanceling has cleared, and not the last figures received.
QString RunProgressWindow::percentText() const { return percent_->text(); }
QString RunProgressWindow::statusText() const { return status_->text(); }
QString RunProgressWindow::estimateText() const { return estimate_->text(); }
QString RunProgressWindow::elapsedText() const { return elapsed_->text(); }
QString RunProgressWindow::fileLine() const { return fileName_->text(); }
QString RunProgressWindow::fileToolTip() const { return fileName_->toolTip(); }
QString RunProgressWindow::transferMode() const { return mode_->text(); }
QString RunProgressWindow::engineOneRetry() const { return engineOneRetry_->text(); }
QString RunProgressWindow::engineTwoLine() const { return engineTwoLine_->text(); }
int RunProgressWindow::level() const { return level_->value(); }
bool RunProgressWindow::onProgressPage() const { return pages_->currentIndex() == 1; }
QString RunProgressWindow::logText() const { return log_->toPlainText(); }

}  // namespace runs
