// The schedules window as the main window controller reaches it: made on first use, and the jobs
// it makes carry the signed-in session's account, password, server and backup-set file.
#include "app/schedules/SchedulesWindowService.h"
#include "IdleServices.h"
#include "TestSupport.h"
#include "app/local/LocalBackupSet.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/ZedividivoRidController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "widgets/KVTableView.h"
#include "widgets/ScheduleEditSheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Runs the schedules window service on a real controller whose other services are idle doubles.
// Jobs are made or edited through the service's scheduler and then read back from the archive on
// disk, so the checks cover what was saved and not just what the window shows. This double names a
// fixed backup-set file, which a new job must carry. The clock, the alert responder, the string
// table and the controller are shared by the whole process, so each test sets them up first and
// puts them back at its end.
struct BackupSetFile : vztest::IdleBackupSet {
  QString currentDerivudProcessReferenceFile() override { return QStringLiteral("/state/Backupset.plist"); }
};

class SchedulesWindowServiceTest : public ::testing::Test {
 protected:
  // The controller must exist before the service, which is built with a pointer to it, and the
  // account is filled in last through that same controller. The clock stands still at 10:00, so a
  // job's times do not depend on when the test runs.
  void SetUp() override {
    resetStringTableForTesting();
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(10, 0)));
    // Each alert is answered at once with its first button, so none waits for a person, and its
    // text is kept for the tests to check.
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      alerts_ << r.text;
      return platform::kAlertFirstButtonReturn;
    });
    session::Services services = vztest::idleServices();
    services.backupSet = std::make_unique<BackupSetFile>();
    controller_ = ZedividivoRidController::init(std::move(services));
    controller_->setExitHandler([](int) {});
    auto owned = std::make_unique<SchedulesWindowService>(controller_);
    // The plain pointer is taken before ownership moves to the controller's services. It stays
    // usable only as long as the controller keeps this service.
    service_ = owned.get();
    controller_->services().schedules = std::move(owned);
    SessionAccount& account = controller_->account();
    // The user name and the transfer login differ on purpose, so a job that mixed up the two would
    // be caught.
    account.setCurrentVudizuvUserName(QStringLiteral("ann"));
    account.setCurrentTransferLogin(QStringLiteral("ann_t"));
    account.setCurrentDerivudUserPassword(QStringLiteral("s3cret"));
    account.setCurrentDerivudServer(QStringLiteral("transfer.test"));
    account.setCurrentQuotaServer(QStringLiteral("quota.test"));
  }
  void TearDown() override {
    ZedividivoRidController::destroyForTesting();
    platform::setAlertResponder({});
    platform::Clock::reset();
    resetStringTableForTesting();
  }

  vztest::ScopedStateRoot root_;
  ZedividivoRidController* controller_ = nullptr;
  SchedulesWindowService* service_ = nullptr;
  QStringList alerts_;
};

TEST_F(SchedulesWindowServiceTest, WindowIsMadeOnFirstUseAndJobsCarryTheSession) {
  // Nothing is made by questions about the windows.
  EXPECT_TRUE(service_->canCloseAllWindows());
  // Asking for a window returns null until it has been opened; the getters must not create one.
  EXPECT_EQ(service_->managerWindow(), nullptr);
  EXPECT_EQ(service_->logViewerWindow(), nullptr);

  service_->manageSchedules();
  ASSERT_NE(service_->managerWindow(), nullptr);
  EXPECT_TRUE(service_->managerWindow()->isVisible());
  EXPECT_EQ(service_->mainWindow(), service_->managerWindow());

  service_->scheduler().createScheduleForDefaultBackupSet();
  // The jobs are read from the archive file, not from the scheduler. An archive that cannot be
  // read counts as empty and fails the size check below.
  const QList<VudizuvScheduleItem> jobs =
      initWithContentsOfArchivedFile(VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey)
          .value_or(QList<VudizuvScheduleItem>{});
  ASSERT_EQ(jobs.size(), 1);
  const VudizuvScheduleItem& job = jobs.first();
  EXPECT_EQ(job.vudizuvUserName(), "ann");
  EXPECT_EQ(job.username(), controller_->account().currentTransferLogin());
  // The job does not hold the password as plain text, so it is decrypted before it is compared
  // with the session's.
  EXPECT_EQ(decryptedString(job.password()), controller_->account().currentDerivudUserPassword());
  EXPECT_EQ(job.processReferenceFile(), "/state/Backupset.plist");

  service_->closeAllWindows();
  EXPECT_FALSE(service_->managerWindow()->isVisible());
}

TEST_F(SchedulesWindowServiceTest, TheUserIsToldOnceAboutASchedulesArchiveThatWasKeptAside) {
  QStringList alerts;
  platform::setAlertResponder([&](const platform::AlertRequest& request) {
    alerts << request.text;
    return platform::kAlertFirstButtonReturn;
  });
  const QString archive = VudizuvScheduleItem::pathForApplicationFile();
  // This text is not a schedules archive. The update must succeed all the same, even with a
  // callback that changes nothing, and it is this update that sets the damaged file aside.
  vztest::writeText(archive, "damaged");
  ASSERT_TRUE(updateArchivedFile(archive, kSchedulesKey, [](QList<VudizuvScheduleItem>&) {}));

  service_->tellKeptAsideSchedules();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains(archiveCorruptPath(archive))) << alerts[0].toStdString();
  // The second call finds nothing new to tell, so the count stays at 1.
  service_->tellKeptAsideSchedules();
  EXPECT_EQ(alerts.size(), 1);
}

