/*
 * Collects recipients and access choices for a set of remote items and posts them to the service's
 * share script. One shared controller holds the account values, and its dialog is built at the
 * first opening. Each opening shows the current paths again and requests the contact list on a
 * worker thread, whose answer is applied on the main thread. Edits in the fields drive the Share
 * button and the password's length limit. Sharing checks the input, puts the choices into the
 * address and the items into the body, and waits for the request on the calling thread.
 */
#include "app/dialogs/VPShareController.h"

#include "app/dialogs/RecipientField.h"
#include "app/dialogs/SheetSupport.h"
#include "app/views/EventSound.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/UrlExtensions.h"
#include "platform/Alerts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The upper limit is enforced while typing, by cutting the field in controlTextDidChange; the
// lower one is checked only when sharing starts.
constexpr int kMaxSharePassword = 8;
constexpr int kMinSharePassword = 4;

// Holds the single controller as a function-local static, created at first use; the pointer is
// null until sharedVPShareController sets it and again after a release.
std::unique_ptr<VPShareController>& current() {
  static std::unique_ptr<VPShareController> controller;
  return controller;
}

// Credentials the proxy of the settings file is offered when it asks.
void offerProxyCredentials(SynchronousWrapper& wrapper) {
  // The settings are read afresh for each request, so a changed proxy login takes effect at the
  // next one. With an empty user name the wrapper is left without credentials.
  const ProxyController proxy = ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath());
  if (!proxy.proxyData().userName().isEmpty())
    wrapper.setUserName(proxy.proxyData().userName(), proxy.proxyData().password());
}

// Plain ASCII ranges on purpose: QChar's own letter and digit tests would also accept characters
// such as "é", which the alert text excludes.
bool isAllowedPasswordCharacter(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

QString escapedForKey(const QString& text) { return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text); }

}  // namespace

// ---- The one controller ----------------------------------------------------------------------

VPShareController* VPShareController::sharedVPShareController(const QVariantList& objects) {
  // The assignment destroys the previous controller together with its sheet, so a pointer from an
  // earlier call must not be used after this one.
  current() = std::make_unique<VPShareController>(objects);
  return current().get();
}

VPShareController* VPShareController::sharedController() { return current().get(); }

void VPShareController::releaseSharedController() {
  if (current()) current()->close();
  current().reset();
}

VPShareController::VPShareController() = default;

// QVariantList::value returns an invalid QVariant past the end, so a short list gives empty
// strings and a false flag instead of an out-of-range access.
VPShareController::VPShareController(const QVariantList& objects)
    : username_(objects.value(0).toString()),
      password_(objects.value(1).toString()),
      serverStr_(objects.value(2).toString()),
      isTAVUser_(objects.value(3).toInt() != 0) {}

VPShareController::~VPShareController() {
  // At the program's end the application object may be gone already; its windows went with it.
  if (QCoreApplication::instance()) delete shareWindow_.data();
}

// ---- The sheet -------------------------------------------------------------------------------

void VPShareController::loadNibForWindow(QWidget*) {
  // A second opening reuses the widgets, so recipients, password and menu choices from the last
  // time are still in place; only the items and the contact list are renewed.
  if (!isNibLoaded_) {
    awakeFromNib();
    isNibLoaded_ = true;
  }
  displayShareFiles();
  fetchContactList();
  // This can only disable the button. Enabling is left to controlTextDidChange, which
  // displayShareFiles may already have triggered by changing the item text.
  if (toField_->tokens().isEmpty() || locationField_->toPlainText().isEmpty()) shareButton_->setEnabled(false);
  sheets::begin(shareWindow_);
}

