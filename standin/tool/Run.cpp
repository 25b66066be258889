#include "Run.h"

#include "../common/RawNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tool {
namespace {

volatile std::sig_atomic_t gTerminated = 0;
void onTerminate(int) { gTerminated = 1; }
// Who prints the run's last lines: nobody yet, the run's own thread, or the watchdog.
enum class Finisher { Nobody, RunThread, Watchdog };
std::atomic<Finisher> gFinisher{Finisher::Nobody};
std::atomic<bool> gCommitting{false};  // a request that stores a file awaits its answer

constexpr const char* kConfigName = "vz-standin-tool.json";
constexpr const char* kConfigVariable = "VZ_STANDIN_TOOL_CONFIG";

std::optional<double> readNumber(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  bool ok = false;
  const double value = QString::fromUtf8(f.read(64)).trimmed().toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

constexpr qint64 kCancelReadMs = 20;

QString readTrimmed(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.read(64)).trimmed();
}

}  // namespace

QString cancelLine(const QString& word) { return word + QStringLiteral(" error: received cancel request (code 20)"); }

Config Config::load(const QString& argv0) {
  Config c;
  // A stand-in service of its own per demo or test: the variable, which reaches the tool through
  // the environment of the programs that start it, names that service's configuration, so that
  // two of them never share one file beside a common tool.
  c.path = qEnvironmentVariable(kConfigVariable);
  if (c.path.isEmpty()) {
    QString folder;
    if (argv0.contains(u'/')) {
      // The folder of the path as started, not of the symlink's target.
      folder = QFileInfo(argv0).absolutePath();
    } else {
      const QString found = QStandardPaths::findExecutable(argv0);
      folder = found.isEmpty() ? QDir::currentPath() : QFileInfo(found).absolutePath();
    }
    c.path = folder + u'/' + QLatin1String(kConfigName);
  }
  QFile f(c.path);
  if (!f.open(QIODevice::ReadOnly)) return c;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  c.loaded = !o.isEmpty();
  c.ports = o.value("ports").toObject();
  c.ca = o.value("ca").toString();
  c.log = o.value("log").toString();
  c.cancelFile = o.value("cancelFile").toString();
  return c;
}

quint16 Config::realPort(qint64 logical) const {
  const QJsonValue mapped = ports.value(QString::number(logical));
  return quint16(mapped.isDouble() ? mapped.toInt() : logical);
}

Run::Run(QString argv0, QStringList arguments, Options options, Config config)
    : argv0_(std::move(argv0)),
      arguments_(std::move(arguments)),
      options_(std::move(options)),
      config_(std::move(config)) {
  word_ =
      QFileInfo(argv0_).fileName().contains(QLatin1String("vptav")) ? QStringLiteral("vptav") : QStringLiteral("rsync");
  std::signal(SIGTERM, onTerminate);
  std::signal(SIGPIPE, SIG_IGN);
}

