#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include "TestSupport.h"
#include "widgets/VPTimeMachineController.h"

namespace {

TEST(VPTimeMachineController, SecondCreationReplacesTheFirstAndTextsFollowTheBrand) {
  vztest::ScopedStateRoot root;
  VPTimeMachineController& first = VPTimeMachineController::sharedTimeMachineController({"", true});
  first.loadNib();
  QPointer<QDialog> firstSheet = first.window();
  EXPECT_TRUE(first.messageText(0).startsWith("Diviviz era Zid can now backup"));
  EXPECT_TRUE(first.messageText(0).contains(QString(35, ' ') + "containing"));
  EXPECT_TRUE(first.linkText().contains("Dashmoor program"));

  VPTimeMachineController& second = VPTimeMachineController::sharedTimeMachineController({"", false});
  EXPECT_TRUE(firstSheet.isNull());  // the first controller and its sheet are gone
  EXPECT_EQ(VPTimeMachineController::sharedController(), &second);
  second.loadNib();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(second.messageText(i).contains("Derivud account")) << i;
    EXPECT_FALSE(second.messageText(i).contains("Vudizuv")) << i;
  }
  EXPECT_TRUE(second.messageText(0).startsWith("Darudor oru Var"));
  second.timeMachineOK();
  EXPECT_FALSE(second.window()->isVisible());
}

// The program may end while the sheet is open: the shared controller outlives the application
// object, and the end must not crash on it.
TEST(VPTimeMachineController, ProgramEndsCleanlyWithTheSheetOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        VPTimeMachineController::sharedTimeMachineController({"", true}).loadNib();
        delete QCoreApplication::instance();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
