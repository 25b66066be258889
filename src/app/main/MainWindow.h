#pragma once
// The main window, built in code: the menu bar of the brand, the remote outline with its
// context menu, the share and trash buttons and the continuous-backup check box. The local tree,
// the backup-set tables, the banner and the progress panel are added by their own parts; until
// the widget kit's outline and heading views are in place these are plain Qt widgets.
#include <QMainWindow>

#include <functional>

class QCheckBox;
class QPushButton;
class QTreeWidget;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  QTreeWidget* remoteOutline() const { return remoteOutline_; }
  QPushButton* shareButton() const { return shareButton_; }
  QPushButton* trashButton() const { return trashButton_; }
  QCheckBox* continuousBackupCheckBox() const { return cdpCheckBox_; }

  // Identifiers of the remote outline's shown columns, in order.
  QStringList remoteColumns() const;
  // Shows or hides the remote outline's column `identifier`.
  void setRemoteColumnShown(const QString& identifier, bool shown);

  // Asked before the window closes; false keeps it open.
  void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QTreeWidget* remoteOutline_ = nullptr;
  QPushButton* shareButton_ = nullptr;
  QPushButton* trashButton_ = nullptr;
  QCheckBox* cdpCheckBox_ = nullptr;
  std::function<bool()> closeHandler_;
};