void Run::openErrorFile() {
  errorFilePath_ = options_.errlog.value_or(options_.errorFile.value_or(QString()));
  if (errorFilePath_.isEmpty()) return;
  QFile f(errorFilePath_);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void Run::out(const QString& line) {
  const QByteArray bytes = rawnames::encode(line) + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

void Run::record(const QString& line) {
  if (!replacement_) {
    out(line);
    return;
  }
  endRecords();
}

void Run::endRecords() {
  if (!replacement_ || replacementPrinted_) return;
  replacementPrinted_ = true;
  for (const QString& line : *replacement_) out(line);
}

void Run::error(const QString& line, bool toErrorFile) {
  errorLines_.append(line);
  if (errorsOnStdout_) {
    out(line);
  } else if (!quietStderr_) {
    const QByteArray bytes = rawnames::encode(line) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    stderrBytes_ += bytes.size();
  }
  // With stderr kept quiet the error file still gets every line.
  if (toErrorFile || quietStderr_) report(line);
}

void Run::applyDirective(const QString& directive) {
  if (directive.startsWith(QLatin1String("stdout:"))) {
    replacement_ = directive.mid(7).split(u'\n');
  } else if (directive == QLatin1String("quiet-stderr")) {
    quietStderr_ = true;
  } else if (directive == QLatin1String("stderr-flood")) {
    // Well past a pipe's 64 KiB, before any record: a reader that drains stdout first stalls.
    const QByteArray line = word_.toUtf8() + ": stderr flood " + QByteArray(100, 'x') + '\n';
    for (int i = 0; i < 1500; ++i) std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
  } else if (directive.startsWith(QLatin1String("slow:"))) {
    linkKBps_ = directive.mid(5).toDouble();
  } else if (directive.startsWith(QLatin1String("file:"))) {
    fileFaultKind_ = directive.section(u':', 1, 1);
    fileFaultMatch_ = directive.section(u':', 2);
  } else if (directive.startsWith(QLatin1String("hold-streams:"))) {
    holdStreamsUntil_ = directive.mid(13);
  }
}

void Run::holdStreamsAfterExit() const {
  if (holdStreamsUntil_.isEmpty()) return;
  std::fflush(stdout);
  std::fflush(stderr);
  const QByteArray until = QFile::encodeName(holdStreamsUntil_);
  // The child inherits stdout and stderr and only waits: nothing but calls that are safe after a
  // fork of a program with threads.
  if (::fork() != 0) return;
  for (int i = 0; i < 3000 && ::access(until.constData(), F_OK) != 0; ++i) ::usleep(20000);
  ::_exit(0);
}

QString Run::fileFault(const QString& path) const {
  return !fileFaultKind_.isEmpty() && path.contains(fileFaultMatch_) ? fileFaultKind_ : QString();
}

void Run::fileError(const QString& line, bool toErrorFile) {
  // Room is left for the run's closing lines.
  constexpr qint64 kPerFileBudget = 56 << 10;
  if (stderrBytes_ + line.toUtf8().size() + 1 <= kPerFileBudget) {
    error(line, toErrorFile);
    return;
  }
  errorLines_.append(line);
  if (toErrorFile) report(line);
}

void Run::report(const QString& line) {
  if (errorFilePath_.isEmpty()) return;
  QFile f(errorFilePath_);
  if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(rawnames::encode(line) + '\n');
}

void Run::checkCancel() {
  if (cancelDisabled_) return;
  if (!cancelSeen_) {
    if (gTerminated) {
      cancelSeen_ = true;
    } else if (!cancelFile_.isEmpty() && (!lastCancelRead_.isValid() || lastCancelRead_.elapsed() >= kCancelReadMs)) {
      lastCancelRead_.start();
      cancelSeen_ = readTrimmed(cancelFile_) == QLatin1String("3");
    }
  }
  if (cancelSeen_ && !cancelHeld_) throw Stop{20, {cancelLine(word_)}};
}

void Run::holdCancel() {
  cancelHeld_ = true;
  gCommitting = true;
}

void Run::releaseCancel() {
  cancelHeld_ = false;
  gCommitting = false;
  checkCancel();
}

void markFinishing() {
  Finisher finisher = Finisher::Nobody;
  if (gFinisher.compare_exchange_strong(finisher, Finisher::RunThread) || finisher == Finisher::RunThread) return;
  // The watchdog took the end first: it ends the process in a moment.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void installTerminationWatchdog(Run& run) {
  std::thread([&run] {
    using namespace std::chrono_literals;
    while (!gTerminated) std::this_thread::sleep_for(20ms);
    // The run checks at least every 0.1 s; it gets most of the second to end by itself, and
    // longer while a request that stores a file waits for its answer.
    for (int i = 0; gFinisher == Finisher::Nobody && (i < 30 || (gCommitting && i < kCommitGraceMs / 20)); ++i)
      std::this_thread::sleep_for(20ms);
    Finisher finisher = Finisher::Nobody;
    if (!gFinisher.compare_exchange_strong(finisher, Finisher::Watchdog)) return;
    const QString line = cancelLine(run.word());
    const QByteArray bytes = line.toUtf8() + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    run.report(line);
    run.logRun(20, std::nullopt);
    ::_exit(20);
  }).detach();
}

void Run::refreshThrottle(bool force) {
  if (!force && lastPoll_.isValid() && lastPoll_.elapsed() < 250) return;
  lastPoll_.start();
  double percent = 100;
  bool paused = false;
  if (tav()) {
    if (options_.bwFile) {
      const auto v = readNumber(*options_.bwFile);
      if (v && *v == -1)
        paused = true;
      else if (v)
        percent = *v;
    }
  } else if (options_.filesFrom) {
    const QString dir = QFileInfo(*options_.filesFrom).absolutePath();
    if (const auto v = readNumber(dir + QStringLiteral("/bw_classic.txt"))) percent = 100 - *v;
    const auto tavValue = readNumber(dir + QStringLiteral("/bw_tav.txt"));
    paused = (tavValue && *tavValue == -1) || readTrimmed(dir + QStringLiteral("/pause.txt")) == QLatin1String("1");
  }
  paused_ = paused;
  percent_ = percent;
  // The base rate: the link speed, capped by --bwlimit in classic mode (both in KB/s).
  double baseKBps = linkKBps_;
  if (!tav() && options_.bwlimit && *options_.bwlimit > 0)
    baseKBps = baseKBps > 0 ? std::min<double>(baseKBps, double(*options_.bwlimit)) : double(*options_.bwlimit);
  if (percent_ <= 0) {
    rate_ = 1024.0;  // 0 % or less crawls at 1 KB/s, with or without a limit to take it of
  } else if (baseKBps <= 0) {
    rate_ = 0;  // unlimited: a percentage of no limit is no limit
  } else {
    rate_ = baseKBps * 1024.0 * std::min(percent_, 100.0) / 100.0;
  }
}

double Run::rateBytesPerSecond() {
  refreshThrottle(false);
  return rate_;
}

void Run::sleepMs(int ms) {
  QElapsedTimer t;
  t.start();
  // The time left is read once per turn: read again after the test, a turn descheduled in
  // between could see it negative, and msleep takes it unsigned, as an endless sleep.
  for (;;) {
    checkCancel();
    const qint64 left = ms - t.elapsed();
    if (left <= 0) return;
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, left + 1)));
  }
}

