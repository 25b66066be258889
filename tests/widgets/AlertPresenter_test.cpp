// The presenter shows each question as a message box on screen and answers with the button
// pressed there: a sheet window-modal on its window, anything else application-modal, a question
// from a worker thread on the main thread while the worker waits.
#include "widgets/AlertPresenter.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "platform/QuitSignals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

using platform::AlertRequest;

// Looks for the message box on screen and hands it to `act` (once), as a person finds it.
class OnScreen {
 public:
  explicit OnScreen(std::function<void(QMessageBox*)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible() || done_) continue;
        done_ = true;
        seen = box;
        modality = box->windowModality();
        parent = box->parentWidget();
        title = box->text();
        text = box->informativeText();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        mainThread = QThread::currentThread() == qApp->thread();
        QTimer::singleShot(0, [this, guarded = QPointer<QMessageBox>(box)] {
          if (guarded) act_(guarded);
        });
      }
    });
    timer_.start(10);
  }
  QPointer<QMessageBox> seen;
  Qt::WindowModality modality = Qt::NonModal;
  QWidget* parent = nullptr;
  QString title, text, defaultButton;
  QStringList buttons;
  bool mainThread = false;

 private:
  std::function<void(QMessageBox*)> act_;
  QTimer timer_;
  bool done_ = false;
};

