#pragma once
// The loading sheet of the remote listing: a window-modal sheet on the main window with a running
// spinner and Cancel, up while listings of the remote tree run. It keeps the user from asking for
// a second listing meanwhile; Cancel calls back (the listing itself goes on and still fills the
// tree). Main thread only.
#include <QDialog>
#include <QPointer>

#include <functional>

class QProgressBar;
class QPushButton;

class RemoteListingSheet {
 public:
  explicit RemoteListingSheet(std::function<void()> cancel);
  ~RemoteListingSheet();

  // Shows the sheet on `window` with its spinner running (once, however many listings begin).
  void begin(QWidget* window);
  // Stops the spinner and takes the sheet down.
  void end();
  bool isShown() const { return sheet_ && sheet_->isVisible(); }

  QDialog* sheet() const { return sheet_; }
  QProgressBar* spinner() const { return spinner_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  std::function<void()> cancelAction_;
  QPointer<QDialog> sheet_;
  QProgressBar* spinner_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
