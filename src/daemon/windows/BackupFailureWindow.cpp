/*
 * Builds two parentless dialogs that stay on top: an alert with link-like buttons and a report
 * form. The constructors lay out the widgets once; present then fills in the account and brand
 * texts and brings the window forward, so one instance can serve again and again. Apart from
 * Close, the buttons do nothing by themselves here: the owner reaches them through the accessors
 * or public fields and connects them.
 */
#include "daemon/windows/BackupFailureWindow.h"

#include "common/text/KVLocalizedString.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A flat button whose title reads as a link: blue and underlined.
QPushButton* linkButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { color: blue; text-decoration: underline; border: none; }"));
  return button;
}

}  // namespace

BackupFailureWindow::BackupFailureWindow() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  auto* layout = new QVBoxLayout(this);
  mainText_ = new QLabel(this);
  mainText_->setWordWrap(true);
  // A word-wrapping label can shrink to a narrow column, so the minimum width keeps the text
  // readable.
  mainText_->setMinimumWidth(420);
  layout->addWidget(mainText_);
  auto* links = new QHBoxLayout;
  viewLogButton_ = linkButton(QStringLiteral("view the logs?"), this);
  clickHereButton_ = linkButton(QStringLiteral("click here"), this);
  links->addWidget(viewLogButton_);
  links->addWidget(clickHereButton_);
  links->addStretch();
  layout->addLayout(links);
  auto* help = new QHBoxLayout;
  assistance_ = new QLabel(this);
  sendErrorReportButton_ = linkButton(QStringLiteral("error report"), this);
  help->addWidget(assistance_);
  help->addWidget(sendErrorReportButton_);
  help->addStretch();
  layout->addLayout(help);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // Closing just hides the dialog, since delete-on-close isn't set, and present can show it again.
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  layout->addWidget(close, 0, Qt::AlignRight);
}

void BackupFailureWindow::present(const QString& account, const QString& text, bool firstBrand) {
  setWindowTitle(
      (firstBrand ? QStringLiteral("Vudizuv Username : %1") : QStringLiteral("Derivud Username : %1")).arg(account));
  mainText_->setText(text);
  // The sentence runs on into the button beside the label: "or send the" is followed by the link
  // "error report".
  assistance_->setText(QStringLiteral("For assistance, email us at ") +
                       localizedString(QStringLiteral("SupportEmailAddress")) + QStringLiteral(" or send the"));
  // show() alone doesn't bring an already open window forward, hence raise() and activateWindow().
  show();
  raise();
  activateWindow();
}

ErrorReportFormWindow::ErrorReportFormWindow() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  auto* form = new QFormLayout(this);
  // The label stays empty until present gives it the brand's wording.
  userNameLabel = new QLabel(this);
  userNameField = new QLineEdit(this);
  emailField = new QLineEdit(this);
  phoneField = new QLineEdit(this);
  ticketField = new QLineEdit(this);
  subjectField = new QLineEdit(this);
  messageArea = new QPlainTextEdit(this);
  sendButton = new QPushButton(QStringLiteral("Send"), this);
  form->addRow(userNameLabel, userNameField);
  form->addRow(QStringLiteral("E-mail:"), emailField);
  form->addRow(QStringLiteral("Phone:"), phoneField);
  form->addRow(QStringLiteral("Trouble ticket:"), ticketField);
  form->addRow(QStringLiteral("Subject:"), subjectField);
  // A row added without a label spans both columns, which gives the message the full width.
  form->addRow(messageArea);
  form->addRow(sendButton);
}

void ErrorReportFormWindow::present(const QString& account, bool firstBrand) {
  userNameField->setText(account);
  // The form is reused, so what was typed for an earlier report, perhaps under another account,
  // must not show up again.
  for (QLineEdit* field : {emailField, phoneField, ticketField}) field->clear();
  messageArea->clear();
  subjectField->setText(firstBrand ? QStringLiteral("Diviviz era Zid user feedback")
                                   : QStringLiteral("Darudor oru Var user feedback"));
  userNameLabel->setText(firstBrand ? QStringLiteral("Vudizuv Username:") : QStringLiteral("Derivud Username:"));
  // The button is public, so a caller may have disabled it during an earlier send; each new form
  // starts with it usable.
  sendButton->setEnabled(true);
  show();
  raise();
  activateWindow();
}
