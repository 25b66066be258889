// Paths as text: one "/" between a folder and a name however the folder ends, the root handled,
// and a folder covering only what lies below its name followed by "/".
#include "common/text/FilePath.h"

#include <gtest/gtest.h>

TEST(FilePath, ChildAndParentAtTheEdges) {
  const struct {
    const char* folder;
    const char* name;
    const char* child;
  } children[] = {{"/a", "b", "/a/b"},  {"/a/", "b", "/a/b"},        {"/", "b", "/b"},      {"", "b", "b"},
                  {"", "/abs", "/abs"}, {"/a b", "c d", "/a b/c d"}, {"/a", ".b", "/a/.b"}, {"/a/", "", "/a/"}};
  for (const auto& c : children)
    EXPECT_EQ(filepath::child(c.folder, c.name), QString(c.child)) << c.folder << " + " << c.name;

  const struct {
    const char* path;
    const char* parent;
  } parents[] = {{"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/a/", "/"}, {"/", "/"},
                 {"a", ""},      {"a/b", "a"},    {"", ""},    {"//a", "/"}};
  for (const auto& c : parents) EXPECT_EQ(filepath::parent(c.path), QString(c.parent)) << c.path;
  // A child's parent is the folder it was put in, whichever way the folder was written.
  EXPECT_EQ(filepath::parent(filepath::child("/a/b/", "c")), QString("/a/b"));
  EXPECT_EQ(filepath::parent(filepath::child("/", "c")), QString("/"));
}

TEST(FilePath, AFolderCoversItselfAndWhatLiesBelowItsNameAndSlash) {
  const struct {
    const char* folder;
    const char* path;
    bool covers;
    bool below;
  } cases[] = {
      {"/a/b", "/a/b", true, false},   // the folder itself
      {"/a/b", "/a/b/", true, false},  // itself, written with a trailing slash
      {"/a/b/", "/a/b", true, false},
      {"/a/b", "/a/b/c", true, true},
      {"/a/b", "/a/b/c/d", true, true},
      {"/a/b/", "/a/b/c", true, true},  // a trailing slash on the folder is ignored
      {"/a/b", "/a/bc", false, false},  // a prefix that is no parent
      {"/a/b", "/a/bc/d", false, false},
      {"/a/b", "/a/b-old", false, false},
      {"/a/b", "/a", false, false},  // above the folder
      {"/", "/", true, false},       // the root
      {"/", "/a", true, true},
      {"/", "/a/b", true, true},
      {"", "/a", false, false},  // no folder covers nothing
      {"", "", false, false},
      {"/a", "", false, false},  // nor is an empty path below anything
      {"a", "a/b", true, true},  // relative paths follow the same rule
      {"a", "ab", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filepath::covers(c.folder, c.path), c.covers) << c.folder << " covers " << c.path;
    EXPECT_EQ(filepath::isBelow(c.path, c.folder), c.below) << c.path << " below " << c.folder;
  }
}
