/*
 * Runs a separate service process for one test and turns every test request into a JSON call to
 * its control port. The constructor does the work in a fixed order: start the process, wait for
 * the ports file, read the ports and tool configuration, then rewrite the copied resource tables
 * with those ports and switch the environment over. After that the account, seeding, fault and
 * web-management methods all go through control(), while the tool's settings and run log travel
 * through files. The environment belongs to the whole test process, so instances whose lifetimes
 * overlap must end in reverse order of creation.
 */
#include "StandinInstance.h"

#include <sys/prctl.h>

#include <csignal>

#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <gtest/gtest.h>

#ifndef VZ_BIN_DIR
#error "StandinInstance needs VZ_BIN_DIR"
#endif

namespace vztest {
namespace {

constexpr const char* kToolConfigName = "vz-standin-tool.json";
constexpr const char* kToolConfigVariable = "VZ_STANDIN_TOOL_CONFIG";

// A file that cannot be opened, or that holds no JSON object, gives an empty object, so later
// lookups fall back to defaults such as port 0.
QJsonObject readJsonFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

void copyFolder(const QString& from, const QString& to) {
  QDir().mkpath(to);
  const QDir source(from);
  // Hidden brings dot files along; NoDotAndDotDot keeps the recursion from entering the folder
  // itself or its parent.
  for (const QFileInfo& info : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (info.isDir())
      copyFolder(info.filePath(), to + u'/' + info.fileName());
    else
      QFile::copy(info.filePath(), to + u'/' + info.fileName());
  }
}

}  // namespace

QString StandinInstance::caFile() { return QStringLiteral(VZ_SOURCE_DIR "/standin/certs/ca.pem"); }

StandinInstance::StandinInstance(const QString& brand) {
  const QString bin = QStringLiteral(VZ_BIN_DIR);
  QDir().mkpath(toolFolder());
  QFile::link(bin + QStringLiteral("/vz-transfer"), classicTool());
  QFile::link(bin + QStringLiteral("/vz-transfer"), vptavTool());
  const QString state = dir_.path() + QStringLiteral("/service");
  QDir().mkpath(state);
  const QString portsFile = state + QStringLiteral("/ports.json");
  const QString configFile = toolFolder() + u'/' + QLatin1String(kToolConfigName);

  // The service's error output appears among the test's own, while its standard output is
  // discarded.
  service_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service_.setStandardOutputFile(QProcess::nullDevice());
  // A test that crashes or times out takes its stand-in with it.
  service_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  service_.start(bin + QStringLiteral("/vz-standin-service"),
                 {QStringLiteral("--state"), state, QStringLiteral("--ports-file"), portsFile,
                  QStringLiteral("--tool-config"), configFile});
  // Each early return leaves error_ set, which makes ok() false, and ports_ empty.
  if (!service_.waitForStarted(vztest::kRunBoundMs)) {
    error_ = QStringLiteral("the stand-in service did not start: ") + service_.errorString();
    return;
  }
  // A service that exits early also ends the wait, so a failed start need not use up the whole
  // bound; the second check for the file then tells the two outcomes apart.
  if (!waitUntil([&] { return QFile::exists(portsFile) || service_.state() == QProcess::NotRunning; },
                 vztest::kRunBound) ||
      !QFile::exists(portsFile)) {
    error_ = QStringLiteral("the stand-in service wrote no ports");
    return;
  }
  // The ports file's appearance is taken as the sign that the tool configuration can be read too.
  // Both must be loaded before the steps below: writeResources() puts the ports into the tables,
  // and setToolCancelFile() writes the whole of toolConfig_ back.
  ports_ = readJsonFile(portsFile);
  toolConfig_ = readJsonFile(configFile);
  if (!writeResources(brand)) error_ = QStringLiteral("cannot write the resource folder");
  // Lines that name no cancel file make the tool read the client's own (RSyncCancelFilePath).
  const QString cancel = platform::plist::readDictionary(resources_ + QStringLiteral("/Localizable.plist"))
                             .value(QStringLiteral("RSyncCancelFilePath"))
                             .toString();
  if (!cancel.isEmpty()) setToolCancelFile(platform::paths::expandTemplate(cancel));
  // The flag is kept beside the value because qgetenv() gives an empty array both for an unset
  // variable and for one set to nothing.
  hadBundle_ = qEnvironmentVariableIsSet("VUDIZUV_BUNDLE");
  previousBundle_ = qgetenv("VUDIZUV_BUNDLE");
  qputenv("VUDIZUV_BUNDLE", QFile::encodeName(resources_));
  // The tools the programs under test start read the configuration beside them, this
  // instance's, and not one the environment names (a demo's, when the test runs from its shell).
  previousToolConfig_ = qgetenv(kToolConfigVariable);
  hadToolConfig_ = qEnvironmentVariableIsSet(kToolConfigVariable);
  qunsetenv(kToolConfigVariable);
}

StandinInstance::~StandinInstance() {
  if (hadBundle_)
    qputenv("VUDIZUV_BUNDLE", previousBundle_);
  else
    qunsetenv("VUDIZUV_BUNDLE");
  if (hadToolConfig_) qputenv(kToolConfigVariable, previousToolConfig_);
  // The process is stopped here, in the destructor's body, because dir_ removes the folder holding
  // its state when the members are destroyed. It gets three seconds to end on SIGTERM before it is
  // killed.
  if (service_.state() != QProcess::NotRunning) {
    service_.terminate();
    if (!service_.waitForFinished(3000)) {
      service_.kill();
      service_.waitForFinished(3000);
    }
  }
}

QString StandinInstance::webTlsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(webTlsPort()); }
QString StandinInstance::webPlainBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(webPlainPort()); }

