/*
 * Feeds ProblemReport's text builders literal strings and account maps and compares the wording
 * they return, down to a whole report for a user whose quota file does not exist.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/report/ProblemReport.h"

TEST(ProblemReport, EscapesOnlyAmpersandAndEquals) {
  EXPECT_EQ(ProblemReport::replaceSpecialCharacters("a&b=c+d%20e&=\n&"), "a%26b%3Dc+d%20e%26%3D\n%26");
}

TEST(ProblemReport, ArchitectureAndExclusionLines) {
  EXPECT_EQ(ProblemReport::architectureLine({{"serverName", "tav2.x"}}), "New Architecture");
  // The value "ann_t" found under "DerivudUserName" is itself a key: only its entry "tavuser"
  // makes the account new here, and without it the next case is old.
  EXPECT_EQ(
      ProblemReport::architectureLine({{"serverName", "www.x"}, {"DerivudUserName", "ann_t"}, {"ann_t", "tavuser"}}),
      "New Architecture");
  EXPECT_EQ(ProblemReport::architectureLine({{"serverName", "www.x"}, {"DerivudUserName", "ann_t"}}),
            "Old Architecture");

  // Paths are listed whatever their flag, so "/home/b" appears despite false.
  const QVariantMap account{{"User specified Exclusion", QVariantMap{{"/home/a", true}, {"/home/b", false}}},
                            {"Partial File Exclusion", QVariantList{"*.tmp"}}};
  EXPECT_EQ(ProblemReport::exclusionTraceLines(account),
            QStringList({"User selection exclusion list:", "/home/a", "/home/b", " ",
                         "Partial exclusion list:", "*.tmp", " "}));
  EXPECT_TRUE(ProblemReport::exclusionTraceLines({}).isEmpty());
}

TEST(ProblemReport, QuotaLinesOnlyWithAQuotaFile) {
  vztest::ScopedStateRoot root;
  ProblemReport::Sources sources;
  sources.quotaDetailsPath = root.path() + "/missing.plist";
  const QString text = ProblemReport::reportText({"ann", "a@b.c", "", "", "s", "m"}, sources);
  EXPECT_TRUE(text.contains("Vudizuv Username: ann \nUser's e-mail address: (a@b.c) \n"));
  EXPECT_FALSE(text.contains("Quota"));
}
