#pragma once
// The sheet on the main window while snapshots are switched on or off: the status text
// ("Loading File Snapshots..." or "Hiding File Snapshots...") over a running indicator, up from
// the request until its answer has been dealt with. It has no button: the request ends on its
// own. Main thread only.
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

class SnapshotSheet {
 public:
  SnapshotSheet() = default;
  ~SnapshotSheet();
  SnapshotSheet(const SnapshotSheet&) = delete;
  SnapshotSheet& operator=(const SnapshotSheet&) = delete;

  // Shows the sheet on `window` with `status` and its indicator running.
  void open(QWidget* window, const QString& status);
  // Stops the indicator and takes the sheet down.
  void close();
  bool isShown() const { return sheet_ && sheet_->isVisible(); }
  QString status() const;

 private:
  QPointer<QDialog> sheet_;
  QLabel* status_ = nullptr;
  QProgressBar* indicator_ = nullptr;
};
