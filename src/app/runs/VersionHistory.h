#pragma once
// The version history of a remote file and the restore of one of its versions.
//
// The stored versions are listed by the tool's version-info command (never through the tunnel,
// the password in the child's environment, a plain key file for private-key accounts removed
// whatever the outcome) and shown in the version window: a sheet on the main window, or a modal
// window when asked from the search window. Restoring a version is a restore run of one entry on
// engine 1: the version list file (a restore chunk whose one entry names the version by its
// "_KVVER" suffix) in the run folder, no folder expansion, no numbered chunk.
#include "app/runs/InteractiveRestoreRun.h"
#include "app/views/MainWindowTables.h"
#include "app/views/TreeNode.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace runs {

// The marker before a version number padded to three digits: "_KVVER00" for 0-9, "_KVVER0" for
// 10-99, "_KVVER" from 100.
QString versionMarker(int version);
// The version list file's text: "/", "\n", the remote path, the marker and the number.
QByteArray versionListFileContents(const QString& remotePath, int version);
// The versions in the tool's output, one per line that parses as a version record.
QList<VPVersion> parseVersionList(const QString& output);

// The process-wide holder of the listed file's path: a path stores it and returns it; a null
// text returns the stored one.
QString pathForShowVersion(const QString& path = QString());

class VersionHistoryController {
 public:
  class Controller {
   public:
    virtual ~Controller() = default;
    // The remote tree's selected row's path (nodePath).
    virtual QString selectedRemotePath() = 0;
    virtual bool isDefaultKeySet() = 0;
    // Multiple-Mac backup is on: the account's top folders are machine folders.
    virtual bool isMultiplePCEnabled() = 0;
    // True when `start` was kept to run once the end of the run before is over (the restore
    // waits for it); false when the restore may start now.
    virtual bool startAfterPreviousEnd(std::function<void()> start) {
      (void)start;
      return false;
    }
  };

  VersionHistoryController(Controller& controller, InteractiveRestoreRun::Controller& runController,
                           InteractiveRestoreRun& run, SearchPanel& searchPanel);
  ~VersionHistoryController();
  VersionHistoryController(const VersionHistoryController&) = delete;
  VersionHistoryController& operator=(const VersionHistoryController&) = delete;

  // The remote tree's command: the versions of its selected row.
  void showVersionHistory();
  // Lists the versions of `path` and shows the window (`isSearchWindow`: asked from the search
  // window, which runs it modally and marks the restore as coming from there).
  void versionHistory(const QString& path, bool isSearchWindow);
  // The window's Restore button: restores the selected version into a chosen folder.
  void versionRestore();
  // Ends the window's sheet or modal session and closes it.
  void closeVersionHistoryWindow();

  // The window and its parts, for tests.
  QDialog* versionHistoryWindow() const { return window_; }
  QTableView* versionTableView() const { return table_; }
  QPushButton* versionRestoreBtn() const { return restoreButton_; }
  QLabel* versionFilepathLabel() const { return pathLabel_; }
  const QList<VPVersion>& versionsArray() const { return model_->versions(); }
  // The tool's version-info argument vector (after the tool).
  static QStringList versionListArguments(const InteractiveRestoreRun::Account& account, const QString& path,
                                          bool defaultKey, const QString& keyFile);

 private:
  void buildWindow();
  // Sizes the window for the whole path of the file, within the screen.
  void fitWindowToPath();
  void alert(const QString& text, bool sheet);

  Controller& controller_;
  InteractiveRestoreRun::Controller& runController_;
  InteractiveRestoreRun& run_;
  SearchPanel& searchPanel_;
  QPointer<QDialog> window_;
  QTableView* table_ = nullptr;
  QPushButton* restoreButton_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  std::unique_ptr<mainwindowtables::VersionTableModel> model_;
  bool modal_ = false;
};

}  // namespace runs
