/*
 * Runs a problem report dialog from opening to sending. showErrorReport() reads the stored login
 * details, builds the dialog on first use, resets its fields and shows it; the Send button calls
 * sendErrorReport(), which checks the input, assembles the report text and sends it. The flavour
 * and the brand choose the login file, the labels and the subject. The dialog is kept between
 * uses, so each opening has to clear what the last one left.
 */
#include "widgets/ProblemReportForm.h"

#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/PropertyList.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void monitorTrace(const char* line) { KVLogger::logMonitorTrace(QLatin1String(line)); }

}  // namespace

// Only stores its arguments; the dialog is made later. `accountDictionary` may be empty, but
// `vudizuvUserName` is called without a check, so it must be callable wherever it is used.
ProblemReportForm::ProblemReportForm(std::function<QString()> vudizuvUserName,
                                     std::function<QVariantMap()> accountDictionary, Flavour flavour)
    : vudizuvUserName_(std::move(vudizuvUserName)),
      accountDictionary_(std::move(accountDictionary)),
      flavour_(flavour) {}

QString ProblemReportForm::userNameLabelText() const {
  if (flavour_ == Flavour::Monitor)
    return isVudizuvApplication() ? QStringLiteral("Diviviz era Zid Username:")
                                  : QStringLiteral("Darudor oru Var Username:");
  return isVudizuvApplication() ? QStringLiteral("Vudizuv Username:") : QStringLiteral("Derivud Username:");
}

// The dialog has no parent widget, so this object has to delete it; deleting null is harmless when
// it was never built.
ProblemReportForm::~ProblemReportForm() { delete window_; }

// The widgets are created without a parent and become children of the dialog once their layouts
// are installed in it, so deleting the dialog frees them all.
void ProblemReportForm::build() {
  window_ = new QDialog;
  window_->setWindowTitle(QStringLiteral("Send Problem Report"));
  auto* form = new QFormLayout;
  userNameLabel_ = new QLabel;
  userNameField_ = new QLineEdit;
  userNameField_->setReadOnly(true);
  emailField_ = new QLineEdit;
  phoneField_ = new QLineEdit;
  ticketField_ = new QLineEdit;
  subjectField_ = new QLineEdit;
  messageArea_ = new QPlainTextEdit;
  form->addRow(userNameLabel_, userNameField_);
  form->addRow(QStringLiteral("E-mail address:"), emailField_);
  form->addRow(QStringLiteral("Contact number:"), phoneField_);
  form->addRow(QStringLiteral("Trouble ticket number:"), ticketField_);
  form->addRow(QStringLiteral("Subject:"), subjectField_);
  form->addRow(QStringLiteral("Message:"), messageArea_);
  progress_ = new QProgressBar;
  // A range of 0 to 0 makes the bar a busy indicator without a percentage.
  progress_->setRange(0, 0);
  auto* buttons = new QDialogButtonBox;
  QPushButton* send = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  // Send is wired to the report alone and nothing listens for the box's accepted signal, so the
  // dialog stays open with its input after a rejected or failed attempt.
  QObject::connect(send, &QPushButton::clicked, window_, [this] { sendErrorReport(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, window_, &QDialog::close);
  auto* layout = new QVBoxLayout(window_);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
}

void ProblemReportForm::alert(const QString& text) const {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(text);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  // Null until build() has run, for instance when the monitor finds no login details on the first
  // request; the alert then has no owner window.
  request.window = window_.data();
  platform::runAlert(request);
}

bool ProblemReportForm::showErrorReport() {
  monitorTrace("Start of showErrorReport: In SchedulerController");
  const bool firstBrand = isVudizuvApplication();
  const bool monitor = flavour_ == Flavour::Monitor;
  // The monitor has no user name to ask for and reads the last login's file, while the main
  // application passes its current user name to find the file.
  const QString detailsPath =
      monitor ? settings::applicationFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), settings::path_form::kRaw)
              : settings::applicationFilePath(QStringLiteral("LoginDetailsFilePath"), settings::path_form::kUser,
                                              vudizuvUserName_());
  const QVariantMap details = platform::plist::readDictionary(detailsPath);
  // Only the monitor stops on missing details. The main application goes on with an empty
  // dictionary and still opens the form, merely skipping the architecture trace.
  if (monitor && details.isEmpty()) {
    alert(QStringLiteral("Please login to %1 to send the error report").arg(applicationName()));
    monitorTrace("Exit of showErrorReport: In SchedulerController");
    return false;
  }
  if (!window_) build();
  if (!details.isEmpty()) {
    const QString architecture = ProblemReport::architectureLine(details);
    if (monitor)
      KVLogger::logMonitorTrace(architecture);
    else
      KVBackupProgressLogger::progressLogger().logInteractiveTrace(architecture, true);
  }
  // The monitor reads the name straight from a key that depends on the brand; the other flavour
  // leaves the choice to ProblemReport.
  shownVudizuvUserName_ =
      monitor ? details.value(firstBrand ? QStringLiteral("Username") : QStringLiteral("DerivudUserName")).toString()
              : ProblemReport::userNameFromLoginDetails(details, firstBrand);
  userNameLabel_->setText(userNameLabelText());
  userNameField_->setText(shownVudizuvUserName_);
  emailField_->clear();
  phoneField_->clear();
  ticketField_->clear();
  messageArea_->clear();
  subjectField_->setText(firstBrand ? QStringLiteral("Diviviz era Zid user feedback")
                                    : QStringLiteral("Darudor oru Var user feedback"));
  progress_->hide();
  window_->show();
  window_->raise();
  window_->activateWindow();
  monitorTrace("Exit of showErrorReport: In SchedulerController");
  return true;
}

