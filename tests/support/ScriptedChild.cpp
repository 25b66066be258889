// vz-scripted-child: a test program that plays a script given as arguments, one step each, so
// tests can make a child process write exact bytes, in exact reads, at exact moments.
//
//   out:TEXT      write TEXT to standard output (escapes: \n \r \t \\ \xHH)
//   err:TEXT      the same on standard error
//   outfill:N     write N bytes to standard output ("x" with a "\n" after every 63)
//   errfill:N     the same on standard error
//   lines:N       write N short progress lines to standard output, through a 64 KiB buffer
//   env:NAME      write the variable's value and "\n" to standard output, "<unset>\n" if unset
//   pid           write the process id and "\n" to standard output
//   sleep:MS      pause
//   drained       wait until the reader has taken everything written so far on standard output
//                 and error (at most a minute), so the next write reaches it as a read of its
//                 own however late the reader is scheduled
//   closeout      close standard output
//   detach        the rest of the script runs in a new process that keeps standard output and
//                 error open, while this one exits with status 0 at once (a tool that leaves a
//                 process of its own holding its streams)
//   signal:N      raise signal N
//   trap:PATH     from now on, append the number of every signal received (all that can be
//                 caught) to PATH, one a line, and go on with the script
//   exit:N        exit with status N (the default at the end of the script is 0)
//
// Every write goes straight to the file descriptor; "drained" between two writes makes the reader
// see them as two separate reads.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::exit(120);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void writeAll(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

std::string unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\' || !p[1]) {
      out += *p;
      continue;
    }
    ++p;
    switch (*p) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x':
        if (p[1] && p[2]) {
          const char hex[3] = {p[1], p[2], 0};
          out += static_cast<char>(std::strtol(hex, nullptr, 16));
          p += 2;
        }
        break;
      default:
        out += *p;
    }
  }
  return out;
}

void fill(int fd, long count) {
  std::string block;
  for (int i = 0; i < 1024; ++i) block += (i % 64 == 63) ? '\n' : 'x';
  while (count > 0) {
    const size_t n = count < static_cast<long>(block.size()) ? static_cast<size_t>(count) : block.size();
    writeAll(fd, block.data(), n);
    count -= static_cast<long>(n);
  }
}

void progressLines(long count) {
  std::string buffer;
  buffer.reserve(70000);
  char line[64];
  for (long i = 0; i < count; ++i) {
    const int n = std::snprintf(line, sizeof line, "%12ld %3ld%%   12.34MB/s    0:00:%02ld\n", i * 4096,
                                (i * 100) / count, i % 60);
    buffer.append(line, static_cast<size_t>(n));
    if (buffer.size() >= 65536) {
      writeAll(1, buffer);
      buffer.clear();
    }
  }
  writeAll(1, buffer);
}

void sleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Bytes written to `fd` that its reader has not taken yet (0 when that cannot be told).
int unread(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

void waitUntilDrained() {
  for (int waited = 0; waited < 60000 && (unread(1) > 0 || unread(2) > 0); ++waited) sleepMs(1);
}

// The file "trap:" records signals in, opened before the first handler runs.
int gSignalRecord = -1;

// Async-signal-safe: the number written by hand, one write.
void recordSignal(int number) {
  char line[4];
  size_t n = 0;
  if (number >= 10) line[n++] = char('0' + number / 10);
  line[n++] = char('0' + number % 10);
  line[n++] = '\n';
  if (gSignalRecord >= 0) [[maybe_unused]]
    const ssize_t written = ::write(gSignalRecord, line, n);
}

bool trapSignals(const char* path) {
  gSignalRecord = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (gSignalRecord < 0) return false;
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  for (int number = 1; number < NSIG; ++number)
    if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &action, nullptr);
  return true;
}

bool startsWith(const char* text, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0) return false;
  *rest = text + n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    if (startsWith(arg, "out:", &value)) {
      writeAll(1, unescape(value));
    } else if (startsWith(arg, "err:", &value)) {
      writeAll(2, unescape(value));
    } else if (startsWith(arg, "outfill:", &value)) {
      fill(1, std::atol(value));
    } else if (startsWith(arg, "errfill:", &value)) {
      fill(2, std::atol(value));
    } else if (startsWith(arg, "lines:", &value)) {
      progressLines(std::atol(value));
    } else if (startsWith(arg, "env:", &value)) {
      const char* found = std::getenv(value);
      writeAll(1, std::string(found ? found : "<unset>") + "\n");
    } else if (std::strcmp(arg, "pid") == 0) {
      writeAll(1, std::to_string(::getpid()) + "\n");
    } else if (startsWith(arg, "sleep:", &value)) {
      sleepMs(std::atol(value));
    } else if (std::strcmp(arg, "drained") == 0) {
      waitUntilDrained();
    } else if (std::strcmp(arg, "closeout") == 0) {
      ::close(1);
    } else if (std::strcmp(arg, "detach") == 0) {
      const pid_t pid = ::fork();
      if (pid < 0) return 122;
      if (pid > 0) _exit(0);
    } else if (startsWith(arg, "signal:", &value)) {
      std::raise(std::atoi(value));
    } else if (startsWith(arg, "trap:", &value)) {
      if (!trapSignals(value)) return 123;
    } else if (startsWith(arg, "exit:", &value)) {
      return std::atoi(value);
    } else {
      writeAll(2, std::string("vz-scripted-child: unknown step: ") + arg + "\n");
      return 121;
    }
  }
  return 0;
}
