#pragma once
// The daemon controller as the local databases' host: its paths, the account of the job in hand,
// its requests through the proxy settings and its account look-ups.
#include "daemon/database/DatabaseUpkeep.h"

class VudizuvDaemonController;

class DaemonDatabaseHost : public daemonldb::DatabaseUpkeep::Host {
 public:
  explicit DaemonDatabaseHost(VudizuvDaemonController& controller) : controller_(controller) {}

  QString applicationFile(int id, const QString& account) override;
  QString runningAccount() override;
  QByteArray request(const URLRequest& request, platform::Error* error) override;
  QByteArray script(const QString& url, platform::Error* error) override;
  bool isW2Account(const QString& account) override;
  bool isMagicFileExists() override;
  QString remoteFolderName(const QString& computerName) override;
  QString storedPrivateKeyFile(const QString& account) override;
  bool isContinuousPass() override;

 private:
  VudizuvDaemonController& controller_;
};
