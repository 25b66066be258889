// The main window's logs (the session-log list, opening and deleting logs, the missing-log alerts)
// and the next-schedule banner.
#include "ControllerDoubles.h"
#include "TestSupport.h"
#include "app/schedules/SchedulesWindowService.h"
#include "app/session/ApplicationFileTable.h"
#include "app/views/MainWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Opener.h"
#include "widgets/KVScrollingMessageView.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTest>

namespace {

// Runs the main window's log commands and the schedule banner against a real controller built on
// doubles. SetUp fixes the clock, sends alerts and opened files into lists, then builds the
// controller and its log folder in a scoped state root. The tests issue commands through perform()
// and look at the table, the lists or the files. TearDown ends the controller before it removes
// the handlers, which capture the fixture and must not outlive it.
class SessionLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    // Answers at once with the first button, so no alert waits for a person.
    platform::setAlertResponder([this](const platform::AlertRequest& request) {
      alerts_ << request.text;
      buttons_ << request.buttons;
      return platform::kAlertFirstButtonReturn;
    });
    // Returning true reports the file as opened; nothing is really launched.
    platform::setOpenHandler([this](const QUrl& url) {
      opened_ << url.toLocalFile();
      return true;
    });
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    controller_->setExitHandler([](int) {});
    // The service needs the controller's pointer, so it can only be made after init().
    controller_->services().schedules = std::make_unique<SchedulesWindowService>(controller_);
    controller_->awakeFromNib();
    // The two names differ so that a test can tell which one is used: the banner picks schedules
    // by "ann_t".
    controller_->account().setCurrentVudizuvUserName(QStringLiteral("ann"));
    controller_->account().setCurrentTransferLogin(QStringLiteral("ann_t"));
    logs_ = controller_->pathForApplicationFile(appfile::SessionLogsFolderPath);
    ASSERT_TRUE(QDir().mkpath(logs_));
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::setOpenHandler({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }
  // Joins both columns in row order, so one comparison covers the texts and the sorting.
  QStringList rows() const {
    QStringList out;
    const QAbstractItemModel* model = controller_->mainWindow()->sessionLogTable()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      out << model->index(row, 0).data().toString() + " " + model->index(row, 1).data().toString();
    }
    return out;
  }
  void select(const QList<int>& selected) {
    KVTableView* table = controller_->mainWindow()->sessionLogTable();
    // Each select() below adds to the selection, so what an earlier call left has to go first.
    table->selectionModel()->clearSelection();
    for (int row : selected) {
      table->selectionModel()->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  // Declared first: the state root exists before the other members and is removed after them.
  vztest::ScopedStateRoot root_;
  // The doubles hold a pointer to this, so it has to live until the controller is destroyed.
  vztest::ControllerCalls calls_;
  QStringList alerts_, opened_;
  QList<QStringList> buttons_;
  // Not owned here; destroyForTesting() ends it.
  ZedividivoRidController* controller_ = nullptr;
  QString logs_;
};

}  // namespace

TEST_F(SessionLogsTest, ListOpenAndDelete) {
  vztest::writeText(logs_ + "/Backup 03-04-2024-10-11-12", "b");
  vztest::writeText(logs_ + "/Restore 03-05-2024-09-30", "r");  // minutes only
  vztest::writeText(logs_ + "/.DS_Store", "x");
  controller_->perform(commands::Command::ShowSessionLog);
  EXPECT_TRUE(controller_->mainWindow()->sessionLogWindow()->isVisible());
  // Newest first, without .DS_Store. The name "03-05-2024-09-30" has no seconds and is shown as
  // 09:30:00.
  EXPECT_EQ(rows(), QStringList({"Restore 03/05/2024 09:30:00 AM", "Backup 03/04/2024 10:11:12 AM"}));

  select({0, 1});
  controller_->perform(commands::Command::OpenSessionLogs);
  EXPECT_EQ(opened_, QStringList({logs_ + "/Restore 03-05-2024-09-30", logs_ + "/Backup 03-04-2024-10-11-12"}));

  // A log that cannot be removed (here: gone already) keeps its row; the other one leaves.
  QFile::remove(logs_ + "/Backup 03-04-2024-10-11-12");
  select({0, 1});
  controller_->perform(commands::Command::DeleteSessionLogs);
  // Rows follow the outcome of each removal, not the selection: the Restore log was deleted and
  // its row left, while the Backup log could not be deleted and its row stayed.
  EXPECT_EQ(rows(), QStringList({"Backup 03/04/2024 10:11:12 AM"}));
  EXPECT_FALSE(QFile::exists(logs_ + "/Restore 03-05-2024-09-30"));
}

// The session log is a window of its own: a sheet up on the main window (a listing under way)
// neither keeps it from being the active window nor blocks a click into it.
TEST_F(SessionLogsTest, TheLogWindowIsUsableWhileTheMainWindowShowsASheet) {
  // One log is needed so that there is a row 0 to click.
  vztest::writeText(logs_ + "/Backup 03-04-2024-10-11-12", "b");
  MainWindow* window = controller_->mainWindow();
  window->show();
  QDialog sheet(window);
  sheet.setWindowModality(Qt::WindowModal);
  // open() returns at once, where exec() would hold the test here.
  sheet.open();
  // The sheet must be active first; otherwise the later check could not show that the log window
  // took over from it.
  ASSERT_TRUE(vztest::waitUntil([&] { return QApplication::activeWindow() == &sheet; }));
  controller_->perform(commands::Command::ShowSessionLog);
  QWidget* log = window->sessionLogWindow();
  ASSERT_TRUE(log->isVisible());
  EXPECT_TRUE(vztest::waitUntil([&] { return QApplication::activeWindow() == log; }));
  // A click on the first row, through the window system as a person's click comes, selects it.
  KVTableView* table = window->sessionLogTable();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
  // The cell's centre is in viewport coordinates, while a click sent to a window handle takes the
  // window's own.
  const QPoint row = table->viewport()->mapTo(log, table->visualRect(table->model()->index(0, 0)).center());
  // Sent to the window handle and not to the widget, so that Qt's check for windows blocked by a
  // modal one applies.
  QTest::mouseClick(log->windowHandle(), Qt::LeftButton, {}, row);
  EXPECT_TRUE(vztest::waitUntil([&] { return table->selectionModel()->isRowSelected(0, {}); }))
      << "the click did not reach the log window";
  log->close();
}

TEST_F(SessionLogsTest, MissingLogsSayTheyHaveNotBeenCreated) {
  controller_->perform(commands::Command::ShowInteractiveLog);
  controller_->perform(commands::Command::ShowScheduledBackupLog);
  // The spaces at both ends are part of the texts.
  EXPECT_EQ(alerts_, QStringList({" Interactive Backup/Restore Log has not been created ",
                                  " Scheduled Backup Log has not been created "}));
  EXPECT_EQ(buttons_.value(0), QStringList{"OK"});
  EXPECT_TRUE(opened_.isEmpty());

  const QString interactive = controller_->pathForApplicationFile(appfile::InteractiveSessionLog);
  vztest::writeText(interactive, "log");
  // The same command now finds the file and opens it instead of alerting.
  controller_->perform(commands::Command::ShowInteractiveLog);
  EXPECT_EQ(opened_, QStringList{interactive});
}

TEST_F(SessionLogsTest, BannerShowsTheAccountsNextRun) {
  const QString archive = VudizuvScheduleItem::pathForApplicationFile();
  // Asks the service again on every call, so each check sees the archive as last written.
  const auto banner = [&] {
    controller_->services().schedules->displayNextSchedule();
    return controller_->mainWindow()->nextScheduleBanner()->textView()->stringValue();
  };
  EXPECT_EQ(banner(), "No scheduled jobs");

  VudizuvScheduleItem daily;
  daily.setUsername(QStringLiteral("ann_t"));
  daily.setFrequency(VudizuvScheduleItem::Daily);
  daily.setScheduleTime(QDateTime(QDate(2026, 12, 10), QTime(9, 0)));
  VudizuvScheduleItem other = daily;
  other.setUsername(QStringLiteral("bob_t"));
  // His next daily run, 15 December at 08:00, would come before the 09:00 one, so the banner shows
  // it if schedules are not filtered by account.
  other.setScheduleTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
  ASSERT_TRUE(writeToArchivedFile({daily, other}, archive, kSchedulesKey));
  // It is 14 December, 10:00, so today's 09:00 run is over and the next one is tomorrow, a
  // Tuesday.
  EXPECT_EQ(banner(), " Next scheduled transfer time : Tue Dec 15 2026 09:00:00 AM");

  VudizuvScheduleItem once = daily;
  once.setFrequency(VudizuvScheduleItem::Once);
  once.setScheduleTime(QDateTime(QDate(2026, 12, 14), QTime(8, 15)));  // passed: shown as it is
  ASSERT_TRUE(writeToArchivedFile({once}, archive, kSchedulesKey));
  EXPECT_EQ(banner(), " Next scheduled transfer time : " + once.scheduleTimeString());
}
