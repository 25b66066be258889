/*
 * Shows a running backup and passes the user's clicks on as signals, without acting on the run
 * itself. resetForJob opens a job's display, showDisplay then brings in the figures, and
 * closeAndReset hides the window at the end. The flags canceling_ and paused_ decide who owns the
 * status line: while either is set, incoming figures can't replace its text. Only resetForJob
 * lifts a cancel, so it has to come before the next job's first figures.
 */
#include "daemon/windows/DaemonProgressWindow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kBlank = QStringLiteral(" ");
const QString kPausedNote = QStringLiteral("Paused");

}  // namespace

DaemonProgressWindow::DaemonProgressWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  auto* layout = new QVBoxLayout(this);
  globalTitle_ = new QLabel(this);
  layout->addWidget(globalTitle_);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);

  auto* progress = new QWidget(tabs_);
  auto* form = new QFormLayout(progress);
  // This bar knows two states, told by its range: 0 to 0 is Qt's busy animation, 0 to 1 is at
  // rest. enumerating() reads the state back from the maximum.
  enumeration_ = new QProgressBar(progress);
  enumeration_->setTextVisible(false);
  form->addRow(tr("Preparing"), enumeration_);
  fileOne_ = new QLabel(progress);
  sizeOne_ = new QLabel(progress);
  modeOne_ = new QLabel(progress);
  fileTwo_ = new QLabel(progress);
  sizeTwo_ = new QLabel(progress);
  modeTwo_ = new QLabel(progress);
  form->addRow(tr("File"), fileOne_);
  form->addRow(tr("Size"), sizeOne_);
  form->addRow(tr("Mode"), modeOne_);
  form->addRow(tr("File"), fileTwo_);
  form->addRow(tr("Size"), sizeTwo_);
  form->addRow(tr("Mode"), modeTwo_);
  level_ = new QProgressBar(progress);
  level_->setRange(0, 100);
  level_->setTextVisible(false);
  percent_ = new QLabel(progress);
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(level_, 1);
  levelRow->addWidget(percent_);
  form->addRow(levelRow);
  status_ = new QLabel(progress);
  estimate_ = new QLabel(progress);
  elapsed_ = new QLabel(progress);
  retry_ = new QLabel(progress);
  form->addRow(tr("Status"), status_);
  form->addRow(tr("Estimated time"), estimate_);
  form->addRow(tr("Elapsed time"), elapsed_);
  form->addRow(tr("Retry"), retry_);
  tabs_->addTab(progress, tr("Progress"));

  auto* bandwidth = new QWidget(tabs_);
  auto* bandwidthLayout = new QVBoxLayout(bandwidth);
  throttle_ = new QCheckBox(tr("Throttle the bandwidth while I use the computer"), bandwidth);
  slider_ = new QSlider(Qt::Horizontal, bandwidth);
  slider_->setRange(0, 100);
  value_ = new QLineEdit(bandwidth);
  // The field only mirrors the slider, so the value can't be typed past the slider's range.
  value_->setReadOnly(true);
  autopause_ = new QLabel(tr("The backup uses less bandwidth while you work."), bandwidth);
  bandwidthLayout->addWidget(throttle_);
  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(slider_, 1);
  sliderRow->addWidget(value_);
  bandwidthLayout->addLayout(sliderRow);
  bandwidthLayout->addWidget(autopause_);
  bandwidthLayout->addStretch(1);
  tabs_->addTab(bandwidth, tr("Bandwidth"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  pause_ = new QPushButton(runs::RunThrottle::kPauseTitle, this);
  hide_ = new QPushButton(tr("Hide"), this);
  buttons->addWidget(pause_);
  buttons->addWidget(hide_);
  layout->addLayout(buttons);

  // The button's current title goes with the signal and tells the receiver whether a pause or a
  // resume was clicked, so the title is more than a caption.
  connect(pause_, &QPushButton::clicked, this, [this] { Q_EMIT pauseClicked(pause_->text()); });
  connect(hide_, &QPushButton::clicked, this, &DaemonProgressWindow::hideClicked);
  connect(throttle_, &QCheckBox::toggled, this, &DaemonProgressWindow::throttleToggled);
  // valueChanged also fires for values set by code, which is why setThrottleControls blocks the
  // slider's signals.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    value_->setText(QString::number(value));
    Q_EMIT throttleValueChosen(value);
  });
}

