#pragma once
// The schedule edit sheet: a window-modal dialog on the schedules window (or on the main window
// when opened by its schedule command) where the user sets one job's frequency, run time, days
// and notifications, and the account's cut-off time and notification preferences.
//
// The sheet edits a copy of the job (content()); the controls write into it through explicit
// signal connections. Saving writes the archive through the schedules window's list rules and
// the rules of common/schedules/ScheduleEdit.h; cancelling drops the copy.
#include "common/schedules/ScheduleEdit.h"
#include "common/schedules/VudizuvScheduleItem.h"

#include <QComboBox>
#include <QDialog>
#include <QList>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class DayControl;
class SchedulerHost;
class VudizuvSchedulerController;

// The day-of-month pop-up: announces that its list is about to open, which selects the monthly
// row. Only this pop-up does so; other pop-ups of the application leave the sheet alone.
class DayPopupButton : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
 Q_SIGNALS:
  void willPop();
};

class ScheduleEditSheet : public QDialog {
  Q_OBJECT
 public:
  // The rows of the radio group, top to bottom, and their tags.
  static constexpr int kRowCount = 4;
  static constexpr int kRowTags[kRowCount] = {0, 1, 2, 4};

  ScheduleEditSheet(VudizuvSchedulerController& controller, SchedulerHost& host);

  // Opens the sheet on `parent` for `job`: new (`isNew`) or an existing one.
  void openForNewJob(const VudizuvScheduleItem& job, QWidget* parent);
  // Fills the controls from `job` as the table of frequencies says and opens the sheet. With
  // `fromMainWindow`, a weekdays job gets its run time's week day as its only day.
  void openForExistingJob(const VudizuvScheduleItem& job, QWidget* parent, bool shouldEditOnceJob,
                          bool fromMainWindow = false);

  // The job being edited, and the job as it was when editing began.
  const VudizuvScheduleItem& content() const { return content_; }
  const VudizuvScheduleItem& scheduleItemOfSelectedIndex() const { return original_; }
  bool isNewSchedule() const { return isNewSchedule_; }
  bool shouldEditOnceJob() const { return shouldEditOnceJob_; }

  // The operations of the controls.
  void updateScheduleTimeSettings(int row);
  void stateDidChange();
  void popupButtonWillPop();
  void dayPopupSelected(int index);
  bool enableTimeControls();
  void enableCutoffTime(bool on);
  void sendEmailNotificationButtonStateToggle(bool on);
  void notifyAlwaysSelected(bool on);
  void notifyOnFailureSelected(bool on);
  void updateSchedulerEditWindow();
  // The edited job vanished while the sheet was open: the user is told and nothing is written.
  void abandonVanishedEdit();
  // Closes the sheet without saving (the controller's cancel does the rest).
  void closeSheet();

  // The controls, for the interface tests.
  QRadioButton* row(int index) const { return rows_[index]; }
  int checkedRow() const;  // -1 when none is on
  DayControl* dayControlClassInstance() const { return dayControl_; }
  DayPopupButton* dayPopupButton() const { return dayPopup_; }
  QDateTimeEdit* scheduleTimeField() const { return timeField_; }
  QCheckBox* enableCutoffForScheduleJobPreferenceButton() const { return cutoffBox_; }
  QDateTimeEdit* cutoffTime() const { return cutoffTime_; }
  QCheckBox* desktopNotificationButton() const { return desktopBox_; }
  QCheckBox* shouldStartMissedScheduleBackupButton() const { return missedBox_; }
  QCheckBox* enableEmailIDNotificationForScheduleJobPreferenceButton() const { return emailBox_; }
  QLineEdit* emailIDField() const { return emailField_; }
  QLineEdit* mUserEmailField() const { return userEmailField_; }
  QCheckBox* enableSendLogExtractForScheduleJobPreferenceButton() const { return logExtractBox_; }
  QCheckBox* mNotifyAlwaysButton() const { return alwaysBox_; }
  QCheckBox* mNotifyOnFailureButton() const { return onFailureBox_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 private:
  void build();
  void present(QWidget* parent);
  // Shows `job` in the controls that edit the content directly.
  void showContent();
  void showRunTime();
  void setRowOn(int index);  // switches `index` on and every other row off; -1: all off
  void setOptionControlsEnabled(bool anyRow);
  void enableEmailOptions();
  void refreshTimeControls();
  void fillFromFrequency(bool fromMainWindow);
  void fillAccountControls();
  scheduleedit::Row savedRow() const;
  QString destination() const;
  int alert(const QString& text, const QStringList& buttons = {});

  VudizuvSchedulerController& controller_;
  SchedulerHost& host_;
  VudizuvScheduleItem content_;
  VudizuvScheduleItem original_;
  bool isNewSchedule_ = false;
  bool shouldEditOnceJob_ = false;
  bool popupButtonSelectedFlag_ = false;
  // Row 0 currently stands for all seven days chosen.
  bool flagForChangingTheDailyRadioButton_ = false;
  // The days last taken from the day picker (one to six days).
  QList<int> mSelectedDaysForSchedule_;
  bool filling_ = false;  // the controls are being set from the content

  QRadioButton* rows_[kRowCount] = {};
  DayControl* dayControl_ = nullptr;
  DayPopupButton* dayPopup_ = nullptr;
  QDateTimeEdit* timeField_ = nullptr;
  QCheckBox* cutoffBox_ = nullptr;
  QDateTimeEdit* cutoffTime_ = nullptr;
  QCheckBox* desktopBox_ = nullptr;
  QCheckBox* missedBox_ = nullptr;
  QCheckBox* emailBox_ = nullptr;
  QLineEdit* emailField_ = nullptr;
  QLineEdit* userEmailField_ = nullptr;
  QCheckBox* logExtractBox_ = nullptr;
  QCheckBox* alwaysBox_ = nullptr;
  QCheckBox* onFailureBox_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};
