#pragma once
// The stand-in service for a benchmark: started with its state in `<folder>/service` and the
// tool's configuration in `tools`, a resource folder for the client naming its listeners, and
// its control API.
#include "platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace bench {

// Starts the service, its output dropped. The ports it listens on come back as its "ports.json"
// object; empty (after a line on stderr) when it did not start within 20 s.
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

// Runs an event loop until `reply` has finished, then deletes it; its body.
inline QByteArray replyBody(QNetworkReply* reply) {
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  const QByteArray body = reply->readAll();
  delete reply;
  return body;
}

// One call to the control listener on `port` (a GET sends no body); its JSON answer.
inline QJsonObject control(int port, const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(600000);
  const QByteArray sent = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  return QJsonDocument::fromJson(replyBody(manager.sendCustomRequest(request, method, sent))).object();
}

// A copy of the brand's resource folder whose string table names the stand-in's web listeners,
// its certificate authority and the tool folder.
inline QString writeStandinBundle(const QString& bin, const QString& folder, const QJsonObject& ports,
                                  const QString& tools, const QString& ca) {
  const QString source = bin + "/resources/vudizuv";
  for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    const QString target = folder + file.mid(source.size());
    QDir().mkpath(QFileInfo(target).path());
    QFile::copy(file, target);
  }
  QVariantMap table = platform::plist::readDictionary(folder + "/Localizable.plist");
  static const QRegularExpression tlsHost("https://[A-Za-z0-9.-]+\\.test(:\\d+)?");
  static const QRegularExpression plainHost("http://[A-Za-z0-9.-]+\\.test(:\\d+)?");
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it.value().typeId() != QMetaType::QString) continue;
    QString value = it.value().toString();
    value.replace(tlsHost, QString("https://127.0.0.1:%1").arg(ports.value("webTls").toInt()));
    value.replace(plainHost, QString("http://127.0.0.1:%1").arg(ports.value("webPlain").toInt()));
    if (value.startsWith("@BinDir@/vz-")) value = tools + value.mid(int(qstrlen("@BinDir@")));
    it.value() = value;
  }
  table.insert("TrustedAuthorityFile", ca);
  platform::plist::writeFile(folder + "/Localizable.plist", table);
  return folder;
}

// The stand-in service for a benchmark that runs the client's own code in this process: the
// transfer tool linked under both its names into `<folder>/tools`, the service started there, and
// VUDIZUV_BUNDLE naming a resource folder (`<folder>/resources`) that leads the client to it. The
// ports come back; empty when the service did not start.
inline QJsonObject startStandinWithBundle(QProcess& service, const QString& bin, const QString& folder) {
  const QString tools = folder + "/tools";
  QDir().mkpath(tools);
  QFile::link(bin + "/vz-transfer", tools + "/vz-transfer");
  QFile::link(bin + "/vz-transfer", tools + "/vz-vptav");
  const QJsonObject ports = startStandinService(service, bin, folder, tools);
  if (ports.isEmpty()) return {};
  QFile config(tools + "/vz-standin-tool.json");
  const QString ca = config.open(QIODevice::ReadOnly)
                         ? QJsonDocument::fromJson(config.readAll()).object().value("ca").toString()
                         : QString();
  qputenv("VUDIZUV_BUNDLE", writeStandinBundle(bin, folder + "/resources", ports, tools, ca).toUtf8());
  return ports;
}

}  // namespace bench
