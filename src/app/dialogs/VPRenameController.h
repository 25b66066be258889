#pragma once
// The rename sheet of the remote view: renames one backed-up item of a storage-service account on
// the server with the vptav tool's rename command, takes an image's two server-side thumbnails
// along, reports failures in alerts and in the operation's session record, and refreshes the
// remote view after a success.
//
// The remote view's rename command makes a controller, opens its sheet on the main window
// (loadUIForMainWindow) and gives it the selected item (setOldFilePath). Everything runs on the
// main thread; each tool run blocks it until the tool ends (the command carries a 90 s time-out).
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

class VPRenameController : public QObject {
  Q_OBJECT
 public:
  // The longest name the field keeps.
  static constexpr int kMaxNameLength = 250;

  VPRenameController();
  ~VPRenameController() override;

  // Builds the sheet, hides the spinner and opens the sheet on `window`.
  void loadUIForMainWindow(QWidget* window);
  // Remembers the item's remote path and shows its last component in the field.
  void setOldFilePath(const QString& path);
  const QString& oldFilePath() const { return oldPath_; }

  // The Rename button.
  void clickCloseButton();
  // Cancel: the sheet closes.
  void close();
  // A name longer than kMaxNameLength is cut to it, with the system beep.
  void controlTextDidChange();
  // One run of the rename command from `oldPath` to `newPath`, judged; `name` names the item in
  // the messages.
  void executeRename(const QString& name, const QString& oldPath, const QString& newPath);

  // The command line (without the executable) of one rename; the key option only for a
  // private-key account.
  static QStringList renameArguments(const QString& proxyArgument, const QString& portArgument, bool privateKey,
                                     const QString& keyFile, const QString& oldPath, const QString& newPath,
                                     const QString& destination);
  // The item's new path for `name`: "/" + name under the root, else its folder, "/" and name.
  static QString newPathFor(const QString& oldPath, const QString& name);
  // Whether the item is an image, whose thumbnails go with it.
  static bool isImage(const QString& path);

  bool isErrorInRename() const { return isErrorInRename_; }
  QDialog* window() const { return renameWindow_; }
  QLineEdit* renameTextField() const { return renameTextField_; }
  QPushButton* renameButton() const { return renameButton_; }
  QPushButton* cancelButton() const { return closeButton_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }

 private:
  void showSpinner(bool shown);
  void endSheet();
  // The failure's alert (title the application's name) and its session-record lines.
  void recordFailure(const QString& newPath, const QString& message);

  QPointer<QDialog> renameWindow_;
  QLineEdit* renameTextField_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* renameButton_ = nullptr;
  QProgressBar* progressIndicator_ = nullptr;
  QString oldPath_;
  bool isErrorInRename_ = false;
};
