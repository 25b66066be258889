#pragma once
// The problem-report form (common/report/ProblemReport.h): the account's user name, the user's
// e-mail address (required), phone and trouble-ticket number, a subject and the description
// (required). Opening resets every field; a failed send keeps them for another try.
#include "common/report/ProblemReport.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

class ProblemReportForm {
 public:
  // The main application's form takes the account from its login-details file and writes the
  // exclusion lists to its trace. The monitor's takes it from the last-login details file, labels
  // the name with the application's name, refuses to open without login details and writes no
  // exclusion lists.
  enum class Flavour { MainApplication, Monitor };

  // `vudizuvUserName` answers the signed-in account's login name; `accountDictionary` its
  // settings dictionary (exclusion lists); both are asked at each opening and send.
  ProblemReportForm(std::function<QString()> vudizuvUserName, std::function<QVariantMap()> accountDictionary,
                    Flavour flavour = Flavour::MainApplication);
  ~ProblemReportForm();

  // Opens the form, pre-filled: the user name from the account's login-details file, the
  // brand's subject, everything else empty. False when the monitor's form has no login details.
  bool showErrorReport();
  // Checks the e-mail address and the description, builds the report and sends it. Success
  // closes the form; a failure keeps it as it is. True when the report was sent.
  bool sendErrorReport();

  // Test hook: where the report's parts come from (default: ProblemReport::Sources::current).
  void setSourcesForTesting(std::function<ProblemReport::Sources()> sources) { sources_ = std::move(sources); }

  // The form's parts, for the interface tests.
  QDialog* window() const { return window_; }
  QLabel* userNameLabel() const { return userNameLabel_; }
  QLineEdit* userNameField() const { return userNameField_; }
  QLineEdit* emailField() const { return emailField_; }
  QLineEdit* phoneField() const { return phoneField_; }
  QLineEdit* ticketField() const { return ticketField_; }
  QLineEdit* subjectField() const { return subjectField_; }
  QPlainTextEdit* messageArea() const { return messageArea_; }
  QProgressBar* progressIndicator() const { return progress_; }

 private:
  void build();
  void alert(const QString& text) const;
  QString userNameLabelText() const;

  std::function<QString()> vudizuvUserName_;
  std::function<QVariantMap()> accountDictionary_;
  Flavour flavour_;
  std::function<ProblemReport::Sources()> sources_;
  QString shownVudizuvUserName_;
  QPointer<QDialog> window_;
  QLabel* userNameLabel_ = nullptr;
  QLineEdit* userNameField_ = nullptr;
  QLineEdit* emailField_ = nullptr;
  QLineEdit* phoneField_ = nullptr;
  QLineEdit* ticketField_ = nullptr;
  QLineEdit* subjectField_ = nullptr;
  QPlainTextEdit* messageArea_ = nullptr;
  QProgressBar* progress_ = nullptr;
};
