// vz-standin-proxy: a small HTTP proxy on 127.0.0.1 for the tests and the demo.
//
// It passes on absolute-URI requests and tunnels CONNECT, in one of four modes, and can send
// chosen host names to local addresses, so names such as "www.vudizuv.test" lead to the local
// stand-in service only through the proxy. The port it listens on is printed on its own line on
// standard output (and written to --port-file when given) as soon as it listens.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

#include "ProxyConnection.h"
#include "ProxySettings.h"
#include "RequestLog.h"
#include "platform/FileSystem.h"

namespace {

// The mode may carry a password, so it can come from the environment instead of argv.
constexpr char kModeVariable[] = "VZ_STANDIN_PROXY_MODE";

int fail(const QString& message) {
  std::fprintf(stderr, "vz-standin-proxy: %s\n", qPrintable(message));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Stand-in HTTP proxy: forwards absolute-URI requests and tunnels CONNECT."));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"),
                                      QStringLiteral("Port to listen on (0 or none: a free one)."),
                                      QStringLiteral("port"), QStringLiteral("0"));
  const QCommandLineOption portFileOption(QStringLiteral("port-file"), QStringLiteral("File to write the port to."),
                                          QStringLiteral("path"));
  const QCommandLineOption modeOption(
      QStringLiteral("mode"),
      QStringLiteral("open, deny, forbid-connect or basic:<user>:<password> (default: $%1, else "
                     "open).")
          .arg(QLatin1String(kModeVariable)),
      QStringLiteral("mode"));
  const QCommandLineOption mapOption(QStringLiteral("map"),
                                     QStringLiteral("Send a host name (or name:port) to ip[:port]; repeatable."),
                                     QStringLiteral("name[:port]=ip[:port]"));
  const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Request log (one line per request)."),
                                     QStringLiteral("path"));
  parser.addOptions({portOption, portFileOption, modeOption, mapOption, logOption});
  parser.process(app);
  if (!parser.positionalArguments().isEmpty())
    return fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

  standin::ProxySettings settings;
  QString error;
  QString mode = parser.value(modeOption);
  if (mode.isEmpty()) mode = qEnvironmentVariable(kModeVariable, QStringLiteral("open"));
  if (!settings.setMode(mode, &error)) return fail(error);
  for (const QString& mapping : parser.values(mapOption))
    if (!settings.addMapping(mapping, &error)) return fail(error);
  bool ok = false;
  const uint port = parser.value(portOption).toUInt(&ok);
  if (!ok || port > 65535) return fail(QStringLiteral("bad port \"%1\"").arg(parser.value(portOption)));

  const standin::RequestLog log(parser.value(logOption));
  QTcpServer server;
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) new standin::ProxyConnection(socket, settings, log);
  });
  if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
    std::fprintf(stderr, "vz-standin-proxy: cannot listen: %s\n", qPrintable(server.errorString()));
    return 1;
  }

  const QByteArray portLine = QByteArray::number(server.serverPort()) + '\n';
  if (parser.isSet(portFileOption) && !platform::writeFileAtomically(parser.value(portFileOption), portLine, &error))
    return fail(error);
  std::fputs(portLine.constData(), stdout);
  std::fflush(stdout);
  return app.exec();
}
