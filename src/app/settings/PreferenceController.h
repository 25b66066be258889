#pragma once
// The preferences window: one per run (sharedPreferenceController), three panes chosen from its
// toolbar ("General", or "General " for storage-service accounts, "Auto-Pause", "Exclude"). It
// shows the settings of common/settings/PreferenceKeys.h and stores them when it closes,
// whatever closes it (applyPreferences, exactly once per close).
#include "common/settings/SourceListNode.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class PreferenceController : public QMainWindow {
  Q_OBJECT
 public:
  // Toolbar labels, which are also the pane identifiers and window titles.
  static inline const QString kGeneral = QStringLiteral("General");
  static inline const QString kGeneralTav = QStringLiteral("General ");
  static inline const QString kAutoPause = QStringLiteral("Auto-Pause");
  static inline const QString kExclude = QStringLiteral("Exclude");
  // The pane animation: short, long while Shift is held (when "shiftSlowsAnimation" allows).
  static constexpr int kAnimationMs = 100;
  static constexpr int kSlowAnimationMs = 1000;
  // The continuous-backup intervals: menu titles and the stored "Frequency".
  static const QList<std::pair<QString, QString>>& frequencyItems();

  // The general controls of one kind of account. The classic set has the snapshot box and no
  // continuous-backup controls; the storage-service set the reverse.
  struct GeneralControls {
    QWidget* view = nullptr;
    QCheckBox* desktopNotification = nullptr;
    QCheckBox* connectAfterReboot = nullptr;
    QCheckBox* enableCutoff = nullptr;
    QDateTimeEdit* cutoffTime = nullptr;
    QCheckBox* automaticSync = nullptr;
    QCheckBox* showHiddenFiles = nullptr;
    QCheckBox* snapshot = nullptr;
    QCheckBox* startMissed = nullptr;
    QCheckBox* sleepWake = nullptr;
    QCheckBox* powerOff = nullptr;
    QCheckBox* showProgress = nullptr;
    QLineEdit* backupFailField = nullptr;
    QSpinBox* backupStepper = nullptr;
    QCheckBox* enableMultipleMac = nullptr;
    QPushButton* multipleMacOptions = nullptr;
    QCheckBox* cdp = nullptr;
    QComboBox* cdpFrequency = nullptr;
  };

  // Creates the controller on first use, which shows the window; the same one afterwards.
  static PreferenceController* sharedPreferenceController();
  // True once the shared controller exists; ask before sending it anything on paths that must
  // not show the window.
  static bool isPreferenceLoaded();
  // For tests: closes and forgets the shared controller and clears the class-wide flags.
  static void destroyForTesting();

  // First-run values of every missing key, for the signed-in account (after each login).
  static void fetchPreferenceValuesFromFile();

  // ---- Class-wide multiple-Mac flags ----
  static void setIsMultipleMacOptionChanged(bool changed);
  static bool isMultipleMacOptionChanged();
  static void setMultipleProceedSelectedFromPrefFlag(bool selected);
  static bool multiplePCSelectedFromPrefFlag();
  // Records multiple-Mac backup on (with the chosen or stored folder name) or off for the
  // signed-in account, then the main window rebuilds its toolbar.
  static void setMultipleMacBackupPreference(bool on);

  ~PreferenceController() override;

  // ---- Window ----
  void orderFrontPrefsPanel();
  // Closes as the close button does, which applies the settings.
  void orderOutPrefsPanel();
  void showWindow();
  void selectExcludeTab();
  void displayViewForIdentifier(const QString& identifier, bool animate);
  QRect frameForView(QWidget* view, const QString& identifier) const;
  QString currentIdentifier() const { return currentIdentifier_; }
  QStringList toolbarIdentifiers() const { return toolbarIdentifiers_; }
  QAction* toolbarItem(const QString& identifier) const { return toolbarItems_.value(identifier); }
  bool isExcludeScreen() const { return isExcludeScreen_; }
  float windowWidthAfterResize() const { return windowWidthAfterResize_; }
  bool isAnimating() const;

  // ---- Settings ----
  void loadPreferences();
  // Stores every setting, closes the window, and has the main window follow.
  void applyPreferences();
  void cancelPreferences();
  bool isTAVUser() const { return isTAVUser_; }
  GeneralControls& classicControls() { return classic_; }
  GeneralControls& tavControls() { return tav_; }
  GeneralControls& liveControls() { return isTAVUser_ ? tav_ : classic_; }

  // ---- Guards of single settings ----
  void enableCutoffTime();
  void automaticSync(bool on);
  void enableAutoSync();
  void disableAutoSync();
  void cdpCheckboxSelected();
  void multipleMacOptionsBtnSelected();
  void multipleMacBackupSelected();
  // The multiple-Mac window closed without a choice.
  void uncheckMultipleMacOnClose();

  // ---- Throttle, auto-pause and progress ----
  void bandwidthThrottleCheckBox();
  void bandwidthThrottleValueChange();
  void autoPause();
  // Writes the show-progress setting into the daemon preferences at once.
  void saveShowProgressPreference();
  QCheckBox* enableBandwidthThrottlingPreferenceButton() const { return enableThrottle_; }
  QLineEdit* bandwidthThrottlingValue() const { return throttleValue_; }
  QSlider* bandwidthThrottlingSlider() const { return throttleSlider_; }
  QCheckBox* enableAutopauseCheckbox() const { return autopause_; }
  QLineEdit* bandwidthThrottlingIdleValueField() const { return idleValue_; }
  QSlider* bandwidthThrottlingIdleSlider() const { return idleSlider_; }

  // ---- Exclusions ----
  void loadExcludePreference();
  void loadPartialExcludePreference();
  void saveExcludePreference();
  void reloadExclusionOutline();
  void updateSelectStatus();
  // Asks for files and folders (several at once) and adds them to the user's list.
  void addFilesToExclusionList();
  void addPathsToExclusionList(const QStringList& paths);
  void removeFilesFromExclusionList();
  void selectDeselectAll();
  SourceListNode& rootNode() { return rootNode_; }
  QTreeWidget* excludeOutline() const { return outline_; }
  QPushButton* removeFilesButton() const { return removeButton_; }
  QPushButton* selectDeselectButton() const { return selectAllButton_; }
  QString selectAllImageName() const { return selectAllImage_; }
  QCheckBox* excludeCheckbox() const { return excludeCheckbox_; }
  QLineEdit* partialExcludeTokenField() const { return tokenField_; }
  QTableWidget* partialExcludeTable() const { return tokenTable_; }
  QStringList partialExcludeTokens() const { return partialExcludeTagValueArr_; }
  QDialog* autoSyncWindow() const { return autoSyncWindow_; }
  QLabel* autoSyncText() const { return autoSyncText_; }

  // The file chooser of "add" runs as a modal session (platform/Alerts.h); a responder answers
  // it with paths through this.
  static void setChosenPaths(QFileDialog* chooser, const QStringList& paths);

 Q_SIGNALS:
  // The exclusions or the hidden-files switch changed; the user entries that are new or changed.
  void preferenceDidChange(const QVariantMap& modifiedUserEntries);
  // One apply of the settings finished.
  void preferencesApplied();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  PreferenceController();
  // The shown pane takes the window's width.
  void fitPanesToWindow();
  void buildGeneralPane(GeneralControls& set, bool tav);
  QWidget* buildAutoPausePane();
  QWidget* buildExcludePane();
  void buildAutoSyncWindow();
  void setupToolbar();
  void addView(QWidget* view, const QString& label);
  void loadGeneralSet(GeneralControls& set);
  void selectFrequency(const QString& frequency);
  void followSnapshotItem();
  void exclusionItemChanged(QTreeWidgetItem* item, int column);
  void tokenFieldEdited();
  void tokenTableEdited(int row);
  QString currentUser() const;
  QString daemonPreferencesPath() const;

  GeneralControls classic_;
  GeneralControls tav_;
  QWidget* autoPauseView_ = nullptr;
  QWidget* excludeView_ = nullptr;
  QWidget* contentSubview_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* toolbarGroup_ = nullptr;
  QMetaObject::Connection snapshotItemWatch_;
  QPropertyAnimation* viewAnimation_ = nullptr;

  QCheckBox* enableThrottle_ = nullptr;
  QLineEdit* throttleValue_ = nullptr;
  QSlider* throttleSlider_ = nullptr;
  QCheckBox* autopause_ = nullptr;
  QLineEdit* idleValue_ = nullptr;
  QSlider* idleSlider_ = nullptr;

  QTreeWidget* outline_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPushButton* selectAllButton_ = nullptr;
  QString selectAllImage_;
  QCheckBox* excludeCheckbox_ = nullptr;
  QPushButton* discloseButton_ = nullptr;
  QLineEdit* tokenField_ = nullptr;
  QTableWidget* tokenTable_ = nullptr;

  QDialog* autoSyncWindow_ = nullptr;
  QLabel* autoSyncText_ = nullptr;
  QLabel* autoSyncIconView_ = nullptr;

  QStringList toolbarIdentifiers_;
  QHash<QString, QWidget*> toolbarViews_;
  QHash<QString, QAction*> toolbarItems_;
  QString currentIdentifier_;
  SourceListNode rootNode_;
  QStringList partialExcludeTagValueArr_;
  float windowWidthAfterResize_ = 500.0f;
  bool shiftSlowsAnimation_ = true;
  bool isExcludeScreen_ = false;
  bool closeButtonSelectedFlag_ = false;
  bool isTAVUser_ = false;
  bool reloadingOutline_ = false;
};
