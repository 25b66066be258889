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

constexpr int kMaxSharePassword = 8;
constexpr int kMinSharePassword = 4;

std::unique_ptr<VPShareController>& current() {
  static std::unique_ptr<VPShareController> controller;
  return controller;
}

void trace(const QString& line) { KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, true); }

// Credentials the proxy of the settings file is offered when it asks.
void offerProxyCredentials(SynchronousWrapper& wrapper) {
  const ProxyController proxy = ProxyController::initWithProxyDetailsFilePath(ProxyController::settingsFilePath());
  if (!proxy.proxyData().userName().isEmpty())
    wrapper.SetUserName(proxy.proxyData().userName(), proxy.proxyData().password());
}

bool isAllowedPasswordCharacter(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

QString escapedForKey(const QString& text) { return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(text); }

}  // namespace

// ---- The one controller ----------------------------------------------------------------------

VPShareController* VPShareController::sharedVPShareController(const QVariantList& objects) {
  current() = std::make_unique<VPShareController>(objects);
  return current().get();
}

VPShareController* VPShareController::sharedController() { return current().get(); }

void VPShareController::releaseSharedController() {
  if (current()) current()->close();
  current().reset();
}

VPShareController::VPShareController() = default;

VPShareController::VPShareController(const QVariantList& objects)
    : mUsername(objects.value(0).toString()),
      mPassword(objects.value(1).toString()),
      mServerStr(objects.value(2).toString()),
      mIsTAVUser(objects.value(3).toInt() != 0) {}

VPShareController::~VPShareController() {
  // At the program's end the application object may be gone already; its windows went with it.
  if (QCoreApplication::instance()) delete mShareWindow.data();
}

// ---- The sheet -------------------------------------------------------------------------------

void VPShareController::loadNibForWindow(QWidget*) {
  if (!isNibLoaded) {
    awakeFromNib();
    isNibLoaded = true;
  }
  displayShareFiles();
  fetchContactList();
  if (mToField->tokens().isEmpty() || mLocationField->toPlainText().isEmpty()) mShareButton->setEnabled(false);
  sheets::begin(mShareWindow);
}

