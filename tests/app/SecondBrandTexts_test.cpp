// The texts the programs look up in the string table by their first-brand wording: under the
// second brand none of them shows the first brand's service or application name.
#include "BrandTable.h"
#include "common/text/KVLocalizedString.h"

#include <gtest/gtest.h>

namespace {

TEST(SecondBrandTexts, NameTheSecondBrand) {
  vztest::BrandTable derivud("derivud");
  const char* texts[] = {
      "You have exceeded the allocated quota limit. For further backups you have to upgrade your account. Click the "
      "'Upgrade Account' menu item to upgrade your Vudizuv account",
      "Please login to the Vudizuv and configure a backup set",
      "Please enter the Vudizuv user name or email address.",
      "List of files/folders present in your Vudizuv account but not on your local computer. Click 'Sync' to delete "
      "them permanently from your account.",
      "The files that are listed will be deleted from your Diviviz era Zid account permanently. Do you want to "
      "proceed?",
      "Data from multiple computers can be backed up to a single Vudizuv account.",
      "Note: Data from multiple computers can be backed up to a single Vudizuv account. On enabling this option, your "
      "data is backed up to the selected folder, to prevent data overlap.",
      "SnapshotsNotConfigured",
      "AutomaticSyncExplanation",
      "DefaultEncryptionKeyExplanation",
      "PrivateEncryptionKeyKeepSafe",
  };
  for (const char* text : texts) {
    const QString shown = localizedString(QString::fromUtf8(text));
    EXPECT_FALSE(shown.contains("Vudizuv") || shown.contains("Diviviz era Zid") || shown == text) << text;
  }
}

// Texts looked up by a name: each brand's table holds them with its own name in them.
TEST(SecondBrandTexts, NamedTextsAreInBothTables) {
  for (const auto& [brand, name] : {std::pair{"vudizuv", "Diviviz era Zid"}, std::pair{"derivud", "Darudor oru Var"}}) {
    vztest::BrandTable table(brand);
    for (const char* key : {"AutomaticSyncExplanation", "DefaultEncryptionKeyExplanation",
                            "PrivateEncryptionKeyKeepSafe", "SignInServiceError"})
      EXPECT_TRUE(localizedString(QString::fromLatin1(key)).contains(QString::fromUtf8(name))) << brand << ' ' << key;
  }
}

}  // namespace
