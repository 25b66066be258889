/*
 * Runs one bandwidth test at a time and turns the tool's text answer into the two figures shown. A
 * button click reaches startTest, which publishes an executer in cmExec_ and starts a worker
 * thread. The worker runs the tool and queues finishTest to the main thread, which clears cmExec_
 * and then shows the result or an alert. A non-null cmExec_ marks a test as running, and isClosed_
 * tells a run stopped on purpose from one that failed. Both must be set before the worker starts,
 * and the destructor waits for the worker because it reads this object.
 */
#include "app/dialogs/DataTransferRateController.h"

#include "app/dialogs/BandWidthTestView.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/Session.h"
#include "app/views/WindowFrame.h"
#include "common/KVUtility.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kRateColumns = 5;
constexpr qsizetype kUnitLength = 4;  // "KB/s"
const QString kFrameKey = QStringLiteral("BandwidthTestWindowPosition");
const QString kFont = QStringLiteral("font-family:'Lucida Grande','DejaVu Sans',sans-serif;");

// Held in a function static, so without a call to release the controller is destroyed at program
// exit, when the application object may already be gone.
std::unique_ptr<DataTransferRateController>& current() {
  static std::unique_ptr<DataTransferRateController> controller;
  return controller;
}

// The number a text begins with (blanks before it skipped), 0 when it begins with none.
double leadingNumber(const QString& text) {
  // Anchored at the start, so whatever follows the number is ignored: "12.5KB/s" gives 12.5. A
  // text such as "n/a" gives 0, which both calculations replace by a rate of 1.
  static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

QString span(const QString& text, const QString& style) {
  // Both values go in through one arg call, so a "%1" inside the text is not taken for a
  // placeholder. Only the text is escaped; the style is inserted as it is.
  return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text.toHtmlEscaped());
}

}  // namespace

// ---- The one controller ----------------------------------------------------------------------

DataTransferRateController* DataTransferRateController::sharedController() { return current().get(); }

DataTransferRateController* DataTransferRateController::init() {
  if (!current()) {
    current().reset(new DataTransferRateController);
    current()->awakeFromNib();
  }
  return current().get();
}

void DataTransferRateController::release() { current().reset(); }

DataTransferRateController::DataTransferRateController() = default;

// The flag is set before the stop, so a worker that has not reached its check skips the tool. The
// wait has to finish before the members go, since the worker reads isClosed_ through this object.
// A finishTest call still queued then finds its QPointer null and does nothing.
DataTransferRateController::~DataTransferRateController() {
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    isClosed_ = true;
    if (cmExec_) cmExec_->stopProcess();
  }
  if (worker_) worker_->wait();
  // Widgets cannot be destroyed properly without an application object, so at program exit the
  // window is left alone.
  if (QCoreApplication::instance()) delete transferRateProgressWindow_.data();
}

// ---- The window ------------------------------------------------------------------------------

void DataTransferRateController::awakeFromNib() {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("BandwidthTestWindow"));
  transferRateProgressWindow_ = window;

  processingView_ = new BandWidthTestView(window);
  otlProgressIndicator_ = new QProgressBar(processingView_);
  otlProgressIndicator_->setRange(0, 1);
  otlProcessingMsg_ = new QLabel(processingView_);
  otlProcessingMsg_->setAutoFillBackground(false);
  auto* processing = new QVBoxLayout(processingView_);
  processing->addWidget(otlProgressIndicator_);
  processing->addWidget(otlProcessingMsg_);

  // Shares the window's layout with processingView_. A hidden widget takes no room in a layout, so
  // hiding one pane and showing the other switches the window between progress and result.
  resultView_ = new BandWidthTestView(window);
  otlResultContainer_ = new QLabel(resultView_);
  otlClockImage_ = new QLabel(resultView_);
  const QString resources = platform::bundle::resourceFolder();
  const QPixmap clock(QStringLiteral("%1/vpm_ico_meter2.png").arg(resources));
  const QPixmap background(QStringLiteral("%1/vpm_speed1px_bg.png").arg(resources));
  for (auto [view, image] : {std::pair{otlClockImage_, clock}, std::pair{otlResultContainer_, background}}) {
    view->setScaledContents(true);
    view->setPixmap(image);
  }
  otlMsg_ = new QLabel(resultView_);
  resultText_ = new QLabel(resultView_);
  otlRatePerHour_ = new QLabel(resultView_);
  for (QLabel* label : {resultText_, otlRatePerHour_}) label->setTextFormat(Qt::RichText);
  auto* result = new QVBoxLayout(resultView_);
  result->addWidget(otlMsg_);
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(otlClockImage_);
  rateRow->addWidget(resultText_, 1);
  result->addLayout(rateRow);
  result->addWidget(otlRatePerHour_);
  resultView_->hide();

  otlUpTest_ = new QPushButton(localizedString(QStringLiteral("Upload Speed")), window);
  otlDownTest_ = new QPushButton(localizedString(QStringLiteral("Download Speed")), window);
  for (QPushButton* button : {otlUpTest_, otlDownTest_}) button->setCheckable(true);
  connect(otlUpTest_, &QPushButton::clicked, this, &DataTransferRateController::getUploadTransferRate);
  connect(otlDownTest_, &QPushButton::clicked, this, &DataTransferRateController::getDownloadTransferRate);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(otlUpTest_);
  buttons->addWidget(otlDownTest_);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(processingView_);
  layout->addWidget(resultView_);
  layout->addLayout(buttons);

  // Without a valid stored rectangle the window keeps its default geometry.
  const QRect frame = windowframe::frameFromText(platform::UserDefaults::standard().stringValue(kFrameKey));
  if (frame.isValid()) {
    window->setGeometry(frame);
    window->update();
  }
}

