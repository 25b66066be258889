#pragma once
// The bandwidth-throttle controls of the progress window: the check box, the slider and its value
// field (0 to 100 percent), the two bandwidth labels and the note shown while the in-use limit
// holds during a backup. The check box and the slider store their values through RunThrottle;
// the view only shows what RunThrottle answers.
#include "common/run/RunThrottle.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace runs {

class ThrottleControlsView : public QWidget {
  Q_OBJECT
 public:
  ThrottleControlsView(RunThrottle& throttle, QWidget* parent = nullptr);

  // Shows `controls` without storing anything.
  void show(const RunThrottle::Controls& controls);
  using QWidget::show;
  // The throttle controls (box, slider, value, labels) shown or hidden; the note is apart.
  void setControlsShown(bool shown);
  void setControlsEnabled(bool enabled);
  void setAutopauseNoteShown(bool shown);

  // The user's moves, as the controls send them.
  void clickCheckBox(bool on);
  void moveSlider(int value);

  QCheckBox* checkBox() const { return checkBox_; }
  QSlider* slider() const { return slider_; }
  QLineEdit* valueField() const { return value_; }
  QLabel* autopauseNote() const { return note_; }
  int getThrottlingValue() const;

 private:
  RunThrottle& throttle_;
  QCheckBox* checkBox_ = nullptr;
  QSlider* slider_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel *lowLabel_ = nullptr, *highLabel_ = nullptr;
};

}  // namespace runs
