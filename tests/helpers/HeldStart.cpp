// vz-held-start: a program that starts late, as one does on a busy computer. It waits until the
// file VZ_HELD_START_GATE names exists (at most ten minutes), then replaces itself with the
// program VZ_HELD_START_PROGRAM names, handing on its own arguments.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv) {
  const char* gate = std::getenv("VZ_HELD_START_GATE");
  const char* program = std::getenv("VZ_HELD_START_PROGRAM");
  if (!gate || !program) {
    std::fprintf(stderr, "vz-held-start: VZ_HELD_START_GATE and VZ_HELD_START_PROGRAM must be set\n");
    return 2;
  }
  for (int i = 0; i < 12000 && ::access(gate, F_OK) != 0; ++i) ::usleep(50000);
  std::vector<char*> arguments{const_cast<char*>(program)};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  ::execv(program, arguments.data());
  std::perror("vz-held-start: execv");
  return 127;
}
