// The daemon's application files follow the account name of the running brand. (The table's
// paths: tests/common/settings/ApplicationFileTable_test.cpp.)
#include "daemon/system/DaemonFileTable.h"
#include "../app/BrandTable.h"
#include "TestSupport.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"

#include <gtest/gtest.h>

using vztest::BrandTable;

TEST(DaemonFileTable, AccountOfTheBrand) {
  for (const QString brand : {"vudizuv", "derivud"}) {
    vztest::ScopedStateRoot root;
    BrandTable table(brand);
    VudizuvDaemonController::System system;
    system.consoleUser = [] { return QStringLiteral("alice"); };
    VudizuvDaemonController controller(system);
    // The two names differ so that the path shows which one was taken: with "vudizuv" the first
    // argument gives the folder Users/Shown Name, with "derivud" the second gives
    // Users/login.name.
    controller.context().setAccountNames("Shown Name", "login.name");
    const QString expected = brand == "vudizuv" ? "Shown Name" : "login.name";
    EXPECT_EQ(controller.context().pathForApplicationFile(daemonfile::BackupsetPath),
              root.supportFolder() + "/Users/" + expected + "/Backupset.plist")
        << brand.toStdString();
    // Proves that the table really switched the brand, so the path above was checked once under
    // each brand and not twice under one.
    EXPECT_EQ(isVudizuvApplication(), brand == "vudizuv");
  }
}