void VPShareController::awakeFromNib() {
  auto* dialog = new QDialog(sheets::mainWindow());
  dialog->setObjectName(QStringLiteral("ShareWindow"));
  dialog->setWindowTitle(KVLocalizedString(QStringLiteral("Share")));
  mShareWindow = dialog;

  mLocationField = new QPlainTextEdit(dialog);
  mLocationField->setReadOnly(true);
  mToField = new RecipientField(dialog);
  mCcField = new RecipientField(dialog);
  for (RecipientField* field : {mToField, mCcField})
    field->setCompletionSource([this](const QString& token) { return completionsForSubstring(token); });
  mPasswordField = new QLineEdit(dialog);
  mPasswordField->setEchoMode(QLineEdit::Password);

  mNoDays = new QComboBox(dialog);
  for (int day = 1; day <= 30; ++day) mNoDays->addItem(QString::number(day));
  mNoDays->setCurrentText(QStringLiteral("15"));
  mNoDownloads = new QComboBox(dialog);
  for (int count = 0; count <= 40; ++count) mNoDownloads->addItem(QString::number(count));
  mNoDownloads->setCurrentText(QStringLiteral("40"));
  connect(mNoDays, qOverload<int>(&QComboBox::activated), this, &VPShareController::onDayItemClick);
  connect(mNoDownloads, qOverload<int>(&QComboBox::activated), this, &VPShareController::onDownloadItemClick);

  mWriteEnabled = new QCheckBox(KVLocalizedString(QStringLiteral("Write enabled")), dialog);
  mUploadNewFile = new QCheckBox(KVLocalizedString(QStringLiteral("Upload new file")), dialog);
  mImageGalleryView = new QCheckBox(KVLocalizedString(QStringLiteral("Image gallery view")), dialog);
  connect(mWriteEnabled, &QCheckBox::clicked, this, &VPShareController::writeEnableClick);

  shareProgressIndicator = new QProgressBar(dialog);
  shareProgressIndicator->setRange(0, 0);
  shareProgressText = new QLabel(KVLocalizedString(QStringLiteral("Sharing...")), dialog);
  showProgress(false);

  mCloseButton = new QPushButton(KVLocalizedString(QStringLiteral("Close")), dialog);
  mShareButton = new QPushButton(KVLocalizedString(QStringLiteral("Share")), dialog);
  mShareButton->setEnabled(false);
  mShareButton->setDefault(true);
  connect(mCloseButton, &QPushButton::clicked, this, &VPShareController::close);
  connect(mShareButton, &QPushButton::clicked, this, &VPShareController::share);
  for (QLineEdit* field : {static_cast<QLineEdit*>(mToField), static_cast<QLineEdit*>(mCcField), mPasswordField})
    connect(field, &QLineEdit::textChanged, this, &VPShareController::controlTextDidChange);
  connect(mLocationField, &QPlainTextEdit::textChanged, this, &VPShareController::controlTextDidChange);

  auto* form = new QFormLayout;
  form->addRow(KVLocalizedString(QStringLiteral("Items:")), mLocationField);
  form->addRow(KVLocalizedString(QStringLiteral("To:")), mToField);
  form->addRow(KVLocalizedString(QStringLiteral("Cc:")), mCcField);
  form->addRow(KVLocalizedString(QStringLiteral("Password:")), mPasswordField);
  form->addRow(KVLocalizedString(QStringLiteral("Valid for days:")), mNoDays);
  form->addRow(KVLocalizedString(QStringLiteral("Downloads:")), mNoDownloads);
  auto* boxes = new QHBoxLayout;
  for (QCheckBox* box : {mWriteEnabled, mUploadNewFile, mImageGalleryView}) boxes->addWidget(box);
  auto* progress = new QHBoxLayout;
  progress->addWidget(shareProgressIndicator);
  progress->addWidget(shareProgressText, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(mCloseButton);
  buttons->addWidget(mShareButton);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addLayout(boxes);
  layout->addLayout(progress);
  layout->addLayout(buttons);
}

void VPShareController::displayShareFiles() { mLocationField->setPlainText(mShareFilesArray.join(QLatin1Char('\n'))); }

void VPShareController::showProgress(bool shown) {
  shareProgressIndicator->setVisible(shown);
  shareProgressText->setVisible(shown);
}

void VPShareController::endSheet() {
  if (!mShareWindow) return;
  showProgress(false);
  sheets::end(mShareWindow);
}

void VPShareController::close() { endSheet(); }

void VPShareController::onDayItemClick(int index) { mNoDays->setCurrentIndex(index); }

void VPShareController::onDownloadItemClick(int index) { mNoDownloads->setCurrentIndex(index); }

void VPShareController::writeEnableClick() { mUploadNewFile->setChecked(mWriteEnabled->isChecked()); }

void VPShareController::controlTextDidChange() {
  if (!mShareWindow) return;
  const bool hasRecipient = !mToField->tokens().isEmpty() || !mCcField->tokens().isEmpty();
  mShareButton->setEnabled(hasRecipient && !mLocationField->toPlainText().isEmpty());
  if (mPasswordField->text().size() > kMaxSharePassword) {
    mPasswordField->setText(mPasswordField->text().left(kMaxSharePassword));
    eventsound::play(eventsound::kBeep);
  }
}

QStringList VPShareController::completionsForSubstring(const QString& substring) const {
  QStringList out;
  for (const QString& contact : mContactList)
    if (contact.startsWith(substring, Qt::CaseInsensitive)) out << contact;
  return out;
}

// ---- Contact list ----------------------------------------------------------------------------

QStringList VPShareController::contactsFromReply(const QByteArray& reply) {
  QStringList contacts;
  for (const QString& piece : QString::fromUtf8(reply).split(QLatin1Char(';')))
    if (piece.contains(QLatin1Char('@'))) contacts << piece.trimmed();
  return contacts;
}

void VPShareController::fetchContactList() {
  const QString script = isVudizuvApplication()
                             ? QStringLiteral("https://%1/vudizuve/jsp/VudizuvGetContactList.jsp?user=%2")
                             : QStringLiteral("https://%1/qmanager/jsp/DerivudGetContactList.jsp?user=%2");
  const QUrl url(script.arg(mServerStr, mUsername));
  const int request = ++contactRequest_;
  contactsDone_ = false;
  // The request waits on a thread of its own; its answer comes back to the main thread, where a
  // reply of an earlier request, or one for a controller that is gone, is passed over.
  QPointer<VPShareController> self(this);
  QThread* worker = QThread::create([url, request, self] {
    SynchronousWrapper wrapper;
    offerProxyCredentials(wrapper);
    platform::Error error;
    const QByteArray reply = wrapper.sendSynchronousRequest(URLRequest(url), &error);
    const bool failed = error.isError() || wrapper.lastStatusCode() >= 400;
    QMetaObject::invokeMethod(qApp, [self, request, reply, failed] {
      if (!self || self->contactRequest_ != request) return;
      self->contactsDone_ = true;
      if (failed) return;  // the list stays as it was
      self->mContactList = contactsFromReply(reply);
      Q_EMIT self->contactListChanged();
    }, Qt::QueuedConnection);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

// ---- Share -----------------------------------------------------------------------------------

QString VPShareController::shareURL() const {
  QString script;
  if (isVudizuvApplication())
    script = QStringLiteral("https://%1/vudizuve/kvsjsp/VPTAVGenerateShareNew.jsp?");
  else if (mIsTAVUser)
    script = QStringLiteral("https://%1/qmanager/kvsjsp/KVSGenerateShareNew.jsp?");
  else
    script = QStringLiteral("https://%1/qmanager/jsp/DerivudGenerateShareNew.jsp?");
  // Joined piece by piece: the escaped values hold "%" sequences that a placeholder text would
  // take for its own.
  auto flag = [](const QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
  const QString query = QStringLiteral("username=") + stringByAddingRFC3875PercentEscapesUsingEncodingForShare(mUsername) +
                        QStringLiteral("&password=") + escapedForKey(mPassword) + QStringLiteral("&sharepassword=") +
                        escapedForKey(mPasswordField->text()) + QStringLiteral("&downloads=") +
                        mNoDownloads->currentText() + QStringLiteral("&writeenable=") + flag(mWriteEnabled) +
                        QStringLiteral("&newfile=") + flag(mUploadNewFile) + QStringLiteral("&imagegallery=") +
                        flag(mImageGalleryView) + QStringLiteral("&locking=0&mailto=") +
                        mToField->tokens().join(QLatin1Char(',')) + QStringLiteral("&mailcc=") +
                        mCcField->tokens().join(QLatin1Char(',')) + QStringLiteral("&validdays=") +
                        mNoDays->currentText();
  return script.arg(mServerStr) + query;
}

QByteArray VPShareController::shareBody() const {
  QString body;
  for (const QString& path : mShareFilesArray) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString parent = slash <= 0 ? QString() : path.left(slash);
    const QString folder = parent.isEmpty() ? QStringLiteral("/") : parent + QLatin1Char('/');
    body += QStringLiteral("&resdetails=<filename>%1</filename><filepath>%2</filepath><fileflag>%3</fileflag>")
                .arg(escapedForKey(name), escapedForKey(folder),
                     KVUtility::isRemoteDirectory(path) ? QStringLiteral("0") : QStringLiteral("1"));
  }
  return body.toUtf8();
}

void VPShareController::share() {
  if (!mShareWindow) return;
  const QString ok = KVLocalizedString(QStringLiteral("OK"));
  const QString title = KVLocalizedString(QStringLiteral("ApplicationName"));
  for (const QString& token : mToField->tokens() + mCcField->tokens()) {
    if (!KVUtility::isEmailID(token)) {
      platform::runAlert(title, KVLocalizedString(QStringLiteral("Provide a valid email address")), {ok});
      return;
    }
  }
  const QString sharePassword = mPasswordField->text();
  if (!sharePassword.isEmpty() && sharePassword.size() < kMinSharePassword) {
    platform::runAlert(title,
                       QStringLiteral("Password must be between 4 and 8 characters\nAllowed characters in "
                                      "password:A-Z, a-z, 0-9"),
                       {ok});
    return;
  }
  if (!std::all_of(sharePassword.cbegin(), sharePassword.cend(), isAllowedPasswordCharacter)) {
    platform::runAlert(title, QStringLiteral("Allowed characters in password:A-Z, a-z, 0-9"), {ok});
    return;
  }
  showProgress(true);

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
  showProgress(false);
  if (error.isError() || status >= 400) {
    trace(QStringLiteral("Share request failed: %1").arg(error.isError() ? error.description
                                                                          : QStringLiteral("HTTP %1").arg(status)));
    platform::runAlert(title, KVLocalizedString(QStringLiteral("Unable to share the selected file(s)/folder(s). Try again.")),
                       {ok});
  } else {
    platform::runAlert(title,
                       KVLocalizedString(QStringLiteral(
                           "An email containing the share link(s) has been sent to the email address specified.\n\n"
                           "Do not delete or move the shared file(s)/folder(s).")),
                       {ok});
  }
  endSheet();
}
