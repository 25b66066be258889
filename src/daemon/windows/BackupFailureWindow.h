#pragma once
// The missed-backup alert: why the account's scheduled backups have not taken place, with three
// links (the logs, the monitor's schedules window, the error report form), in front of the
// other windows. The same window reminds a user who has no scheduled job at all. The report form
// asks for the feedback and an e-mail address.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

class BackupFailureWindow : public QDialog {
  Q_OBJECT
 public:
  BackupFailureWindow();

  // Fills the window for `account` with `mainText` and brings it to the front.
  void present(const QString& account, const QString& mainText, bool firstBrand);

  QString mainText() const { return mainText_->text(); }
  QString assistanceText() const { return assistance_->text(); }
  QPushButton* viewLogButton() const { return viewLogButton_; }
  QPushButton* clickHereButton() const { return clickHereButton_; }
  QPushButton* sendErrorReportButton() const { return sendErrorReportButton_; }

 private:
  QLabel *mainText_, *assistance_;
  QPushButton *viewLogButton_, *clickHereButton_, *sendErrorReportButton_;
};

class ErrorReportFormWindow : public QDialog {
  Q_OBJECT
 public:
  ErrorReportFormWindow();

  // Empties the form for `account` with the brand's subject and label, and shows it.
  void present(const QString& account, bool firstBrand);

  QLabel* userNameLabel;
  QLineEdit *userNameField, *emailField, *phoneField, *ticketField, *subjectField;
  QPlainTextEdit* messageArea;
  QPushButton* sendButton;
};
