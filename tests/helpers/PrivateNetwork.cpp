// vz-private-network PROGRAM [ARGUMENT]...: runs PROGRAM in a network namespace of its own with
// its loopback up, so that the fixed ports it binds (the SSL tunnel's accept ports, the tunnel
// end 10900) meet no other program of the machine: a demo, another build's tests. CTest starts
// the tests that need those ports through it.
//
// The namespace is made directly when this process may (root), else inside a user namespace of
// its own in which the user and group stay what they are outside, so files keep their owner and
// a test that asks whether it runs as root gets the true answer. Where the system allows neither
// (user namespaces switched off), PROGRAM runs as it is, on the machine's network, after a note
// on stderr.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Loopback up in the current network namespace.
bool loopbackUp() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(s);
  return up;
}

// False when no namespace could be made: the process is still on the machine's network.
bool enterPrivateNetwork(std::string* why) {
  if (::unshare(CLONE_NEWNET) == 0) return true;
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  // "deny" first, or an unprivileged process may not map its group (kernels before 3.19 have
  // no such file and need no such step).
  writeFile("/proc/self/setgroups", "deny");
  if (!writeFile("/proc/self/uid_map", uid + ' ' + uid + " 1\n") ||
      !writeFile("/proc/self/gid_map", gid + ' ' + gid + " 1\n")) {
    std::fprintf(stderr, "vz-private-network: cannot map the user into its namespace: %s\n", std::strerror(errno));
    std::exit(125);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vz-private-network PROGRAM [ARGUMENT]...\n");
    return 125;
  }
  std::string why;
  if (enterPrivateNetwork(&why)) {
    // Inside the namespace there is no way back to the machine's network: a namespace whose
    // loopback stays down is of no use to the program, so that is an error.
    if (!loopbackUp()) {
      std::fprintf(stderr, "vz-private-network: cannot bring the loopback up: %s\n", std::strerror(errno));
      return 125;
    }
    // The tunnels' accept ports lie in the range outgoing connections take their ports from, and a
    // closed outgoing connection keeps its port for a minute: the program's own requests (hundreds
    // in an end-to-end test) would now and then leave one of them taken just when a tunnel binds
    // it. A new namespace reserves no port; where this process may, it keeps them out of that
    // range (a user namespace's root may not, and the ports stay as they are).
    writeFile("/proc/sys/net/ipv4/ip_local_reserved_ports", "43718-43721\n");
  } else {
    std::fprintf(stderr, "vz-private-network: no network namespace of its own (%s): %s runs on the machine's network\n",
                 why.c_str(), argv[1]);
  }
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "vz-private-network: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