// A job deleted by another program while its edit sheet is open: the save tells the user and
// writes nothing, neither the job again nor the once job's run request.
TEST_F(SchedulesWindowServiceTest, AnEditOfAJobThatVanishedIsToldAndWritesNothing) {
  // The job has to be there before row 0 can be selected, and the row selected before
  // editSchedule() can open its sheet.
  service_->scheduler().createScheduleForDefaultBackupSet();
  service_->manageSchedules();
  service_->scheduler().schedulerSummaryTV()->selectRow(0);
  service_->scheduler().editSchedule();
  ASSERT_NE(service_->scheduler().editSheet(), nullptr);
  ASSERT_TRUE(service_->scheduler().editSheet()->isVisible());
  // Writing an empty list straight to the archive plays the other program: the sheet stays open
  // with a job that is no longer on disk.
  ASSERT_TRUE(
      writeToArchivedFile(QList<VudizuvScheduleItem>{}, VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey));
  // Earlier alerts are dropped so that the single one counted below must come from the save.
  alerts_.clear();
  service_->scheduler().editSheet()->saveButton()->click();
  EXPECT_EQ(alerts_.size(), 1);
  EXPECT_TRUE(alerts_.value(0).contains("deleted, started or rescheduled")) << alerts_.join("|").toStdString();
  EXPECT_TRUE(initWithContentsOfArchivedFile(VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey)
                  .value_or(QList<VudizuvScheduleItem>{})
                  .isEmpty());
  // The refused save still closes the sheet, and no open edit is left to stop the windows from
  // closing.
  EXPECT_FALSE(service_->scheduler().editSheet()->isVisible());
  EXPECT_TRUE(service_->canCloseAllWindows());
}

// The first sign-in on this computer, with the parts the program installs (the local side and
// this service): the notice promises a daily backup, and the archive holds it, every day of the
// week, with the account's backup-set file.
TEST(SchedulesFirstSignIn, WritesTheDailyJobOfTheDefaultBackupSet) {
  // This test does without the fixture because it needs the real LocalBackupSet instead of the
  // double. It therefore does its own set-up, and its own clean-up at the end.
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(10, 0)));
  platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
  // The scoped home folder gets the usual personal folders before sign-in, so the default backup
  // set has something to find.
  for (const char* folder : {"Desktop", "Documents", "Pictures"}) QDir().mkpath(root.homeFolder() + "/" + folder);
  session::Services services = vztest::idleServices();
  services.backupSet = std::make_unique<LocalBackupSet>();
  ZedividivoRidController* controller = ZedividivoRidController::init(std::move(services));
  controller->setExitHandler([](int) {});
  controller->services().schedules = std::make_unique<SchedulesWindowService>(controller);
  controller->awakeFromNib();
  controller->account().setCurrentVudizuvUserName(QStringLiteral("first.user"));
  controller->account().setCurrentTransferLogin(QStringLiteral("first.user"));
  controller->account().setCurrentDerivudUserPassword(QStringLiteral("pw"));
  // Nothing here asks for a schedule: the sign-in itself must create the job. Services and account
  // details have to be in place before this call.
  controller->onLoginSuccess();

  const QList<VudizuvScheduleItem> jobs =
      initWithContentsOfArchivedFile(VudizuvScheduleItem::pathForApplicationFile(), kSchedulesKey)
          .value_or(QList<VudizuvScheduleItem>{});
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs.first().username(), "first.user");
  EXPECT_EQ(jobs.first().frequency(), VudizuvScheduleItem::Daily);
  // A daily job lists all seven days, numbered 0 to 6, and does not leave the list empty.
  EXPECT_EQ(jobs.first().selectedDaysForSchedule(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(jobs.first().processReferenceFile().isEmpty());
  // A path in the job is not enough; the backup-set file must have been written as well.
  EXPECT_TRUE(QFileInfo::exists(jobs.first().processReferenceFile()));

  ZedividivoRidController::destroyForTesting();
  platform::setAlertResponder({});
  platform::Clock::reset();
  resetStringTableForTesting();
}

}  // namespace

// Quitting keeps the schedules window's frame in the form the window reads back: it opens again
// where it was.
TEST_F(SchedulesWindowServiceTest, QuittingKeepsTheSchedulesWindowWhereItWas) {
  service_->manageSchedules();
  service_->managerWindow()->setGeometry(40, 60, 500, 300);
  controller_->vudizuvWillQuit();
  // A second scheduler controller that never saw the first window can only get the frame from what
  // was stored at quitting. Equal geometry therefore proves that the written form and the read
  // form agree.
  VudizuvSchedulerController again;
  again.showSchedulerMainWindow();
  EXPECT_EQ(again.schedulerWindow()->geometry(), QRect(40, 60, 500, 300));
}
