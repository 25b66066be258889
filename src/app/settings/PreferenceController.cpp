/*
 * Builds and runs the preferences window: a general pane in two variants, a bandwidth pane and an
 * exclusion pane, shown one at a time under a toolbar. One shared instance is kept; whenever it is
 * shown again, the toolbar is rebuilt for the account type of that moment and the controls are
 * reloaded from the user defaults, the account's dictionary inside them and the daemon's
 * preferences file. Most edits stay in the widgets until the window closes; applyPreferences then
 * writes the stores and afterwards tells the session's services what changed. File-level flags
 * carry the several-computers choice from the click handlers to that apply.
 */
#include "app/settings/PreferenceController.h"

#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "common/desktop/UKLoginItemRegistry.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/PowerManagement.h"
#include "platform/UserDefaults.h"
#include "widgets/Artwork.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace pk = settings::prefkeys;

namespace {

// Set by sharedPreferenceController and cleared by the destructor, so it never points at a deleted
// window.
PreferenceController* gShared = nullptr;
// Raised by the handlers of the several-computers box and its Options button. applyPreferences
// touches the multiple-Mac service only when this is set, and clears it at the end of each apply.
bool gIsMultipleMacOptionChanged = false;
bool gMultiplePCSelectedFromPrefFlag = false;

// Null while no session exists, so each caller tests it before use.
session::Session* mainController() { return session::current(); }

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// A user default read as a yes/no flag, `absent` when missing.
bool flag(const QString& key, bool absent) { return defaults().contains(key) ? defaults().boolValue(key) : absent; }

// The box is created without a parent; addRow hands it to the widget that carries the form, which
// then deletes it.
QCheckBox* checkBox(QFormLayout* form, const QString& text) {
  auto* box = new QCheckBox(text);
  form->addRow(box);
  return box;
}

// Pane sizes of the design (the window's minimum and maximum follow the pane, see below).
constexpr QSize kGeneralPane(500, 420);
constexpr QSize kGeneralTavPane(516, 412);
constexpr QSize kAutoPausePane(500, 380);
constexpr QSize kExcludePane(483, 531);

// Smallest and largest window size for one pane, toolbar included. Equal values on an axis stop
// the user from resizing along it.
struct Limits {
  QSize minimum, maximum;
};

// The exclusion pane is the one whose width may vary, from 508 to 10000 at a fixed height of 555.
// The last line serves the remaining pane, the bandwidth one.
Limits limitsFor(const QString& identifier) {
  if (identifier == PreferenceController::kExclude) return {{508, 555}, {10000, 555}};
  if (identifier == PreferenceController::kGeneral) return {{500, 475}, {500, 480}};
  if (identifier == PreferenceController::kGeneralTav)
    return isVudizuvApplication() ? Limits{{516, 467}, {516, 467}} : Limits{{515, 422}, {515, 422}};
  return {{500, 436}, {500, 436}};
}

}  // namespace

// Pairs of shown title and stored value. The title is the key in both directions: loadPreferences
// fills the combo box with it and applyPreferences looks the value up by the shown text, so titles
// must stay unique and untranslated on one side only would break the lookup.
const QList<std::pair<QString, QString>>& PreferenceController::frequencyItems() {
  static const QList<std::pair<QString, QString>> items = {
      {QStringLiteral("Real time"), QStringLiteral("1")},
      {QStringLiteral("10 Minutes"), QStringLiteral("10")},
      {QStringLiteral("30 Minutes"), QStringLiteral("30")},
      {QStringLiteral("60 Minutes"), QStringLiteral("60")},
  };
  return items;
}

// ---- Life -----------------------------------------------------------------------------------

PreferenceController* PreferenceController::sharedPreferenceController() {
  // The first call creates the window and shows it. Later calls return the same object without
  // showing it; orderFrontPrefsPanel is the call that brings it back.
  if (!gShared) {
    gShared = new PreferenceController();
    gShared->showWindow();
  }
  return gShared;
}

// Tells whether the instance exists, which stays true while the window is merely hidden.
bool PreferenceController::isPreferenceLoaded() { return gShared != nullptr; }

void PreferenceController::destroyForTesting() {
  delete gShared;
  gShared = nullptr;
  gIsMultipleMacOptionChanged = false;
  gMultiplePCSelectedFromPrefFlag = false;
}

