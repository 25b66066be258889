/*
 * Runs the dialog in which a scheduled job is created or changed. Both open functions copy the job
 * into content_ and original_, fill the controls and show the sheet; content_ then follows the
 * user's changes, while original_ stays as the key for finding the job in the archive. The rows,
 * day picker and day list are kept in step by hand, and the checked row decides which other
 * controls are enabled. Saving applies the row and control values to content_, writes the job and
 * stores the account's cut-off and notification settings.
 */
#include "widgets/ScheduleEditSheet.h"

#include "common/schedules/ScheduleJobList.h"

#include <algorithm>

#include "common/logs/KVLogger.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/schedules/SchedulerState.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "widgets/DayControl.h"
#include "widgets/VudizuvSchedulerController.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using scheduleedit::Row;

namespace {

// These numbers index rows_, place the rows in the grid and are the values given to
// setScheduleTimeSettings, so they must stay in step with the order of the titles in build.
constexpr int kDailyRow = 0;
constexpr int kHourlyRow = 1;
constexpr int kOnceRow = 2;
constexpr int kMonthlyRow = 3;

const QString kEnterAddress = QStringLiteral("Enter an email address to receive the email notification");
const QString kInvalidAddress = QStringLiteral("Provide a valid email address");
const QString kEditedJobGone = QStringLiteral(
    "The scheduled job you were editing has been deleted, started or rescheduled meanwhile. Your changes were not "
    "saved.");
// The marker %@ is replaced by the chosen time in enableCutoffTime, after the text has been looked
// up for translation, so a translation has to keep the marker.
const QString kCutoffWarning =
    QStringLiteral("You have set '%@' as the cut-off time for the scheduled backup operation. This may terminate "
                   "the scheduled job before it completes.\n\n");

}  // namespace

// The signal goes out before the list opens, so the sheet has already switched to the monthly row
// when the user sees the days.
void DayPopupButton::showPopup() {
  Q_EMIT willPop();
  QComboBox::showPopup();
}

ScheduleEditSheet::ScheduleEditSheet(VudizuvSchedulerController& controller, SchedulerHost& host)
    : controller_(controller), host_(host) {
  build();
}