void VPShareController::awakeFromNib() {
  auto* dialog = new QDialog(sheets::mainWindow());
  dialog->setObjectName(QStringLiteral("ShareWindow"));
  dialog->setWindowTitle(localizedString(QStringLiteral("Share")));
  shareWindow_ = dialog;

  locationField_ = new QPlainTextEdit(dialog);
  locationField_->setReadOnly(true);
  toField_ = new RecipientField(dialog);
  ccField_ = new RecipientField(dialog);
  // The callback captures this and reads contactList_ at each call, so contacts that arrive while
  // the sheet is open are offered without setting the source again.
  for (RecipientField* field : {toField_, ccField_})
    field->setCompletionSource([this](const QString& token) { return completionsForSubstring(token); });
  passwordField_ = new QLineEdit(dialog);
  passwordField_->setEchoMode(QLineEdit::Password);

  noDays_ = new QComboBox(dialog);
  for (int day = 1; day <= 30; ++day) noDays_->addItem(QString::number(day));
  // On a list that can't be edited, setCurrentText selects the entry with that text, so the
  // default has to be one of the numbers added above.
  noDays_->setCurrentText(QStringLiteral("15"));
  noDownloads_ = new QComboBox(dialog);
  for (int count = 0; count <= 40; ++count) noDownloads_->addItem(QString::number(count));
  noDownloads_->setCurrentText(QStringLiteral("40"));
  connect(noDays_, qOverload<int>(&QComboBox::activated), this, &VPShareController::onDayItemClick);
  connect(noDownloads_, qOverload<int>(&QComboBox::activated), this, &VPShareController::onDownloadItemClick);

  writeEnabled_ = new QCheckBox(localizedString(QStringLiteral("Write enabled")), dialog);
  uploadNewFile_ = new QCheckBox(localizedString(QStringLiteral("Upload new file")), dialog);
  imageGalleryView_ = new QCheckBox(localizedString(QStringLiteral("Image gallery view")), dialog);
  // clicked is emitted for user clicks but not for setChecked, so setting the box from code leaves
  // the upload box alone.
  connect(writeEnabled_, &QCheckBox::clicked, this, &VPShareController::writeEnableClick);

  shareProgressIndicator_ = new QProgressBar(dialog);
  shareProgressIndicator_->setRange(0, 0);
  shareProgressText_ = new QLabel(localizedString(QStringLiteral("Sharing...")), dialog);
  showProgress(false);

  closeButton_ = new QPushButton(localizedString(QStringLiteral("Close")), dialog);
  shareButton_ = new QPushButton(localizedString(QStringLiteral("Share")), dialog);
  shareButton_->setEnabled(false);
  shareButton_->setDefault(true);
  connect(closeButton_, &QPushButton::clicked, this, &VPShareController::close);
  connect(shareButton_, &QPushButton::clicked, this, &VPShareController::share);
  // The casts give the list one element type, which the braced initializer needs. These
  // connections come after the Share button is created, because the slot uses it.
  for (QLineEdit* field : {static_cast<QLineEdit*>(toField_), static_cast<QLineEdit*>(ccField_), passwordField_})
    connect(field, &QLineEdit::textChanged, this, &VPShareController::controlTextDidChange);
  // The field is read-only for the user, but setPlainText still emits this signal, so a new set of
  // items updates the Share button.
  connect(locationField_, &QPlainTextEdit::textChanged, this, &VPShareController::controlTextDidChange);

  auto* form = new QFormLayout;
  form->addRow(localizedString(QStringLiteral("Items:")), locationField_);
  form->addRow(localizedString(QStringLiteral("To:")), toField_);
  form->addRow(localizedString(QStringLiteral("Cc:")), ccField_);
  form->addRow(localizedString(QStringLiteral("Password:")), passwordField_);
  form->addRow(localizedString(QStringLiteral("Valid for days:")), noDays_);
  form->addRow(localizedString(QStringLiteral("Downloads:")), noDownloads_);
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* box : {writeEnabled_, uploadNewFile_, imageGalleryView_}) boxes->addWidget(box);
  auto* progress = new QHBoxLayout;
  progress->addWidget(shareProgressIndicator_);
  progress->addWidget(shareProgressText_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  buttons->addWidget(shareButton_);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addLayout(boxes);
  layout->addLayout(progress);
  layout->addLayout(buttons);
}

// The text is for display; shareBody works from shareFilesArray_. An empty list gives an empty
// text, which keeps the Share button disabled.
void VPShareController::displayShareFiles() { locationField_->setPlainText(shareFilesArray_.join(QLatin1Char('\n'))); }

void VPShareController::showProgress(bool shown) {
  shareProgressIndicator_->setVisible(shown);
  shareProgressText_->setVisible(shown);
}

void VPShareController::endSheet() {
  // releaseSharedController may close a controller whose sheet was never built, and the main
  // window may have destroyed the dialog with its widgets. In both cases the QPointer is null and
  // showProgress would use invalid pointers.
  if (!shareWindow_) return;
  showProgress(false);
  sheets::end(shareWindow_);
}

void VPShareController::close() { endSheet(); }

void VPShareController::onDayItemClick(int index) { noDays_->setCurrentIndex(index); }

void VPShareController::onDownloadItemClick(int index) { noDownloads_->setCurrentIndex(index); }

// The link runs one way: the upload box can still be changed on its own afterwards without
// affecting write access.
void VPShareController::writeEnableClick() { uploadNewFile_->setChecked(writeEnabled_->isChecked()); }