PreferenceController::PreferenceController() {
  // Before the first-run pass the width is the default one.
  const float stored = defaults().value(pk::kPrefWindowWidth).toFloat();
  // The default width is taken when the desktop-notification key was never stored, or when the
  // stored width reads as 0, which is also what a missing or non-numeric value gives.
  windowWidthAfterResize_ =
      !defaults().contains(pk::kDesktopNotification) || stored == 0.0f ? float(pk::kDefaultPrefWindowWidth) : stored;

  contentSubview_ = new QWidget(this);
  setCentralWidget(contentSubview_);
  // Both variants are built whatever the account type, since the type can differ at the next
  // showing. Code may therefore use classic_.snapshot even while the other variant is live.
  buildGeneralPane(classic_, false);
  buildGeneralPane(tav_, true);
  autoPauseView_ = buildAutoPausePane();
  excludeView_ = buildExcludePane();
  // The panes lie on the content widget without a layout, so their position and width are set by
  // hand in displayViewForIdentifier and fitPanesToWindow.
  for (QWidget* pane : {classic_.view, tav_.view, autoPauseView_, excludeView_}) {
    pane->setParent(contentSubview_);
    pane->hide();
  }
  buildAutoSyncWindow();

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("PreferencesToolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Hides the toolbar's own show/hide entry; a hidden toolbar would leave no way to change panes.
  toolbar_->toggleViewAction()->setVisible(false);
  addToolBar(toolbar_);
  setContextMenuPolicy(Qt::NoContextMenu);

  // Animates the geometry of the whole window, not of the pane, so each frame passes through
  // resizeEvent.
  viewAnimation_ = new QPropertyAnimation(this, "geometry", this);
  viewAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  // A switch that leaves the window's width as it was (the exclusion pane's minimum taken before
  // the animation) resizes nothing, so the new pane is fitted once the animation is over.
  connect(viewAnimation_, &QPropertyAnimation::finished, this, [this] { fitPanesToWindow(); });
}

// Covers a deletion that does not come from destroyForTesting: the next sharedPreferenceController
// call then builds a new window instead of returning a dead pointer.
PreferenceController::~PreferenceController() {
  if (gShared == this) gShared = nullptr;
}

// Empty without a session. applyPreferences takes an empty name as the sign to write no account
// dictionary.
QString PreferenceController::currentUser() const {
  return mainController() ? mainController()->account().currentVudizuvUserName() : QString();
}

// With a session the path comes from its application-file table; without one, the general path of
// DaemonPreferences is used.
QString PreferenceController::daemonPreferencesPath() const {
  return mainController() ? mainController()->pathForApplicationFile(appfile::DaemonPreferencePath)
                          : settings::DaemonPreferences::path();
}

void PreferenceController::fetchPreferenceValuesFromFile() {
  session::Session* c = mainController();
  if (!c) return;
  pk::fetchPreferenceValuesFromFile(defaults(), c->account().currentVudizuvUserName(),
                                    c->pathForApplicationFile(appfile::DaemonPreferencePath));
}

// ---- Building the panes ---------------------------------------------------------------------

void PreferenceController::buildGeneralPane(GeneralControls& set, bool tav) {
  // Fills one of the two control sets. The snapshot box exists in the classic set alone, and the
  // continuous-backup box with its frequency list in the other alone, so those pointers may be
  // used only on the matching set.
  set.view = new QWidget;
  set.view->setObjectName(tav ? QStringLiteral("generalTavPreferenceView") : QStringLiteral("generalPreferenceView"));
  set.view->resize(tav ? kGeneralTavPane : kGeneralPane);
  auto* form = new QFormLayout(set.view);
  set.desktopNotification = checkBox(form, tr("Show a desktop notification when a scheduled backup ends"));
  set.connectAfterReboot = checkBox(form, tr("Connect automatically at log-in"));
  set.showHiddenFiles = checkBox(form, tr("Show hidden files"));
  if (!tav) set.snapshot = checkBox(form, tr("Show snapshots"));
  set.startMissed = checkBox(form, tr("Start missed scheduled backups"));
  set.sleepWake = checkBox(form, localizedString(QStringLiteral("Wake the computer for scheduled backups")));
  if (!platform::PowerManagement::canScheduleWakeUp()) {
    // Shown off and unavailable, with the reason beneath; its stored value is left as it is.
    set.sleepWake->setEnabled(false);
    auto* reason = new QLabel(localizedString(
        QStringLiteral("Not available on this computer: waking it from sleep needs administrator rights.")));
    reason->setObjectName(QStringLiteral("sleepWakeReason"));
    reason->setWordWrap(true);
    reason->setIndent(20);
    reason->setEnabled(false);
    form->addRow(reason);
    set.sleepWake->setToolTip(reason->text());
  }
  set.powerOff = checkBox(form, tr("Shut down after a scheduled backup"));
  set.showProgress = checkBox(form, tr("Show progress during scheduled backups"));
  set.automaticSync = checkBox(form, tr("Automatic sync"));

  set.enableCutoff = new QCheckBox(tr("Stop scheduled backups at"));
  // Shows the time of day, but the control holds a full date and time, and that is what gets
  // stored.
  set.cutoffTime = new QDateTimeEdit;
  set.cutoffTime->setDisplayFormat(QStringLiteral("hh:mm:ss AP"));
  form->addRow(set.enableCutoff, set.cutoffTime);

  set.backupFailField = new QLineEdit;
  set.backupStepper = new QSpinBox;
  set.backupStepper->setRange(1, 30);
  auto* failRow = new QHBoxLayout;
  failRow->addWidget(set.backupFailField);
  failRow->addWidget(set.backupStepper);
  form->addRow(tr("Alert after days without a backup:"), failRow);
  // The stepper shows the number and takes it typed; the field beside it keeps the number the
  // settings are stored from and stays out of sight, so the number is shown once.
  set.backupFailField->hide();
  // Copies each new number into the hidden field. The signal stays silent when the value does not
  // change, which is why loadPreferences also writes the field itself.
  connect(set.backupStepper, &QSpinBox::valueChanged, set.backupFailField,
          [field = set.backupFailField](int v) { field->setText(QString::number(v)); });

  set.enableMultipleMac = new QCheckBox(tr("Back up several computers to this account"));
  set.multipleMacOptions = new QPushButton(tr("Options..."));
  set.enableMultipleMac->setObjectName(tav ? QStringLiteral("enableMultipleMacBackupForTAV")
                                           : QStringLiteral("enableMultipleMacBackup"));
  set.multipleMacOptions->setObjectName(tav ? QStringLiteral("multipleMacOptionsBtnForTAV")
                                            : QStringLiteral("multipleMacOptionsBtn"));
  form->addRow(set.enableMultipleMac, set.multipleMacOptions);

  if (tav) {
    set.cdp = new QCheckBox(tr("Continuous backup"));
    set.cdpFrequency = new QComboBox;
    form->addRow(set.cdp, set.cdpFrequency);
    // The frequency list can be used only while the box is ticked; cdpCheckboxSelected keeps the
    // two in step.
    connect(set.cdp, &QCheckBox::clicked, this, [this] { cdpCheckboxSelected(); });
  }

  // These use clicked, which setChecked does not emit. Loading the stored values or undoing a tick
  // in a handler therefore opens no question a second time; with toggled it would.
  connect(set.enableCutoff, &QCheckBox::clicked, this, [this] { enableCutoffTime(); });
  connect(set.automaticSync, &QCheckBox::clicked, this, [this](bool on) { automaticSync(on); });
  connect(set.showProgress, &QCheckBox::clicked, this, [this] { saveShowProgressPreference(); });
  connect(set.enableMultipleMac, &QCheckBox::clicked, this, [this] { multipleMacBackupSelected(); });
  connect(set.multipleMacOptions, &QPushButton::clicked, this, [this] { multipleMacOptionsBtnSelected(); });
}

QWidget* PreferenceController::buildAutoPausePane() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("mAutopausePreferenceView"));
  view->resize(kAutoPausePane);
  auto* form = new QFormLayout(view);
  enableThrottle_ = new QCheckBox(tr("Limit the bandwidth of transfers"));
  enableThrottle_->setChecked(true);
  form->addRow(enableThrottle_);
  throttleSlider_ = new QSlider(Qt::Horizontal);
  throttleSlider_->setRange(1, 100);
  // applyPreferences stores the text of this field, not the slider's position, so whatever moves
  // the slider in code must also update the text.
  throttleValue_ = new QLineEdit;
  form->addRow(throttleSlider_, throttleValue_);
  autopause_ = new QCheckBox(tr("Use another limit while the computer is idle"));
  form->addRow(autopause_);
  idleSlider_ = new QSlider(Qt::Horizontal);
  idleSlider_->setRange(1, 100);
  idleValue_ = new QLineEdit;
  form->addRow(idleSlider_, idleValue_);
  // The idle field follows its slider.
  connect(idleSlider_, &QSlider::valueChanged, idleValue_, [this](int v) { idleValue_->setText(QString::number(v)); });

  connect(enableThrottle_, &QCheckBox::clicked, this, [this] { bandwidthThrottleCheckBox(); });
  // valueChanged also fires for changes made in code, unlike clicked, so loadPreferences blocks
  // the slider's signals while it sets the value.
  connect(throttleSlider_, &QSlider::valueChanged, this, [this] { bandwidthThrottleValueChange(); });
  connect(autopause_, &QCheckBox::clicked, this, [this] { autoPause(); });
  return view;
}

