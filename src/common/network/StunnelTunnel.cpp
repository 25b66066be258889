/*
 * Turns proxy settings and brand values into an stunnel configuration, then runs stunnel on it and
 * waits until the tunnel can be used. A launch first ends the previous tunnel, checks that the
 * port is free, writes the configuration, starts the child and polls the port and the pid file
 * together. The pid file and the configuration path are the state that outlives the object: a
 * later run uses them to recognise a tunnel left behind and end it. A trace function has to be set
 * before the launch to hear of a slow start.
 */
#include "common/network/StunnelTunnel.h"

#include "common/text/KVLocalizedString.h"

#include "common/network/ProxyController.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"
#include "platform/ProcessHandle.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tunnel {

namespace {

// A value that would end its line would add options of its own choosing.
QString oneLine(const QString& value) {
  QString line = value;
  line.remove(QLatin1Char('\n'));
  line.remove(QLatin1Char('\r'));
  return line;
}

// A missing key or a value that is not a number converts to 0 and so counts as off, as does a
// number such as 2.
bool isOn(const QVariantMap& settings, const char* key) {
  return settings.value(QString::fromLatin1(key)).toInt() == 1;
}

// The arguments of process `pid` as /proc gives them, and whether this user owns it.
QStringList argumentsOfOwnProcess(qint64 pid) {
  const QString folder = QStringLiteral("/proc/%1").arg(pid);
  struct stat info {};
  // A process that has already gone fails the stat and gives the same empty list as another user's
  // process, so callers treat both as not theirs.
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != ::getuid()) return {};
  QFile file(folder + QStringLiteral("/cmdline"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList arguments;
  // The kernel ends each argument with a zero byte, so the split leaves an empty last piece, which
  // is dropped.
  for (const QByteArray& part : file.readAll().split('\0'))
    if (!part.isEmpty()) arguments << QFile::decodeName(part);
  return arguments;
}

// True while process `pid` runs: gone, or ended and waiting for its parent, is not running.
bool isRunning(platform::ProcessHandle& handle, qint64 pid) {
  if (!handle.signal(0)) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  // The command name stands in parentheses and may itself contain one, hence the search from the
  // end. In "123 (stunnel) Z 1" the last parenthesis is at 12 and the state letter at 14; Z marks
  // a process that has ended but is not yet reaped.
  const qsizetype end = line.lastIndexOf(')');
  return end < 0 || line.mid(end + 2, 1) != "Z";
}

// Waits for the process behind `handle` to end, then forces it.
void endProcess(platform::ProcessHandle& handle, qint64 pid) {
  handle.signal(SIGTERM);
  // The process need not be a child of this program, so its end is polled every 20 ms for up to 5
  // seconds instead of being waited for.
  QDeadlineTimer deadline(5000);
  while (isRunning(handle, pid) && !deadline.hasExpired()) QThread::msleep(20);
  if (isRunning(handle, pid)) handle.signal(SIGKILL);
}

}  // namespace

ProxyLines ProxyLines::fromSettings(const QVariantMap& settings) {
  ProxyLines lines;
  // The defaults returned here have enabled false, which makes configurationText connect straight
  // to the server.
  if (settings.isEmpty() || !isOn(settings, ProxyController::kEnableKey)) return lines;
  lines.enabled = true;
  lines.address = settings.value(QString::fromLatin1(ProxyController::kAddressKey)).toString();
  lines.port = settings.value(QString::fromLatin1(ProxyController::kPortKey)).toString();
  const QString passwordKey = QString::fromLatin1(ProxyController::kPasswordKey);
  if (settings.contains(passwordKey) && isOn(settings, ProxyController::kAuthEnableKey)) {
    lines.authenticated = true;
    lines.userName = settings.value(QString::fromLatin1(ProxyController::kUserNameKey)).toString();
    lines.password = decryptedString(settings.value(passwordKey).toString());
  }
  return lines;
}

Configuration Configuration::forBrand(bool firstBrand, int acceptPort) {
  Configuration configuration;
  configuration.section = firstBrand ? QStringLiteral("Vudizuv") : QStringLiteral("Derivud");
  configuration.serverPort = firstBrand ? 10900 : 443;
  configuration.acceptPort = acceptPort;
  return configuration;
}

QString configurationText(const Configuration& c) {
  // Options before the bracketed section are global, those after it belong to the one service.
  // With foreground=yes stunnel does not detach, so the process QProcess started stays the tunnel
  // and its id can be compared with the pid file.
  QString text =
      QStringLiteral("pid=%1\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n[%2]\naccept  = 127.0.0.1:%3\n")
          .arg(oneLine(c.pidFile), oneLine(c.section))
          .arg(c.acceptPort);
  // With a proxy, connect names the proxy and protocolHost the real server. Proxy p on 8080 and
  // server s on 443 give "connect = p:8080" and "protocolHost = s:443"; without a proxy the single
  // line is "connect = s:443".
  if (c.proxy.enabled) {
    text += QStringLiteral("connect = %1:%2\n").arg(oneLine(c.proxy.address), oneLine(c.proxy.port));
    text += QStringLiteral("protocol=connect\n");
    if (c.proxy.authenticated) {
      text += QStringLiteral("protocolPassword = %1\n").arg(oneLine(c.proxy.password));
      text += QStringLiteral("protocolUsername = %1\n").arg(oneLine(c.proxy.userName));
    }
  }
  const QString server = oneLine(c.server);
  text += QStringLiteral("%1 = %2:%3\n")
              .arg(c.proxy.enabled ? QStringLiteral("protocolHost") : QStringLiteral("connect"), server)
              .arg(c.serverPort);
  text += QStringLiteral("verifyChain = yes\nCAfile = %1\n").arg(oneLine(c.caFile));
  // A numeric address is matched against the certificate's address entries, a name against its
  // host names, so the option depends on which one the server is.
  const bool isAddress = !QHostAddress(server).isNull();
  text += QStringLiteral("%1 = %2\n").arg(isAddress ? QStringLiteral("checkIP") : QStringLiteral("checkHost"), server);
  return text;
}

QString trustedAuthorityFile() {
  const QString key = QStringLiteral("TrustedAuthorityFile");
  // A look-up result equal to the key is taken to mean that the table has no entry.
  const QString value = localizedString(key);
  return value.isEmpty() || value == key ? QString() : localizedPath(key);
}

bool writeAuthorityFile(const QString& path, const QString& extraPemFile, QString* error) {
  QByteArray pem;
  for (const QSslCertificate& certificate : QSslConfiguration::systemCaCertificates()) pem += certificate.toPem();
  if (!extraPemFile.isEmpty())
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(extraPemFile, QSsl::Pem))
      pem += certificate.toPem();
  return platform::writeFileAtomically(path, pem, error);
}

