// Texts that name what another desktop has (its file manager, its computer, its system files) are
// said in this desktop's words by both brands' string tables.
#include "common/run/RunCounts.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Bundle.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

// Both brands have to give the same texts, so one table of expected strings serves for each.
TEST(DesktopTexts, BothBrandsSayTheLinuxCounterpart) {
  const struct {
    const char* key;
    const char* shown;
  } texts[] = {
      {"Reveal in Finder", "Show in File Manager"},
      {"Your file(s)/folder(s) has been successfully restored to your Mac.",
       "Your file(s)/folder(s) has been successfully restored to this computer."},
      {"token_name", "Names containing"},
  };
  for (const char* brand : {"vudizuv", "derivud"}) {
    SCOPED_TRACE(brand);
    vztest::ScopedEnv scoped(platform::bundle::kBrandVariable, brand);
    // The brand is set first and the table dropped after it, so that the next lookup loads the
    // strings of this brand.
    resetStringTableForTesting();
    for (const auto& t : texts) EXPECT_EQ(localizedString(t.key), t.shown) << t.key;

    run::TransferCounts counts;
    counts.restore = true;
    // A single skipped file gives a single line, which ends with that file's path.
    counts.skippedFiles = {"/a/b.app/x"};
    const QList<run::CountLine> lines = run::fileTransferCountLines(counts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines[0].log.contains("Mac OS X")) << lines[0].log.toStdString();
    EXPECT_TRUE(lines[0].log.contains("special files of the system (such as sockets, pipes or devices)"));
    EXPECT_TRUE(lines[0].log.endsWith("Refer below for details.\n/a/b.app/x"));
  }
  // The brand variable is restored by now, but the table of the last brand would still be loaded
  // for later tests.
  resetStringTableForTesting();
}