// Creates the controls once; the open functions only refill them. Some controls write to content_
// as they change, while the rest are read when the job is saved.
void ScheduleEditSheet::build() {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Schedule"));

  auto* layout = new QVBoxLayout(this);
  auto* rowsBox = new QGridLayout;
  const QString titles[kRowCount] = {scheduleedit::kDailyTitle, scheduleedit::kHourlyTitle, QStringLiteral("Once Only"),
                                     scheduleedit::kMonthlyTitle};
  for (int index = 0; index < kRowCount; ++index) {
    rows_[index] = new QRadioButton(titles[index], this);
    rows_[index]->setObjectName(QStringLiteral("timeSettingsMatrixRow%1").arg(index));
    // The rows exclude each other through updateScheduleTimeSettings, which also lets a click
    // switch the chosen row off.
    rows_[index]->setAutoExclusive(false);
    rows_[index]->setProperty("tag", kRowTags[index]);
    // clicked comes only from the user, unlike toggled, so setRowOn and the other code that ticks
    // rows does not run this handler again.
    connect(rows_[index], &QRadioButton::clicked, this, [this, index] { updateScheduleTimeSettings(index); });
    rowsBox->addWidget(rows_[index], index, 0);
  }
  dayControl_ = new DayControl(this);
  connect(dayControl_, &DayControl::stateDidChange, this, &ScheduleEditSheet::stateDidChange);
  rowsBox->addWidget(dayControl_, 0, 1);
  dayPopup_ = new DayPopupButton(this);
  // Each entry carries its day number as data, which is how days are found and read back
  // elsewhere.
  for (int day = 1; day <= 31; ++day) dayPopup_->addItem(QString::number(day), day);
  connect(dayPopup_, &DayPopupButton::willPop, this, &ScheduleEditSheet::popupButtonWillPop);
  connect(dayPopup_, &QComboBox::activated, this, &ScheduleEditSheet::dayPopupSelected);
  rowsBox->addWidget(dayPopup_, kMonthlyRow, 1, Qt::AlignLeft);
  layout->addLayout(rowsBox);

  auto* form = new QFormLayout;
  timeField_ = new QDateTimeEdit(this);
  timeField_->setDisplayFormat(QStringLiteral("hh:mm:ss AP"));
  // The guard keeps a time set by code from being written back to content_ as if the user had
  // typed it.
  connect(timeField_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& time) {
    if (!filling_) content_.setScheduleTime(time);
  });
  form->addRow(QStringLiteral("Time:"), timeField_);

  auto* cutoffRow = new QHBoxLayout;
  cutoffBox_ = new QCheckBox(QStringLiteral("Stop the scheduled backup at"), this);
  cutoffTime_ = new QDateTimeEdit(this);
  cutoffTime_->setDisplayFormat(QStringLiteral("hh:mm:ss AP"));
  connect(cutoffBox_, &QCheckBox::clicked, this, &ScheduleEditSheet::enableCutoffTime);
  cutoffRow->addWidget(cutoffBox_);
  cutoffRow->addWidget(cutoffTime_);
  form->addRow(cutoffRow);

  desktopBox_ = new QCheckBox(QStringLiteral("Show a desktop notification when the job ends"), this);
  // This handler has no filling_ guard: when fillAccountControls ticks the box from the account's
  // settings, the value also reaches content_ and replaces the one the job came with.
  connect(desktopBox_, &QCheckBox::toggled, this, [this](bool on) { content_.setDisplayDesktopNotification(on); });
  missedBox_ = new QCheckBox(QStringLiteral("Start a missed scheduled backup later"), this);
  form->addRow(desktopBox_);
  form->addRow(missedBox_);

  emailBox_ = new QCheckBox(QStringLiteral("Send an e-mail notification"), this);
  connect(emailBox_, &QCheckBox::toggled, this, [this](bool on) { content_.setSendEmailNotification(on); });
  // Two signals with two jobs: toggled keeps content_ right for changes by code as well, while
  // clicked resets the dependent options only when the user acts.
  connect(emailBox_, &QCheckBox::clicked, this, &ScheduleEditSheet::sendEmailNotificationButtonStateToggle);
  emailField_ = new QLineEdit(this);
  connect(emailField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!filling_) content_.setEmailids(text);
  });
  userEmailField_ = new QLineEdit(this);
  logExtractBox_ = new QCheckBox(QStringLiteral("Attach a log extract"), this);
  alwaysBox_ = new QCheckBox(QStringLiteral("Always"), this);
  onFailureBox_ = new QCheckBox(QStringLiteral("On failure only"), this);
  connect(alwaysBox_, &QCheckBox::clicked, this, &ScheduleEditSheet::notifyAlwaysSelected);
  connect(onFailureBox_, &QCheckBox::clicked, this, &ScheduleEditSheet::notifyOnFailureSelected);
  form->addRow(emailBox_);
  form->addRow(QStringLiteral("E-mail addresses:"), emailField_);
  form->addRow(QStringLiteral("Your e-mail address:"), userEmailField_);
  auto* notifyRow = new QHBoxLayout;
  notifyRow->addWidget(logExtractBox_);
  notifyRow->addWidget(alwaysBox_);
  notifyRow->addWidget(onFailureBox_);
  form->addRow(notifyRow);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  saveButton_ = new QPushButton(QStringLiteral("Save"), this);
  saveButton_->setDefault(true);
  connect(cancelButton_, &QPushButton::clicked, &controller_, &VudizuvSchedulerController::cancelSchedulerEditWindow);
  connect(saveButton_, &QPushButton::clicked, this, &ScheduleEditSheet::updateSchedulerEditWindow);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(saveButton_);
  layout->addLayout(buttons);
}

// ---- Opening ----------------------------------------------------------------------------------

