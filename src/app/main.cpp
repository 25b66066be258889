#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidApplication.h"
#include "common/ProgramStart.h"
#include "common/network/OnlineLogController.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  if (common::printedHelp(argc, argv, "ZedividivoRid",
                          "The backup client's main application: sign-in, the backup set, backup and restore,\n"
                          "remote files, preferences and schedules.\n"))
    return EXIT_SUCCESS;
  ZedividivoRidApplication app(argc, argv);
  int endStatus = EXIT_FAILURE;
  const std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start(&endStatus);
  if (!program) return endStatus;
  const int status = app.exec();
  // The session uploads still queued get a bounded time; what is left stays staged for the next
  // start.
  OnlineLogController::sharedOnlineLogController().finish(OnlineLogController::kFinishWait);
  return status;
}
