/*
 * Builds the throttle controls and carries the user's changes to RunThrottle. A click on the box
 * is stored first and the answer is then drawn by show, while a slider move updates the slider and
 * the field and then stores the field's number. A drag stores once, at its release. Signals are
 * blocked while code sets the controls, so drawing a state does not count as a user's change.
 */
#include "app/runs/ThrottleControlsView.h"

#include "common/text/KVLocalizedString.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

namespace runs {

ThrottleControlsView::ThrottleControlsView(RunThrottle& throttle, QWidget* parent)
    : QWidget(parent), throttle_(throttle) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  checkBox_ = new QCheckBox(localizedString(QStringLiteral("Limit bandwidth while I am working")), this);
  checkBox_->setObjectName(QStringLiteral("enableBandwidthThrottingButton"));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("bandwidthThrottingSlider"));
  slider_->setRange(0, 100);
  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("bandwidthThrottingValue"));
  value_->setReadOnly(true);
  value_->setMaximumWidth(48);
  lowLabel_ = new QLabel(localizedString(QStringLiteral("Low")), this);
  highLabel_ = new QLabel(localizedString(QStringLiteral("High")), this);
  note_ = new QLabel(localizedString(QStringLiteral("Backup uses the limited bandwidth while you work")), this);
  note_->setObjectName(QStringLiteral("mAutopauseInfoLabel"));
  grid->addWidget(checkBox_, 0, 0, 1, 4);
  grid->addWidget(lowLabel_, 1, 0);
  grid->addWidget(slider_, 1, 1);
  grid->addWidget(highLabel_, 1, 2);
  grid->addWidget(value_, 1, 3);
  grid->addWidget(note_, 2, 0, 1, 4);

  connect(checkBox_, &QCheckBox::clicked, this, [this](bool on) { clickCheckBox(on); });
  // While the handle is held only the field follows: a drag from 30 to 70 counts through the
  // field, and RunThrottle gets just the 70 of the release.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (slider_->isSliderDown()) value_->setText(QString::number(value));
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] { moveSlider(slider_->value()); });
  // Qt sends this signal before the value changes, so the position is read: on a step from 50 to
  // 51, value() still says 50.
  connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
    // Keyboard and page steps end at once; a drag ends at its release.
    if (action != QAbstractSlider::SliderMove) moveSlider(slider_->sliderPosition());
  });
}

void ThrottleControlsView::show(const RunThrottle::Controls& controls) {
  const QSignalBlocker blockBox(checkBox_);
  const QSignalBlocker blockSlider(slider_);
  checkBox_->setChecked(controls.enabled);
  slider_->setValue(controls.value);
  value_->setText(QString::number(controls.value));
  note_->setVisible(controls.autopauseNoteShown);
}

void ThrottleControlsView::setControlsShown(bool shown) {
  for (QWidget* w : std::initializer_list<QWidget*>{checkBox_, slider_, value_, lowLabel_, highLabel_})
    w->setVisible(shown);
}

void ThrottleControlsView::setControlsEnabled(bool enabled) {
  checkBox_->setEnabled(enabled);
  slider_->setEnabled(enabled);
}

void ThrottleControlsView::setAutopauseNoteShown(bool shown) { note_->setVisible(shown); }

void ThrottleControlsView::clickCheckBox(bool on) {
  // show blocks the box again; the inner blocker restores the blocked state, so the box stays
  // silent until this method ends.
  const QSignalBlocker block(checkBox_);
  checkBox_->setChecked(on);
  // The box ends up as RunThrottle answers, which need not be the state clicked.
  show(throttle_.enableBandwidthThrottlingCheckBox(on));
}

void ThrottleControlsView::moveSlider(int value) {
  {
    const QSignalBlocker block(slider_);
    slider_->setValue(value);
  }
  // Must come before the store, because getThrottlingValue reads the number back from this field.
  value_->setText(QString::number(value));
  throttle_.getSliderValue(getThrottlingValue(), checkBox_->isChecked());
}

int ThrottleControlsView::getThrottlingValue() const { return value_->text().toInt(); }

}  // namespace runs