void ScheduleEditSheet::present(QWidget* parent) {
  // setParent without flags would turn the sheet into a plain child widget inside the parent, so
  // Qt::Dialog is passed to keep it a window. Reparenting also hides the widget, so it has to come
  // before open().
  if (parentWidget() != parent) setParent(parent, windowFlags() | Qt::Dialog);
  open();
  // A sheet goes above the window it belongs to, which may have come to the front meanwhile.
  raise();
  activateWindow();
}

void ScheduleEditSheet::showContent() {
  // Called before the guard is raised, because showRunTime ends by setting filling_ to false and
  // would end the guard early from inside the block.
  showRunTime();
  filling_ = true;
  emailField_->setText(content_.emailids());
  emailBox_->setChecked(content_.sendEmailNotification());
  desktopBox_->setChecked(content_.displayDesktopNotification());
  logExtractBox_->setChecked(content_.sendLogExtract());
  onFailureBox_->setChecked(content_.notifyOnFailure());
  // There is no stored value for this box: it stands for e-mail on and failure-only off. A job
  // saved with both boxes unticked therefore comes back with this one ticked.
  alwaysBox_->setChecked(content_.sendEmailNotification() && !content_.notifyOnFailure());
  missedBox_->setChecked(content_.shouldStartMissedScheduleBackup());
  filling_ = false;
}

// Copies the run time from content_ to the field, for use after code has changed it; the user's
// own edits travel the other way through dateTimeChanged.
void ScheduleEditSheet::showRunTime() {
  filling_ = true;
  timeField_->setDateTime(content_.scheduleTime());
  filling_ = false;
}

// original_ is filled here too, but saving a new job does not look for it in the archive, as
// isNewSchedule_ skips that check.
void ScheduleEditSheet::openForNewJob(const VudizuvScheduleItem& job, QWidget* parent) {
  content_ = job;
  original_ = job;
  isNewSchedule_ = true;
  shouldEditOnceJob_ = false;
  showContent();
  // The account's cut-off and notification settings are shown as they are, so that saving the
  // new job stores them unchanged unless the user changes them.
  fillAccountControls();
  controller_.setSheetOpened(true, false);
  enableEmailOptions();
  fillFromFrequency(false);
  present(parent);
}

// shouldEditOnceJob marks the edit of a once job, which matters on saving if the user has chosen a
// recurring row. fromMainWindow changes only how a Weekdays job gets its days.
void ScheduleEditSheet::openForExistingJob(const VudizuvScheduleItem& job, QWidget* parent, bool shouldEditOnceJob,
                                           bool fromMainWindow) {
  content_ = job;
  original_ = job;
  isNewSchedule_ = false;
  shouldEditOnceJob_ = shouldEditOnceJob;
  showContent();
  cutoffTime_->setDateTime(platform::Clock::now());
  fillAccountControls();
  controller_.setSheetOpened(false, true);
  enableEmailOptions();
  fillFromFrequency(fromMainWindow);
  present(parent);
}

// Runs after showContent in both open functions, so for the desktop and missed-backup boxes the
// account's settings win over the job's.
void ScheduleEditSheet::fillAccountControls() {
  const scheduleedit::AccountPreferences preferences = scheduleedit::accountPreferences(host_.currentVudizuvUserName());
  desktopBox_->setChecked(preferences.desktopNotification);
  missedBox_->setChecked(preferences.startMissedBackup);
  cutoffBox_->setChecked(preferences.cutoffEnabled);
  cutoffTime_->setEnabled(preferences.cutoffEnabled);
  // The stored time is shown only when the cut-off is on and the time is valid; otherwise the
  // field starts at the present time.
  cutoffTime_->setDateTime(preferences.cutoffEnabled && preferences.cutoffTime.isValid() ? preferences.cutoffTime
                                                                                         : platform::Clock::now());
}

