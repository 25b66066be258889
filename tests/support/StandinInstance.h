#pragma once
// A stand-in service instance for one test: started on free 127.0.0.1 ports in a temporary
// folder, with a tool folder (symlinks "vz-transfer" and "vz-vptav" to the built tool, and its
// configuration) and a resource folder for the client (a copy of resources/<brand> whose string
// table names this instance's hosts, ports and tools; VUDIZUV_BUNDLE points at it while the
// instance lives). Everything is torn down with the object.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vztest {

class StandinInstance {
 public:
  explicit StandinInstance(const QString& brand = QStringLiteral("vudizuv"));
  ~StandinInstance();
  StandinInstance(const StandinInstance&) = delete;
  StandinInstance& operator=(const StandinInstance&) = delete;

  // False (with a reason) when the service did not come up.
  bool ok() const { return error_.isEmpty(); }
  QString error() const { return error_; }

  QString folder() const { return dir_.path(); }
  QString toolFolder() const { return dir_.path() + QStringLiteral("/tools"); }
  QString classicTool() const { return toolFolder() + QStringLiteral("/vz-transfer"); }
  QString vptavTool() const { return toolFolder() + QStringLiteral("/vz-vptav"); }
  QString resourceFolder() const { return resources_; }
  QString storeFolder() const { return dir_.path() + QStringLiteral("/service/store"); }
  static QString caFile();

  quint16 webTlsPort() const { return ports_.value("webTls").toInt(); }
  quint16 webPlainPort() const { return ports_.value("webPlain").toInt(); }
  quint16 transferPort() const { return ports_.value("transfer").toInt(); }
  quint16 controlPort() const { return ports_.value("control").toInt(); }
  // "https://127.0.0.1:<port>" and "http://127.0.0.1:<port>" of the web listeners.
  QString webTlsBase() const;
  QString webPlainBase() const;

  // Control API.
  QJsonObject control(const QByteArray& method, const QString& path, const QJsonObject& body = {});
  bool createAccount(const QJsonObject& account);
  bool updateAccount(const QJsonObject& changes);  // {"login": ..., fields to replace}
  bool seedFile(const QString& login, const QString& path, const QByteArray& content, qint64 mtime = 0);
  int snapshot(const QString& login);
  QJsonObject dump(const QString& login, const QString& area = QStringLiteral("files"));
  bool addFault(const QJsonObject& rule);
  bool clearFaults();
  bool setLinkKBps(double kbps);
  QJsonArray requests();
  QJsonArray events(const QString& kind = QString());

  // Web scripts: the latest client version, the snapshot switch, the sub-account root, web
  // management per host (request documents queued, replies read) and bulk-seeded files.
  bool setLatestVersion(const QString& version);
  bool setSnapshots(const QString& login, bool enabled);
  bool setSubaccountRoot(const QString& login, const QString& root);
  bool setWebManagement(const QString& login, const QString& host, bool enabled);
  QString queueWebRequest(const QString& login, const QString& host, const QString& document);  // request id
  QJsonObject webManagement(const QString& login, const QString& host);  // {queued, replies, session}
  int seedBulk(const QString& login, const QString& folder, int count);

  // The tool's configuration: the cancel file used by lines that name none, and more logical
  // ports mapped to the transfer listener.
  void setToolCancelFile(const QString& path);
  void mapToolPort(int logicalPort);
  // The tool's run log, one object per run (oldest first).
  QList<QJsonObject> toolRuns() const;
  // The last of them; an empty object (and a test failure) when the tool has not run at all.
  QJsonObject lastToolRun() const;

 private:
  void writeToolConfig();
  bool writeResources(const QString& brand);
  bool writeResourceTable(const QString& name);

  QTemporaryDir dir_;
  QProcess service_;
  QJsonObject ports_;
  QJsonObject toolConfig_;
  QString resources_, error_;
  QByteArray previousBundle_, previousToolConfig_;
  bool hadBundle_ = false, hadToolConfig_ = false;
};

}  // namespace vztest
