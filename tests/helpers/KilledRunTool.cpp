// A main application's backup run as its local database sees it, to be killed outright by a test:
//   KilledRunTool <database folder> <account> <file>...
// marks the interactive backup running (status and cancel file, as Backup Now does), records
// each file as transferred by engine one through the main application's own database side,
// prints "recorded" and waits to be killed.
#include "app/database/LDBNeighbours.h"
#include "app/database/LocalBackupDatabase.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/ProgramStart.h"
#include "common/settings/StatusFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

struct Neighbours : ldb::Neighbours {
  const SessionAccount& account() const override { return session; }
  QString pathForApplicationFile(int id) const override { return id == appfile::LDBFolder ? folder : QString(); }
  bool isMultiplePCEnabled() const override { return false; }
  QString multiplePCFolderName() const override { return {}; }
  QStringList backupSetPaths() const override { return {}; }
  bool isDefaultKeySet() const override { return true; }
  void clearMainWindowLaunched() override {}
  QByteArray fetch(const QUrl&, bool* failed) override {
    *failed = true;
    return {};
  }
  void loadQuotaDetails() override {}
  void showQuota(const ldb::QuotaDisplay&) override {}
  void calculateQuota() override {}
  bool hasSelectedRemoteItem() override { return false; }
  void recordSelectedItemForDeletion(const QString&) override {}
  void removeNodesFromTree(const QString&) override {}
  void addNodeChildrenToDeleteList() override {}
  void clearAllSelectedNodes() override {}
  void reloadRemoteTree() override {}
  bool remoteTreeHasItems() override { return false; }
  ldb::SearchFeed* searchFeed() override { return nullptr; }
  void sessionLogsUploadWithOperationsDetails(const QVariantMap&) override {}

  SessionAccount session;
  QString folder;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3 || !common::startProgram(QStringLiteral("ZedividivoRid"))) return 2;
  auto neighbours = std::make_unique<Neighbours>();
  neighbours->folder = QString::fromLocal8Bit(argv[1]);
  neighbours->session.setCurrentVudizuvUserName(QString::fromLocal8Bit(argv[2]));
  LocalBackupDatabase database(std::move(neighbours));
  settings::ApplicationStatus::setInteractiveBackupStatus(QString::fromLocal8Bit(argv[2]));
  settings::CancelFile::startRSyncOperation();
  for (int i = 3; i < argc; ++i) {
    const QString path = QString::fromLocal8Bit(argv[i]);
    database.insertRecord({{ldb::kLDBRecordFilePath, path}, {ldb::kLDBRecordFileSize, QFileInfo(path).size()}},
                          LocalBackupDatabase::Engine::One, false);
  }
  std::printf("recorded\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
