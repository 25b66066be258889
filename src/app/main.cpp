#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidApplication.h"
#include "common/ProgramStart.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  if (common::printedHelp(argc, argv, "ZedividivoRid",
                          "The backup client's main application: sign-in, the backup set, backup and restore,\n"
                          "remote files, preferences and schedules.\n"))
    return EXIT_SUCCESS;
  ZedividivoRidApplication app(argc, argv);
  const std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  if (!program) return EXIT_FAILURE;
  return app.exec();
}