void PreferenceController::buildAutoSyncWindow() {
  autoSyncWindow_ = new QDialog(this);
  autoSyncWindow_->setObjectName(QStringLiteral("autoSyncWindow"));
  auto* layout = new QVBoxLayout(autoSyncWindow_);
  autoSyncIconView_ = new QLabel;
  autoSyncIconView_->setPixmap(
      widgets::artwork(isVudizuvApplication() ? QStringLiteral("vudizuv") : QStringLiteral("derivud")));
  autoSyncText_ = new QLabel;
  autoSyncText_->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  auto* refuse = new QPushButton(localizedString(QStringLiteral("No")));
  auto* accept = new QPushButton(localizedString(QStringLiteral("Yes")));
  buttons->addStretch();
  buttons->addWidget(refuse);
  buttons->addWidget(accept);
  layout->addWidget(autoSyncIconView_);
  layout->addWidget(autoSyncText_);
  layout->addLayout(buttons);
  connect(accept, &QPushButton::clicked, autoSyncWindow_, &QDialog::accept);
  connect(refuse, &QPushButton::clicked, autoSyncWindow_, &QDialog::reject);
}

// ---- Window and panes -----------------------------------------------------------------------

void PreferenceController::orderFrontPrefsPanel() {
  // A visible window is just raised, which keeps edits not yet applied; a hidden one goes through
  // showWindow, which reloads the controls from the stores.
  if (isVisible()) {
    raise();
    activateWindow();
  } else {
    showWindow();
  }
}

// close() runs closeEvent, which applies the settings unless an apply is already under way.
void PreferenceController::orderOutPrefsPanel() { close(); }

// The label doubles as the pane's identifier, the key of all three toolbar collections and the
// window's title. A null view ends the program.
void PreferenceController::addView(QWidget* view, const QString& label) {
  if (!view) qFatal("Attempted to add a nil view when calling -addView:label:image:.");
  const QString identifier = label;
  toolbarIdentifiers_ << identifier;
  toolbarViews_.insert(identifier, view);
  // The second general pane borrows the image of the classic one.
  const QString image = label == kGeneralTav ? kGeneral : label;
  // The group owns the action, so deleting the group in showWindow deletes the buttons of the last
  // showing as well.
  auto* item = new QAction(QIcon(widgets::artwork(image)), label, toolbarGroup_);
  item->setCheckable(true);
  // triggered follows a click but not setChecked, so code that ticks a button must also call
  // displayViewForIdentifier, as showWindow and selectExcludeTab do.
  connect(item, &QAction::triggered, this, [this, identifier] { displayViewForIdentifier(identifier, true); });
  toolbarItems_.insert(identifier, item);
  toolbar_->addAction(item);
}

