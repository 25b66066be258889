#pragma once
// The bandwidth test of storage-service accounts (menu "Bandwidth Test"): the vptav tool's rate
// command measures how fast the account sends data to the service or receives it, and a small
// window shows a progress state while it runs, then the rate in kilobits per second and the time
// 1 GB would take at that rate.
//
// Threads: each test runs its tool on a worker thread of its own; everything the window shows,
// and every alert, is done on the main thread. The running test's executor is shared between the
// worker and closeWindow (under a mutex), so a close as the test ends never reaches a released
// executor.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class BandWidthTestView;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QWidget;
class VPCommandExecuter;

class DataTransferRateController : public QObject {
  Q_OBJECT
 public:
  // A text with its looks, as rich text for the window and as plain text.
  struct StyledText {
    QString text;
    QString html;
  };

  // The one controller, null before init.
  static DataTransferRateController* sharedController();
  // Creates the controller (and its window, hidden) once; answers the existing one afterwards.
  static DataTransferRateController* init();
  // Ends the controller: a running test is stopped and waited for.
  static void release();
  ~DataTransferRateController() override;

  void getUploadTransferRate();
  void getDownloadTransferRate();
  // The two test commands are enabled for storage-service accounts while no test runs.
  bool canRunTest() const;
  // Stops a running test (silently), enables both buttons and orders the window out.
  void closeWindow();
  void launchWindowWithName(const QString& title, const QString& message);
  void upDateResult(const StyledText& rate, const StyledText& time, const QString& message, const QString& title);

  // The rate (the number of a "trf_rate" value without its unit) as kilobits per second.
  static StyledText calculateDataRate(const QString& rate);
  // The time 1 GB takes at the rate of a "trf_rate" value (unit included).
  static StyledText calculateTimePerGBForSpeed(const QString& rate);
  // The command line (without the executable) of one test.
  static QStringList rateArguments(bool upload, bool privateKey, const QString& keyFile, const QString& destination);

  // True from a test's start to the end of its tool run.
  bool isTestRunning() const;

  QWidget* window() const { return transferRateProgressWindow_; }
  BandWidthTestView* processingPane() const { return processingView_; }
  BandWidthTestView* resultPane() const { return resultView_; }
  QLabel* resultTextField() const { return resultText_; }
  QLabel* ratePerHourField() const { return otlRatePerHour_; }
  QLabel* resultMessageField() const { return otlMsg_; }
  QLabel* processingMessageField() const { return otlProcessingMsg_; }
  QProgressBar* progressIndicator() const { return otlProgressIndicator_; }
  QPushButton* uploadTestButton() const { return otlUpTest_; }
  QPushButton* downloadTestButton() const { return otlDownTest_; }

 Q_SIGNALS:
  // A test ended and its outcome is shown (or it was closed).
  void testEnded();

 private:
  struct Outcome {
    bool upload = false;
    QString output, error;
  };

  DataTransferRateController();
  void awakeFromNib();
  void startTest(bool upload);
  void finishTest(const Outcome& outcome);
  void showFailure(const QString& error);

  QPointer<QWidget> transferRateProgressWindow_;
  BandWidthTestView* processingView_ = nullptr;
  QLabel* resultText_ = nullptr;
  QProgressBar* otlProgressIndicator_ = nullptr;
  BandWidthTestView* resultView_ = nullptr;
  QLabel* otlRatePerHour_ = nullptr;
  QLabel* otlResultContainer_ = nullptr;
  QLabel* otlClockImage_ = nullptr;
  QLabel* otlMsg_ = nullptr;
  QPushButton* otlDownTest_ = nullptr;
  QPushButton* otlUpTest_ = nullptr;
  QLabel* otlProcessingMsg_ = nullptr;

  mutable std::mutex execMutex_;
  std::shared_ptr<VPCommandExecuter> cmExec_;  // under execMutex_
  std::atomic<bool> isClosed_{false};
  QPointer<QThread> worker_;
};