void VPShareController::controlTextDidChange() {
  if (!shareWindow_) return;
  // A recipient in either field is enough, so a share with only Cc filled in is possible.
  const bool hasRecipient = !toField_->tokens().isEmpty() || !ccField_->tokens().isEmpty();
  shareButton_->setEnabled(hasRecipient && !locationField_->toPlainText().isEmpty());
  if (passwordField_->text().size() > kMaxSharePassword) {
    // Typing a ninth character cuts the text back to eight. setText triggers this slot again, but
    // the inner call finds the length allowed and stops there.
    passwordField_->setText(passwordField_->text().left(kMaxSharePassword));
    eventsound::play(eventsound::kBeep);
  }
}

// An empty substring matches every contact, since each string starts with the empty one. The
// matches keep the order of the contact list.
QStringList VPShareController::completionsForSubstring(const QString& substring) const {
  QStringList out;
  for (const QString& contact : contactList_)
    if (contact.startsWith(substring, Qt::CaseInsensitive)) out << contact;
  return out;
}

// ---- Contact list ----------------------------------------------------------------------------

QStringList VPShareController::contactsFromReply(const QByteArray& reply) {
  // Pieces without "@" are dropped, among them the empty one after a trailing semicolon, and white
  // space around the rest is removed. An empty reply gives an empty list.
  QStringList contacts;
  for (const QString& piece : QString::fromUtf8(reply).split(QLatin1Char(';')))
    if (piece.contains(QLatin1Char('@'))) contacts << piece.trimmed();
  return contacts;
}