// Needs ports_ filled in, since the rewritten tables contain the listeners' port numbers. The
// brand's source folder stays untouched; only the copy is edited.
bool StandinInstance::writeResources(const QString& brand) {
  resources_ = dir_.path() + QStringLiteral("/resources/") + brand;
  copyFolder(QStringLiteral(VZ_SOURCE_DIR "/resources/") + brand, resources_);
  // The string table and the web-management agent's resource file name the same hosts.
  return writeResourceTable(QStringLiteral("/Localizable.plist")) &&
         writeResourceTable(QStringLiteral("/Resource.plist"));
}

bool StandinInstance::writeResourceTable(const QString& name) {
  const QString table = resources_ + name;
  // A brand without this table is no failure.
  if (!QFile::exists(table)) return true;
  QVariantMap strings = platform::plist::readDictionary(table);
  // Web hosts of the brand (names ending ".test") become this instance's listeners; the tool
  // paths become the per-test tool folder.
  static const QRegularExpression tlsHost(QStringLiteral("https://[A-Za-z0-9.-]+\\.test(:\\d+)?"));
  // The optional last group takes a port along with the host, so "a.test:8443" leaves no ":8443"
  // behind the new address. The two patterns cannot match each other's text, as this one needs the
  // colon right after "http".
  static const QRegularExpression plainHost(QStringLiteral("http://[A-Za-z0-9.-]+\\.test(:\\d+)?"));
  for (auto it = strings.begin(); it != strings.end(); ++it) {
    // Only top-level strings are rewritten; numbers, lists and nested dictionaries go back as they
    // were read.
    if (it.value().typeId() != QMetaType::QString) continue;
    QString value = it.value().toString();
    value.replace(tlsHost, webTlsBase());
    value.replace(plainHost, webPlainBase());
    // The prefix "@BinDir@" is 8 characters, so "@BinDir@/vz-transfer" keeps "/vz-transfer" and
    // becomes the link of that name in the tool folder.
    if (value.startsWith(QLatin1String("@BinDir@/vz-"))) value = toolFolder() + value.mid(int(qstrlen("@BinDir@")));
    it.value() = value;
  }
  return platform::plist::writeFile(table, strings);
}

// toolConfig_ is the master copy and is written whole each time. QSaveFile replaces the old file
// only on commit, so a tool starting meanwhile reads either the old or the new configuration, not
// half of one.
void StandinInstance::writeToolConfig() {
  QSaveFile f(toolFolder() + u'/' + QLatin1String(kToolConfigName));
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(QJsonDocument(toolConfig_).toJson());
  f.commit();
}

void StandinInstance::setToolCancelFile(const QString& path) {
  toolConfig_.insert("cancelFile", path);
  writeToolConfig();
}

// value() returns a copy of the "ports" object, so it has to be inserted again after the change.
// mapToolPort(873) adds the key "873" with the transfer listener's port; mapping the same port
// twice leaves one entry.
void StandinInstance::mapToolPort(int logicalPort) {
  QJsonObject ports = toolConfig_.value("ports").toObject();
  ports.insert(QString::number(logicalPort), transferPort());
  toolConfig_.insert("ports", ports);
  writeToolConfig();
}

