// The machine-folder names of multiple-Mac backup: the folder-name rule over both brands and
// account kinds, the machine folder taken off remote paths, and the folders a root offers.
#include "common/remote/MachineFolderNames.h"
#include "TestSupport.h"
#include "common/KVUtility.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using multiplemac::FolderNameContext;

namespace {

enum class Account { OlderClassic, NewClassic, Tav };

FolderNameContext context(bool firstBrand, Account account, bool appendMac = true) {
  FolderNameContext c;
  c.firstBrand = firstBrand;
  c.appendMac = appendMac;
  c.isNewUser = account == Account::NewClassic;
  c.isTAVUser = account == Account::Tav;
  return c;
}

}  // namespace

TEST(MachineFolderNames, FolderNameRule) {
  const struct {
    QString name;
    bool firstBrand;
    Account account;
    bool appendMac;
    QString expected;
  } cases[] = {
      {"Studio's iMac (2)", true, Account::OlderClassic, true, "STUDIOSIMAC_MAC"},
      {"Studio's iMac (2)", false, Account::OlderClassic, true, "STUDIO'SIMAC_MAC"},
      {"Studio's iMac (2)", true, Account::NewClassic, true, "StudiosiMac"},
      {"Studio's iMac (2)", false, Account::NewClassic, true, "Studio'siMac"},
      // The typographic apostrophe computer names carry goes under both brands.
      {QString::fromUtf8("Studio\u2019s iMac"), false, Account::OlderClassic, true, "STUDIOSIMAC_MAC"},
      {"MacBook Pro (3)", true, Account::OlderClassic, true, "MACBOOKPRO_MAC"},
      {"MacBook Pro (3)", true, Account::Tav, true, "MacBookPro"},
      {"MacBook Pro (3)", false, Account::Tav, true, "MacBookPro"},
      {"***", true, Account::OlderClassic, true, ""},
      {"$%^ ~!", false, Account::NewClassic, true, ""},
      {"(2)", true, Account::OlderClassic, true, ""},
      // Only a last word in parentheses is dropped; other parentheses lose their characters.
      {"Lab (old) Mac", true, Account::NewClassic, true, "LaboldMac"},
      // Ends trimmed: non-alphanumeric characters (here "-", "." and "§") go.
      {"-Office.Mac-", true, Account::NewClassic, true, "Office.Mac"},
      {QString::fromUtf8("\u00a7Caf\u00e9\u00a7"), true, Account::NewClassic, true, QString::fromUtf8("Caf\u00e9")},
      // A name that already is a folder name gets a second "_MAC" unless the flag is off.
      {"OFFICE_MAC", true, Account::OlderClassic, true, "OFFICE_MAC_MAC"},
      {"OFFICE_MAC", true, Account::OlderClassic, false, "OFFICE_MAC"},
      // Characters beyond the basic plane survive whole.
      {QString::fromUtf8("Mac \U0001D4DC"), true, Account::NewClassic, true, QString::fromUtf8("Mac\U0001D4DC")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(multiplemac::getRemoteFolderName(c.name, context(c.firstBrand, c.account, c.appendMac)), c.expected)
        << c.name.toStdString();
}

TEST(MachineFolderNames, MachineFolderTakenOffPaths) {
  EXPECT_EQ(multiplemac::removeMachineNameInFilePath("/MYMAC_MAC/Users/a"), "/Users/a");
  EXPECT_EQ(multiplemac::removeMachineNameInFilePath("/MYMAC_MAC"), "/");
  EXPECT_EQ(multiplemac::removeMachineNameInFilePath("/MYMAC_MAC/"), "/");
}

TEST(MachineFolderNames, FoldersOfferedByTheRoot) {
  for (const char* folder : {"/mfn-Office", "/mfn-HOME_MAC", "/BackUp_nightly.1_mfn"})
    KVUtility::setRemoteDirectoryState("directory", folder);
  KVUtility::setRemoteDirectoryState("not directory", "/mfn-note_MAC");
  QVariantList root;
  for (const char* name : {"BackUp_nightly.1_mfn", "mfn-Office", "mfn-HOME_MAC", "mfn-note_MAC"})
    root << QVariantMap{{"filePath", name}};
  EXPECT_EQ(multiplemac::getMultipleMacItemsOnRemote(root, true), (QStringList{"mfn-Office", "mfn-HOME_MAC"}));
  EXPECT_EQ(multiplemac::getMultipleMacItemsOnRemote(root, false), (QStringList{"mfn-HOME_MAC", "mfn-note_MAC"}));
}
