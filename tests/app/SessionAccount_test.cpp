// The session's account state, its per-account files and its menus.
#include "app/session/SessionAccount.h"
#include "BrandTable.h"
#include "TestSupport.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/window/AccountMenus.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

using vztest::BrandTable;

// Covers a session account's derived values, its files on disk and its menus, in three tests that
// share nothing but process-wide state. Account values are set under each brand's table and the
// derived ones read back. The file test works in a scoped state root: it writes property lists and
// a key file through accountfiles, then reads them from disk. The menu test builds menus with one
// recording handler and compares titles. The string table and the clock belong to the whole
// process, so each is set before the calls that depend on it.
TEST(SessionAccount, BrandRulesAndDestinations) {
  vztest::ScopedStateRoot root;
  for (const QString brand : {"vudizuv", "derivud"}) {
    BrandTable table(brand);
    const bool first = brand == "vudizuv";
    SessionAccount account;
    account.setCurrentVudizuvUserName("login");
    account.setCurrentVudizuvPassword("pw");
    account.setCurrentTransferLogin("tooluser");
    account.setCurrentDerivudUserPassword("toolpw");
    account.setCurrentDerivudServer("10.0.0.5");
    // The second brand has no separate transfer login: the getters return the sign-in name and
    // password, so "tooluser" and "toolpw" show up only under the first brand.
    EXPECT_EQ(account.currentTransferLogin(), first ? "tooluser" : "login");
    EXPECT_EQ(account.currentDerivudUserPassword(), first ? "toolpw" : "pw");
    EXPECT_EQ(account.userNameForApplicationFiles(), first ? "login" : "login");

    account.setSSLFlag(true);
    EXPECT_EQ(account.currentUseSSLState(), "YES");
    // Read through the getter so that the expected strings below fit both brands, "tooluser@..."
    // and "login@...".
    const QString user = account.currentTransferLogin();
    EXPECT_EQ(account.currentDerivudUserAtServer(), user + "@localhost::derivud");
    EXPECT_EQ(account.currentDerivudUserAtServerForScheduler(), user + "@10.0.0.5::derivud");
    account.setTavUserStatus(true, false);
    EXPECT_EQ(account.currentDerivudUserAtServer(), user + "@10.0.0.5::derivud");
    // Takes no argument: the program follows from the account flags at the time of the call, so it
    // is called again after the flags are cleared.
    account.setExecuterPath();
    EXPECT_TRUE(account.executerPath().endsWith("/vz-vptav"));
    account.clearAccountTypeFlags();
    account.setExecuterPath();
    EXPECT_TRUE(account.executerPath().endsWith("/vz-transfer"));
  }
  // A new account, so no TAV or SSL state from the loop reaches these checks.
  SessionAccount account;
  account.setKeyType("PRIVATE");
  account.setKeysetStatus("SET");
  account.setIsBusinessUser("Business");
  EXPECT_TRUE(account.isPrivateKey());
  EXPECT_FALSE(account.isDefaultKey());
  EXPECT_TRUE(account.isKeySet());
  EXPECT_TRUE(account.isBusinessUser());
}

