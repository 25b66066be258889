// The machine details after an upkeep pass: the XML text byte for byte, the machine folder, the
// size and count of this computer's part of the account, and when nothing is written or sent.
#include "daemon/database/MachineDetailsUpload.h"
#include "common/database/LDBDetails.h"
#include "common/database/LDBKeys.h"
#include "common/database/VPDatabaseWrapper.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/SharedPropertyList.h"
#include "common/text/StringExtensions.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/system/DaemonFileTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using daemonldb::DaemonLocalDatabase;
using daemonldb::MachineDetailsUpload;

namespace {

// Runs the upload of one computer's details against a real local database and plain files in a
// temporary folder, with the outside services replaced by lambdas. SetUp stores the login details
// and three file rows. Each test then picks the multiple-computer state, usually writes a backup
// time, and calls `systemInfoUpdate` on a fresh uploader. That call reads all of this through the
// paths `path` hands out, so the state has to be on disk beforehand. Results are checked in the
// machine folder's files and in `uploads_`, where the fake upload records its calls.
class MachineDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(path(daemonfile::LDBFolder));
    // The password goes in encrypted, while the upload is expected to receive plain "pw", so the
    // first test also covers the decryption on the way.
    ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::LDBDetailsFilePath), [](QVariantMap& d) {
      d = {{ldb::kLDBDetailPasswordKey, encryptedString("pw")}, {ldb::kLDBDetailServerIP, "10.0.0.5"}};
      return true;
    }));
    VPDatabaseWrapper master;
    ASSERT_TRUE(master.initializeDatabaseAtPath(path(daemonfile::LDBFolder), "alice", true));
    // 2 KiB in two files of this computer, 1 MiB in one file of another computer's folder.
    for (const auto& [file, size] : {std::pair{"/HOSTMAC_MAC/Users/a/x", 1024},
                                     std::pair{"/HOSTMAC_MAC/Users/a/y", 1024}, std::pair{"/OTHER_MAC/z", 1048576}})
      ASSERT_TRUE(master.insertValues(
          {ldb::ldbWindowsPathWithString(file, false, {}), "lmd", size, "NA", "NA", false, "T1", "NA"}, "FILE_TABLE"));
    master.closeDatabase();
  }

  // Maps the daemon's file ids into the temporary folder. An id without a case gets a path of its
  // own under /other, so an unexpected file cannot land on one the tests check.
  QString path(int id) const {
    const QString base = dir_.path();
    switch (id) {
      case daemonfile::LDBFolder:
        return base + "/LDB/alice";
      case daemonfile::LDBDetailsFilePath:
        return base + "/LDB/alice/LDBDetails.plist";
      case daemonfile::RootUserFolder:
        return base + "/root/alice";
      case daemonfile::MultiplePCStateFilePath:
        return base + "/MultiplePCState.plist";
      default:
        return base + "/other/" + QString::number(id);
    }
  }
  // Ends in a slash: callers append file names directly, and the first test compares the upload's
  // "Relative Path" with this exact text.
  QString folder(const QString& machine) const {
    return path(daemonfile::RootUserFolder) + "/SessionUpload/" + machine + "/";
  }
  // The text is expected unchanged in `<LastBackup>`. A failed ASSERT in this helper leaves only
  // the helper, not the calling test.
  void writeBackupTime(const QString& machine) {
    QDir().mkpath(folder(machine));
    QFile f(folder(machine) + "BackupTime.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12/10/2026 09:15:00 PM");
  }
  // Off is stored as "2" with the folder name still present, so the off case shows that the flag
  // decides and not a missing name.
  void setMultipleMac(bool on) {
    ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::MultiplePCStateFilePath), [&](QVariantMap& d) {
      d = {{"alice", QVariantMap{{settings::MultipleMacState::kEnableKey, on ? "1" : "2"},
                                 {settings::MultipleMacState::kFolderNameKey, "HOSTMAC_MAC"}}}};
      return true;
    }));
  }
  // A file that can't be opened reads as empty, the same as an empty one; checks for absence
  // therefore use `QFile::exists`.
  static QByteArray read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // `secondBrand_` is copied here, so a test must set it before this call; `magic_` is read
  // through `this` each time the guard is asked.
  MachineDetailsUpload upload() {
    MachineDetailsUpload::Services s;
    s.secondBrand = secondBrand_;
    s.computerName = [] { return QStringLiteral("John's Laptop"); };
    // Answers only for the unaltered computer name; any other spelling gets an empty folder name.
    s.getRemoteFolderName = [](const QString& name) {
      return name == "John's Laptop" ? QStringLiteral("JOHNSLAPTOP_MAC") : QString();
    };
    s.isMagicFileExists = [this] { return magic_; };
    s.upload = [this](const QString& account, const QString& password, const QString& server, bool, bool,
                      const QVariantMap& details) {
      uploads_ << QVariantMap{{"account", account}, {"password", password}, {"server", server}, {"details", details}};
    };
    return MachineDetailsUpload(db_, std::move(s));
  }

  QTemporaryDir dir_;
  // Declared after `dir_`, so it is destroyed first, while the folder its files live in still
  // exists.
  DaemonLocalDatabase db_{[this](int id, const QString&) { return path(id); },
                          [] { return DaemonLocalDatabase::Backup{}; }};
  bool magic_ = false;
  bool secondBrand_ = false;
  QList<QVariantMap> uploads_;
};

