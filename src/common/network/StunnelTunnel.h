#pragma once
// The local TLS tunnel in front of the classic transfer tool: the tool speaks plain text to
// "localhost" on the accept port, and an stunnel child carries the connection to the account's
// transfer server over TLS, optionally through the user's HTTP proxy. The main application runs
// one (accept ports 43720 and 43718), the daemon another (43721 and 43719); each has its own
// configuration and pid file, and each stops only the tunnel those files name.
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace tunnel {

// The proxy part of the configuration, from the proxy settings file's dictionary.
struct ProxyLines {
  bool enabled = false;
  QString address, port;
  bool authenticated = false;
  QString userName, password;  // password in clear

  // On for a non-empty dictionary whose "ProxyEnable" is 1; credentials only when it holds a
  // "ProxyPassword" entry (scrambled there) and "ProxyAuthEnable" is 1.
  static ProxyLines fromSettings(const QVariantMap& settings);
};

struct Configuration {
  QString pidFile;
  QString section;  // "Vudizuv" or "Derivud"
  int acceptPort = 0;
  QString server;      // the transfer server
  int serverPort = 0;  // 10900 or 443
  ProxyLines proxy;
  QString caFile;  // the authorities the server's certificate must chain to

  // The brand's section, server port and the given accept port.
  static Configuration forBrand(bool firstBrand, int acceptPort);
};

// The configuration text: the pid file, the brand's section and accept port, the proxy lines,
// the server line, then the verification lines (chain, authorities, server name or address).
QString configurationText(const Configuration& configuration);

// The extra authorities the string table names under "TrustedAuthorityFile" (the local stand-in
// service's test authority); empty when it names none.
QString trustedAuthorityFile();

// Writes the system's authorities followed by those of `extraPemFile` (when not empty) to `path`
// as one PEM file, owner-only. False when nothing could be written.
bool writeAuthorityFile(const QString& path, const QString& extraPemFile, QString* error = nullptr);

// One tunnel: its program, configuration file, pid file and log file.
class StunnelTunnel {
 public:
  StunnelTunnel(QString program, QString configPath, QString pidPath, QString logPath);
  ~StunnelTunnel();
  StunnelTunnel(const StunnelTunnel&) = delete;
  StunnelTunnel& operator=(const StunnelTunnel&) = delete;

  // How long a launch waits for the accept port by default. stunnel takes about half a second of
  // processor time to start (the authorities are read and checked); on a busy computer that was
  // seen to take over 30 seconds, and a transfer started on a tunnel not yet up fails to connect.
  static constexpr std::chrono::seconds kStartWait{180};
  // After this long without the port, the launch says in the trace that it is still waiting.
  static constexpr std::chrono::seconds kSlowStartNotice{10};

  // Where the launch tells of a slow start (the program's trace); nothing is told without one.
  void setTrace(std::function<void(const QString&)> trace) { trace_ = std::move(trace); }

  // Stops the previous tunnel, writes the configuration (owner-only) and starts stunnel with the
  // configuration path as its only argument, its output appended to the log file. Returns once
  // the accept port takes connections; false (with the reason) when stunnel could not start,
  // ended, or the port did not open within `wait`. A start slower than kSlowStartNotice is traced
  // (still waiting, then the time it took).
  bool launch(Configuration configuration, QString* error = nullptr, std::chrono::milliseconds wait = kStartWait);

  // Ends this tunnel: the child this object started, or else the process the pid file names when
  // it is this user's stunnel running this configuration. Nothing else is touched.
  void stop();

  bool isRunning() const { return process_.state() != QProcess::NotRunning; }
  const QString& configPath() const { return configPath_; }

 private:
  void stopChild();
  void stopProcessOfPidFile();

  QString program_, configPath_, pidPath_, logPath_;
  QProcess process_;
  std::function<void(const QString&)> trace_;
};

}  // namespace tunnel
