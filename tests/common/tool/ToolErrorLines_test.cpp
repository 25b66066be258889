// File names inside the transfer tool's error lines: the classic tool's link_stat line for a file
// that vanished after the list was written, and the names kept whole when the tool's name in a
// line is replaced for display.
#include "common/tool/ToolErrorLines.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolErrorLines, LinkStatLinesNameTheirFileAndReason) {
  struct Case {
    QString line, file, reason;  // a null file: not a link_stat line
  } cases[] = {
      {"rsync: link_stat \"/Docs/gone.txt\" failed: No such file or directory (2)", "/Docs/gone.txt",
       "No such file or directory"},
      // The tool's name in front is replaced by its path in the gathered text.
      {"/opt/tool: link_stat \"/Docs/gone.txt\" failed: No such file or directory (2)", "/Docs/gone.txt",
       "No such file or directory"},
      {"rsync: link_stat \"/Docs/two  blanks .txt\" failed: No such file or directory (2)", "/Docs/two  blanks .txt",
       "No such file or directory"},
      {"rsync: link_stat \"/Docs/say \"hi\",there.txt\" failed: No such file or directory (2)",
       "/Docs/say \"hi\",there.txt", "No such file or directory"},
      {"rsync: link_stat \"/Docs/a\" failed b\" failed: No such file or directory (2)", "/Docs/a\" failed b",
       "No such file or directory"},
      {"rsync: link_stat \"/Docs/locked\" failed: Permission denied (13)", "/Docs/locked", "Permission denied"},
      {"rsync: link_stat \"/Docs/odd\" failed: lost (in the post)", "/Docs/odd", "lost (in the post)"},
      {"SFERROR:\"/Docs/r.txt\",Permission denied (13)", QString(), QString()},
      {"vptav: link_stat [/Docs/gone.txt] failed: No such file or directory (2)", QString(), QString()},
      {"rsync: link_stat \"/Docs/unterminated", QString(), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolerrors::linkStatFile(c.line), c.file) << c.line.toStdString();
    EXPECT_EQ(toolerrors::linkStatFile(c.line).isNull(), c.file.isNull()) << c.line.toStdString();
    EXPECT_EQ(toolerrors::linkStatReason(c.line), c.reason) << c.line.toStdString();
  }
}

TEST(ToolErrorLines, FileNamesAreCutOutAndKeptWhole) {
  // A vanished file named like an account state is only a file.
  EXPECT_EQ(toolerrors::withoutFileNames("rsync: link_stat \"/Docs/account is under maintenance\" failed: "
                                         "No such file or directory (2)\nrsync error: code 23"),
            "rsync: link_stat \"\" failed: No such file or directory (2)\nrsync error: code 23");

  // The tool's name is replaced outside the names; a name holding it keeps it.
  const std::pair<QString, QString> cases[] = {
      {"rsync: link_stat \"/Docs/rsync notes.txt\" failed: No such file or directory (2)",
       "/opt/tool: link_stat \"/Docs/rsync notes.txt\" failed: No such file or directory (2)"},
      {"SFERROR:\"/Docs/RSync.txt\",Permission denied (13)", "SFERROR:\"/Docs/RSync.txt\",Permission denied (13)"},
      {"vptav: failed to stat [/Docs/rsync]: rsync said no", "vptav: failed to stat [/Docs/rsync]: /opt/tool said no"},
      {"RSYNC error: some files could not be transferred (code 23)\nrsync: link_stat \"/x/rsync\" failed: x",
       "/opt/tool error: some files could not be transferred (code 23)\n/opt/tool: link_stat \"/x/rsync\" failed: x"},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(toolerrors::replacedOutsideFileNames(text, "rsync", "/opt/tool"), shown) << text.toStdString();
}

// Only the tool's closing summary of a partial transfer is one; a file named like it is a file.
TEST(ToolErrorLines, PartialTransferSummaryIsKnownByItsShape) {
  const struct {
    const char* line;
    bool summary;
  } cases[] = {
      {"rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]", true},
      {"/usr/bin/rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1207)",
       true},
      {"vptav error: some files could not be transferred (code 23) at main.c(1040)", true},
      {"rsync warning: some files vanished before they could be transferred (code 24) at main.c(1040)", false},
      {"rsync error: some files vanished before they could be transferred (code 24) at main.c(1040)", true},
      {"rsync error: error in socket IO (code 10) at clientserver.c(122) [sender=2.6.9]", false},
      {"SFERROR:\"/Docs/rsync error: x (code 23) at y\",Permission denied (13)", false},
      {"IOERROR [/Docs/vptav error: (code 23) at .txt], : Permission denied", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toolerrors::isPartialTransferSummary(QString::fromUtf8(c.line)), c.summary) << c.line;
}

}  // namespace