// Sets the row, the day picker and the day list from the job's frequency. The general enabling
// comes first, since the cases below then switch single controls off or on again.
void ScheduleEditSheet::fillFromFrequency(bool fromMainWindow) {
  const QDateTime runTime = content_.scheduleTime();
  setOptionControlsEnabled(true);
  dayPopup_->setEnabled(false);
  switch (content_.frequency()) {
    case VudizuvScheduleItem::Daily:
      setRowOn(kDailyRow);
      rows_[kDailyRow]->setText(scheduleedit::kDailyTitle);
      dayControl_->setDayState(DayControl::kAllDays);
      flagForChangingTheDailyRadioButton_ = true;
      break;
    case VudizuvScheduleItem::ChosenDays:
      setRowOn(kDailyRow);
      rows_[kDailyRow]->setText(scheduleedit::kWeekDaysTitle);
      // A job of this kind without days gets the work days, and they are stored in content_ as
      // well as shown.
      if (content_.selectedDaysForSchedule().isEmpty()) content_.setSelectedDaysForSchedule(scheduleedit::kWorkDays);
      dayControl_->setDayState(DayControl::kNoDay);
      dayControl_->setSelectedDays(content_.selectedDaysForSchedule());
      // A non-empty list here makes the save read the picker's days, even if the user never
      // touches the picker.
      mSelectedDaysForSchedule_ = content_.selectedDaysForSchedule();
      break;
    case VudizuvScheduleItem::Weekdays:
      setRowOn(kDailyRow);
      rows_[kDailyRow]->setText(scheduleedit::kWeekDaysTitle);
      // Opened from the main window, the job's days are reduced to the weekday of its run time: a
      // run time on a Wednesday leaves Wednesday alone.
      if (fromMainWindow || content_.selectedDaysForSchedule().isEmpty())
        content_.setSelectedDaysForSchedule({scheduletimes::weekDay(runTime)});
      // The picker shows the job's days only, never days left chosen by an earlier sheet.
      dayControl_->setDayState(DayControl::kNoDay);
      if (!fromMainWindow) dayControl_->setSelectedDays(content_.selectedDaysForSchedule());
      break;
    case VudizuvScheduleItem::Hourly:
      setRowOn(kHourlyRow);
      dayControl_->setDayState(DayControl::kNoDay);
      break;
    case VudizuvScheduleItem::Once:
      setRowOn(kOnceRow);
      dayControl_->setDayState(DayControl::kNoDay);
      // A once job takes the present time when its row is chosen, so its time cannot be edited.
      timeField_->setEnabled(false);
      break;
    case VudizuvScheduleItem::Monthly:
      setRowOn(kMonthlyRow);
      dayControl_->setDayState(DayControl::kNoDay);
      dayPopup_->setEnabled(true);
      dayPopup_->setCurrentIndex(dayPopup_->findData(runTime.date().day()));
      break;
    default:
      // An unknown frequency leaves all rows off; the settings value below then becomes 0, because
      // checkedRow answers -1.
      setRowOn(-1);
      break;
  }
  content_.setScheduleTimeSettings(std::max(0, checkedRow()));
  // For the other rows the disabled list shows today's day of the month, a sensible start if the
  // user turns to monthly.
  if (!rows_[kMonthlyRow]->isChecked())
    dayPopup_->setCurrentIndex(dayPopup_->findText(QString::number(platform::Clock::now().date().day())));
}

// ---- Controls ---------------------------------------------------------------------------------

int ScheduleEditSheet::checkedRow() const {
  // Gives -1 when no row is on, a normal state here, since a click can switch the chosen row off.
  for (int index = 0; index < kRowCount; ++index)
    if (rows_[index]->isChecked()) return index;
  return -1;
}

// An index of -1 matches no row and so clears them all. Unticking works only because the buttons
// are not auto-exclusive; Qt would otherwise keep the checked one on.
void ScheduleEditSheet::setRowOn(int index) {
  for (int other = 0; other < kRowCount; ++other) rows_[other]->setChecked(other == index);
}

