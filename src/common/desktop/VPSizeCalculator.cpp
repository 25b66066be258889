#include "common/desktop/VPSizeCalculator.h"

#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Bundle.h"
#include "platform/ChildStart.h"
#include "platform/FileNames.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kTimeMachineFolderName = QStringLiteral("Backups.backupdb");
constexpr qsizetype kMaxOutput = 1 << 20;  // du prints two lines; anything beyond is drained

// A path handed to a program as an argument: one that begins with "-" would read as an option.
QString pathArgument(const QString& path) {
  return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

quint64 leadingNumber(const QByteArray& text) {
  qsizetype end = 0;
  while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9') ++end;
  bool ok = false;
  const quint64 value = text.left(end).toULongLong(&ok);
  return ok ? value : 0;
}

}  // namespace

VPSizeCalculator::VPSizeCalculator(VPSizeCalculatorDelegate delegate) : delegate_(std::move(delegate)) {}

VPSizeCalculator::~VPSizeCalculator() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (calState_ == Calculating) calState_ = StopRequested;
  shouldStop_ = true;
  killChildLocked();
  changed_.wait(lock, [this] { return activeThreads_ == 0; });
}

QString VPSizeCalculator::filemanagerPath() {
  const QString name = localizedString(QStringLiteral("FileManagerName"));
  const QString resource = platform::bundle::pathForResource(name, QString());
  if (!resource.isEmpty() && QFileInfo(resource).isExecutable()) return resource;
  if (QDir::isAbsolutePath(name)) return QFileInfo(name).isExecutable() ? name : QString();
  return QStandardPaths::findExecutable(name);
}

void VPSizeCalculator::calculateSizeForFilePaths(const QStringList& paths) {
  KVLogger::logDaemonTrace(QStringLiteral("calculateSizeForFilePaths Thread2\n"));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (calState_ != Idle) return;  // one calculation at a time: a second list is dropped
    calState_ = Calculating;
    shouldStop_ = false;
    filePaths_ = paths;
  }
  startThread([this] { walk(); });
}

void VPSizeCalculator::walk() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workerThread_ = std::this_thread::get_id();
  }
  for (;;) {
    QString path;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (calState_ != Calculating || shouldStop_ || filePaths_.isEmpty()) break;
    }
    if (isBackground() && !sizeFlagFileAllowsContinuing()) {
      setShouldStopSizeCalculation(true);
      break;
    }
    {
      // The last path still queued: paths that excludeFiles removed meanwhile are not measured.
      std::lock_guard<std::mutex> lock(mutex_);
      if (calState_ != Calculating || filePaths_.isEmpty()) break;
      path = filePaths_.last();
    }
    calculateSize(path);
    std::lock_guard<std::mutex> lock(mutex_);
    filePaths_.removeAll(path);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calState_ = Idle;
    filePaths_.clear();
    workerThread_ = std::thread::id();
  }
  changed_.notify_all();
  if (delegate_.didFinishSizeCalculation) delegate_.didFinishSizeCalculation();
}

bool VPSizeCalculator::sizeFlagFileAllowsContinuing() const {
  QFile flag(localizedPath(QStringLiteral("BackupsetSizeFlagPath")));
  if (!flag.open(QIODevice::ReadOnly)) return false;
  return !QString::fromUtf8(flag.readAll()).isEmpty();
}

void VPSizeCalculator::setShouldStopSizeCalculation(bool stop) {
  if (!stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    shouldStop_ = false;
    return;
  }
  bool waitForWorker = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (calState_ == Calculating) calState_ = StopRequested;
    shouldStop_ = true;
    killChildLocked();
    waitForWorker = calState_ != Idle && workerThread_ != std::this_thread::get_id();
  }
  if (delegate_.cancel) delegate_.cancel();
  if (waitForWorker) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(3), [this] { return calState_ == Idle; });
  }
}

void VPSizeCalculator::excludeFiles(const QStringList& paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const QString& path : paths) filePaths_.removeAll(path);
}

bool VPSizeCalculator::isCalculatingSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !filePaths_.isEmpty();
}

qint64 VPSizeCalculator::processIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return childPid_;
}

VPSizeCalculator::State VPSizeCalculator::calculationState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calState_;
}

void VPSizeCalculator::calculateSize(const QString& path) {
  try {
    if (!platform::filenames::exists(path)) return;  // by its bytes: any name
    const quint64 size = sizeOfFolder(path);
    if (size != 0 && delegate_.didCalculateSize) delegate_.didCalculateSize(size, path);
  } catch (const std::exception& e) {
    KVLogger::logDaemonTrace(QStringLiteral("Size of %1 skipped: %2\n").arg(path, QString::fromUtf8(e.what())));
  }
}

