// Plain copies of a private key never outlive the main application: copies a crash or a kill left
// go as the program starts, and a copy its command did not remove goes as the program ends.
#include "BrandTable.h"
#include "TestSupport.h"
#include "app/runs/RunReports.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/MainApplicationStart.h"
#include "common/network/KeySessionFile.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(PlainKeyCopies, LeftoversGoAtTheStartAndTheRunsOwnCopiesAtTheEnd) {
  vztest::ScopedStateRoot root;
  vztest::BrandTable table;
  platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kModalResponseCancel; });
  const QString folder = appfile::pathForApplicationFile(appfile::UserFolder, "ann");
  const QString runFolder = appfile::pathForApplicationFile(appfile::InteractiveBackupFolderPath, "ann");
  const QStringList leftovers{folder + "/.2026-12-13-08-00-00_k.txt", folder + "/.2026-12-13-08-00-00-2_k.txt",
                              runFolder + "/kvkey.txt"};
  const QStringList kept{folder + "/notes_k.txt", folder + "/.hidden.txt", runFolder + "/Chunk_0.txt"};
  for (const QString& path : leftovers + kept) vztest::writeText(path, "demo-private-key");

  std::unique_ptr<MainApplicationStart> program = MainApplicationStart::start();
  ASSERT_TRUE(program);
  for (const QString& path : leftovers) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  for (const QString& path : kept) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();

  // A copy made during the run whose command never removed it, and the run's key file.
  const QString stored = appfile::pathForApplicationFile(appfile::EncKeyPath, "ann");
  vztest::writeText(stored, encryptedString("demo-private-key"));
  const QString copy = accountfiles::pvtKeySessionFileForUser(stored, folder);
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_EQ(vztest::readText(copy), "demo-private-key");
  vztest::writeText(runFolder + "/kvkey.txt", "demo-private-key");
  program.reset();
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_FALSE(QFile::exists(runFolder + "/kvkey.txt"));
  for (const QString& path : kept) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
  platform::setAlertResponder({});
}

// A log-out and log-in sweeps the account folder's key files, while a listing of the session
// before may still be starting its tool: the copy that listing holds must survive the sweep, or
// the tool sends no key and the service refuses it as a wrong one.
TEST(PlainKeyCopies, TheSignInSweepSparesCopiesACommandStillHolds) {
  vztest::ScopedStateRoot root;
  vztest::BrandTable table;
  const QString folder = appfile::pathForApplicationFile(appfile::UserFolder, "ann");
  const QString stored = appfile::pathForApplicationFile(appfile::EncKeyPath, "ann");
  vztest::writeText(stored, encryptedString("demo-private-key"));
  const QString held = accountfiles::pvtKeySessionFileForUser(stored, folder);
  ASSERT_FALSE(held.isEmpty());
  const QString leftover = folder + "/.2026-12-13-08-00-00-5_k.txt";
  const QString released = accountfiles::pvtKeySessionFileForUser(stored, folder);
  ASSERT_FALSE(released.isEmpty());
  accountfiles::deletePvtKeySessionFile(released);
  for (const QString& path : {leftover, released}) vztest::writeText(path, "demo-private-key");

  runs::RunReports::deleteProcessFilesForAllAccounts("ann");
  EXPECT_EQ(vztest::readText(held), "demo-private-key");
  EXPECT_FALSE(QFile::exists(leftover));
  EXPECT_FALSE(QFile::exists(released)) << "a copy its command removed is no longer held";

  accountfiles::deletePvtKeySessionFile(held);
  EXPECT_FALSE(QFile::exists(held));
  EXPECT_FALSE(keyfiles::isLiveCopy(held));
}

TEST(PlainKeyCopies, SessionCopyNames) {
  for (const char* name : {".2026-12-13-08-00-00_k.txt", ".2026-12-13-08-00-00-17_k.txt"})
    EXPECT_TRUE(keyfiles::isSessionCopyName(name)) << name;
  for (const char* name : {"2026-12-13-08-00-00_k.txt", ".notes_k.txt", ".2026-12-13-08-00-00_k.txt.bak", "kvkey.txt"})
    EXPECT_FALSE(keyfiles::isSessionCopyName(name)) << name;
}

}  // namespace