StunnelTunnel::StunnelTunnel(QString program, QString configPath, QString pidPath, QString logPath)
    : program_(std::move(program)),
      configPath_(std::move(configPath)),
      pidPath_(std::move(pidPath)),
      logPath_(std::move(logPath)) {}

// Ends the child of this object without consulting the pid file, so a tunnel started elsewhere is
// left running.
StunnelTunnel::~StunnelTunnel() { stopChild(); }

bool StunnelTunnel::launch(Configuration configuration, QString* error, std::chrono::milliseconds wait) {
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // The previous tunnel may still hold the same accept port, which would make the port check below
  // fail.
  stop();
  // A port another program holds would answer the readiness probe below while stunnel, unable
  // to bind it, ends: such a launch fails here instead of seeming to succeed.
  {
    // The holder goes out of scope at the end of this block, releasing the port before stunnel has
    // to bind it.
    QTcpServer holder;
    if (!holder.listen(QHostAddress::LocalHost, static_cast<quint16>(configuration.acceptPort)))
      return fail(QStringLiteral("the tunnel's port %1 is in use").arg(configuration.acceptPort));
  }
  // Replaces whatever the caller set, since the readiness check and stopProcessOfPidFile both read
  // pidPath_.
  configuration.pidFile = pidPath_;
  QString why;
  if (!platform::writeFileAtomically(configPath_, configurationText(configuration).toUtf8(), &why))
    return fail(QStringLiteral("cannot write the tunnel configuration: ") + why);
  // The log is created owner-only before stunnel appends to it.
  if (!platform::appendToFile(logPath_, QByteArray(), &why))
    return fail(QStringLiteral("cannot open the tunnel log: ") + why);

  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardInputFile(QProcess::nullDevice());
  process_.setStandardOutputFile(logPath_, QIODevice::Append);
  process_.start(program_, {configPath_});
  if (!process_.waitForStarted(int(std::min<qint64>(wait.count(), std::numeric_limits<int>::max()))))
    return fail(QStringLiteral("cannot start %1: %2").arg(program_, process_.errorString()));

  // Counted from here, after the process has started, so the time spent in waitForStarted does not
  // shorten the wait for the port.
  const QDeadlineTimer deadline(wait);
  QElapsedTimer started;
  started.start();
  bool toldSlow = false;
  const auto seconds = [](qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); };
  while (!deadline.hasExpired()) {
    // No event loop runs here, so the zero wait lets QProcess notice an exit. It returns false for
    // a process already known to have ended, which the state check covers.
    if (process_.waitForFinished(0) || process_.state() == QProcess::NotRunning)
      return fail(QStringLiteral("stunnel ended (status %1); see %2").arg(process_.exitCode()).arg(logPath_));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(configuration.acceptPort));
    // A connection from the accept port to itself is not the tunnel listening. The tunnel is up
    // once it listens and has named itself in its pid file (written just after it binds), which
    // is how a later run of a program finds and stops it.
    const bool listening = probe.waitForConnected(500) && probe.localPort() != configuration.acceptPort;
    probe.abort();
    // Comparing the ids rejects a pid file left by an earlier run, which would name another
    // process.
    if (listening &&
        QString::fromLatin1(platform::readWholeFile(pidPath_).trimmed()).toLongLong() == process_.processId()) {
      if (toldSlow && trace_)
        trace_(QStringLiteral("The SSL tunnel's port %1 opened after %2 s")
                   .arg(configuration.acceptPort)
                   .arg(seconds(started.elapsed())));
      return true;
    }
    // The flag limits this notice to one per launch and also decides whether the opening time is
    // traced later.
    if (!toldSlow && started.elapsed() >= std::chrono::milliseconds(kSlowStartNotice).count()) {
      toldSlow = true;
      if (trace_)
        trace_(QStringLiteral("The SSL tunnel's port %1 is not open yet after %2 s: stunnel starts slowly on a busy "
                              "computer, waiting for it up to %3 s")
                   .arg(configuration.acceptPort)
                   .arg(seconds(started.elapsed()))
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    }
    QThread::msleep(50);
  }
  // A child that is still starting is ended, so a failed launch leaves no tunnel that opens its
  // port later.
  stopChild();
  return fail(QStringLiteral("the tunnel's port %1 did not open within %2 s; see %3")
                  .arg(configuration.acceptPort)
                  .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count())
                  .arg(logPath_));
}

void StunnelTunnel::stop() {
  stopChild();
  stopProcessOfPidFile();
}

void StunnelTunnel::stopChild() {
  // Asks politely first and kills after 5 seconds; the second wait lets QProcess reap the killed
  // child.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

void StunnelTunnel::stopProcessOfPidFile() {
  // Text that is not a number converts to 0, which the next line turns away along with negative
  // values and this program's own id.
  const qint64 pid = QString::fromLatin1(platform::readWholeFile(pidPath_).trimmed()).toLongLong();
  if (pid <= 0 || pid == ::getpid()) return;
  platform::ProcessHandle handle;
  // The handle is bound before the process is inspected, so what is signalled is what was seen.
  if (!handle.open(pid)) return;
  const QStringList arguments = argumentsOfOwnProcess(pid);
  if (arguments.size() < 2) return;
  // Just the file names are compared, so a full path and a bare program name match. The
  // configuration path among the arguments then tells this tunnel from another stunnel of the same
  // user, which covers a pid that has since been reused.
  const bool sameProgram = QFileInfo(arguments.first()).fileName() == QFileInfo(program_).fileName();
  if (!sameProgram || !arguments.mid(1).contains(configPath_)) return;
  endProcess(handle, pid);
}

}  // namespace tunnel
