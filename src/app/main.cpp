#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidApplication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "--help" prints what the program is and ends at once, before anything needs a display, the
// session bus or the string table: anyone can see that the installed program starts.
bool printedHelp(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) continue;
    std::fputs(
        "Usage: ZedividivoRid [--help]\n"
        "The backup client's main application: sign-in, the backup set, backup and restore,\n"
        "remote files, preferences and schedules.\n"
        "\n"
        "Environment:\n"
        "  VUDIZUV_BRAND   the brand: vudizuv (default) or derivud\n"
        "  VUDIZUV_BUNDLE  a resource folder to use instead of the brand's one beside the program\n"
        "  VUDIZUV_ROOT    a folder to keep all state in (support files and home folder)\n",
        stdout);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (printedHelp(argc, argv)) return EXIT_SUCCESS;
  ZedividivoRidApplication app(argc, argv);
  const std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  if (!program) return EXIT_FAILURE;
  return app.exec();
}