bool ProblemReportForm::sendErrorReport() {
  monitorTrace("Start of sendErrorReport: In SchedulerController");
  if (!window_) build();
  bool sent = false;
  const QString email = emailField_->text();
  // The address is checked before the message, so one alert appears at a time. An empty address
  // only changes the wording.
  if (!KVUtility::isEmailID(email)) {
    alert(email.isEmpty() ? QStringLiteral("Enter an email address ")
                          : QStringLiteral("Provide a valid email address"));
  } else if (messageArea_->toPlainText().trimmed().isEmpty()) {
    alert(QStringLiteral("Enter your feedback/query."));
  } else {
    progress_->show();
    ProblemReport::Form form{userNameField_->text(), email,
                             phoneField_->text(),    ticketField_->text(),
                             subjectField_->text(),  messageArea_->toPlainText()};
    // A `sources_` function, when set, replaces the current sources entirely; the label below is
    // then overwritten in either case, so the report names the user as the form does.
    ProblemReport::Sources sources = sources_ ? sources_() : ProblemReport::Sources::current(vudizuvUserName_());
    sources.userNameLabel = userNameLabelText();
    const QVariantMap account =
        accountDictionary_ && flavour_ == Flavour::MainApplication ? accountDictionary_() : QVariantMap();
    // Captures `account` by reference, so this callback must not be run after sendErrorReport()
    // returns.
    sources.beforeInteractiveSessionTail = [&account] {
      KVBackupProgressLogger& logger = KVBackupProgressLogger::progressLogger();
      for (const QString& line : ProblemReport::exclusionTraceLines(account))
        logger.logInteractiveTrace(line, line == QLatin1String(" "));
    };
    const QString report = ProblemReport::reportText(form, sources);
    QString detail;
    // Any result other than Sent counts as failure: the detail goes to the log only, and the user
    // gets a general alert.
    sent = ProblemReport::send(form, report, sources.firstBrand, &detail) == ProblemReport::Result::Sent;
    progress_->hide();
    if (sent) {
      alert(QStringLiteral("Report sent successfully"));
      window_->close();
    } else {
      KVLogger::logMonitorTrace(QStringLiteral("Problem report not sent: ") + detail);
      alert(QStringLiteral("Report couldn't be sent successfully.Try again"));
    }
  }
  monitorTrace("Exit of sendErrorReport: In SchedulerController");
  return sent;
}