void VPShareController::fetchContactList() {
  const QString script = isVudizuvApplication()
                             ? QStringLiteral("https://%1/vudizuve/jsp/VudizuvGetContactList.jsp?user=%2")
                             : QStringLiteral("https://%1/qmanager/jsp/DerivudGetContactList.jsp?user=%2");
  const QUrl url(script.arg(serverStr_, username_));
  // Each request takes the next number. If the sheet is opened again while request 1 is waiting,
  // the counter becomes 2, and the answer to 1 no longer matches when it arrives.
  const int request = ++contactRequest_;
  contactsDone_ = false;
  // The request waits on a thread of its own; its answer comes back to the main thread, where a
  // reply of an earlier request, or one for a controller that is gone, is passed over.
  QPointer<VPShareController> self(this);
  // The thread gets copies of the address and the number and never reads the controller itself.
  // self is dereferenced only in the queued call, on the thread where the controller lives, so it
  // can't be deleted between the check and the use.
  QThread* worker = QThread::create([url, request, self] {
    SynchronousWrapper wrapper;
    offerProxyCredentials(wrapper);
    platform::Error error;
    const QByteArray reply = wrapper.sendSynchronousRequest(URLRequest(url), &error);
    // An HTTP error status need not set the error object, so both are tested; otherwise an error
    // page could be parsed as contacts.
    const bool failed = error.isError() || wrapper.lastStatusCode() >= 400;
    QMetaObject::invokeMethod(
        qApp,
        [self, request, reply, failed] {
          if (!self || self->contactRequest_ != request) return;
          // Set before the failure test, so that isFetchingContacts turns false after a failed
          // request as well.
          self->contactsDone_ = true;
          if (failed) return;  // the list stays as it was
          self->contactList_ = contactsFromReply(reply);
          Q_EMIT self->contactListChanged();
        },
        Qt::QueuedConnection);
  });
  // The thread object has no parent and removes itself when it finishes, so deleting the
  // controller meanwhile doesn't affect it.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

// ---- Share -----------------------------------------------------------------------------------

QString VPShareController::shareURL() const {
  // The application check comes first, so isTAVUser_ matters only when it is false. The values are
  // read from the widgets, so the sheet must have been built before this is called.
  QString script;
  if (isVudizuvApplication())
    script = QStringLiteral("https://%1/vudizuve/kvsjsp/VPTAVGenerateShareNew.jsp?");
  else if (isTAVUser_)
    script = QStringLiteral("https://%1/qmanager/kvsjsp/KVSGenerateShareNew.jsp?");
  else
    script = QStringLiteral("https://%1/qmanager/jsp/DerivudGenerateShareNew.jsp?");
  // Joined piece by piece: the escaped values hold "%" sequences that a placeholder text would
  // take for its own.
  auto flag = [](const QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
  const QString query =
      QStringLiteral("username=") + stringByAddingRFC3875PercentEscapesUsingEncodingForShare(username_) +
      QStringLiteral("&password=") + escapedForKey(password_) + QStringLiteral("&sharepassword=") +
      escapedForKey(passwordField_->text()) + QStringLiteral("&downloads=") + noDownloads_->currentText() +
      QStringLiteral("&writeenable=") + flag(writeEnabled_) + QStringLiteral("&newfile=") + flag(uploadNewFile_) +
      QStringLiteral("&imagegallery=") + flag(imageGalleryView_) + QStringLiteral("&locking=0&mailto=") +
      toField_->tokens().join(QLatin1Char(',')) + QStringLiteral("&mailcc=") +
      ccField_->tokens().join(QLatin1Char(',')) + QStringLiteral("&validdays=") + noDays_->currentText();
  return script.arg(serverStr_) + query;
}

// For "/docs/a.txt" the last slash is at 5, giving the name "a.txt" and the folder "/docs/". For
// "/a.txt" the slash is at 0, the parent is empty and the folder becomes "/". The file flag is 0
// for a directory and 1 otherwise.
QByteArray VPShareController::shareBody() const {
  QString body;
  for (const QString& path : shareFilesArray_) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString parent = slash <= 0 ? QString() : path.left(slash);
    const QString folder = parent.isEmpty() ? QStringLiteral("/") : parent + QLatin1Char('/');
    // All three values go into one arg call because the escaped texts contain "%" sequences;
    // chained calls could take "%20" in a name for a placeholder.
    body += QStringLiteral("&resdetails=<filename>%1</filename><filepath>%2</filepath><fileflag>%3</fileflag>")
                .arg(escapedForKey(name), escapedForKey(folder),
                     KVUtility::isRemoteDirectory(path) ? QStringLiteral("0") : QStringLiteral("1"));
  }
  return body.toUtf8();
}

void VPShareController::share() {
  if (!shareWindow_) return;
  const QString ok = localizedString(QStringLiteral("OK"));
  const QString title = localizedString(QStringLiteral("ApplicationName"));
  // The first invalid address stops the share, and the sheet stays open for a correction. Empty
  // recipient fields pass this loop; that case is covered by the Share button's enabled state.
  for (const QString& token : toField_->tokens() + ccField_->tokens()) {
    if (!KVUtility::isEmailID(token)) {
      platform::runAlert(title, localizedString(QStringLiteral("Provide a valid email address")), {ok});
      return;
    }
  }
  const QString sharePassword = passwordField_->text();
  // An empty password is accepted as a share without one, while one to three characters are
  // refused.
  if (!sharePassword.isEmpty() && sharePassword.size() < kMinSharePassword) {
    platform::runAlert(title,
                       QStringLiteral("Password must be between 4 and 8 characters\nAllowed characters in "
                                      "password:A-Z, a-z, 0-9"),
                       {ok});
    return;
  }
  // Reached with an empty password or one of at least four characters. "ab-c1" passes the length
  // test and fails here on the hyphen; an empty text passes, as all_of is true for an empty range.
  if (!std::all_of(sharePassword.cbegin(), sharePassword.cend(), isAllowedPasswordCharacter)) {
    platform::runAlert(title, QStringLiteral("Allowed characters in password:A-Z, a-z, 0-9"), {ok});
    return;
  }
  showProgress(true);

  // The braces matter: with parentheses the line would declare a function instead of a request.
  URLRequest request{QUrl(shareURL())};
  request.method = "POST";
  request.body = shareBody();
  SynchronousWrapper wrapper;
  offerProxyCredentials(wrapper);
  platform::Error error;
  wrapper.sendSynchronousRequest(request, &error);
  // The script's answer is not read, but a request that did not reach it, or that it refused
  // with an error status, is no share: the user is told instead of being told it was sent.
  const int status = wrapper.lastStatusCode();
  // Hidden before either alert, so the sheet doesn't show sharing in progress beside the result.
  showProgress(false);
  if (error.isError() || status >= 400) {
    // A transport error's description takes precedence; the status number is logged only when the
    // request itself reported no error.
    interactiveTrace(QStringLiteral("Share request failed: %1")
                         .arg(error.isError() ? error.description : QStringLiteral("HTTP %1").arg(status)));
    platform::runAlert(
        title, localizedString(QStringLiteral("Unable to share the selected file(s)/folder(s). Try again.")), {ok});
  } else {
    platform::runAlert(title,
                       localizedString(QStringLiteral(
                           "An email containing the share link(s) has been sent to the email address specified.\n\n"
                           "Do not delete or move the shared file(s)/folder(s).")),
                       {ok});
  }
  // The sheet closes after a failed request as well as a sent one; only the input checks above
  // return early and leave it open.
  endSheet();
}
