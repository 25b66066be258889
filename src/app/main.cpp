#include "app/window/MainApplicationStart.h"
#include "app/window/ZedividivoRidApplication.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  ZedividivoRidApplication app(argc, argv);
  const std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  if (!program) return EXIT_FAILURE;
  return app.exec();
}