quint64 VPSizeCalculator::sizeOfFolder(const QString& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shouldStop_) return 0;
  }
  if (path.contains(kTimeMachineFolderName)) {
    const QString value = sizeForPathDu(path);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shouldStop_) {  // the stop ended du: the request is answered, the flag consumed
        shouldStop_ = false;
        return 0;
      }
    }
    KVLogger::logDaemonTrace(QStringLiteral("\n[%1] Base size value %2\n").arg(path, value));
    if (value != QLatin1String("-1")) {
      const quint64 size = value.toULongLong() * kTimeMachineBlockBytes;
      KVLogger::logDaemonTrace(QStringLiteral("\nSize value converted out put %1\n").arg(size));
      return size;
    }
  }
  struct stat info {};
  if (::lstat(platform::filenames::nativePath(path).constData(), &info) != 0) return 0;
  if (!S_ISDIR(info.st_mode)) return static_cast<quint64>(info.st_size);
  const QString clean = QDir::cleanPath(path);
  if (platform::volumes::mountedVolumePaths().contains(clean)) return platform::volumes::usedSpace(clean);
  return runSizeProgram(path);
}

QString VPSizeCalculator::sizeForPathDu(const QString& path) {
  const QString du = QStandardPaths::findExecutable(QStringLiteral("du"));
  if (du.isEmpty()) return QStringLiteral("-1");
  // Summarised: the total is the same, but du lists no folder below the path, so the output
  // stays two lines however many folders a backup holds.
  const RunResult run =
      runProgram(du, {QStringLiteral("-s"), QStringLiteral("-c"), QStringLiteral("-B512"), pathArgument(path)},
                 {QByteArrayLiteral("LC_ALL=C")});
  if (!run.started || run.stopped) return QStringLiteral("-1");
  // The total is the last line whose name column is exactly "total".
  const QList<QByteArray> lines = run.output.split('\n');
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    const qsizetype tab = line->indexOf('\t');
    if (tab > 0 && line->mid(tab + 1) == "total") {
      bool ok = false;
      const quint64 blocks = line->left(tab).trimmed().toULongLong(&ok);
      if (ok) return QString::number(blocks);
    }
  }
  return QStringLiteral("-1");
}

quint64 VPSizeCalculator::runSizeProgram(const QString& path) {
  const QString shell = envStr();
  const QByteArray shellEntry = "SHELL=" + (shell.isNull() ? QByteArrayLiteral("/bin/sh") : QFile::encodeName(shell));
  const RunResult run = runProgram(launchPath(), {QStringLiteral("-bsc"), pathArgument(path)}, {shellEntry});
  if (!run.started) {
    KVLogger::logDaemonTrace(QStringLiteral("Size program %1 could not be started for %2\n").arg(launchPath(), path));
    return 0;
  }
  if (run.stopped) {
    std::lock_guard<std::mutex> lock(mutex_);
    shouldStop_ = false;
    return 0;
  }
  if (run.exitStatus != 0 && calculationState() == Calculating) {
    if (delegate_.sizeCalculationDidFailForFolder) {
      startThread([this, path] { delegate_.sizeCalculationDidFailForFolder(path); });
      KVLogger::logDaemonTrace(QStringLiteral("sizeCalculationDidFailForFolder Thread2\n"));
    }
    return 0;
  }
  const qsizetype blank = run.output.indexOf(' ');
  return leadingNumber(blank >= 0 ? run.output.left(blank) : run.output);
}

VPSizeCalculator::RunResult VPSizeCalculator::runProgram(const QString& program, const QStringList& arguments,
                                                         const QList<QByteArray>& environment) {
  RunResult result;
  if (program.isEmpty()) return result;
  {
    // An earlier program of this calculator still running (a measurement from another thread)
    // is ended first: one size program at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    killChildLocked();
  }
  std::lock_guard<std::mutex> runLock(runMutex_);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  // Arguments keep their bytes: a folder whose name is not UTF-8 is sized like any other.
  const pid_t pid = platform::startChild(platform::filenames::nativePath(program), platform::byteArguments(arguments),
                                         environment, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return result;
  }
  result.started = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    childPid_ = pid;
  }

  // Read until the end of output, waking every 100 ms to notice a stop request.
  char buffer[65536];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shouldStop_) {
        result.stopped = true;
        ::kill(pid, SIGTERM);
        break;
      }
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (result.output.size() < kMaxOutput) result.output.append(buffer, n);
  }
  ::close(fds[0]);
  if (!result.stopped) {
    // A stop that ended the program shows as the end of its output: the flag is set first.
    std::lock_guard<std::mutex> lock(mutex_);
    result.stopped = shouldStop_;
  }

  // Wait without reaping, so that a stop from another thread can never signal a reused id;
  // then forget the child and reap it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    childPid_ = -1;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void VPSizeCalculator::killChildLocked() {
  if (childPid_ > 0) ::kill(static_cast<pid_t>(childPid_), SIGTERM);
}

void VPSizeCalculator::startThread(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++activeThreads_;
  }
  std::thread([this, body = std::move(body)] {
    body();
    // Notify while holding the lock: the destructor may free the object as soon as the count
    // reaches 0 and the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    --activeThreads_;
    changed_.notify_all();
  }).detach();
}

void VPSizeCalculator::setIsBackground(bool background) {
  std::lock_guard<std::mutex> lock(mutex_);
  isBackground_ = background;
}

bool VPSizeCalculator::isBackground() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isBackground_;
}

void VPSizeCalculator::setEnvStr(const QString& shell) {
  std::lock_guard<std::mutex> lock(mutex_);
  envStr_ = shell;
}

QString VPSizeCalculator::envStr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return envStr_;
}

void VPSizeCalculator::setLaunchPath(const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  mPath_ = path;
}

QString VPSizeCalculator::launchPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mPath_;
}
