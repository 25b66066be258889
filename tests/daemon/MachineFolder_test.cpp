// This Mac's remote folder: its name from the computer's, and the root listing of the account that
// decides a job's multiple-Mac backup and destination.
#include "TestSupport.h"
#include "common/settings/SharedPropertyList.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/system/AccountFiles.h"
#include "platform/ComputerName.h"

#include "../app/BrandTable.h"
#include "QuietSizeResponder.h"

#include <gtest/gtest.h>

namespace {

// Drives a whole daemon controller over a scratch state root to check two steps: turning the
// computer's name into a remote folder name, and reading the account's root listing to pick a
// job's destination. The struct fills the controller's system hooks with quiet doubles, so the
// console user is alice and an exit request does nothing. The listing test puts a job into the
// controller's state, hands the launcher a raw reply, then compares the job's destination with the
// entry saved for the account.
struct Controller {
  explicit Controller(const QString& brand, const QVariantMap& changes = {}) : table(brand, changes) {
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [](int) {};
    system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
    controller = std::make_unique<VudizuvDaemonController>(system);
  }
  QString path(int id) { return controller->context().pathForApplicationFile(id); }

  // Members are built from top to bottom and destroyed in reverse, so the state root and brand
  // table are there before the controller is made and outlast it.
  vztest::ScopedStateRoot root;
  vztest::BrandTable table;
  std::unique_ptr<VudizuvDaemonController> controller;
};

TEST(MachineFolder, RemoteFolderNameOfThisMac) {
  struct Case {
    const char* brand;
    QString computer, folder;
  };
  // The first brand drops the apostrophe and the second keeps it. The combining accent after the é
  // is dropped, and a name with nothing left gives an empty string, not a bare suffix.
  const Case cases[] = {
      {"vudizuv", "John's Mac (2)", "JOHNSMAC2_MAC"},
      {"derivud", "John's Mac (2)", "JOHN'SMAC2_MAC"},
      {"vudizuv", "-Studio \u00e9\u0301.", "STUDIO\u00c9_MAC"},
      {"vudizuv", "$% ^()[] \u2019'", ""},
  };
  for (const Case& c : cases) {
    Controller controller(c.brand);  // the brand's application table
    EXPECT_EQ(daemonaccounts::remoteFolderName(c.computer), c.folder) << c.brand << " " << c.computer.toStdString();
  }
}

TEST(MachineFolder, RootListingDecidesMultipleMacBackup) {
  platform::setComputerNameForTesting(QStringLiteral("John's Mac (2)"));
  struct Case {
    QByteArray reply;
    QString enabled, destination;
  };
  // Records are split by "||" and fields by "|". Another machine's OFFICE_MAC folder is enough for
  // "1", as is a reply with no listing.
  const Case cases[] = {
      {"Invalid account.", "1", "JOHNSMAC2_MAC"},
      {"\n", "1", "JOHNSMAC2_MAC"},
      {"/r//Documents|1|d|40755||/r//OFFICE_MAC|2|d|40755", "1", "JOHNSMAC2_MAC"},
      {"/r//Documents|1|d|40755||/r//Photos|2|d|40755", "2", "/"},
  };
  for (const Case& c : cases) {
    Controller first("vudizuv");
    VudizuvScheduleItem item;
    item.setVudizuvUserName("ann@shown");
    first.controller->jobState().job.item = item;
    first.controller->launcher().remoteListingRoot(c.reply);
    EXPECT_EQ(first.controller->jobState().job.destination, c.destination) << c.reply.toStdString();
    const QVariantMap entry =
        settings::readSharedDictionary(first.path(daemonfile::MultiplePCStateFilePath)).value("ann@shown").toMap();
    EXPECT_EQ(entry.value("EnableMultipleMacBackupKey").toString(), c.enabled) << c.reply.toStdString();
    EXPECT_EQ(entry.value("MultipleMacFolderName").toString(), c.enabled == "1" ? "JOHNSMAC2_MAC" : "");
  }
  platform::setComputerNameForTesting(std::nullopt);
}

}  // namespace