void PreferenceController::setupToolbar() {
  // Reads the account type afresh, since another account may have signed in since the last
  // showing.
  isTAVUser_ = mainController() && mainController()->account().isTAVUser();
  if (isTAVUser_)
    addView(tav_.view, kGeneralTav);
  else
    addView(classic_.view, kGeneral);
  addView(autoPauseView_, kAutoPause);
  addView(excludeView_, kExclude);
  shiftSlowsAnimation_ = defaults().boolValue(pk::kShiftSlowsAnimation);
}

// Starts the window over: old buttons out, panes registered for the present account type, first
// pane shown, window centred, controls loaded, and only then made visible.
void PreferenceController::showWindow() {
  // The pane shown when the window was last closed is still visible inside it: hidden here, or a
  // reopened window would draw it over the first pane.
  for (QWidget* pane : toolbarViews_) pane->hide();
  toolbar_->clear();
  // Deletes the actions too, so the collections below must be emptied before anything looks a
  // button up again.
  delete toolbarGroup_;
  toolbarGroup_ = new QActionGroup(this);
  toolbarIdentifiers_.clear();
  toolbarViews_.clear();
  toolbarItems_.clear();
  // With no current pane, displayViewForIdentifier finds no old view and lays out the first one in
  // full.
  currentIdentifier_.clear();
  // Left set, this would record the resizes below as the user's width and make a later switch to
  // the exclusion pane return at once.
  isExcludeScreen_ = false;
  setupToolbar();
  if (toolbarIdentifiers_.isEmpty()) qFatal("No items were added to the toolbar in -setupToolbar.");

  const QString first = toolbarIdentifiers_.first();
  toolbarItems_.value(first)->setChecked(true);
  displayViewForIdentifier(first, false);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    setGeometry(frame);
  }
  loadPreferences();
  show();
}

// Before the first showWindow the toolbar maps are empty: the lookup gives null, the switch finds
// no view, and nothing happens.
void PreferenceController::selectExcludeTab() {
  if (QAction* item = toolbarItems_.value(kExclude)) item->setChecked(true);
  displayViewForIdentifier(kExclude, true);
}

bool PreferenceController::isAnimating() const { return viewAnimation_->state() == QAbstractAnimation::Running; }

// Switches panes in a fixed order: new size limits, old pane out, new pane in, then the window
// brought to its target at once or by animation. An unknown identifier changes nothing.
void PreferenceController::displayViewForIdentifier(const QString& identifier, bool animate) {
  QWidget* view = toolbarViews_.value(identifier);
  if (!view) return;
  const bool exclude = identifier == kExclude;
  if (exclude) {
    if (isExcludeScreen_) return;
    // The pane starts from its design size, a 36-pixel token field and an unchecked disclose
    // button, whatever state it was left in.
    view->resize(kExcludePane);
    tokenField_->setFixedHeight(36);
    if (discloseButton_->isChecked()) discloseButton_->setChecked(false);
  }
  // Marked showing only once its frame is set: the resizes of the switch itself are not the
  // user's and must not replace the remembered width.
  isExcludeScreen_ = false;
  // The limits must be in place before the target geometry is set, because the window's size is
  // held within them; those of the old pane would cut the new size.
  const Limits limits = limitsFor(identifier);
  setMinimumSize(limits.minimum);
  setMaximumSize(limits.maximum);

  // Looked up before currentIdentifier_ is overwritten, or the old pane could no longer be found
  // and hidden.
  QWidget* old = toolbarViews_.value(currentIdentifier_);
  currentIdentifier_ = identifier;
  setWindowTitle(identifier);
  // The pane is already showing, so just the limits were renewed; the flag cleared above is put
  // back before leaving.
  if (old == view && view->isVisible()) {
    isExcludeScreen_ = exclude;
    return;
  }
  if (old) old->hide();
  view->move(0, 0);
  view->show();
  view->setFocus();

  // Halts a switch still in progress, so the target below is worked out from a geometry that no
  // longer moves.
  viewAnimation_->stop();
  const QRect target = frameForView(view, identifier);
  // A hidden window takes its geometry directly, since there is nothing to animate.
  if (!animate || !isVisible()) {
    setGeometry(target);
    fitPanesToWindow();
  } else {
    const bool slow = shiftSlowsAnimation_ && (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    viewAnimation_->setDuration(slow ? kSlowAnimationMs : kAnimationMs);
    viewAnimation_->setStartValue(geometry());
    viewAnimation_->setEndValue(target);
    viewAnimation_->start();
  }
  // The animation's own resizes still do not count as the user's, because resizeEvent also tests
  // isAnimating.
  isExcludeScreen_ = exclude;
}

// Works out the window frame for a pane: its height plus the height the window needs around the
// content. With 24 pixels around it, the 531-pixel exclusion pane gives 555. That pane takes the
// remembered width, the others their own.
QRect PreferenceController::frameForView(QWidget* view, const QString& identifier) const {
  const QRect frame = geometry();
  const int chrome = height() - contentSubview_->height();
  const int newHeight = chrome + view->height();
  const int newWidth = identifier == kExclude ? int(windowWidthAfterResize_) : view->width();
  // The top edge stays where it is.
  return QRect(frame.x(), frame.y(), newWidth, newHeight);
}

// Follows the window's width and leaves the height alone, as the height belongs to the pane's
// design.
void PreferenceController::fitPanesToWindow() {
  for (QWidget* pane : toolbarViews_)
    if (pane->isVisible()) pane->resize(contentSubview_->width(), pane->height());
}

void PreferenceController::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fitPanesToWindow();
  // Remembers the width for resizes made while the exclusion pane is up and no animation runs;
  // applyPreferences stores it.
  if (isExcludeScreen_ && !isAnimating()) windowWidthAfterResize_ = float(width());
}