// Blocks the caller but runs an event loop meanwhile, so timers and queued calls of the test still
// fire. For GET the body is ignored.
QJsonObject StandinInstance::control(const QByteArray& method, const QString& path, const QJsonObject& body) {
  QNetworkAccessManager manager;
  // Keeps a proxy configured for the application or the system from receiving loopback calls.
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(controlPort()).arg(path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = manager.sendCustomRequest(
      request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply already finished has sent its signal, and a quit() before exec() has no effect, so
  // entering the loop then would wait forever.
  if (!reply->isFinished()) loop.exec();
  // A failed request or an answer that is not a JSON object becomes an empty object; callers then
  // read false, 0 or an empty string from it.
  const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
  delete reply;
  return answer;
}

bool StandinInstance::createAccount(const QJsonObject& account) {
  return control("POST", QStringLiteral("/control/accounts"), account).value("ok").toBool();
}

bool StandinInstance::updateAccount(const QJsonObject& changes) {
  return control("POST", QStringLiteral("/control/accounts/update"), changes).value("ok").toBool();
}

bool StandinInstance::seedFile(const QString& login, const QString& path, const QByteArray& content, qint64 mtime) {
  // Base64 lets arbitrary bytes, including zeros, pass through a JSON string.
  QJsonObject body{{"login", login}, {"path", path}, {"base64", QString::fromLatin1(content.toBase64())}};
  // A time of 0 or less is left out of the request altogether.
  if (mtime > 0) body.insert("mtime", double(mtime));
  return control("POST", QStringLiteral("/control/seed"), body).value("ok").toBool();
}

int StandinInstance::snapshot(const QString& login) {
  return control("POST", QStringLiteral("/control/snapshot"), {{"login", login}}).value("snapshot").toInt();
}

// Both values go into one arg() call, which does not search inserted text for markers. With
// chained calls, a login "a+b", encoded as "a%2Bb", would have its "%2" replaced by the area. The
// area itself is not encoded.
QJsonObject StandinInstance::dump(const QString& login, const QString& area) {
  return control(
      "GET",
      QStringLiteral("/control/dump?login=%1&area=%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(login)), area));
}

bool StandinInstance::addFault(const QJsonObject& rule) {
  return control("POST", QStringLiteral("/control/faults"), rule).value("ok").toBool();
}

bool StandinInstance::clearFaults() {
  return control("POST", QStringLiteral("/control/faults/clear")).value("ok").toBool();
}

bool StandinInstance::setLinkKBps(double kbps) {
  return control("POST", QStringLiteral("/control/link"), {{"kbps", kbps}}).value("ok").toBool();
}

QJsonArray StandinInstance::requests() {
  return control("GET", QStringLiteral("/control/requests")).value("requests").toArray();
}

// The service sends all its events and the filtering happens here, keeping their order; an empty
// kind returns them unfiltered.
QJsonArray StandinInstance::events(const QString& kind) {
  const QJsonArray all = control("GET", QStringLiteral("/control/events")).value("events").toArray();
  if (kind.isEmpty()) return all;
  QJsonArray out;
  for (const QJsonValue& e : all)
    if (e.toObject().value("kind").toString() == kind) out.append(e);
  return out;
}

bool StandinInstance::setLatestVersion(const QString& version) {
  return control("POST", QStringLiteral("/control/version"), {{"latest", version}}).value("ok").toBool();
}

bool StandinInstance::setSnapshots(const QString& login, bool enabled) {
  return control("POST", QStringLiteral("/control/snapshots"), {{"login", login}, {"enabled", enabled}})
      .value("ok")
      .toBool();
}

bool StandinInstance::setSubaccountRoot(const QString& login, const QString& root) {
  return control("POST", QStringLiteral("/control/subaccount"), {{"login", login}, {"root", root}})
      .value("ok")
      .toBool();
}

bool StandinInstance::setWebManagement(const QString& login, const QString& host, bool enabled) {
  return control("POST", QStringLiteral("/control/wm/host"), {{"login", login}, {"host", host}, {"enabled", enabled}})
      .value("ok")
      .toBool();
}

// Returns the id the service gave the queued request, or an empty string when the call failed.
QString StandinInstance::queueWebRequest(const QString& login, const QString& host, const QString& document) {
  return control("POST", QStringLiteral("/control/wm/queue"),
                 {{"login", login}, {"host", host}, {"document", document}})
      .value("requestId")
      .toString();
}

QJsonObject StandinInstance::webManagement(const QString& login, const QString& host) {
  return control("GET", QStringLiteral("/control/wm?login=%1&host=%2")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(login)),
                                 QString::fromLatin1(QUrl::toPercentEncoding(host))));
}

// Returns the number the service reports as written, which is 0 when the call failed.
int StandinInstance::seedBulk(const QString& login, const QString& folder, int count) {
  return control("POST", QStringLiteral("/control/seed/bulk"), {{"login", login}, {"folder", folder}, {"count", count}})
      .value("written")
      .toInt();
}

// The log is read afresh on each call, from the path the tool configuration names. Before a first
// run there may be no file, which gives an empty list.
QList<QJsonObject> StandinInstance::toolRuns() const {
  QList<QJsonObject> out;
  QFile f(toolConfig_.value("log").toString());
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.isEmpty()) out.append(QJsonDocument::fromJson(line).object());
  return out;
}

QJsonObject StandinInstance::lastToolRun() const {
  const QList<QJsonObject> runs = toolRuns();
  // EXPECT_FALSE records the failure but lets the function go on, so the empty list still has to
  // be handled before last() is called.
  EXPECT_FALSE(runs.isEmpty()) << "the transfer tool has not run";
  return runs.isEmpty() ? QJsonObject() : runs.last();
}

}  // namespace vztest