void DaemonProgressWindow::resetForJob(const QString& globalTitle) {
  globalTitle_->setText(globalTitle);
  tabs_->setCurrentIndex(0);
  enumeration_->setRange(0, 0);  // busy
  for (QLabel* label : {fileOne_, fileTwo_, modeOne_, modeTwo_, estimate_}) label->setText(kBlank);
  for (QLabel* label : {retry_, sizeOne_, sizeTwo_, percent_, elapsed_}) label->clear();
  status_->setText(QStringLiteral(" Calculating ..."));
  level_->setValue(0);
  throttle_->setEnabled(true);
  slider_->setEnabled(true);
  // Both flags must fall here, or a cancel or pause from the last job would keep this job's status
  // texts off the line.
  canceling_ = false;
  paused_ = false;
  pause_->setEnabled(true);
  pause_->setText(runs::RunThrottle::kPauseTitle);
}

// Stops the animation and empties the bars, but leaves the flags, the status text and the disabled
// controls as they are; resetForJob restores those.
void DaemonProgressWindow::closeAndReset() {
  hide();
  tabs_->setCurrentIndex(0);
  enumeration_->setRange(0, 1);  // no longer busy: its animation stops
  enumeration_->setValue(0);
  level_->setValue(0);
  percent_->clear();
}

void DaemonProgressWindow::showDisplay(const run::RunProgress::Display& display) {
  // The first display with progressShown ends the busy animation; later ones without it don't
  // start it again.
  if (display.progressShown) enumeration_->setRange(0, 1);
  // The fraction is cut, not rounded: 99.9 sets the bar to 99, so it isn't full too early. The
  // text beside it comes ready-made and may show more detail.
  level_->setValue(int(display.percent));
  percent_->setText(display.percentText);
  // A stop or a pause says so until it is over, whatever figures still come.
  if (!display.statusText.isEmpty() && !canceling_ && !paused_) status_->setText(display.statusText);
  estimate_->setText(display.estimateText);
  elapsed_->setText(display.elapsedText);
  fileOne_->setText(display.fileLine);
  sizeOne_->setText(display.fileSizeText);
  modeOne_->setText(display.transferMode);
  retry_->setText(display.engineOneRetry);
  fileTwo_->setText(display.engineTwoLine);
}

void DaemonProgressWindow::setThrottleControls(const runs::RunThrottle::Controls& controls) {
  // The blockers last until the function returns. Without them setChecked and setValue would emit
  // throttleToggled and throttleValueChosen, and settings merely being shown would go out as
  // choices of the user.
  const QSignalBlocker box(throttle_), slider(slider_);
  throttle_->setChecked(controls.enabled);
  slider_->setValue(controls.value);
  // With its signals blocked the slider doesn't update the field, so the text is set here as well.
  value_->setText(QString::number(controls.value));
  autopause_->setVisible(controls.autopauseNoteShown);
}

void DaemonProgressWindow::setPauseTitle(const QString& title) {
  pause_->setText(title);
  // The pause state is derived from the title, so callers must pass the exact RunThrottle titles;
  // another wording counts as not paused.
  paused_ = title == runs::RunThrottle::kResumeTitle;
  // A cancel outranks a pause and keeps its note. On resume the "Paused" text stays until the next
  // display brings a status text.
  if (paused_ && !canceling_) status_->setText(kPausedNote);
}

void DaemonProgressWindow::showCanceling(const QString& globalTitle, const QString& note) {
  // From here on showDisplay still updates the figures but not the status, so `note` stays
  // readable. The controls are locked as well, until resetForJob enables them.
  canceling_ = true;
  globalTitle_->setText(globalTitle);
  status_->setText(note);
  estimate_->setText(kBlank);
  pause_->setEnabled(false);
  throttle_->setEnabled(false);
  slider_->setEnabled(false);
}

void DaemonProgressWindow::showPaused(bool paused) {
  // Goes through setPauseTitle so that the button's title and paused_ can't drift apart.
  setPauseTitle(paused ? runs::RunThrottle::kResumeTitle : runs::RunThrottle::kPauseTitle);
}

QString DaemonProgressWindow::statusText() const { return status_->text(); }
QString DaemonProgressWindow::estimateText() const { return estimate_->text(); }
QString DaemonProgressWindow::percentText() const { return percent_->text(); }
QString DaemonProgressWindow::globalTitle() const { return globalTitle_->text(); }
int DaemonProgressWindow::level() const { return level_->value(); }
bool DaemonProgressWindow::enumerating() const { return enumeration_->maximum() == 0; }
int DaemonProgressWindow::throttleValue() const { return slider_->value(); }
// isVisible() would be false whenever the window itself is hidden; isHidden() gives the note's own
// setting once setThrottleControls has made it.
bool DaemonProgressWindow::autopauseNoteShown() const { return !autopause_->isHidden(); }
