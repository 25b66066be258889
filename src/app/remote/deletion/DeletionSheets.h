#pragma once
// The two sheets of a remote deletion on the main window: the progress sheet (heading, spinner,
// the item's label and Cancel; shared by deletion, Empty Trash and put back) and the
// confirmation list of a multiple deletion (the paths, Cancel and OK). Window-modal, opened
// without waiting; the buttons call back.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

class DeletionSheets {
 public:
  struct Actions {
    std::function<void()> cancelProgress;  // onCancelDeletion
    std::function<void()> confirm;         // onRemoteDeletionOK
    std::function<void()> cancelConfirm;   // onRemoteDeletionCancel
  };
  explicit DeletionSheets(Actions actions);
  ~DeletionSheets();

  void openProgress(QWidget* window, const QString& heading, const QString& label);
  void setLabel(const QString& label);
  void closeProgress();
  void openConfirmation(QWidget* window, const QString& text);
  void closeConfirmation();

  QDialog* progressSheet() const { return progress_; }
  QDialog* confirmationSheet() const { return confirmation_; }
  QLabel* heading() const { return heading_; }
  QLabel* label() const { return label_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPlainTextEdit* confirmationText() const { return text_; }

 private:
  void build(QWidget* window);

  Actions actions_;
  QPointer<QDialog> progress_, confirmation_;
  QLabel* heading_ = nullptr;
  QLabel* label_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

// An alert of a deletion or a put back: the product's name as title, the message and the buttons
// (OK when none are given) in the user's language, as a sheet of the main window when `sheet`.
// The index of the button pressed.
int deletionAlert(const QString& message, const QStringList& buttons = {}, bool sheet = false);