// With a row on, the day list is left as it is and the time field is enabled even for a once job,
// so callers correct both afterwards. The missed-backup box is not handled here and stays usable
// without a row.
void ScheduleEditSheet::setOptionControlsEnabled(bool anyRow) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{timeField_, desktopBox_, emailField_, cutoffBox_, emailBox_, userEmailField_})
    control->setEnabled(anyRow);
  // The cut-off time needs both a chosen row and its own tick.
  cutoffTime_->setEnabled(anyRow && cutoffBox_->isChecked());
  if (anyRow)
    enableEmailOptions();
  else
    for (QWidget* control : std::initializer_list<QWidget*>{logExtractBox_, onFailureBox_, alwaysBox_, dayPopup_})
      control->setEnabled(false);
}

// Changes only whether the options can be clicked; their ticks stay as they are.
void ScheduleEditSheet::enableEmailOptions() {
  const bool on = emailBox_->isChecked();
  logExtractBox_->setEnabled(on);
  alwaysBox_->setEnabled(on);
  onFailureBox_->setEnabled(on);
}

void ScheduleEditSheet::refreshTimeControls() { timeField_->setEnabled(enableTimeControls()); }

// Handles a click on a row after Qt has already flipped its button, so on is the new state. It
// adjusts the day picker, switches the other rows off and then sets the enabled states from what
// is left.
void ScheduleEditSheet::updateScheduleTimeSettings(int row) {
  const bool on = rows_[row]->isChecked();
  switch (row) {
    case kDailyRow:
      // The row's text is part of the state: it reads either as daily or as week days, and
      // savedRow uses it to tell the two apart.
      if (rows_[kDailyRow]->text() == scheduleedit::kDailyTitle) {
        // Under the daily title, a click that turns the row on selects all days, and the next
        // click turns it off and clears them.
        if (on && !flagForChangingTheDailyRadioButton_) {
          dayControl_->setDayState(DayControl::kAllDays);
          flagForChangingTheDailyRadioButton_ = true;
        } else {
          dayControl_->setDayState(DayControl::kNoDay);
          flagForChangingTheDailyRadioButton_ = false;
        }
        content_.setFrequency(VudizuvScheduleItem::Daily);
      } else {
        // Under the week-days title a click never keeps the chosen days: the row returns to the
        // daily title with all days if it is now on, or with none if it is off.
        rows_[kDailyRow]->setText(scheduleedit::kDailyTitle);
        flagForChangingTheDailyRadioButton_ = on;
        dayControl_->setDayState(on ? DayControl::kAllDays : DayControl::kNoDay);
      }
      break;
    case kHourlyRow:
      content_.setFrequency(VudizuvScheduleItem::Hourly);
      break;
    case kOnceRow:
      // Choosing this row means running now, so the time is replaced at once and showRunTime puts
      // it in the field.
      content_.setScheduleTime(platform::Clock::now());
      content_.setFrequency(VudizuvScheduleItem::Once);
      showRunTime();
      break;
    case kMonthlyRow:
      content_.setFrequency(VudizuvScheduleItem::Monthly);
      break;
  }
  // Days in the picker belong to the first row alone, so any other row clears them.
  if (row != kDailyRow) {
    dayControl_->setDayState(DayControl::kNoDay);
    flagForChangingTheDailyRadioButton_ = false;
  }
  for (int other = 0; other < kRowCount; ++other)
    if (other != row) rows_[other]->setChecked(false);
  content_.setScheduleTimeSettings(row);

  // The clicked row may just have been switched off, leaving none. The other options are then
  // disabled, and saving in that state removes an existing job.
  const bool anyRow = checkedRow() >= 0;
  setOptionControlsEnabled(anyRow);
  if (anyRow) {
    // These two lines correct the general enabling above: the time is fixed for a once job, and
    // the day list serves the monthly row only.
    timeField_->setEnabled(!rows_[kOnceRow]->isChecked());
    dayPopup_->setEnabled(rows_[kMonthlyRow]->isChecked());
  }
}

