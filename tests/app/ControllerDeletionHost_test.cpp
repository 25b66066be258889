// The deletion's host in the running program, on a controller with doubles: the session-log list
// follows a deletion's log, and an operation's session record goes into the account's report
// folder for the upload.
#include "app/window/ControllerDeletionHost.h"
#include "ControllerDoubles.h"
#include "TestSupport.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/SessionLogs.h"
#include "app/window/ZedividivoRidController.h"
#include "common/network/OnlineLogController.h"
#include "platform/Alerts.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

class ControllerDeletionHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertFirstButtonReturn; });
    platform::setComputerNameForTesting(QString("LAB"));
    controller_ = ZedividivoRidController::init(vztest::controllerDoubles(&calls_));
    controller_->setExitHandler([](int) {});
    controller_->awakeFromNib();
    SessionAccount& a = controller_->account();
    a.setCurrentVudizuvUserName("ann");
    a.setCurrentTransferLogin("ann");
    a.setCurrentDerivudUserPassword("annpw");
    host_ = std::make_unique<ControllerDeletionHost>(controller_, nullptr, nullptr, DeletionSheets::Actions{});
  }
  void TearDown() override {
    host_.reset();
    ZedividivoRidController::destroyForTesting();
    platform::setComputerNameForTesting(std::nullopt);
    platform::setAlertResponder({});
  }

  vztest::ScopedStateRoot root_;
  vztest::ScopedEnv config_{"XDG_CONFIG_HOME", root_.path() + "/config"};
  vztest::ControllerCalls calls_;
  ZedividivoRidController* controller_ = nullptr;
  std::unique_ptr<ControllerDeletionHost> host_;
};

}  // namespace

TEST_F(ControllerDeletionHostTest, SessionLogsAreListedAgainAndRecordsGoToTheReportFolder) {
  const QString logs = controller_->pathForApplicationFile(appfile::SessionLogsFolderPath);
  ASSERT_TRUE(QDir().mkpath(logs));
  vztest::writeText(logs + "/Delete 05-01-2024-10-20-30", "Successfully logged on to 'ann' account\n");
  host_->reloadSessionLogs();
  ASSERT_NE(controller_->sessionLogs(), nullptr);
  QStringList listed;
  for (const SessionLogRecord& r : controller_->sessionLogs()->sessionLogArray()) listed << r.description;
  EXPECT_EQ(listed, QStringList{"Delete"});

  OnlineLogController::sharedOnlineLogController().setOperationStatus("Success");
  host_->sessionLogsUploadWithOperationsDetails({{"opType", "Move to Original"}});
  const QString folder = controller_->pathForApplicationFile(appfile::RootUserFolder) + "/SessionUpload/LAB/";
  QString record;
  ASSERT_TRUE(vztest::waitUntil([&] {
    const QStringList xml = QDir(folder).entryList({"*.xml"}, QDir::Files);
    if (!xml.isEmpty()) record = QString::fromUtf8(platform::readWholeFile(folder + xml.first()));
    return !record.isEmpty();
  }));
  EXPECT_TRUE(record.contains("Move to Original")) << record.toStdString();
  EXPECT_TRUE(record.contains("ann")) << record.toStdString();
  EXPECT_TRUE(record.contains("Success")) << record.toStdString();
}
