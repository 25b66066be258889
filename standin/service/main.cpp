// vz-standin-service: the stand-in for the backup service's servers.
//
//   vz-standin-service --state DIR [--demo] [--ports-file FILE] [--tool-config FILE]
//                      [--web-tls-port N] [--web-plain-port N] [--transfer-port N] [--control-port N]
//                      [--certs DIR] [--main-host NAME] [--quota-host NAME] [--tav-web-host NAME]
//
// Binds 127.0.0.1 only (free ports unless given) and writes the ports it took to the ports file
// (default DIR/ports.json) once it listens. --tool-config writes the stand-in tool's
// configuration file for this instance.
#include "Service.h"
#include "platform/QuitSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>

#include <cstdio>

using standin::Service;

namespace {

// An index file that exists but is not a database is refused: the service would otherwise run
// with an index that silently records nothing.
bool indexUsable(const QString& path, QString* error) {
  QFile file(path);
  // A missing or empty file passes, since there is no foreign content in it to protect.
  if (!file.exists() || file.size() == 0) return true;
  // Compares the 16-byte header that opens every SQLite 3 database. The length is given explicitly
  // because the last byte is a NUL, which a plain C string conversion would drop. A file that
  // can't be opened or is shorter fails here too and gets the same message.
  if (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3\0", 16)) return true;
  *error = path + QStringLiteral(" is not a SQLite database; move it away to start with a fresh index");
  return false;
}

// The target appears under its name only at commit(), so a program waiting for the file never
// reads half of it. commit() also returns false when an earlier write failed, which is why write()
// needs no check of its own.
bool writeJson(const QString& path, const QJsonObject& object) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(object).toJson());
  return file.commit();
}

}  // namespace