// Works from the day picker back to the rows. Seven days tick the first row as daily, one to six
// tick it as week days, and none unticks it; choosing Monday and Friday, for example, gives the
// week-days title.
void ScheduleEditSheet::stateDidChange() {
  dayPopup_->setEnabled(false);
  for (int other = kHourlyRow; other < kRowCount; ++other) rows_[other]->setChecked(false);
  const QList<int> days = dayControl_->selectedDays();
  if (days.size() == 7) {
    rows_[kDailyRow]->setChecked(true);
    rows_[kDailyRow]->setText(scheduleedit::kDailyTitle);
    flagForChangingTheDailyRadioButton_ = true;
  } else if (!days.isEmpty()) {
    rows_[kDailyRow]->setText(scheduleedit::kWeekDaysTitle);
    rows_[kDailyRow]->setChecked(true);
    mSelectedDaysForSchedule_ = days;
  } else {
    rows_[kDailyRow]->setText(scheduleedit::kDailyTitle);
    rows_[kDailyRow]->setChecked(false);
    flagForChangingTheDailyRadioButton_ = false;
  }
  // Clearing the last day leaves no row on, so the options are disabled just as after switching a
  // row off by a click.
  setOptionControlsEnabled(!days.isEmpty());
  dayPopup_->setEnabled(false);
  refreshTimeControls();
}

// Opening the day list counts as choosing the monthly row, so the other rows and the picked days
// are cleared first. content_ keeps its frequency here; the save goes by the checked row.
void ScheduleEditSheet::popupButtonWillPop() {
  setRowOn(kMonthlyRow);
  dayControl_->setDayState(DayControl::kNoDay);
  flagForChangingTheDailyRadioButton_ = false;
  popupButtonSelectedFlag_ = true;
  refreshTimeControls();
}

// Only the day of the run time is chosen here; month, year and time of day come from the time
// field. With the field in April, day 31 is April 1 plus 30 days, which is May 1.
void ScheduleEditSheet::dayPopupSelected(int index) {
  const int day = dayPopup_->itemData(index).toInt();
  const QDateTime picker = timeField_->dateTime();
  // A day past the month's end carries into the next month, as the monthly run time does.
  const QDate date = QDate(picker.date().year(), picker.date().month(), 1).addDays(day - 1);
  content_.setScheduleTime(scheduletimes::atTime(date, picker.time()));
  showRunTime();
  refreshTimeControls();
}

// The rows decide first. With none checked, popupButtonSelectedFlag_ allows the time once and is
// cleared by the question, so a second call can answer differently.
bool ScheduleEditSheet::enableTimeControls() {
  if (rows_[kDailyRow]->isChecked() || rows_[kHourlyRow]->isChecked()) return true;
  if (rows_[kOnceRow]->isChecked()) return false;
  if (rows_[kMonthlyRow]->isChecked()) return true;
  if (popupButtonSelectedFlag_) {
    popupButtonSelectedFlag_ = false;
    return true;
  }
  return false;
}

// Bound to clicked, so it asks only when the user ticks the box, not when the account's settings
// are filled in.
void ScheduleEditSheet::enableCutoffTime(bool on) {
  cutoffTime_->setEnabled(on);
  if (!on) {
    cutoffTime_->setDateTime(platform::Clock::now());
    return;
  }
  const QString time = cutoffTime_->time().toString(QStringLiteral("hh:mm:ss AP"));
  // The lookup uses the text with its marker; putting the time in first would give a key that no
  // translation could match.
  const QString text = localizedString(kCutoffWarning).replace(QStringLiteral("%@"), time);
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = text;
  request.buttons = {localizedString(QStringLiteral("No")), localizedString(QStringLiteral("Yes"))};
  request.window = this;
  // Yes is the second button and the only answer that keeps the cut-off. Any other answer undoes
  // the tick below, and setChecked does not emit clicked, so the question is not asked again.
  if (platform::runAlert(request) == platform::kAlertSecondButtonReturn) return;
  cutoffBox_->setChecked(false);
  cutoffTime_->setEnabled(false);
  cutoffTime_->setDateTime(platform::Clock::now());
}