// Closing the window is what saves it: there is no separate path that closes it without an apply,
// other than the close made by the apply itself.
void PreferenceController::closeEvent(QCloseEvent* event) {
  // The close that applyPreferences causes itself must not apply a second time.
  if (!closeButtonSelectedFlag_) applyPreferences();
  QMainWindow::closeEvent(event);
}

// ---- Loading --------------------------------------------------------------------------------

void PreferenceController::loadGeneralSet(GeneralControls& set) {
  // The cut-off and automatic-sync settings belong to the account and come from its dictionary;
  // the other two are shared by all accounts on this computer.
  const QVariantMap account = pk::accountDictionary(defaults(), currentUser());
  set.desktopNotification->setChecked(flag(pk::kDesktopNotification, true));
  set.connectAfterReboot->setChecked(flag(pk::kConnectAfterReboot, false));
  set.enableCutoff->setChecked(account.value(pk::kEnableCutoffTime).toBool());
  set.automaticSync->setChecked(account.value(pk::kAutomaticSync).toBool());
  set.cutoffTime->setEnabled(set.enableCutoff->isChecked());
  const QDateTime stored = account.value(pk::kCutoffTime).toDateTime();
  // The stored time is shown only while the cut-off is on and the value is a valid date; otherwise
  // the control shows the present time.
  set.cutoffTime->setDateTime(set.enableCutoff->isChecked() && stored.isValid() ? stored : platform::Clock::now());
}

// Maps a stored value to its row: "30" selects row 2. An empty or unknown value falls back to row
// 0, "Real time".
void PreferenceController::selectFrequency(const QString& frequency) {
  int index = 0;
  for (int i = 0; i < frequencyItems().size(); ++i)
    if (frequencyItems()[i].second == frequency) index = i;
  tav_.cdpFrequency->setCurrentIndex(index);
}

void PreferenceController::followSnapshotItem() {
  // The snapshot box is taken away while a backup or a restore runs; the runs announce their
  // start and end through the main controller's property.
  session::Session* c = mainController();
  if (!c) return;
  classic_.snapshot->setEnabled(c->enablePreferencesSnapshotItem());
  // One watch is enough for the life of the window; without this test each showing would add
  // another.
  if (snapshotItemWatch_) return;
  snapshotItemWatch_ = c->onSnapshotItemChange(this, [this] {
    // Asks for the session again at each change instead of keeping the pointer, which may have
    // gone by then.
    if (session::Session* main = mainController()) classic_.snapshot->setEnabled(main->enablePreferencesSnapshotItem());
  });
}

// Fills the controls from the stores and writes nothing. It runs at each showing, so edits that
// were not stored are replaced.
void PreferenceController::loadPreferences() {
  isTAVUser_ = mainController() && mainController()->account().isTAVUser();
  GeneralControls& set = liveControls();
  const QString user = currentUser();
  defaults().synchronize();

  classic_.snapshot->setVisible(!isTAVUser_);
  loadGeneralSet(set);
  if (isTAVUser_) {
    tav_.cdp->show();
    tav_.cdpFrequency->show();
    // The list is refilled at each load, so it is emptied first or its rows would double.
    tav_.cdpFrequency->clear();
    for (const auto& [title, frequency] : frequencyItems()) tav_.cdpFrequency->addItem(title);
    const QString cdpPath =
        mainController() ? mainController()->pathForApplicationFile(appfile::CDPFilePath) : QString();
    const QVariantMap cdp = settings::readSharedDictionary(cdpPath);
    // Both tests must hold: a file that says "1" for another account's name counts as off for this
    // one.
    const bool on = cdp.value(QStringLiteral("Enabled")).toString() == QLatin1String("1") &&
                    cdp.value(QStringLiteral("Username")).toString() == user;
    tav_.cdp->setChecked(on);
    tav_.cdpFrequency->setEnabled(on);
    selectFrequency(on ? cdp.value(QStringLiteral("Frequency")).toString() : QString());
  } else {
    tav_.cdp->hide();
    tav_.cdpFrequency->hide();
  }

  set.showHiddenFiles->setChecked(flag(pk::kShowHiddenFiles, true));
  // Guarded because the other control set has no snapshot box.
  if (!isTAVUser_) set.snapshot->setChecked(flag(pk::kShowSnapshots, false));
  followSnapshotItem();
  set.startMissed->setChecked(flag(pk::kStartMissedScheduleBackup, true));
  // Shown off where wake-up cannot be scheduled, whatever is stored, to match the disabled box.
  set.sleepWake->setChecked(platform::PowerManagement::canScheduleWakeUp() && flag(pk::kSleepWakeupMode, true));
  set.powerOff->setChecked(flag(pk::kPowerAfterScheduledJob, false));
  set.backupStepper->setSingleStep(1);
  set.backupStepper->setRange(1, 30);

  const QVariantMap daemon = settings::readSharedDictionary(daemonPreferencesPath());
  const int throttle = daemon.value(settings::DaemonPreferences::kThrottleKey, pk::kDefaultThrottlePercent).toInt();
  {
    // Unblocked, the change would run bandwidthThrottleValueChange, which consults the auto-pause
    // box before it has been loaded and may move the idle slider. The text is therefore set by
    // hand below.
    const QSignalBlocker quiet(throttleSlider_);
    throttleSlider_->setValue(throttle);
  }
  throttleValue_->setText(QString::number(throttle));
  set.showProgress->setChecked(daemon.contains(pk::kShowProgressForScheduledJob)
                                   ? daemon.value(pk::kShowProgressForScheduledJob).toInt() != 0
                                   : true);

  const int threshold = pk::accountDictionary(defaults(), user).value(pk::kBackupFailThreshold).toInt();
  // A missing or zero threshold shows the default; a stored 5 shows 5.
  const int shown = threshold > 0 ? threshold : pk::kDefaultBackupFailThreshold;
  set.backupStepper->setValue(shown);
  set.backupFailField->setText(QString::number(shown));

  const bool idleOn = daemon.value(settings::DaemonPreferences::kEnableThrottleKey).toBool();
  const int idle =
      daemon.value(settings::DaemonPreferences::kThrottleForIdleKey, pk::kDefaultIdleThrottlePercent).toInt();
  autopause_->setChecked(idleOn);
  idleSlider_->setEnabled(idleOn);
  {
    const QSignalBlocker quiet(idleSlider_);
    // With auto-pause off, the idle slider just mirrors the general limit.
    idleSlider_->setValue(idleOn ? idle : throttleSlider_->value());
  }
  idleValue_->setText(
      QString::number(idleOn ? idle : daemon.value(settings::DaemonPreferences::kThrottleKey, 0).toInt()));

  loadExcludePreference();
  reloadExclusionOutline();
  excludeCheckbox_->setChecked(flag(pk::kEnableExcludeHiddenFiles, true));
  loadPartialExcludePreference();

  // Multiple-Mac backup, on the live set.
  if (mainController() && mainController()->account().isNewUser()) {
    // A new user gets the box ticked and locked, with the Options button as the way in; other
    // accounts get a free box that shows the stored state, and no button.
    set.multipleMacOptions->show();
    set.enableMultipleMac->setChecked(true);
    set.enableMultipleMac->setEnabled(false);
  } else {
    set.enableMultipleMac->setEnabled(true);
    set.multipleMacOptions->hide();
    set.enableMultipleMac->setChecked(settings::MultipleMacState::isMultipleMacEnabled(user));
  }
}

