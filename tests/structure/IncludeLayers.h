#pragma once
// The include order of src/, as docs/architecture.md writes it down, and a check of the sources
// against it.
//
// A room is a top folder of src/ (platform, common, app, ...) or, for a top folder whose section
// in the document has a table of its groups or parts, each of its sub-folders; the files directly
// in such a top folder form the room "<top>" itself. A file may include its own room and every
// room its room uses, directly or through the rooms those use. The document gives:
// - the layer line ("platform  <-  common  <-  (widgets)  <-  app, daemon, monitor, agent"): a
//   room of one layer uses every room of the layers before it; rooms of one layer use each other
//   not at all;
// - under a heading "... (src/<top>)" a table whose first column is "group" or "part" and whose
//   last is "uses": one row per sub-folder ("`name/`", or "top level" for the files directly in
//   <top>), and in the last column the rooms of that folder it uses ("-" for none).
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace layers {

struct Order {
  std::vector<std::vector<std::string>> layers;       // lowest first
  std::set<std::string> parted;                       // top folders with a table of sub-folders
  std::map<std::string, std::set<std::string>> uses;  // a room's own rows: the rooms it names
  std::vector<std::string> problems;                  // what the document leaves unclear
};

Order readOrder(const std::string& document);

// The rooms a room may include: its own uses and those of the layers below, followed through.
std::set<std::string> reach(const Order& order, const std::string& room);

// The room of a path below src/ ("daemon/schedule/Scheduler.cpp" -> "daemon/schedule").
std::string roomOf(const Order& order, const std::string& path);

struct Include {
  std::string file;  // below src/
  int line = 0;
  std::string target;    // as written
  std::string from, to;  // rooms
};

// Every include of a header below src/ that crosses from one room to another.
std::vector<Include> readIncludes(const Order& order, const std::string& srcRoot);

// What is wrong: the document's own gaps (a folder without a row, a row without a folder, a name
// that is no room, a circle of uses), every include that runs up or sideways, and every allowed
// crossing (from room, to room) that no include needs any more.
std::vector<std::string> check(const Order& order, const std::string& srcRoot,
                               const std::set<std::pair<std::string, std::string>>& allowed);

}  // namespace layers