void Run::pace(qint64 bytes) {
  checkCancel();
  refreshThrottle(false);
  while (paused_) {
    sleepMs(100);
    refreshThrottle(false);
    pacedRate_ = -1;  // the clock restarts after a pause
  }
  if (rate_ <= 0) return;
  if (pacedRate_ != rate_ || !paceClock_.isValid()) {
    pacedRate_ = rate_;
    paceClock_.start();
    pacedBytes_ = 0;
  }
  pacedBytes_ += bytes;
  // Wait until the bytes sent so far fit the rate since the clock started.
  for (;;) {
    const double due = double(pacedBytes_) / rate_ * 1000.0 - double(paceClock_.elapsed());
    if (due <= 0) return;
    sleepMs(int(std::min(due, 100.0)) + 1);
    refreshThrottle(false);
    if (paused_) return pace(0);
    if (pacedRate_ != rate_) return;
  }
}

std::optional<QString> Run::password() const {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(passwordVariable())) return std::nullopt;
  return env.value(passwordVariable());
}

void Run::logRun(int exitCode, std::optional<bool> passwordMatched) const {
  if (config_.log.isEmpty()) return;
  QJsonObject line{{"tool", word_},
                   {"argv0", argv0_},
                   {"argv", QJsonArray::fromStringList(arguments_)},
                   {"passwordVariable", passwordVariable()},
                   {"passwordSet", password().has_value()},
                   {"passwordMatched", passwordMatched ? QJsonValue(*passwordMatched) : QJsonValue()},
                   {"shell", QProcessEnvironment::systemEnvironment().value(QStringLiteral("SHELL"))},
                   {"exit", exitCode},
                   {"errors", QJsonArray::fromStringList(errorLines_)},
                   {"started", started_.toString(Qt::ISODateWithMs)},
                   {"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
  const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
  const int fd = ::open(QFile::encodeName(config_.log).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line, so that lines of runs in parallel never interleave.
  [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
  ::close(fd);
}

}  // namespace tool