// ---- Applying -------------------------------------------------------------------------------

void PreferenceController::cancelPreferences() { orderOutPrefsPanel(); }

// Runs in three stages: compare controls with the stores, write the stores, then close and inform
// the services. The comparisons must come first, since after the writes old and new values would
// be equal.
void PreferenceController::applyPreferences() {
  // Stays set until the end, so the close further down does not start a second apply through
  // closeEvent.
  closeButtonSelectedFlag_ = true;
  session::Session* c = mainController();
  session::Services* services = c ? &c->services() : nullptr;
  const bool tavNow = c && c->account().isTAVUser();
  // Picked by the account type at this moment, whereas isTAVUser_ dates from the last load.
  GeneralControls& chosen = tavNow ? tav_ : classic_;
  GeneralControls& live = liveControls();
  const QString user = currentUser();

  const bool snapshotChanged = classic_.snapshot->isChecked() != flag(pk::kShowSnapshots, false);
  const bool desktopNotification = chosen.desktopNotification->isChecked();
  const bool startMissed = chosen.startMissed->isChecked();
  const bool oldShowHidden = flag(pk::kShowHiddenFiles, true);
  const bool showHiddenChanged = oldShowHidden != chosen.showHiddenFiles->isChecked();

  // Both notification options go into every scheduled job of every account.
  if (c)
    updateArchivedFile(c->pathForApplicationFile(appfile::SchedulerSettingsFile), kSchedulesKey,
                       [&](QList<VudizuvScheduleItem>& items) {
                         for (VudizuvScheduleItem& item : items) {
                           item.setDisplayDesktopNotification(desktopNotification);
                           item.setShouldStartMissedScheduleBackup(startMissed);
                         }
                       });

  // Read once, so the user defaults and the daemon's file receive the same number.
  const int throttle = throttleValue_->text().toInt();
  pk::updateUserDefaults(defaults(), [&](platform::UserDefaults& d) {
    d.setValue(pk::kBandwidthThrottle, throttle);
    d.setValue(pk::kConnectAfterReboot, live.connectAfterReboot->isChecked());
    d.setValue(pk::kDesktopNotification, live.desktopNotification->isChecked());
    d.setValue(pk::kShowHiddenFiles, live.showHiddenFiles->isChecked());
    // A disabled box shows off for want of the ability, not by choice, so its value must not
    // replace the stored one.
    if (live.sleepWake->isEnabled()) d.setValue(pk::kSleepWakeupMode, live.sleepWake->isChecked());
    d.setValue(pk::kStartMissedScheduleBackup, live.startMissed->isChecked());
    d.setValue(pk::kPowerAfterScheduledJob, live.powerOff->isChecked());
    d.setValue(pk::kShowSnapshots, classic_.snapshot->isChecked());
  });

  settings::updateSharedDictionary(daemonPreferencesPath(), [&](QVariantMap& map) {
    map.insert(settings::DaemonPreferences::kEnableThrottleKey, autopause_->isChecked());
    map.insert(settings::DaemonPreferences::kThrottleKey, throttle);
    // With auto-pause off the idle limit is left out, so an earlier one stays in the file and
    // autoPause can offer it again.
    if (autopause_->isChecked()) map.insert(settings::DaemonPreferences::kThrottleForIdleKey, idleSlider_->value());
    map.insert(pk::kShowProgressForScheduledJob, live.showProgress->isChecked());
    return true;
  });

  if (!user.isEmpty())
    pk::updateUserDefaults(defaults(), [&](platform::UserDefaults& d) {
      // The dictionary is read, changed and written back whole, which keeps the account's other
      // entries.
      QVariantMap account = pk::accountDictionary(d, user);
      account.insert(pk::kEnableCutoffTime, live.enableCutoff->isChecked());
      account.insert(pk::kBackupFailThreshold, live.backupFailField->text().toInt());
      account.insert(pk::kAutomaticSync, live.automaticSync->isChecked());
      account.insert(pk::kCutoffTime, live.cutoffTime->dateTime());
      d.setValue(user, account);
    });

  saveExcludePreference();

  if (tavNow && c) {
    const bool on = tav_.cdp->isChecked();
    settings::updateSharedDictionary(c->pathForApplicationFile(appfile::CDPFilePath), [&](QVariantMap& map) {
      map.insert(QStringLiteral("Enabled"), on ? QStringLiteral("1") : QStringLiteral("0"));
      if (on) {
        // Stands in when no title matches the shown text.
        QString frequency = QStringLiteral("1");
        for (const auto& [title, value] : frequencyItems())
          if (title == tav_.cdpFrequency->currentText()) frequency = value;
        // Written only while the box is ticked, so switching off keeps the frequency chosen
        // before.
        map.insert(QStringLiteral("Frequency"), frequency);
      }
      // loadPreferences compares this name, so it goes in for on and off alike.
      map.insert(QStringLiteral("Username"), user);
      return true;
    });
    c->setCdpCheckboxState(on);
  }

  // Everything above is stored by now, so whatever the services read back in the steps below is
  // the new state.
  orderOutPrefsPanel();

  const QString program = QCoreApplication::applicationFilePath();
  // Reads back the value just stored. An entry is removed only if one for this program is found,
  // where a negative index means none.
  if (flag(pk::kConnectAfterReboot, false))
    UKLoginItemRegistry::addLoginItemWithPath(program, false);
  else if (UKLoginItemRegistry::indexForLoginItemWithPath(program) >= 0)
    UKLoginItemRegistry::removeLoginItemWithPath(program);

  if (services && showHiddenChanged) {
    // Asked only when the snapshot box kept its value; the local files and the backup set are
    // renewed in either case.
    if (!snapshotChanged) services->remote->refreshRemoteServer();
    services->backupSet->refreshLocalFiles();
    services->backupSet->resetBackupSet();
  }
  if (services && snapshotChanged && !isTAVUser_) services->remote->onSnapshotButtonClick();

  // Skipped unless the option was touched, so an ordinary close does not run the several-computers
  // set-up again.
  if (services && gIsMultipleMacOptionChanged) {
    if (chosen.enableMultipleMac->isChecked()) {
      services->multipleMac->setIsMultiplePCEnabled(true);
      services->multipleMac->onMultiplePCProceedFromPref();
    } else {
      services->multipleMac->setIsMultiplePCEnabled(false);
      // Switching off also clears the account's folder name.
      pk::setMultipleMacBackupPreference(user, false, QString());
    }
    gMultiplePCSelectedFromPrefFlag = false;
    services->multipleMac->updateToolbar();
  }

  closeButtonSelectedFlag_ = false;
  gIsMultipleMacOptionChanged = false;
  pk::updateUserDefaults(defaults(), [&](platform::UserDefaults& d) {
    d.setValue(pk::kPrefWindowWidth, double(windowWidthAfterResize_));
  });
  // Sent last, when the flags are reset and all values are stored, so a listener may read them or
  // open the window again.
  Q_EMIT preferencesApplied();
}