TEST(AccountFiles, MarkerWebManagementBackupSetAndKeyFile) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  const QString marker = appfile::pathForApplicationFile(appfile::TavUserDetails, "bob");
  EXPECT_TRUE(accountfiles::writeTavStatusToFile(marker, true));
  EXPECT_FALSE(accountfiles::writeTavStatusToFile(marker, false));  // not rewritten
  // Still "1" although the second call passed false: an existing marker is left as it is, and the
  // false result says nothing was written.
  EXPECT_EQ(platform::plist::readDictionary(marker), (QVariantMap{{"isTavUser", "1"}}));

  // "2" becomes "3"; otherwise the temporary entry goes.
  platform::plist::writeFile(accountfiles::webManagementStatePath(), QVariantMap{{"bob", "2"}, {"eve", "1"}});
  // Both users get a temporary entry so that the two branches can be told apart afterwards.
  platform::plist::writeFile(accountfiles::webManagementTemporaryStatePath(), QVariantMap{{"bob", "x"}, {"eve", "y"}});
  accountfiles::initialiseWebManagement("bob");
  EXPECT_EQ(platform::plist::readDictionary(accountfiles::webManagementStatePath()),
            (QVariantMap{{"bob", "3"}, {"eve", "1"}}));
  accountfiles::initialiseWebManagement("eve");
  // The state of "eve" is "1", so her temporary entry goes. That "bob" keeps his shows that the
  // step from "2" to "3" leaves the temporary file alone.
  EXPECT_EQ(platform::plist::readDictionary(accountfiles::webManagementTemporaryStatePath()),
            (QVariantMap{{"bob", "x"}}));
  // False removes the user's entry instead of storing another value, and true stores "1". The
  // entry of "eve" must survive both writes.
  accountfiles::writeWebManagementState(false, "bob");
  accountfiles::writeWebManagementState(true, "zoe");
  EXPECT_EQ(platform::plist::readDictionary(accountfiles::webManagementStatePath()),
            (QVariantMap{{"eve", "1"}, {"zoe", "1"}}));

  // An empty selection after a log-out keeps the previous list.
  const QString set = appfile::pathForApplicationFile(appfile::BackupsetPath, "bob");
  accountfiles::writeProcessReferenceFile(set, {"/home/bob/a"}, false);
  accountfiles::writeProcessReferenceFile(set, {}, true);
  EXPECT_EQ(platform::plist::readFile(set).toStringList(), QStringList({"/home/bob/a"}));
  EXPECT_EQ(vztest::modeOf(set), 0600);
  // The same empty list without the log-out flag does replace the old one, so a person can still
  // clear the selection.
  accountfiles::writeProcessReferenceFile(set, {}, false);
  EXPECT_TRUE(platform::plist::readFile(set).toStringList().isEmpty());

  // The plain key file: owner-only, named by the clock, gone after the command.
  platform::Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
  const QString stored = appfile::pathForApplicationFile(appfile::EncKeyPath, "bob");
  // The key is stored encrypted and the session file holds it in plain text, which is why the
  // modes of the file and its folder are checked below.
  vztest::writeText(stored, encryptedString("secret key"));
  const QString folder = appfile::pathForApplicationFile(appfile::UserFolder, "bob");
  const QString keyFile = accountfiles::pvtKeySessionFileForUser(stored, folder);
  EXPECT_EQ(keyFile, folder + "/.2026-03-04-05-06-07_k.txt");
  EXPECT_EQ(vztest::readText(keyFile), "secret key");
  EXPECT_EQ(vztest::modeOf(keyFile), 0600);
  EXPECT_EQ(vztest::modeOf(folder), 0700);
  // A second command of the same second (a listing while the sign-in's quota check runs) gets a
  // copy of its own: the first command's clean-up leaves it in place.
  const QString second = accountfiles::pvtKeySessionFileForUser(stored, folder);
  // The name for this second is taken, so "-1" goes in before "_k.txt".
  EXPECT_EQ(second, folder + "/.2026-03-04-05-06-07-1_k.txt");
  accountfiles::deletePvtKeySessionFile(keyFile);
  EXPECT_FALSE(QFile::exists(keyFile));
  EXPECT_EQ(vztest::readText(second), "secret key");
  EXPECT_EQ(vztest::modeOf(second), 0600);
  accountfiles::deletePvtKeySessionFile(second);
  // Without a stored key the result is an empty string, which a caller has to tell apart from a
  // path.
  EXPECT_EQ(accountfiles::pvtKeySessionFileForUser(stored + ".missing", folder), "");
  // The fixed time would otherwise carry over into later tests.
  platform::Clock::reset();
}

TEST(AccountMenus, BandwidthItemAndRemoteMenuFollowTheAccountType) {
  QMenuBar bar;
  for (const char* title : {"File", "Edit", "Window", "Help"}) bar.addMenu(title);
  std::vector<commands::Command> called;
  auto handler = [&](commands::Command command) { called.push_back(command); };
  accountmenus::updateMainMenu(&bar, true, handler);
  // Repeated on purpose: the item must not be added twice, so the bar holds five menus and not
  // six.
  accountmenus::updateMainMenu(&bar, true, handler);
  ASSERT_EQ(bar.actions().size(), 5);
  EXPECT_EQ(bar.actions()[2]->text(), "Bandwidth Test");
  EXPECT_EQ(accountmenus::itemTitles(bar.actions()[2]->menu()), QStringList({"Upload Speed", "Download Speed"}));
  bar.actions()[2]->menu()->actions()[1]->trigger();
  // One entry also shows that the repeated update did not connect the handler twice.
  EXPECT_EQ(called, std::vector{commands::Command::DownloadSpeed});
  accountmenus::updateMainMenu(&bar, false, handler);
  ASSERT_EQ(bar.actions().size(), 4);
  EXPECT_EQ(bar.actions()[2]->text(), "Window");

  // Made without a parent, so the unique_ptr is the menu's only owner. In the titles, "-" stands
  // for a separator.
  std::unique_ptr<QMenu> tav(accountmenus::remoteMenu(true, true, handler, nullptr));
  EXPECT_EQ(accountmenus::itemTitles(tav.get()),
            QStringList({"Get folder size", "-", "Show Version History", "-", "Rename", "Share", "-", "Search",
                         "Refresh", "-", "Delete", "View Trash"}));
  std::unique_ptr<QMenu> classic(accountmenus::remoteMenu(false, true, handler, nullptr));
  EXPECT_EQ(accountmenus::itemTitles(classic.get()), QStringList({"Get folder size", "-", "Refresh", "-", "Delete"}));
  // With both flags false Share is offered again, but none of the other entries that only the
  // first menu has.
  std::unique_ptr<QMenu> second(accountmenus::remoteMenu(false, false, handler, nullptr));
  EXPECT_EQ(accountmenus::itemTitles(second.get()),
            QStringList({"Get folder size", "-", "Share", "Refresh", "-", "Delete"}));
}
