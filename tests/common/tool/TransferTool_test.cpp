/*
 * Checks the pieces from which a transfer tool run is put together and judged: executable paths,
 * command-line arguments, the password environment, control files and the reading of failure
 * output. Most checks compare returned values with literal text, so a changed spelling of an
 * option or destination fails here. The path test depends on the brand variable and the string
 * table, and the control file test writes to disk under a scoped state root.
 */
#include "common/tool/TransferTool.h"
#include "TestSupport.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace transfertool;

TEST(TransferTool, ExecutablesComeFromTheStringTableOfEitherBrand) {
  const QString bin = QDir(VZ_BIN_DIR).canonicalPath();
  for (const char* brand : {"vudizuv", "derivud"}) {
    vztest::ScopedEnv chosen(platform::bundle::kBrandVariable, brand);
    // The reset must follow the brand change, so that the lookups below cannot answer from strings
    // loaded for the previous brand.
    resetStringTableForTesting();
    EXPECT_EQ(executerPath(), bin + "/vz-transfer") << brand;
    EXPECT_EQ(schedulerExecuterPath(), bin + "/vz-transfer") << brand;
    EXPECT_EQ(executerPathTAV(), bin + "/vz-vptav") << brand;
  }
  // The last brand override has ended with its loop pass; resetting now keeps its strings out of
  // later tests.
  resetStringTableForTesting();
}

TEST(TransferTool, WritesDestinationsAndOptions) {
  // The path's own leading slash separates it from the module name, and blanks stay unquoted.
  const std::vector<std::pair<QString, QString>> cases = {
      {destination("u1", "10.0.0.5", "/Docs/a b.txt"), "u1@10.0.0.5::derivud/Docs/a b.txt"},
      {tunnelDestination("u1", "/Docs"), "u1@localhost::derivud/Docs"},
      {rootDestination("u1", "h.test"), "u1@h.test::derivud/"},
      {portOption("443"), "--port=443"},
      {filesFromOption("/l.txt"), "--files-from=/l.txt"},
      {cancelFileOption("/c"), "--chk-cancel=/c"},
      {throttleFileOption("/t"), "--bw-file=/t"},
      {errorFileOption("/e"), "--errlog-from=/e"},
      {tempFolderOption("/tmp/x"), "--temp=/tmp/x"},
      {privateKeyOption("/k"), "--pvt-key=/k"},
  };
  for (const auto& [made, expected] : cases) EXPECT_EQ(made, expected);
}

TEST(TransferTool, PasswordEnvironmentLeavesOwnEnvironmentAlone) {
  QProcessEnvironment base;
  base.insert("RSYNC_PASSWORD", "old");
  base.insert("PATH", "/bin");
  const QProcessEnvironment classic = environmentWithPassword(Tool::Classic, "new", base);
  EXPECT_EQ(classic.value("RSYNC_PASSWORD"), "new");
  EXPECT_EQ(classic.value("PATH"), "/bin");
  const QProcessEnvironment tav = environmentWithPassword(Tool::Tav, "t", base);
  EXPECT_EQ(tav.value("TAV_PASSWORD"), "t");
  EXPECT_EQ(tav.value("RSYNC_PASSWORD"), "old");
  // An empty password changes nothing: the inherited "old" stays rather than being blanked or
  // removed.
  EXPECT_EQ(environmentWithPassword(Tool::Classic, "", base), base);
  EXPECT_FALSE(qEnvironmentVariableIsSet("TAV_PASSWORD"));
}

TEST(TransferTool, ControlFilesHoldTheValueOwnerOnly) {
  vztest::ScopedStateRoot root;
  const QString cancel = root.supportFolder() + "/Cancel/cancel.txt";
  ASSERT_TRUE(writeControlFile(cancel, kCancelFileRunning));
  // The second write must replace the first, since the file is expected to hold "3" alone.
  ASSERT_TRUE(writeControlFile(cancel, kCancelFileStop));
  EXPECT_EQ(vztest::readText(cancel), "3");
  EXPECT_EQ(vztest::modeOf(cancel), 0600);
}

TEST(TransferTool, RecognisesFailureTexts) {
  EXPECT_EQ(knownErrorIn("@ERROR: account has been expired"), kAccountExpired);
  EXPECT_EQ(knownErrorIn("rsync: failed: Connection refused (111)"), kConnectionRefused);
  EXPECT_EQ(knownErrorIn("x [skipped-over limit] y"), kSkippedOverLimit);
  // No match gives a null string, not merely an empty one.
  EXPECT_TRUE(knownErrorIn("sent 10 bytes").isNull());

  // The first line that parses wins: with code=12 followed by code=0, the result is 12. The number
  // must be numeric and followed by a comma.
  const std::vector<std::pair<QString, std::optional<int>>> verbose = {
      {"opening tcp\n_exit_cleanup(code=0, file=main.c, line=1040): about to call exit(0)\n", 0},
      {"_exit_cleanup(code=12, file=io.c)\n_exit_cleanup(code=0, x", 12},
      {"x _exit_cleanup(code=3, file=main.c)", std::nullopt},  // must begin the line
      {"_exit_cleanup(code=3 file", std::nullopt},
      {"_exit_cleanup(code=abc, file", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, code] : verbose) EXPECT_EQ(exitCodeFromVerboseOutput(output), code) << output.toStdString();
}