QAbstractButton* button(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

class AlertPresenter : public ::testing::Test {
 protected:
  void SetUp() override { widgets::installAlertPresenter(); }
  void TearDown() override { platform::setAlertPresenter({}); }
};

TEST_F(AlertPresenter, SheetShowsOnItsWindowAndAnswersWithThePressedButton) {
  QWidget window;
  window.setWindowTitle("Main");
  ASSERT_TRUE(vztest::showActive(&window));
  OnScreen screen([](QMessageBox* box) { QTest::mouseClick(button(box, "No"), Qt::LeftButton); });
  AlertRequest request;
  request.style = AlertRequest::Style::Critical;
  request.title = "Deleting";
  request.text = "Selected file/folder will be deleted permanently from your account. Would you like to continue?";
  request.buttons = {"Yes", "No"};
  request.safeButton = 1;
  request.sheet = true;
  request.window = &window;
  EXPECT_EQ(platform::runAlert(request), platform::kAlertSecondButtonReturn);
  ASSERT_TRUE(screen.seen.isNull());  // gone once answered
  EXPECT_EQ(screen.modality, Qt::WindowModal);
  EXPECT_EQ(screen.parent, &window);
  EXPECT_EQ(screen.title, "Deleting");
  EXPECT_EQ(screen.text, request.text);
  // A question that deletes has the answer that keeps the files as its default button.
  EXPECT_EQ(screen.defaultButton, "No");
  EXPECT_TRUE(screen.buttons.contains("Yes") && screen.buttons.contains("No"));
}

// The window manager shows the title in the box's title bar, in a bold face beside four buttons of
// its own, and cuts what does not fit: each box is wide enough for its whole title there (four
// buttons and the bar's margins take at least six lines' heights).
TEST_F(AlertPresenter, EachBoxIsWideEnoughForItsTitleInTheTitleBar) {
  const struct {
    const char* title;
    const char* text;
    QStringList buttons;
    const char* checkBox;
  } cases[] = {
      {"Backup canceled!",
       "Some files selected for backup may not have been backed up as the operation was manually canceled, while it "
       "was underway.",
       {"OK"},
       ""},
      {"An item with this name already exists",
       "\"letter.txt\" in \"/home/ann/Docs\" differs from the restored file. Replace it with the restored file, keep "
       "both, or skip the restored file?",
       {"Replace", "Keep Both", "Skip"},
       "Apply to all"},
  };
  for (const auto& c : cases) {
    int width = 0, needed = 0;
    OnScreen screen([&](QMessageBox* box) {
      QFont face = box->font();
      face.setBold(true);
      const QFontMetrics metrics(face);
      needed = metrics.horizontalAdvance(c.title) + 6 * metrics.height();
      width = box->frameGeometry().width();
      QTest::keyClick(box, Qt::Key_Escape);
    });
    AlertRequest request;
    request.title = c.title;
    request.text = c.text;
    request.buttons = c.buttons;
    request.safeButton = int(c.buttons.size()) - 1;
    request.checkBoxText = c.checkBox;
    platform::runAlert(request);
    EXPECT_GE(width, needed) << c.title;
  }
}

// Return, pressed on the box as shown, takes its default button: the answer that changes nothing
// for a question that deletes, quits or cancels; the first button for any other question.
TEST_F(AlertPresenter, ReturnTakesTheAnswerThatChangesNothing) {
  struct Case {
    QStringList buttons;
    int safe;
    QString defaultButton;
    int answer;
  };
  const Case cases[] = {
      {{"Yes", "No"}, 1, "No", platform::kAlertSecondButtonReturn},               // delete, quit during a run
      {{"No", "Yes"}, 0, "No", platform::kAlertFirstButtonReturn},                // quit, ordered the other way
      {{"Upgrade", "Cancel"}, -1, "Upgrade", platform::kAlertFirstButtonReturn},  // nothing is lost
  };
  for (const Case& c : cases) {
    OnScreen screen([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    AlertRequest request;
    request.title = "ApplicationName";
    request.text = "Backup is in progress. Do you want to quit the application?";
    request.buttons = c.buttons;
    request.safeButton = c.safe;
    EXPECT_EQ(platform::runAlert(request), c.answer) << c.buttons.join('/').toStdString();
    EXPECT_EQ(screen.defaultButton, c.defaultButton) << c.buttons.join('/').toStdString();
  }
}

TEST_F(AlertPresenter, EscapeTakesTheSafeAnswerAndAPlainAlertIsApplicationModal) {
  OnScreen screen([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
  AlertRequest request;
  request.title = "ApplicationName";
  request.text = "Backup is in progress. Do you want to quit the application?";
  request.buttons = {"Yes", "No"};
  request.safeButton = 1;
  EXPECT_EQ(platform::runAlert(request), platform::kAlertSecondButtonReturn);
  EXPECT_EQ(screen.modality, Qt::ApplicationModal);
}

TEST_F(AlertPresenter, AWorkerWaitsWhileTheMainThreadShowsItsQuestion) {
  OnScreen screen([](QMessageBox* box) { QTest::mouseClick(button(box, "Edit Schedule"), Qt::LeftButton); });
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = platform::runAlert("ApplicationName", "A daily backup has been scheduled.",
                                {"OK", "Edit Backup Set", "Edit Schedule"});
    done = true;
  });
  EXPECT_TRUE(vztest::waitUntil([&] { return done.load(); }, vztest::kRunBound));
  worker.join();
  EXPECT_EQ(answer.load(), platform::kAlertThirdButtonReturn);
  EXPECT_TRUE(screen.mainThread);
}

TEST_F(AlertPresenter, AModalSessionRunsItsOwnDialog) {
  bool ran = false;
  AlertRequest session;
  session.title = "WhereToRestore";
  EXPECT_EQ(platform::runModalSession(session,
                                      [&] {
                                        ran = true;
                                        return platform::kModalResponseOK;
                                      }),
            platform::kModalResponseOK);
  EXPECT_TRUE(ran);
}

// A termination signal is not a request a window may refuse: with a question on screen and a
// window that refuses to close, the program's event loops still end, and the question takes the
// answer that changes nothing.
TEST_F(AlertPresenter, ATerminationSignalEndsAQuestionOnScreenAndTheProgram) {
  class Refusing : public QWidget {
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
  } window;
  ASSERT_TRUE(vztest::showActive(&window));
  platform::quitOnTerminationSignals();
  OnScreen screen([](QMessageBox*) { ::raise(SIGTERM); });
  int answer = 0;
  QTimer::singleShot(0, [&] {
    AlertRequest request;
    request.text = "Do you want to quit the application?";
    request.buttons = {"No", "Yes"};
    request.safeButton = 0;
    answer = platform::runAlert(request);
  });
  // Should the signal be lost, the test ends with a failure instead of hanging.
  QTimer::singleShot(vztest::kRunBound, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(answer, platform::kAlertFirstButtonReturn);
  EXPECT_EQ(screen.buttons.size(), 2);  // the question was on screen when the signal came
}

}  // namespace