// Sets up in a fixed order: options, state folder, index check, service, tool configuration, ports
// file, ports on stdout, event loop. A missing --state returns 2 and a failed step returns 1, each
// with a message on stderr.
int main(int argc, char** argv) {
  ::umask(077);  // everything the service stores is owner-only
  QCoreApplication app(argc, argv);
  platform::quitOnTerminationSignals();  // SIGTERM, SIGINT, SIGHUP: a normal end, store closed
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Stand-in backup service"));
  parser.addHelpOption();
  const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("State folder."), QStringLiteral("dir"));
  // The default folder is compiled in through a macro from the build.
  const QCommandLineOption certs(QStringLiteral("certs"), QStringLiteral("Certificate folder."), QStringLiteral("dir"),
                                 QStringLiteral(VZ_STANDIN_CERT_DIR));
  const QCommandLineOption portsFile(QStringLiteral("ports-file"), QStringLiteral("Where to write the ports."),
                                     QStringLiteral("file"));
  const QCommandLineOption toolConfig(QStringLiteral("tool-config"),
                                      QStringLiteral("Write the stand-in tool's configuration here."),
                                      QStringLiteral("file"));
  const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Seed the demo accounts into an empty store."));
  // As with the other three ports, the default 0 lets the system choose a free one, so several
  // instances can run side by side.
  const QCommandLineOption webTls(QStringLiteral("web-tls-port"), QStringLiteral("HTTPS web port."),
                                  QStringLiteral("n"), "0");
  const QCommandLineOption webPlain(QStringLiteral("web-plain-port"), QStringLiteral("HTTP web port."),
                                    QStringLiteral("n"), "0");
  const QCommandLineOption transfer(QStringLiteral("transfer-port"), QStringLiteral("Transfer port."),
                                    QStringLiteral("n"), "0");
  const QCommandLineOption control(QStringLiteral("control-port"), QStringLiteral("Control port."), QStringLiteral("n"),
                                   "0");
  const QCommandLineOption mainHost(QStringLiteral("main-host"), QStringLiteral("Main web host in replies."),
                                    QStringLiteral("name"));
  const QCommandLineOption quotaHost(QStringLiteral("quota-host"), QStringLiteral("Classic quota host in replies."),
                                     QStringLiteral("name"));
  const QCommandLineOption tavWebHost(QStringLiteral("tav-web-host"), QStringLiteral("TAV web-API host in replies."),
                                      QStringLiteral("name"));
  parser.addOptions({state, certs, portsFile, toolConfig, demo, webTls, webPlain, transfer, control, mainHost,
                     quotaHost, tavWebHost});
  // Handles --help and unknown options itself by ending the process, so the code below sees only
  // options that parsed.
  parser.process(app);
  if (!parser.isSet(state)) {
    std::fprintf(stderr, "vz-standin-service: --state is required\n");
    return 2;
  }

  Service::Options options;
  // Made absolute because the log path in the tool configuration is built from it, and the tool
  // may run in another working folder.
  options.stateFolder = QDir(parser.value(state)).absolutePath();
  options.certFolder = parser.value(certs);
  options.webTlsPort = quint16(parser.value(webTls).toUInt());
  options.webPlainPort = quint16(parser.value(webPlain).toUInt());
  options.transferPort = quint16(parser.value(transfer).toUInt());
  options.controlPort = quint16(parser.value(control).toUInt());
  // The host names are assigned only when given; otherwise the defaults in Service::Options stay
  // in force.
  if (parser.isSet(mainHost)) options.mainHost = parser.value(mainHost);
  if (parser.isSet(quotaHost)) options.quotaHost = parser.value(quotaHost);
  if (parser.isSet(tavWebHost)) options.tavWebHost = parser.value(tavWebHost);
  QDir().mkpath(options.stateFolder);
  QString indexError;
  // Must come before the Service is constructed on this folder, so that a foreign file is reported
  // before anything else can touch it.
  if (!indexUsable(options.stateFolder + QStringLiteral("/store/index.sqlite"), &indexError)) {
    std::fprintf(stderr, "vz-standin-service: %s\n", qPrintable(indexError));
    return 1;
  }

  // Lives on main's stack until the event loop has returned, so its destructor runs on a normal
  // end.
  Service service(options);
  // Seeded before start(), so the demo accounts are in place when the first client connects.
  if (parser.isSet(demo)) standin::seedDemo(service);
  QString error;
  if (!service.start(&error)) {
    std::fprintf(stderr, "vz-standin-service: %s\n", qPrintable(error));
    return 1;
  }
  // Asked for only after start(), because a port requested as 0 has no number until it is bound.
  const QJsonObject ports = service.ports();
  if (parser.isSet(toolConfig)) {
    const int transferPort = ports.value("transfer").toInt();
    // Both port entries lead to the one transfer port: if it came up as 40123, "443" and "873"
    // each map to 40123. The certificate path is made absolute, since --certs may be relative.
    const QJsonObject config{
        {"ports", QJsonObject{{"443", transferPort}, {"873", transferPort}}},
        {"ca", QDir(options.certFolder).absoluteFilePath(QStringLiteral("ca.pem"))},
        {"log", QString(options.stateFolder + QStringLiteral("/tool-runs.jsonl"))},
        {"cancelFile", QString()},
    };
    if (!writeJson(parser.value(toolConfig), config)) {
      std::fprintf(stderr, "vz-standin-service: cannot write %s\n", qPrintable(parser.value(toolConfig)));
      return 1;
    }
  }
  const QString portsPath =
      parser.isSet(portsFile) ? parser.value(portsFile) : options.stateFolder + QStringLiteral("/ports.json");
  // Written after the tool configuration, so whoever waits for a new ports file finds the service
  // listening and the configuration complete.
  if (!writeJson(portsPath, ports)) {
    std::fprintf(stderr, "vz-standin-service: cannot write %s\n", qPrintable(portsPath));
    return 1;
  }
  // The same ports go out as one compact line, for a parent process that reads stdout instead of
  // the file.
  std::printf("%s\n", QJsonDocument(ports).toJson(QJsonDocument::Compact).constData());
  // Piped output is normally buffered in blocks; without the flush the line could stay unseen
  // while the event loop runs.
  std::fflush(stdout);
  return app.exec();
}