// Takes the window back from the result state that upDateResult left after an earlier test. The
// buttons are not touched here; startTest disables them beforehand.
void DataTransferRateController::launchWindowWithName(const QString& title, const QString& message) {
  resultView_->hide();
  transferRateProgressWindow_->setWindowTitle(title);
  otlProcessingMsg_->setText(message);
  otlProcessingMsg_->adjustSize();
  otlProgressIndicator_->setRange(0, 0);  // spinning
  processingView_->show();
  transferRateProgressWindow_->show();
  transferRateProgressWindow_->raise();
  transferRateProgressWindow_->activateWindow();
}

void DataTransferRateController::upDateResult(const StyledText& rate, const StyledText& time, const QString& message,
                                              const QString& title) {
  if (rate.text.isNull()) return;
  transferRateProgressWindow_->setWindowTitle(title);
  otlProgressIndicator_->setRange(0, 1);  // stopped
  processingView_->hide();
  resultText_->setText(rate.html);
  otlRatePerHour_->setText(time.html);
  otlRatePerHour_->adjustSize();
  otlMsg_->setText(message);
  otlMsg_->adjustSize();
  resultView_->show();
  // startTest disabled both buttons, and a successful test does not pass through closeWindow, so
  // they are given back here.
  otlUpTest_->setEnabled(true);
  otlDownTest_->setEnabled(true);
}

// Sets isClosed_ only while an executer is published, and before stopping it, so that finishTest
// treats the resulting error as a wanted close and shows no alert. finishTest calls this too,
// after clearing cmExec_; that call just restores the buttons and hides the window.
void DataTransferRateController::closeWindow() {
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    if (cmExec_) {
      isClosed_ = true;
      cmExec_->stopProcess();
    }
  }
  otlUpTest_->setEnabled(true);
  otlDownTest_->setEnabled(true);
  transferRateProgressWindow_->hide();
}

bool DataTransferRateController::canRunTest() const {
  if (isTestRunning()) return false;
  const session::Session* controller = session::current();
  return controller && controller->account().isTAVUser();
}

bool DataTransferRateController::isTestRunning() const {
  // cmExec_ is cleared by finishTest on the main thread, so this stays true for a moment after the
  // tool has ended, until the queued call is handled.
  const std::lock_guard<std::mutex> lock(execMutex_);
  return cmExec_ != nullptr;
}

// ---- Texts -----------------------------------------------------------------------------------

DataTransferRateController::StyledText DataTransferRateController::calculateDataRate(const QString& rate) {
  // Eight bits to the byte: "512.00" gives 4096.00 Kb/sec. A zero, negative or unreadable rate
  // counts as 1 and gives 8.00.
  const double v = leadingNumber(rate);
  const QString value = QString::asprintf("%1.2f", v > 0 ? v * 8 : 8.0);
  const QString unit = QStringLiteral(" Kb/sec");
  return {value + unit, span(value, kFont + QStringLiteral("font-size:24pt;color:#ffffff;")) +
                            span(unit, kFont + QStringLiteral("font-size:16pt;color:#ffffff;"))};
}

