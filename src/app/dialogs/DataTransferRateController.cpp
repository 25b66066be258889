#include "app/dialogs/DataTransferRateController.h"

#include "app/dialogs/BandWidthTestView.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/WindowFrame.h"
#include "app/session/Session.h"
#include "common/KVUtility.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/DataHandler.h"
#include "common/tool/KVSYNCParser.h"
#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExcecuter.h"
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

std::unique_ptr<DataTransferRateController>& current() {
  static std::unique_ptr<DataTransferRateController> controller;
  return controller;
}

// The number a text begins with (blanks before it skipped), 0 when it begins with none.
double leadingNumber(const QString& text) {
  static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

QString span(const QString& text, const QString& style) {
  return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text.toHtmlEscaped());
}

void alert(const QString& text, const QString& button) {
  platform::runAlert(KVLocalizedString(QStringLiteral("ApplicationName")), text, {button});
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

DataTransferRateController::~DataTransferRateController() {
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    isClosed = true;
    if (cmExec) cmExec->stopProcess();
  }
  if (worker_) worker_->wait();
  if (QCoreApplication::instance()) delete mTransferRateProgressWindow.data();
}

// ---- The window ------------------------------------------------------------------------------

void DataTransferRateController::awakeFromNib() {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setObjectName(QStringLiteral("BandwidthTestWindow"));
  mTransferRateProgressWindow = window;

  processingView = new BandWidthTestView(window);
  otlProgressIndicator = new QProgressBar(processingView);
  otlProgressIndicator->setRange(0, 1);
  otlProocessingMsg = new QLabel(processingView);
  otlProocessingMsg->setAutoFillBackground(false);
  auto* processing = new QVBoxLayout(processingView);
  processing->addWidget(otlProgressIndicator);
  processing->addWidget(otlProocessingMsg);

  resultView = new BandWidthTestView(window);
  otlResultContainer = new QLabel(resultView);
  otlClockImage = new QLabel(resultView);
  const QString resources = platform::bundle::resourceFolder();
  const QPixmap clock(QStringLiteral("%1/vpm_ico_meter2.png").arg(resources));
  const QPixmap background(QStringLiteral("%1/vpm_speed1px_bg.png").arg(resources));
  for (auto [view, image] : {std::pair{otlClockImage, clock}, std::pair{otlResultContainer, background}}) {
    view->setScaledContents(true);
    view->setPixmap(image);
  }
  otlMsg = new QLabel(resultView);
  resultText = new QLabel(resultView);
  otlRatePerHour = new QLabel(resultView);
  for (QLabel* label : {resultText, otlRatePerHour}) label->setTextFormat(Qt::RichText);
  auto* result = new QVBoxLayout(resultView);
  result->addWidget(otlMsg);
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(otlClockImage);
  rateRow->addWidget(resultText, 1);
  result->addLayout(rateRow);
  result->addWidget(otlRatePerHour);
  resultView->hide();

  otlUpTest = new QPushButton(KVLocalizedString(QStringLiteral("Upload Speed")), window);
  otlDownTest = new QPushButton(KVLocalizedString(QStringLiteral("Download Speed")), window);
  for (QPushButton* button : {otlUpTest, otlDownTest}) button->setCheckable(true);
  connect(otlUpTest, &QPushButton::clicked, this, &DataTransferRateController::getUploadTransferRate);
  connect(otlDownTest, &QPushButton::clicked, this, &DataTransferRateController::getDownloadTransferRate);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(otlUpTest);
  buttons->addWidget(otlDownTest);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(processingView);
  layout->addWidget(resultView);
  layout->addLayout(buttons);

  const QRect frame =
      windowframe::frameFromText(platform::UserDefaults::standard().stringValue(kFrameKey));
  if (frame.isValid()) {
    window->setGeometry(frame);
    window->update();
  }
}

void DataTransferRateController::launchWindowWithName(const QString& title, const QString& message) {
  resultView->hide();
  mTransferRateProgressWindow->setWindowTitle(title);
  otlProocessingMsg->setText(message);
  otlProocessingMsg->adjustSize();
  otlProgressIndicator->setRange(0, 0);  // spinning
  processingView->show();
  mTransferRateProgressWindow->show();
  mTransferRateProgressWindow->raise();
  mTransferRateProgressWindow->activateWindow();
}

void DataTransferRateController::upDateResult(const StyledText& rate, const StyledText& time, const QString& message,
                                              const QString& title) {
  if (rate.text.isNull()) return;
  mTransferRateProgressWindow->setWindowTitle(title);
  otlProgressIndicator->setRange(0, 1);  // stopped
  processingView->hide();
  resultText->setText(rate.html);
  otlRatePerHour->setText(time.html);
  otlRatePerHour->adjustSize();
  otlMsg->setText(message);
  otlMsg->adjustSize();
  resultView->show();
  otlUpTest->setEnabled(true);
  otlDownTest->setEnabled(true);
}

void DataTransferRateController::closeWindow() {
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    if (cmExec) {
      isClosed = true;
      cmExec->stopProcess();
    }
  }
  otlUpTest->setEnabled(true);
  otlDownTest->setEnabled(true);
  mTransferRateProgressWindow->hide();
}

