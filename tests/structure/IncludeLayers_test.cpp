// The sources keep the include order docs/architecture.md gives: programs over widgets over common
// over platform, common's groups and the daemon's parts in the order of their tables.
#include "IncludeLayers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Crossings that run against the order today, each to be removed as its folder is cleaned; the
// test fails on one no include needs any more.
// None today.
const std::set<std::pair<std::string, std::string>> kNotYetInOrder = {};

// An empty list gives an empty string, so comparing with "" both demands that there are no
// problems and prints them all when there are some.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(IncludeLayers, SourcesFollowTheDocumentedOrder) {
  // VZ_SOURCE_DIR is set by the build, so the test reads the real document and the real src/
  // whatever the working directory is.
  const fs::path root(VZ_SOURCE_DIR);
  const layers::Order order = layers::readOrder(readText(root / "docs/architecture.md"));
  // The document's tables are what the test holds the sources to: without them it checks nothing.
  ASSERT_TRUE(order.parted.count("common") && order.parted.count("daemon") && order.parted.count("app"))
      << joined(order.problems);
  const std::vector<std::string> problems = layers::check(order, (root / "src").string(), kNotYetInOrder);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// A small tree of its own shows the check finds what it is for.
class IncludeLayersCheck : public ::testing::Test {
 protected:
  // The tables mix names with and without backquotes and slashes, and both have a "top level" row,
  // so every spelling readOrder accepts is met. The tests below replace whole rows of this text
  // and depend on its exact wording.
  static constexpr const char* kDocument = R"(# Layers

    platform  <-  common  <-  (widgets)  <-  app, daemon

## The library (src/common)

| group | holds | uses |
|---|---|---|
| `text/` | strings | - |
| `logs/` | logs | text |
| top level | toolbox | logs |

## The daemon (src/daemon)

| part | holds | uses |
|---|---|---|
| top level | controller | `launch/`, reports |
| `launch/` | launcher | reports |
| `reports/` | reporter | - |
)";

  // Runs before each test, so every test starts from a fresh tree that is fully in order and may
  // change it freely.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    src_ = fs::path(dir_.path().toStdString()) / "src";
    write("platform/P.h", "");
    write("common/text/T.h", "#include \"platform/P.h\"\n");
    write("common/logs/L.h", "#include \"common/text/T.h\"\n");
    write("common/U.h", "#include \"common/logs/L.h\"\n");
    write("widgets/W.h", "#include \"common/U.h\"\n");
    write("app/A.h", "#include \"widgets/W.h\"\n");
    write("daemon/C.cpp", "#include \"daemon/launch/X.h\"\n#include \"daemon/reports/R.h\"\n");
    // Below its own layer a part reaches every folder; inside common the toolbox reaches text
    // through logs.
    write("daemon/launch/X.h",
          "#include \"daemon/reports/R.h\"\n#include \"common/text/T.h\"\n#include \"widgets/W.h\"\n"
          "#include <vector>\n#include \"moc_X.cpp\"\n");
    write("daemon/reports/R.h", "#include \"common/U.h\"\n");
  }

  void write(const std::string& path, const std::string& text) {
    const fs::path file = src_ / path;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before check
    // reads it.
    std::ofstream(file) << text;
  }

  // Parses the document and reads the tree anew on each call, so a test can change either between
  // two calls.
  std::vector<std::string> problems(const std::string& document = kDocument,
                                    const std::set<std::pair<std::string, std::string>>& allowed = {}) {
    return layers::check(layers::readOrder(document), src_.string(), allowed);
  }

  // Owns the tree: the folder is removed when the fixture is destroyed.
  QTemporaryDir dir_;
  fs::path src_;
};

TEST_F(IncludeLayersCheck, AnOrderedTreePasses) { EXPECT_EQ(joined(problems()), ""); }

TEST_F(IncludeLayersCheck, AnIncludeThatRunsUpOrSidewaysIsNamedWithItsLine) {
  struct Case {
    const char* file;
    const char* include;
    const char* problem;
  };
  // An included file need not exist, as only its top folder is looked for: daemon/C.h is never
  // written, yet it counts as room daemon. The first case also pins the file and line at the head
  // of the message.
  const Case cases[] = {
      {"platform/Q.cpp", "common/text/T.h",
       "src/platform/Q.cpp:2 includes common/text/T.h: platform does not use common/text"},
      {"common/logs/L2.cpp", "widgets/W.h", "common/logs does not use widgets"},
      {"common/text/T2.cpp", "common/logs/L.h", "common/text does not use common/logs"},
      {"common/text/T3.cpp", "common/U.h", "common/text does not use common"},
      {"daemon/reports/R2.cpp", "daemon/launch/X.h", "daemon/reports does not use daemon/launch"},
      {"daemon/launch/X2.cpp", "daemon/C.h", "daemon/launch does not use daemon"},
      {"daemon/launch/X3.cpp", "app/A.h", "daemon/launch does not use app"},
      {"app/A2.cpp", "daemon/launch/X.h", "app does not use daemon/launch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file, std::string("// first line\n#include \"") + c.include + "\"\n");
    const std::vector<std::string> found = problems();
    // Exactly one problem is expected, so each case's file has to be removed before the next case
    // runs.
    ASSERT_EQ(found.size(), 1u) << joined(found);
    EXPECT_NE(found[0].find(c.problem), std::string::npos) << found[0];
    fs::remove(src_ / c.file);
  }
}

TEST_F(IncludeLayersCheck, TheDocumentMustNameEveryFolderInAnOrderWithoutCircles) {
  write("daemon/upkeep/K.h", "");
  EXPECT_NE(joined(problems()).find("src/daemon/upkeep has no row in the table of src/daemon"), std::string::npos);
  // Removed again so that the documents below are checked against a tree that matches the tables.
  fs::remove_all(src_ / "daemon/upkeep");

  std::string circle = kDocument;
  // 29 is the length of the row being replaced. launch already uses reports, so letting reports
  // use launch closes the circle.
  circle.replace(circle.find("| `reports/` | reporter | - |"), 29, "| `reports/` | reporter | launch |");
  EXPECT_NE(joined(problems(circle)).find("daemon/launch uses itself"), std::string::npos);

  std::string unknown = kDocument;
  // 25 is again the length of the old row. The misspelt name becomes common/txt, as names in a
  // table are taken to be rooms of its own top folder.
  unknown.replace(unknown.find("| `logs/` | logs | text |"), 25, "| `logs/` | logs | txt |");
  EXPECT_NE(joined(problems(unknown)).find("common/logs uses common/txt, which has no row"), std::string::npos);

  // The layer line of kDocument ends with app and daemon, so a folder named agent belongs to no
  // layer.
  write("agent/G.h", "");
  EXPECT_NE(joined(problems()).find("src/agent is in no layer"), std::string::npos);
}

TEST_F(IncludeLayersCheck, AnAllowanceCoversItsCrossingAndMustBeRemovedOnceUnused) {
  // reports has "-" in its uses, so including a header of the daemon's top level is a crossing
  // that only the allowance can cover.
  write("daemon/reports/R2.cpp", "#include \"daemon/C.h\"\n");
  EXPECT_EQ(joined(problems(kDocument, {{"daemon/reports", "daemon"}})), "");
  fs::remove(src_ / "daemon/reports/R2.cpp");
  // With the file gone no include needs the allowance, and the unused allowance is then the only
  // problem.
  EXPECT_EQ(joined(problems(kDocument, {{"daemon/reports", "daemon"}})),
            "the allowance daemon/reports -> daemon is no longer needed: remove it\n");
}

}  // namespace
