#pragma once
// Starts the stand-in service for a benchmark: its state in `<folder>/service`, the tool's
// configuration in `tools`, its output dropped. The ports it listens on come back as its
// "ports.json" object; empty (after a line on stderr) when it did not start within 20 s.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace bench {

inline QJsonObject startStandinService(QProcess& service, const QString& bin, const QString& folder,
                                       const QString& tools, const QStringList& extraArguments = {}) {
  service.setStandardOutputFile(QProcess::nullDevice());
  const QString portsFile = folder + "/service/ports.json";
  service.start(bin + "/vz-standin-service", QStringList{"--state", folder + "/service", "--ports-file", portsFile,
                                                         "--tool-config", tools + "/vz-standin-tool.json"} +
                                                 extraArguments);
  for (int i = 0; i < 400 && !QFile::exists(portsFile); ++i) QThread::msleep(50);
  QFile ports(portsFile);
  if (!ports.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    return {};
  }
  return QJsonDocument::fromJson(ports.readAll()).object();
}

}  // namespace bench
