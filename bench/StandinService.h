#pragma once
// The stand-in service for a benchmark: started, and called on its control listener.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace bench {

// Starts the service: its state in `<folder>/service`, the tool's configuration in `tools`, its
// output dropped. The ports it listens on come back as its "ports.json" object; empty (after a
// line on stderr) when it did not start within 20 s.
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

}  // namespace bench
