#pragma once
// The whole stand-in world of one test in one object: a state root of its own for the client, a
// stand-in service instance (with its resource folder), an open stand-in proxy that leads every
// ".test" name to the service (https to its TLS listener, http to its plain one) and a CONNECT
// to 127.0.0.1:443 (the second brand's SSL tunnel) to its transfer listener, and the client's
// proxy settings file naming that proxy.
#include "StandinInstance.h"
#include "StandinProxy.h"
#include "TestSupport.h"

#include <memory>

namespace vztest {

class StandinSetup {
 public:
  explicit StandinSetup(const QString& brand = QStringLiteral("vudizuv"));

  bool ok() const { return error_.isEmpty(); }
  QString error() const { return error_; }
  // The proxy settings file the client reads (the string table's "ProxySetting").
  QString proxySettingsFile() const { return proxySettings_; }

  ScopedStateRoot root;
  StandinInstance service;
  std::unique_ptr<StandinProxy> proxy;

 private:
  QString proxySettings_, error_;
};

}  // namespace vztest