// ---- Guards of single settings --------------------------------------------------------------

void PreferenceController::enableCutoffTime() {
  // Runs after the click has already changed the box. Switching off resets the time to now;
  // switching on must be confirmed, and a refusal puts box and time back.
  GeneralControls& set = liveControls();
  set.cutoffTime->setEnabled(set.enableCutoff->isChecked());
  if (!set.enableCutoff->isChecked()) {
    set.cutoffTime->setDateTime(platform::Clock::now());
    return;
  }
  // The C locale keeps the text the same on every system: 23:30 becomes "11:30:00 PM".
  const QString time = QLocale::c().toString(set.cutoffTime->time(), QStringLiteral("hh:mm:ss AP"));
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text =
      localizedString(QStringLiteral("You have set '%@' as the cut-off time for the scheduled backup operation. This "
                                     "may terminate the scheduled job before it completes.\n\n"))
          .replace(QStringLiteral("%@"), time);
  request.buttons = {localizedString(QStringLiteral("No")), localizedString(QStringLiteral("Yes"))};
  request.sheet = true;
  request.window = this;
  // The buttons are listed as No, Yes, so the second one is the consent; changing their order
  // would reverse the answer.
  if (platform::runAlert(request) == platform::kAlertSecondButtonReturn) {
    set.cutoffTime->setEnabled(true);
    set.enableCutoff->setChecked(true);
  } else {
    set.cutoffTime->setEnabled(false);
    set.enableCutoff->setChecked(false);
    set.cutoffTime->setDateTime(platform::Clock::now());
  }
}