// Turning e-mail on starts with the choice to notify always. Turning it off clears the log
// extract, while the other two ticks remain but can no longer be clicked.
void ScheduleEditSheet::sendEmailNotificationButtonStateToggle(bool on) {
  enableEmailOptions();
  if (on) {
    alwaysBox_->setChecked(true);
    onFailureBox_->setChecked(false);
  } else {
    logExtractBox_->setChecked(false);
  }
}

// This handler and the next keep the two choices from being ticked together. Neither ticks the
// other box, so the user can leave both off.
void ScheduleEditSheet::notifyAlwaysSelected(bool on) {
  if (on) onFailureBox_->setChecked(false);
}

void ScheduleEditSheet::notifyOnFailureSelected(bool on) {
  if (on) alwaysBox_->setChecked(false);
}

// The title, text and buttons are translated here, so callers pass the untranslated strings. An
// empty button list gives a single OK.
int ScheduleEditSheet::alert(const QString& text, const QStringList& buttons) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(text);
  for (const QString& button : buttons) request.buttons << localizedString(button);
  if (request.buttons.isEmpty()) request.buttons << localizedString(QStringLiteral("OK"));
  request.window = this;
  return platform::runAlert(request);
}

// ---- Saving -----------------------------------------------------------------------------------

Row ScheduleEditSheet::savedRow() const {
  // The answer comes from the buttons and not from content_'s frequency, because the day picker
  // and the day list change rows without setting a frequency.
  switch (checkedRow()) {
    case kDailyRow:
      return rows_[kDailyRow]->text() == scheduleedit::kWeekDaysTitle ? Row::WeekDays : Row::Daily;
    case kHourlyRow:
      return Row::Hourly;
    case kOnceRow:
      return Row::Once;
    case kMonthlyRow:
      return Row::Monthly;
    default:
      return Row::None;
  }
}

// Hiding keeps the controls and their values; the next opening fills them again.
void ScheduleEditSheet::closeSheet() { hide(); }

// The edited job is gone (deleted, started or rolled on while the sheet was open): the user is
// told, nothing is written, and the sheet ends.
void ScheduleEditSheet::abandonVanishedEdit() {
  KVLogger::logInteractiveTrace(QStringLiteral("The edited schedule is no longer in the schedules file"));
  alert(kEditedJobGone);
  // Both flags describe the edit that has just ended, so they are cleared before the controller is
  // told.
  isNewSchedule_ = false;
  shouldEditOnceJob_ = false;
  controller_.endEditing();
  controller_.reloadSchedules();
  host_.displayNextSchedule();
}