DataTransferRateController::StyledText DataTransferRateController::calculateTimePerGBForSpeed(const QString& rate) {
  // QString::left returns the whole string for a negative length, so the length is held at 0 or
  // more. A text shorter than the unit then reads as 0, which the next line turns into 1; this
  // also keeps the division below from dividing by zero.
  double r = leadingNumber(rate.left(std::max<qsizetype>(0, rate.size() - kUnitLength)));
  if (!(r > 0)) r = 1;
  // The factor is 1/1048576, the share of a GB that one KB makes up, so t is 1048576 / r seconds.
  // At 512 KB/s that is 2048 seconds.
  const double t = 1.0 / (r * 9.5367431640625e-07);
  constexpr double kMax = double(std::numeric_limits<quint32>::max());
  // Converting a double outside the range of quint32 is undefined, so very slow rates are capped
  // first. A rate above 1048576 KB/s gives less than one second and is cut to 0.
  const quint32 s = t >= kMax ? std::numeric_limits<quint32>::max() : t <= 0 ? 0u : quint32(t);
  // 2048 seconds split into 0 h, 34 m, 8 s and read "34 mins 8 sec". From one hour up the seconds
  // are dropped: at 100 KB/s, 10485 seconds read "2 hours 54 mins".
  const quint32 h = s / 3600, m = (s % 3600) / 60, c = s % 60;
  QString text;
  if (h > 0)
    text = m > 0 ? QStringLiteral("%1 hours %2 mins").arg(h).arg(m) : QStringLiteral("%1 hours").arg(h);
  else if (m > 0)
    text = c > 0 ? QStringLiteral("%1 mins %2 sec").arg(m).arg(c) : QStringLiteral("%1 mins").arg(m);
  else
    text = QStringLiteral("%1 sec").arg(c);
  return {text, span(text, kFont + QStringLiteral("color:#0000ff;"))};
}

// The destination comes last in all four forms. The key option follows the rate option for an
// upload and precedes it for a download, and it is left out when the account has no private key.
QStringList DataTransferRateController::rateArguments(bool upload, bool privateKey, const QString& keyFile,
                                                      const QString& destination) {
  const QString key = transfertool::privateKeyOption(keyFile);
  if (upload) {
    if (privateKey) return {QStringLiteral("--xml-output"), QStringLiteral("--trf-uprate"), key, destination};
    return {QStringLiteral("--xml-output"), QStringLiteral("--trf-uprate"), destination};
  }
  if (privateKey) return {QStringLiteral("--xml-output"), key, QStringLiteral("--trf-downrate"), destination};
  return {QStringLiteral("--xml-output"), QStringLiteral("--trf-downrate"), destination};
}

// ---- A test ----------------------------------------------------------------------------------

void DataTransferRateController::getUploadTransferRate() { startTest(true); }

void DataTransferRateController::getDownloadTransferRate() { startTest(false); }

void DataTransferRateController::startTest(bool upload) {
  session::Session* controller = session::current();
  // The check and the later setting of cmExec_ both happen on the main thread, so two clicks
  // cannot start two tests.
  if (!controller || isTestRunning()) return;
  otlDownTest_->setChecked(upload);
  otlUpTest_->setChecked(!upload);
  otlUpTest_->setEnabled(false);
  otlDownTest_->setEnabled(false);
  if (upload)
    launchWindowWithName(QStringLiteral("Upload bandwidth Test"),
                         QStringLiteral("Upload bandwidth test is in progress..."));
  else
    launchWindowWithName(QStringLiteral("Download bandwidth Test"),
                         QStringLiteral("Download bandwidth test is in progress..."));

  const SessionAccount& account = controller->account();
  const bool privateKey = !controller->services().loginWindow->isDefaultKeySet();
  // The temporary key file of the sign-in serves when it is there (and stays); otherwise a plain
  // copy of the stored key is made for this run and removed after it.
  QString keyFile, keyCopy;
  if (privateKey) {
    keyFile = controller->pathForApplicationFile(appfile::TempEncryptionKeyPath);
    // keyCopy is filled only when a copy is made. It alone is passed on for deletion, so the
    // sign-in's own key file is never the one removed.
    if (!KVUtility::isFileExists(keyFile)) keyFile = keyCopy = controller->pvtKeySessionFileForUser();
  }
  const QString destination =
      QStringLiteral("%1@%2::derivud/").arg(account.currentTransferLogin(), account.currentDerivudServer());

  auto executer = std::make_shared<VPCommandExecuter>();
  executer->setCommandString(account.executerPath());
  executer->setCommandArguments(rateArguments(upload, privateKey, keyFile, destination));
  executer->setPassword(account.currentDerivudUserPassword(), transfertool::Tool::Tav);
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    // Published only once fully configured, and before the thread starts, so closeWindow can reach
    // it from then on. The worker holds its own shared pointer, which keeps the executer alive
    // after finishTest resets this one.
    cmExec_ = executer;
  }
  // Clears a flag left by an earlier close whose run ended without an error. It must precede the
  // start, because the worker reads it first.
  isClosed_ = false;

  QPointer<DataTransferRateController> self(this);
  // The worker may use this directly because the destructor waits for it. The queued call can run
  // after the controller is gone, so it goes through self instead.
  QThread* worker = QThread::create([this, self, executer, upload, keyCopy] {
    Outcome outcome;
    outcome.upload = upload;
    // A close that came before the tool started leaves nothing to stop: the run is not begun.
    if (isClosed_)
      outcome.error = QStringLiteral("closed");
    else
      outcome.output = executer->execute(&outcome.error, nullptr);
    // Done before the result is queued and on both branches, so the key copy goes even when the
    // run was never begun.
    accountfiles::deletePvtKeySessionFile(keyCopy);
    QMetaObject::invokeMethod(
        qApp,
        [self, outcome] {
          if (self) self->finishTest(outcome);
        },
        Qt::QueuedConnection);
  });
  // The thread object deletes itself once finished; worker_ is a QPointer and turns null then, so
  // the destructor does not wait on a dead object.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker_ = worker;
  worker->start();
}

