// The main application as main() starts it installs a part of its own for every member of the
// controller's services: no command of the running program reaches a missing part.
#include "BrandTable.h"
#include "TestSupport.h"
#include "app/session/SessionServices.h"
#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidController.h"
#include "platform/Alerts.h"

#include <gtest/gtest.h>

namespace {

TEST(MainApplicationParts, StartUpInstallsEveryPart) {
  // An empty set of parts names each of its members as missing.
  EXPECT_EQ(session::Services().missing().size(), 13);

  vztest::ScopedStateRoot root;
  vztest::BrandTable table;
  platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kModalResponseCancel; });
  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  ZedividivoRidController* controller = ZedividivoRidController::sharedController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->services().missing(), QStringList());
  program.reset();
  platform::setAlertResponder({});
}

}  // namespace
