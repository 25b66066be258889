// A stand-in for a disk-usage program, for tests that must control what it answers.
//
// Started as <path>, it writes its arguments (one a line) to <path>.args, a list it is given with
// "--files-from=" to <path>.files-from, and then its environment to <path>.env, prints the content
// of <path>.out (exit status 1 when that file is missing), exits with the number in <path>.status
// (0 without it), and when <path>.hold exists waits to be killed after printing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  const std::string self = argv[0];
  // The arguments are complete on disk before the environment file appears: tests wait for the
  // environment to know that the program runs, then read both.
  {
    std::ofstream args(self + ".args");
    for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
  }
  const std::string listOption = "--files-from=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(listOption, 0) == 0) {
      std::ifstream list(argv[i] + listOption.size(), std::ios::binary);
      std::ofstream copy(self + ".files-from", std::ios::binary);
      copy << list.rdbuf();
    }
  {
    std::ofstream env(self + ".env");
    for (char** e = environ; *e; ++e) env << *e << '\n';
  }
  std::ifstream out(self + ".out", std::ios::binary);
  if (!out) return 1;
  std::stringstream text;
  text << out.rdbuf();
  std::fwrite(text.str().data(), 1, text.str().size(), stdout);
  std::fflush(stdout);
  if (std::ifstream(self + ".hold")) {
    for (;;) pause();
  }
  std::ifstream status(self + ".status");
  int code = 0;
  if (status >> code) return code;
  return 0;
}