// HOSTMAC_MAC holds 2 × 1024 = 2048 bytes, hence "2 KB" and 2 files; the OTHER_MAC row must not
// count. The machine folder and server path drop the "_MAC" ending.
TEST_F(MachineDetails, TheFileIsTheServiceTextForThisComputersFolder) {
  setMultipleMac(true);
  writeBackupTime("HOSTMAC");
  ASSERT_TRUE(upload().systemInfoUpdate("alice"));
  EXPECT_EQ(read(folder("HOSTMAC") + "HOSTMAC.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>2 KB</QuotaSize>  "
            "<FileCount>2</FileCount> <LastBackup>12/10/2026 09:15:00 PM</LastBackup>  </machinedetails>");
  EXPECT_EQ(read(folder("HOSTMAC") + "SystemInfoUpdate.txt"), "/HOSTMAC.xml");
  // Has to be an ASSERT, since the lines below index the first entry.
  ASSERT_EQ(uploads_.size(), 1);
  EXPECT_EQ(uploads_[0].value("password"), "pw");
  EXPECT_EQ(uploads_[0].value("server"), "10.0.0.5");
  const QVariantMap details = uploads_[0].value("details").toMap();
  EXPECT_EQ(details.value("Seesion file").toString(), folder("HOSTMAC") + "SystemInfoUpdate.txt");
  EXPECT_EQ(details.value("Server Path"), "/backup_restore_logs_do_not_delete/HOSTMAC");
  EXPECT_EQ(details.value("Relative Path").toString(), folder("HOSTMAC"));
}

// All three rows count: 1024 + 1024 + 1048576 = 1050624 bytes, expected as "1.1 MB". The folder
// comes from the computer's name, JOHNSLAPTOP_MAC without its ending, although HOSTMAC_MAC is
// still in the state file.
TEST_F(MachineDetails, WithoutMultipleMacTheWholeAccountCountsUnderTheComputersName) {
  setMultipleMac(false);
  writeBackupTime("JOHNSLAPTOP");
  ASSERT_TRUE(upload().systemInfoUpdate("alice"));
  EXPECT_TRUE(read(folder("JOHNSLAPTOP") + "JOHNSLAPTOP.xml")
                  .contains("<QuotaSize>1.1 MB</QuotaSize>  <FileCount>3</FileCount>"))
      << read(folder("JOHNSLAPTOP") + "JOHNSLAPTOP.xml").toStdString();
}

TEST_F(MachineDetails, TheGuardFileStopsOnlyTheUploadAndNoBackupTimeStopsEverything) {
  setMultipleMac(true);
  // No backup time has been written yet, so the call reports false and leaves neither file behind.
  ASSERT_FALSE(upload().systemInfoUpdate("alice"));
  EXPECT_FALSE(QFile::exists(folder("HOSTMAC") + "HOSTMAC.xml"));
  EXPECT_FALSE(QFile::exists(folder("HOSTMAC") + "SystemInfoUpdate.txt"));

  writeBackupTime("HOSTMAC");
  magic_ = true;
  ASSERT_TRUE(upload().systemInfoUpdate("alice"));
  EXPECT_TRUE(QFile::exists(folder("HOSTMAC") + "HOSTMAC.xml"));
  EXPECT_TRUE(QFile::exists(folder("HOSTMAC") + "SystemInfoUpdate.txt"));
  // Covers both calls above, as the list is never cleared in between.
  EXPECT_TRUE(uploads_.isEmpty());
}

// A second-brand account's rows lie below its sub-account root: the computer's part is counted
// there.
TEST_F(MachineDetails, ASubAccountsComputerIsCountedBelowItsRoot) {
  secondBrand_ = true;
  ASSERT_TRUE(settings::updateSharedDictionary(path(daemonfile::LDBDetailsFilePath), [](QVariantMap& d) {
    // Inserts into the stored details instead of replacing them, which keeps the password and
    // server from SetUp.
    d.insert(ldb::kLDBDetailSubaccountPathKey, "/team1/");
    return true;
  }));
  {
    VPDatabaseWrapper master;
    ASSERT_TRUE(master.openDatabaseAtPath(path(daemonfile::LDBFolder), "alice.kv"));
    // With SetUp's rows the table now holds six. Counting HOSTMAC_MAC at the top level would give
    // 2, in both places 5, and the whole account 6; only the part below /team1/ gives the expected
    // 3.
    for (const char* file : {"/team1/HOSTMAC_MAC/Users/a/x", "/team1/HOSTMAC_MAC/Users/a/y", "/team1/HOSTMAC_MAC/z"})
      ASSERT_TRUE(master.insertValues(
          {ldb::ldbWindowsPathWithString(file, false, {}), "lmd", 512, "NA", "NA", false, "T1", "NA"}, "FILE_TABLE"));
    master.closeDatabase();
  }
  setMultipleMac(true);
  writeBackupTime("HOSTMAC");
  ASSERT_TRUE(upload().systemInfoUpdate("alice"));
  EXPECT_TRUE(read(folder("HOSTMAC") + "HOSTMAC.xml").contains("<FileCount>3</FileCount>"))
      << read(folder("HOSTMAC") + "HOSTMAC.xml").toStdString();
}

}  // namespace