// Clears cmExec_ first, so that listeners of testEnded already see no test running and the
// closeWindow calls below do not mark a new close.
void DataTransferRateController::finishTest(const Outcome& outcome) {
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    cmExec_.reset();
  }
  // Blank error output counts as success. A real error is reported unless the user closed the
  // window, and the flag is then reset.
  if (!outcome.error.trimmed().isEmpty()) {
    if (!isClosed_) showFailure(outcome.error);
    isClosed_ = false;
    closeWindow();
    Q_EMIT testEnded();
    return;
  }
  if (outcome.output.isNull()) {
    platform::runAlert(applicationName(),
                       localizedString(QStringLiteral("Unable to retrieve the information. Try later.")),
                       {localizedString(QStringLiteral("OK"))});
    closeWindow();
    Q_EMIT testEnded();
    return;
  }
  StyledText rate, time;
  FileTransferRateData record;
  for (const QString& line : outcome.output.split(QLatin1Char('\n'))) {
    // Lines that do not parse to a record are skipped. If several lines carry a rate, the last one
    // is shown.
    if (KVSYNCParser::parseLineStr(line, record, kRateColumns) != 0) continue;
    const QString value = record.fileTransferRate();
    // A value too short to carry its unit holds no rate.
    if (value.size() <= kUnitLength) continue;
    // This call takes the value with its unit and cuts it off itself, while calculateDataRate
    // wants it removed already. "512.00KB/s" gives "34 mins 8 sec" here and "4096.00 Kb/sec"
    // below.
    const StyledText perGB = calculateTimePerGBForSpeed(value);
    const QString direction =
        outcome.upload ? QStringLiteral(" to upload 1GB of data") : QStringLiteral(" to download 1GB of data");
    time = {QStringLiteral("It will take ") + perGB.text + direction,
            QStringLiteral("It will take ") + perGB.html + direction};
    rate = calculateDataRate(value.left(value.size() - kUnitLength));
  }
  if (outcome.upload)
    upDateResult(rate, time, QStringLiteral("Your current upload speed is:"), QStringLiteral("Upload Speed"));
  else
    upDateResult(rate, time, QStringLiteral("Your current download speed is:"), QStringLiteral("Download Speed"));
  Q_EMIT testEnded();
}

void DataTransferRateController::showFailure(const QString& error) {
  const QString ok = localizedString(QStringLiteral("OK"));
  // The tool's error text is searched for known phrases in this order and the first match decides
  // the alert; anything else gets the general message.
  if (error.contains(QLatin1String(transfertool::kAccountMaintenance))) {
    platform::runAlert(applicationName(), QStringLiteral("Your account is under maintenance. Try later."),
                       {QStringLiteral("OK")});
  } else if (error.contains(QLatin1String(transfertool::kEncryptionVerificationFailed))) {
    platform::runAlert(applicationName(), QStringLiteral("Enter a valid encryption Key"), {QStringLiteral("OK")});
  } else if (error.contains(QLatin1String(transfertool::kProtocolMismatch))) {
    // The program goes on: only this test is given up.
    platform::runAlert(
        applicationName(),
        QStringLiteral("You are currently using an older version of the application. Download and install the "
                       "latest version from ") +
            QUrl(localizedString(QStringLiteral("ServiceURL"))).host(),
        {ok});
  } else {
    platform::runAlert(applicationName(),
                       localizedString(QStringLiteral("Unable to retrieve the information. Try later.")), {ok});
  }
}