bool DataTransferRateController::canRunTest() const {
  if (isTestRunning()) return false;
  const session::Session* controller = session::current();
  return controller && controller->account().isTAVUser();
}

bool DataTransferRateController::isTestRunning() const {
  const std::lock_guard<std::mutex> lock(execMutex_);
  return cmExec != nullptr;
}

// ---- Texts -----------------------------------------------------------------------------------

DataTransferRateController::StyledText DataTransferRateController::calculateDataRate(const QString& rate) {
  const double v = leadingNumber(rate);
  const QString value = QString::asprintf("%1.2f", v > 0 ? v * 8 : 8.0);
  const QString unit = QStringLiteral(" Kb/sec");
  return {value + unit, span(value, kFont + QStringLiteral("font-size:24pt;color:#ffffff;")) +
                            span(unit, kFont + QStringLiteral("font-size:16pt;color:#ffffff;"))};
}

DataTransferRateController::StyledText DataTransferRateController::calulateTimePerGBForSpeed(const QString& rate) {
  double r = leadingNumber(rate.left(std::max<qsizetype>(0, rate.size() - kUnitLength)));
  if (!(r > 0)) r = 1;
  const double t = 1.0 / (r * 9.5367431640625e-07);
  constexpr double kMax = double(std::numeric_limits<quint32>::max());
  const quint32 s = t >= kMax ? std::numeric_limits<quint32>::max() : t <= 0 ? 0u : quint32(t);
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
  if (!controller || isTestRunning()) return;
  otlDownTest->setChecked(upload);
  otlUpTest->setChecked(!upload);
  otlUpTest->setEnabled(false);
  otlDownTest->setEnabled(false);
  if (upload)
    launchWindowWithName(QStringLiteral("Upload bandwidth Test"), QStringLiteral("Upload bandwidth test is in progress..."));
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
    if (!KVUtility::isFileExists(keyFile)) keyFile = keyCopy = controller->pvtKeySessionFileForUser();
  }
  const QString destination =
      QStringLiteral("%1@%2::derivud/").arg(account.currentDerivudUserName(), account.currentDerivudServer());

  auto executer = std::make_shared<VPCommandExcecuter>();
  executer->setCommandString(account.executerPath());
  executer->setCommandArguments(rateArguments(upload, privateKey, keyFile, destination));
  executer->setPassword(account.currentDerivudUserPassword(), transfertool::Tool::Tav);
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    cmExec = executer;
  }
  isClosed = false;

  QPointer<DataTransferRateController> self(this);
  QThread* worker = QThread::create([this, self, executer, upload, keyCopy] {
    Outcome outcome;
    outcome.upload = upload;
    // A close that came before the tool started leaves nothing to stop: the run is not begun.
    if (isClosed)
      outcome.error = QStringLiteral("closed");
    else
      outcome.output = executer->excecute(&outcome.error, nullptr);
    accountfiles::deletePvtKeySessionFile(keyCopy);
    QMetaObject::invokeMethod(qApp, [self, outcome] { if (self) self->finishTest(outcome); }, Qt::QueuedConnection);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker_ = worker;
  worker->start();
}

void DataTransferRateController::finishTest(const Outcome& outcome) {
  {
    const std::lock_guard<std::mutex> lock(execMutex_);
    cmExec.reset();
  }
  if (!outcome.error.trimmed().isEmpty()) {
    if (!isClosed) showFailure(outcome.error);
    isClosed = false;
    closeWindow();
    Q_EMIT testEnded();
    return;
  }
  if (outcome.output.isNull()) {
    alert(KVLocalizedString(QStringLiteral("Unable to retrieve the information. Try later.")),
          KVLocalizedString(QStringLiteral("OK")));
    closeWindow();
    Q_EMIT testEnded();
    return;
  }
  StyledText rate, time;
  FileTransferRateData record;
  for (const QString& line : outcome.output.split(QLatin1Char('\n'))) {
    if (KVSYNCParser::ParseLineStr(line, record, kRateColumns) != 0) continue;
    const QString value = record.FileTransferRate();
    // A value too short to carry its unit holds no rate.
    if (value.size() <= kUnitLength) continue;
    const StyledText perGB = calulateTimePerGBForSpeed(value);
    const QString direction = outcome.upload ? QStringLiteral(" to upload 1GB of data")
                                             : QStringLiteral(" to download 1GB of data");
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
  const QString ok = KVLocalizedString(QStringLiteral("OK"));
  if (error.contains(QLatin1String(transfertool::kAccountMaintenance))) {
    alert(QStringLiteral("Your account is under maintenance. Try later."), QStringLiteral("OK"));
  } else if (error.contains(QLatin1String(transfertool::kEncryptionVerificationFailed))) {
    alert(QStringLiteral("Enter a valid encryption Key"), QStringLiteral("OK"));
  } else if (error.contains(QLatin1String(transfertool::kProtocolMismatch))) {
    // The program goes on: only this test is given up.
    alert(QStringLiteral("You are currently using an older version of the application. Download and install the "
                         "latest version from ") +
              QUrl(KVLocalizedString(QStringLiteral("ServiceURL"))).host(),
          ok);
  } else {
    alert(KVLocalizedString(QStringLiteral("Unable to retrieve the information. Try later.")), ok);
  }
}
