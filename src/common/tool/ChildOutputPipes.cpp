#include "common/tool/ChildOutputPipes.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

QString reasonText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Puts `fd` on `target` in the child, where it must stay open across the exec.
void placeOn(int fd, int target) {
  if (fd < 0) return;
  if (fd == target)
    ::fcntl(fd, F_SETFD, 0);
  else
    ::dup2(fd, target);  // the copy on `target` is not closed by the exec
}

}  // namespace

ChildOutputPipes::~ChildOutputPipes() {
  closeWriteEnds();
  closeAll();
}

bool ChildOutputPipes::open(const QString& outputFile, const QString& errorFile, QString* error) {
  closeWriteEnds();
  closeAll();
  const QString files[2] = {outputFile, errorFile};
  for (int stream = Output; stream <= Error; ++stream) {
    if (!files[stream].isEmpty()) {
      const int fd =
          ::open(QFile::encodeName(files[stream]).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(files[stream], reasonText());
        closeWriteEnds();
        closeAll();
        return false;
      }
      write_[stream] = fd;
      continue;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      if (error) *error = QStringLiteral("cannot make a pipe: %1").arg(reasonText());
      closeWriteEnds();
      closeAll();
      return false;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    read_[stream] = ends[0];
    write_[stream] = ends[1];
  }
  return true;
}

void ChildOutputPipes::attach(QProcess& process, std::function<void()> inChild) const {
  // The child inherits this program's streams, and replaces them with the write ends before it
  // runs the tool.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setChildProcessModifier([out = write_[Output], err = write_[Error], inChild = std::move(inChild)] {
    placeOn(out, STDOUT_FILENO);
    placeOn(err, STDERR_FILENO);
    if (inChild) inChild();
  });
}

void ChildOutputPipes::closeWriteEnds() {
  closeFd(write_[Output]);
  closeFd(write_[Error]);
}

qint64 ChildOutputPipes::read(Stream stream, char* buffer, qint64 size) {
  if (read_[stream] < 0) return 0;
  for (;;) {
    const ssize_t got = ::read(read_[stream], buffer, static_cast<size_t>(size));
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    close(stream);  // the end, or an error that ends the stream just the same
    return 0;
  }
}

void ChildOutputPipes::waitForData(int timeoutMs) const {
  pollfd fds[2];
  nfds_t count = 0;
  for (const int fd : read_)
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  if (count == 0) return;
  while (::poll(fds, count, timeoutMs) < 0 && errno == EINTR) {
  }
}

void ChildOutputPipes::close(Stream stream) { closeFd(read_[stream]); }

void ChildOutputPipes::closeAll() {
  close(Output);
  close(Error);
}