// Saves in a fixed order: confirm that the edited job still exists, deal with an empty row choice,
// bring content_ up to date, check the addresses, write the job, and then store the account's
// settings.
void ScheduleEditSheet::updateSchedulerEditWindow() {
  saveButton_->setFocus();  // commits a field being typed in
  const QString archive = controller_.jobList().archivePath();
  const Row row = savedRow();
  if (!isNewSchedule_) {
    const QList<VudizuvScheduleItem> stored = controller_.jobList().readAll();
    // The search uses original_, the job as it was when the sheet opened, since content_ may
    // already hold a new time or frequency and would match nothing.
    if (std::none_of(stored.begin(), stored.end(),
                     [&](const VudizuvScheduleItem& job) { return ScheduleJobList::sameJob(job, original_); }))
      return abandonVanishedEdit();
  }
  // No row means no schedule: an existing job is deleted from the archive, and a new one is
  // dropped without being added. The account's settings are not stored on this path.
  if (row == Row::None) {
    if (!isNewSchedule_) scheduleedit::deleteEditedJob(archive, original_);
    isNewSchedule_ = false;
    controller_.endEditing();
    host_.displayNextSchedule();
    return;
  }

  controller_.reloadSchedules();
  // A once job turned recurring replaces the account's recurring jobs, in the same change of the
  // archive as the edit itself, so a job deleted meanwhile by another program costs nothing.
  const bool replacesRecurringJobs = shouldEditOnceJob_ && row != Row::Once && !isNewSchedule_;

  content_.setDestination(controller_.scheduleDestination());
  content_.setQuotaServerName(host_.currentQuotaServer());

  // Collects what the row-dependent controls show, so that applyRow can work from plain values
  // without knowing the widgets.
  scheduleedit::SheetChoice choice;
  choice.row = row;
  choice.pickerTime = timeField_->time();
  choice.pickerDate = timeField_->dateTime();
  choice.dayOfMonth = dayPopup_->currentData().toInt();
  // The remembered list only tells that chosen days are in play; the days themselves are read
  // again from the picker, which may have changed since.
  if (!mSelectedDaysForSchedule_.isEmpty()) {
    mSelectedDaysForSchedule_ = dayControl_->selectedDays();
    choice.chosenDays = mSelectedDaysForSchedule_;
  }
  scheduleedit::applyRow(content_, choice, platform::Clock::now());
  // Shows the time that content_ holds after applyRow, which may differ from the one typed in.
  showRunTime();
  // These three boxes have no handler that updates content_, so their ticks are copied here,
  // before the job is written.
  content_.setSendLogExtract(logExtractBox_->isChecked());
  content_.setShouldStartMissedScheduleBackup(missedBox_->isChecked());
  content_.setNotifyOnFailure(onFailureBox_->isChecked());

  if (content_.sendEmailNotification() && content_.emailids().isEmpty()) {
    alert(kEnterAddress);
  } else if (content_.sendEmailNotification() && !scheduleedit::validEmailAddresses(content_.emailids())) {
    alert(kInvalidAddress);
    return;
  } else {
    if (isNewSchedule_) {
      KVLogger::logInteractiveTrace(QStringLiteral("Adding New Schedule"));
      host_.saveBackupSet();
      controller_.jobList().add(content_);
    } else {
      KVLogger::logInteractiveTrace(QStringLiteral("Updating Existing Schedule"));
      host_.saveBackupSet();
      // Gone between the check above and this write: nothing else of the edit is written.
      const bool replaced = replacesRecurringJobs
                                ? scheduleedit::replaceEditedOnceJobWithRecurring(archive, content_, original_)
                                : scheduleedit::replaceEditedJob(archive, content_, original_);
      // Returning here also skips the account's settings further down, so an abandoned edit leaves
      // them as they were.
      if (!replaced) return abandonVanishedEdit();
    }
    shouldEditOnceJob_ = false;
    if (content_.frequency() == VudizuvScheduleItem::Once)
      SchedulerState::update([](const std::optional<QString>& value) -> std::optional<QString> {
        // Only an idle state becomes kRunNow. Any other state, or none at all, compares unequal
        // and gives an empty optional.
        if (value == SchedulerState::kIdle) return SchedulerState::kRunNow;
        return std::nullopt;
      });
    isNewSchedule_ = false;
    controller_.endEditing();
    host_.displayNextSchedule();
  }

  // These settings belong to the account and not to the job, so they apply beyond the job being
  // saved. The cut-off time is stored even with the cut-off off, and fillAccountControls ignores
  // it in that case.
  scheduleedit::AccountPreferences preferences;
  preferences.cutoffEnabled = cutoffBox_->isChecked();
  preferences.cutoffTime = cutoffTime_->dateTime();
  preferences.desktopNotification = desktopBox_->isChecked();
  preferences.startMissedBackup = missedBox_->isChecked();
  scheduleedit::storeAccountPreferences(host_.currentVudizuvUserName(), preferences);

  if (content_.frequency() == VudizuvScheduleItem::Once) {
    // Runs after the job has been written, and the reload follows so that the controller's
    // schedules are fetched after this step and not before it.
    scheduleedit::checkExistenceOfOnceForSameUser(archive, content_.vudizuvUserName());
    controller_.reloadSchedules();
  }
}
