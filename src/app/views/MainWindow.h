#pragma once
// The main window, built in code from the widget kit:
//
//   banner (KVScrollingMessageView) with the brand icon, buttons, level indicator and check box
//   main split view (KVSplitView, panes side by side)
//     1. the default backup-set column: multiple-Mac heading and message pane, backup-set
//        heading, the default backup-files table, the total-size bar
//     2. the second sub split view (KVThinSplitView)
//          1. the first sub split view (KVSplitView, panes above each other)
//               1. the trees: the local side (filled by the local tree) and the remote outline
//               2. the backup-set table
//
// Beside it live the windows the main window owns: the progress panel of a run (with its rounded
// box) and the session-log window. The window reports minimising and restoring, so the controller
// can keep the progress panel with it.
#include <QMainWindow>
#include <QStringList>

#include <functional>

class KVBackupSetHeadingView;
class KVGradientSelectionOutlineView;
class KVGradientSelectionTableView;
class KVMultipleMacHeadingView;
class KVScrollingMessageView;
class KVSplitView;
class KVTableView;
class KVThinSplitView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class RoundedBox;

// The progress panel of a backup or restore run.
class ProgressPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressPanel(QWidget* parent);
  RoundedBox* box() const { return box_; }
  QLabel* engineOneRetryField() const { return engineOneRetry_; }
  QLabel* engineTwoFileNameField() const { return engineTwoFileName_; }

 private:
  RoundedBox* box_ = nullptr;
  QLabel* engineOneRetry_ = nullptr;
  QLabel* engineTwoFileName_ = nullptr;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // What the two outlines accept and offer when dragged: rows of the other outline, plain text
  // and file names.
  static const QStringList& outlineDragTypes();

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- Panes ----
  KVSplitView* mainSplitView() const { return mainSplit_; }
  KVThinSplitView* secondSubSplitView() const { return secondSubSplit_; }
  KVSplitView* firstSubSplitView() const { return firstSubSplit_; }
  QWidget* defaultBackupSetView() const { return defaultBackupSetView_; }
  QWidget* treesView() const { return treesView_; }
  QWidget* backupSetView() const { return backupSetView_; }
  // Where the local tree goes.
  QWidget* localSide() const { return localSide_; }

  // ---- Views ----
  KVGradientSelectionOutlineView* remoteOutline() const { return remoteOutline_; }
  KVGradientSelectionTableView* defaultBackupFilesTable() const { return defaultBackupFilesTable_; }
  KVTableView* backupSetTable() const { return backupSetTable_; }
  KVTableView* sessionLogTable() const { return sessionLogTable_; }
  KVScrollingMessageView* nextScheduleBanner() const { return banner_; }
  KVMultipleMacHeadingView* multipleMacHeading() const { return multipleMacHeading_; }
  KVBackupSetHeadingView* backupSetHeading() const { return backupSetHeading_; }
  QWidget* multipleMacMessagePane() const { return multipleMacMessage_; }
  QWidget* totalSizeBar() const { return totalSizeBar_; }
  QLabel* multipleMacNote() const { return multipleMacNote_; }
  QLabel* multipleMacPicture() const { return multipleMacPicture_; }
  QLabel* multipleMacBackground() const { return multipleMacBackground_; }
  QLineEdit* multipleMacFolderNameField() const { return folderNameField_; }
  QLineEdit* multipleMacPanelFolderNameField() const { return panelFolderNameField_; }
  QPushButton* folderNamePanelCancelButton() const { return folderNameCancel_; }
  QPushButton* multipleMacHeadingButton() const { return multipleMacHeadingButton_; }
  QPushButton* backupSetDisclosureButton() const { return backupSetDisclosure_; }
  QProgressBar* totalSizeLevelIndicator() const { return totalSizeIndicator_; }
  QLabel* totalSizeLabel() const { return totalSizeLabel_; }
  QLabel* totalSizeField() const { return totalSizeField_; }
  // The total-size bar's button of the exclusion info pop-up.
  QPushButton* infoButton() const { return infoButton_; }
  QProgressBar* quotaLevelIndicator() const { return quotaIndicator_; }
  // The quota view's figures and its Recalculate button.
  QLabel* usedQuotaField() const { return usedQuotaField_; }
  QLabel* totalQuotaField() const { return totalQuotaField_; }
  QPushButton* recalculateButton() const { return recalculateButton_; }
  // The spinner beside Recalculate ("quotaCalculationProgress"), shown while a recalculation runs.
  QProgressBar* quotaCalculationProgress() const { return quotaSpinner_; }
  QLabel* iconView() const { return iconView_; }
  QPushButton* shareButton() const { return shareButton_; }
  QPushButton* trashButton() const { return trashButton_; }
  QPushButton* upgradeButton() const { return upgradeButton_; }
  QCheckBox* continuousBackupCheckBox() const { return cdpCheckBox_; }
  // The search field ("mainSearchField"): Return searches the account's files by name.
  QLineEdit* searchField() const { return searchField_; }
  // The windows beside the main window (the main window owns them).
  ProgressPanel* progressPanel() const { return progressPanel_; }
  QWidget* sessionLogWindow() const { return sessionLogWindow_; }

  // ---- Remote outline columns ----
  // Identifiers of the remote outline's shown columns, in order.
  QStringList remoteColumns() const;
  // Shows or hides the remote outline's column `identifier`.
  void setRemoteColumnShown(const QString& identifier, bool shown);
  // The header text of the column `identifier`.
  void setRemoteColumnTitle(const QString& identifier, const QString& title);
  QString remoteColumnTitle(const QString& identifier) const;
  // Drops every row of the remote outline (the columns stay).
  void clearRemoteOutline();

  // Asked before the window closes; false keeps it open.
  void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

 Q_SIGNALS:
  void miniaturized();
  void deminiaturized();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Keeps the multiple-Mac background image filling its pane.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildDefaultBackupSetColumn();
  QWidget* buildTrees();
  QWidget* buildBackupSetView();
  void buildSessionLogWindow();
  int remoteColumn(const QString& identifier) const;

  KVSplitView* mainSplit_ = nullptr;
  KVThinSplitView* secondSubSplit_ = nullptr;
  KVSplitView* firstSubSplit_ = nullptr;
  QWidget* defaultBackupSetView_ = nullptr;
  QWidget* treesView_ = nullptr;
  QWidget* backupSetView_ = nullptr;
  QWidget* localSide_ = nullptr;
  KVGradientSelectionOutlineView* remoteOutline_ = nullptr;
  QStandardItemModel* remoteModel_ = nullptr;
  KVGradientSelectionTableView* defaultBackupFilesTable_ = nullptr;
  KVTableView* backupSetTable_ = nullptr;
  KVTableView* sessionLogTable_ = nullptr;
  KVScrollingMessageView* banner_ = nullptr;
  KVMultipleMacHeadingView* multipleMacHeading_ = nullptr;
  KVBackupSetHeadingView* backupSetHeading_ = nullptr;
  QWidget* multipleMacMessage_ = nullptr;
  QWidget* totalSizeBar_ = nullptr;
  QLabel* multipleMacNote_ = nullptr;
  QLabel* multipleMacPicture_ = nullptr;
  QLabel* multipleMacBackground_ = nullptr;
  QLineEdit* folderNameField_ = nullptr;
  QLineEdit* panelFolderNameField_ = nullptr;
  QPushButton* folderNameCancel_ = nullptr;
  QPushButton* multipleMacHeadingButton_ = nullptr;
  QPushButton* backupSetDisclosure_ = nullptr;
  QProgressBar* totalSizeIndicator_ = nullptr;
  QLabel* totalSizeLabel_ = nullptr;
  QLabel* totalSizeField_ = nullptr;
  QPushButton* infoButton_ = nullptr;
  QProgressBar* quotaIndicator_ = nullptr;
  QLabel* usedQuotaField_ = nullptr;
  QLabel* totalQuotaField_ = nullptr;
  QPushButton* recalculateButton_ = nullptr;
  QProgressBar* quotaSpinner_ = nullptr;
  QLabel* iconView_ = nullptr;
  QPushButton* shareButton_ = nullptr;
  QPushButton* trashButton_ = nullptr;
  QPushButton* upgradeButton_ = nullptr;
  QCheckBox* cdpCheckBox_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  ProgressPanel* progressPanel_ = nullptr;
  QWidget* sessionLogWindow_ = nullptr;
  std::function<bool()> closeHandler_;
};
