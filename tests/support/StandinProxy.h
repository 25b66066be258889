#pragma once
// Test fixture: runs the stand-in proxy (vz-standin-proxy, built beside the test programs) for
// the fixture's life, with its request log in a temporary folder of its own.
#include <QList>
#include <QNetworkProxy>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vztest {

class StandinProxy {
 public:
  // One line of the proxy's request log.
  struct Request {
    QString method;
    QString target;  // "host:port" for CONNECT, the absolute URI otherwise
    bool authorised = false;
  };

  // Starts the proxy in `mode` ("open", "deny", "forbid-connect" or "basic:<user>:<password>";
  // handed over in the child's environment, never on its command line) with host-map entries
  // "name[:port]=ip[:port]". Waits until it listens; check isRunning().
  explicit StandinProxy(const QString& mode = QStringLiteral("open"), const QStringList& hostMap = {});
  ~StandinProxy();
  StandinProxy(const StandinProxy&) = delete;
  StandinProxy& operator=(const StandinProxy&) = delete;

  bool isRunning() const { return port_ != 0 && process_.state() == QProcess::Running; }
  quint16 port() const { return port_; }
  // What the proxy printed on standard error (why it did not start, for instance).
  QString errorOutput();

  // The proxy as a client sees it, with credentials when given.
  QNetworkProxy networkProxy(const QString& user = {}, const QString& password = {}) const;

  // Every request the proxy has decided on so far, oldest first.
  QList<Request> requests() const;
  QString logPath() const;

  void stop();

 private:
  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
};

}  // namespace vztest