void PreferenceController::automaticSync(bool on) {
  // Switching off needs no confirmation.
  if (!on) return;
  autoSyncText_->setText(localizedString(QStringLiteral("AutomaticSyncExplanation")));
  platform::AlertRequest request;
  request.kind = platform::AlertRequest::Kind::Modal;
  request.title = QStringLiteral("AutomaticSync");
  request.text = autoSyncText_->text();
  request.sheet = true;
  request.window = autoSyncWindow_;
  const int answer = platform::runModalSession(request, [this] { return autoSyncWindow_->exec(); });
  // Any answer other than OK, including a dismissed dialog, unticks the box again.
  if (answer == platform::kModalResponseOK)
    enableAutoSync();
  else
    disableAutoSync();
}

void PreferenceController::enableAutoSync() {
  autoSyncWindow_->hide();
  liveControls().automaticSync->setChecked(true);
}

void PreferenceController::disableAutoSync() {
  autoSyncWindow_->hide();
  liveControls().automaticSync->setChecked(false);
}

void PreferenceController::cdpCheckboxSelected() { tav_.cdpFrequency->setEnabled(tav_.cdp->isChecked()); }

void PreferenceController::multipleMacOptionsBtnSelected() {
  // Counts as a change even when the box ends up unticked, so the next apply handles that too.
  gIsMultipleMacOptionChanged = true;
  const bool newUser = mainController() && mainController()->account().isNewUser();
  QCheckBox* box = liveControls().enableMultipleMac;
  // Acts as a click on the box for an account that is not new. setChecked emits no clicked signal,
  // so the handler is called explicitly below. A new user's locked box is left ticked.
  if (!newUser) box->setChecked(!box->isChecked());
  if (newUser || box->isChecked()) multipleMacBackupSelected();
}

void PreferenceController::multipleMacBackupSelected() {
  // Records the wish; the setting itself is switched by applyPreferences when the window closes.
  gIsMultipleMacOptionChanged = true;
  if (liveControls().enableMultipleMac->isChecked()) {
    gMultiplePCSelectedFromPrefFlag = true;
    if (mainController()) mainController()->services().multipleMac->openMultiplePCWinFromPref();
  } else {
    gMultiplePCSelectedFromPrefFlag = false;
  }
}

void PreferenceController::uncheckMultipleMacOnClose() {
  // The box of a new user is ticked and locked by loadPreferences and must stay that way.
  if (mainController() && mainController()->account().isNewUser()) return;
  liveControls().enableMultipleMac->setChecked(false);
}

void PreferenceController::setIsMultipleMacOptionChanged(bool changed) { gIsMultipleMacOptionChanged = changed; }
bool PreferenceController::isMultipleMacOptionChanged() { return gIsMultipleMacOptionChanged; }
void PreferenceController::setMultipleProceedSelectedFromPrefFlag(bool selected) {
  gMultiplePCSelectedFromPrefFlag = selected;
}
bool PreferenceController::multiplePCSelectedFromPrefFlag() { return gMultiplePCSelectedFromPrefFlag; }

void PreferenceController::setMultipleMacBackupPreference(bool on) {
  session::Session* c = mainController();
  if (!c) return;
  const QString user = c->account().currentVudizuvUserName();
  QString folder;
  if (on) {
    folder = c->services().multipleMac->multiplePCFolderName();
    // The service's folder name comes first, then the one kept in the account's file; with
    // neither, the name stays empty.
    if (folder.isEmpty()) folder = settings::MultipleMacState::multipleMacFolderNameFromFile(user).value_or(QString());
  }
  pk::setMultipleMacBackupPreference(user, on, folder);
  c->services().multipleMac->updateToolbar();
}

// ---- Throttle, auto-pause and progress ------------------------------------------------------

void PreferenceController::bandwidthThrottleCheckBox() {
  if (enableThrottle_->isChecked()) {
    throttleSlider_->setEnabled(true);
    return;
  }
  // No limit is expressed as 100 per cent with the slider locked. The text is set as well because
  // a slider already at 100 sends no signal.
  throttleSlider_->setEnabled(false);
  throttleSlider_->setValue(100);
  throttleValue_->setText(QStringLiteral("100"));
}

void PreferenceController::bandwidthThrottleValueChange() {
  const int value = throttleSlider_->value();
  throttleValue_->setText(QString::number(value));
  // While auto-pause is off, the idle limit follows the general one: moving to 40 puts 40 in both.
  // Once it is on, the two are independent.
  if (!autopause_->isChecked()) {
    idleSlider_->setValue(value);
    idleValue_->setText(QString::number(value));
  }
}

void PreferenceController::autoPause() {
  // With 30 stored as the idle limit and the general slider at 80, ticking the box shows 30 and
  // unticking it shows 80.
  const bool on = autopause_->isChecked();
  idleSlider_->setEnabled(on);
  const int value = on ? settings::readSharedDictionary(daemonPreferencesPath())
                             .value(settings::DaemonPreferences::kThrottleForIdleKey, pk::kDefaultIdleThrottlePercent)
                             .toInt()
                       : throttleSlider_->value();
  idleSlider_->setValue(value);
  // Needed when the slider already stood at this value, since it then sends no signal to refresh
  // the text.
  idleValue_->setText(QString::number(value));
}

// Takes effect at the click rather than at the close, and inserts just this one key into the
// daemon's file.
void PreferenceController::saveShowProgressPreference() {
  const bool on = (isTAVUser_ ? tav_ : classic_).showProgress->isChecked();
  settings::updateSharedDictionary(daemonPreferencesPath(), [on](QVariantMap& map) {
    map.insert(pk::kShowProgressForScheduledJob, on);
    return true;
  });
}
