/*
 * Turns the architecture document into an Order and holds the #include lines below a source root
 * to it. readOrder parses the layer line and the tables of uses; reach widens one room's row to
 * everything it may include; readIncludes lists the includes that cross rooms. check joins them:
 * it starts from the problems readOrder noted, compares folders with rows, looks for circles, then
 * tests each crossing against reach and the allowances. Nothing is thrown for a gap in the
 * document; it becomes a line in the returned list, and an empty list means the sources are in
 * order.
 */
#include "IncludeLayers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace layers {
namespace {

std::string trimmed(std::string s) {
  // The parameter is unsigned char because std::isspace is undefined for negative values, which
  // the bytes of non-ASCII text can be where char is signed.
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), isSpace));
  // The reverse search stops at the last non-space, and base() points just past it. A string of
  // spaces only is already empty here, so nothing more is erased.
  s.erase(std::find_if_not(s.rbegin(), s.rend(), isSpace).base(), s.end());
  return s;
}

// Parts come back trimmed. An empty part in the middle is kept, but getline yields none after a
// final separator: "a,,b," gives {"a", "", "b"}, and an empty string gives no parts at all.
std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, by)) parts.push_back(trimmed(part));
  return parts;
}

// "| a | b | c |" -> {"a", "b", "c"}; a line that is no table row gives nothing.
std::vector<std::string> cells(const std::string& line) {
  const std::string t = trimmed(line);
  if (t.size() < 2 || t.front() != '|' || t.back() != '|') return {};
  return split(t.substr(1, t.size() - 2), '|');
}

// "`schedule/`" -> "schedule"; "top level" -> "".
std::string folderName(std::string cell) {
  // Backquotes go first, so that the slash in "`schedule/`" is the last character when the loop
  // below strips it.
  cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
  cell = trimmed(cell);
  if (cell == "top level") return {};
  while (!cell.empty() && cell.back() == '/') cell.pop_back();
  return cell;
}

// The files directly in a top folder have the empty folder name, so their room is the top folder
// itself: ("common", "") gives "common", ("common", "text") gives "common/text".
std::string roomName(const std::string& top, const std::string& folder) {
  return folder.empty() ? top : top + "/" + folder;
}

std::string topOf(const std::string& room) { return room.substr(0, room.find('/')); }

// The index counts from the lowest layer. A folder in no layer gives -1, which check reports and
// which makes reach find nothing below it.
int layerOf(const Order& order, const std::string& top) {
  for (size_t i = 0; i < order.layers.size(); ++i)
    if (std::find(order.layers[i].begin(), order.layers[i].end(), top) != order.layers[i].end())
      return static_cast<int>(i);
  return -1;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Order readOrder(const std::string& document) {
  Order order;
  std::istringstream in(document);
  std::string line, top;
  bool inTable = false;
  static const std::regex sectionOf(R"(^## .*\(src/([a-z]+)\))");
  while (std::getline(in, line)) {
    // Trimming also drops the carriage return that getline leaves on a line with Windows endings.
    const std::string t = trimmed(line);
    // Only the first such line counts: once the layers are filled, a later line of the same form
    // is treated as ordinary text.
    if (order.layers.empty() && t.rfind("platform", 0) == 0 && t.find("<-") != std::string::npos) {
      size_t at = 0;
      std::string rest = t;
      while (true) {
        // Each round takes the text between two arrows, and the round that finds no further arrow
        // takes the rest. "platform <- (widgets) <- app, daemon" gives {platform}, {widgets},
        // {app, daemon}.
        const size_t arrow = rest.find("<-", at);
        std::string layer = rest.substr(at, arrow == std::string::npos ? std::string::npos : arrow - at);
        layer.erase(std::remove_if(layer.begin(), layer.end(), [](char c) { return c == '(' || c == ')'; }),
                    layer.end());
        order.layers.push_back(split(layer, ','));
        if (arrow == std::string::npos) break;
        at = arrow + 2;
      }
      continue;
    }
    if (t.rfind("## ", 0) == 0) {
      std::smatch m;
      // A heading that names no src folder clears top, so a table below it cannot be counted for
      // the section before.
      top = std::regex_search(t, m, sectionOf) ? m[1].str() : std::string();
      inTable = false;
      continue;
    }
    const std::vector<std::string> row = cells(t);
    if (row.empty()) {
      inTable = false;
      continue;
    }
    if (!inTable) {
      // Only a header row opens a table, so the rows of other tables in the same section are
      // passed over until a line that is no row, or a heading, ends the table.
      inTable =
          !top.empty() && row.size() >= 2 && (row.front() == "group" || row.front() == "part") && row.back() == "uses";
      if (inTable) order.parted.insert(top);
      continue;
    }
    if (row.front().find_first_not_of("-: ") == std::string::npos) continue;  // the rule under the header
    const std::string room = roomName(top, folderName(row.front()));
    if (order.uses.count(room)) order.problems.push_back("the document has two rows for " + room);
    // The entry is made before the "-" test, so a room that uses nothing still has a row for check
    // to find. A second row for the same room is reported and its names are added to the first.
    std::set<std::string>& uses = order.uses[room];
    const std::string used = trimmed(row.back());
    if (used == "-" || used.empty()) continue;
    for (const std::string& name : split(used, ',')) uses.insert(roomName(top, folderName(name)));
  }
  if (order.layers.empty()) order.problems.push_back("the document has no layer line (platform <- ...)");
  return order;
}

std::set<std::string> reach(const Order& order, const std::string& room) {
  std::set<std::string> below;
  // Every room of the lower layers is taken in whole, so their own rows need no following; only
  // uses within the room's top folder have to be walked.
  const int layer = layerOf(order, topOf(room));
  for (int i = 0; i < layer; ++i)
    for (const std::string& top : order.layers[static_cast<size_t>(i)]) {
      below.insert(top);
      for (const auto& [other, _] : order.uses)
        if (topOf(other) == top) below.insert(other);
    }
  std::set<std::string> reached = below;
  std::vector<std::string> next{room};
  std::set<std::string> seen;
  while (!next.empty()) {
    const std::string r = next.back();
    next.pop_back();
    // A room is expanded once, which ends the walk even when the table holds a circle.
    if (!seen.insert(r).second) continue;
    const auto it = order.uses.find(r);
    if (it == order.uses.end()) continue;
    for (const std::string& used : it->second) {
      reached.insert(used);
      next.push_back(used);
    }
  }
  return reached;
}

std::string roomOf(const Order& order, const std::string& path) {
  const std::vector<std::string> parts = split(path, '/');
  if (parts.empty()) return {};
  // Three parts mean the file lies in a sub-folder: with common parted, "common/text/T.h" is in
  // "common/text" and "common/U.h" in "common". In a top folder without a table, every depth
  // belongs to the top folder.
  if (parts.size() >= 3 && order.parted.count(parts[0])) return parts[0] + "/" + parts[1];
  return parts[0];
}

std::vector<Include> readIncludes(const Order& order, const std::string& srcRoot) {
  // Matches the text of a line without running the preprocessor, so an include in an inactive #if
  // branch counts too. Includes in angle brackets do not.
  static const std::regex includeLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(srcRoot)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the list of problems the same from run
  // to run.
  std::sort(files.begin(), files.end());
  std::vector<Include> found;
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, srcRoot).generic_string();
    const std::string from = roomOf(order, rel);
    std::istringstream in(readAll(file));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, includeLine)) continue;
      const std::string target = m[1].str();
      const size_t slash = target.find('/');
      // Headers are named from src/; anything else (generated files, a neighbour by bare name)
      // stays in its room.
      if (slash == std::string::npos || !fs::is_directory(fs::path(srcRoot) / target.substr(0, slash))) continue;
      const std::string to = roomOf(order, target);
      if (to != from) found.push_back({rel, number, target, from, to});
    }
  }
  return found;
}

std::vector<std::string> check(const Order& order, const std::string& srcRoot,
                               const std::set<std::pair<std::string, std::string>>& allowed) {
  std::vector<std::string> problems = order.problems;
  std::set<std::string> rooms;
  for (const auto& entry : fs::directory_iterator(srcRoot)) {
    if (!entry.is_directory()) continue;
    const std::string top = entry.path().filename().string();
    // The top folder is a room even when it is parted, as its "top level" row is stored under the
    // bare name.
    rooms.insert(top);
    if (layerOf(order, top) < 0) problems.push_back("src/" + top + " is in no layer of the layer line");
    if (!order.parted.count(top)) continue;
    for (const auto& sub : fs::directory_iterator(entry.path())) {
      if (!sub.is_directory()) continue;
      const std::string room = top + "/" + sub.path().filename().string();
      rooms.insert(room);
      if (!order.uses.count(room)) problems.push_back("src/" + room + " has no row in the table of src/" + top);
    }
  }
  for (const auto& layer : order.layers)
    for (const std::string& top : layer)
      if (!rooms.count(top)) problems.push_back("the layer line names " + top + ", which is no folder of src/");
  for (const auto& [room, uses] : order.uses) {
    if (!rooms.count(room)) problems.push_back("the table row " + room + " is no folder of src/");
    for (const std::string& used : uses)
      if (!order.uses.count(used)) problems.push_back(room + " uses " + used + ", which has no row in its table");
    // A circle: the room reaches itself through the rooms it uses.
    std::vector<std::string> next(uses.begin(), uses.end());
    // The walk starts from the used rooms, not from the room itself, so meeting the room again
    // proves a circle. Each room on the circle gets one message, while a room that merely leads
    // into it gets none; seen stops the walk there.
    std::set<std::string> seen;
    while (!next.empty()) {
      const std::string r = next.back();
      next.pop_back();
      if (r == room) {
        problems.push_back(room + " uses itself through the rooms it uses (a circle in the table)");
        break;
      }
      if (!seen.insert(r).second) continue;
      const auto it = order.uses.find(r);
      if (it != order.uses.end()) next.insert(next.end(), it->second.begin(), it->second.end());
    }
  }

  std::set<std::pair<std::string, std::string>> needed;
  std::map<std::string, std::set<std::string>> reaches;
  for (const Include& inc : readIncludes(order, srcRoot)) {
    auto it = reaches.find(inc.from);
    // Many includes start from the same room, so its reach is worked out once and kept.
    if (it == reaches.end()) it = reaches.emplace(inc.from, reach(order, inc.from)).first;
    // This test comes before the allowances: one for a crossing the order already permits never
    // enters needed, and is reported below as no longer needed.
    if (it->second.count(inc.to)) continue;
    if (allowed.count({inc.from, inc.to})) {
      needed.insert({inc.from, inc.to});
      continue;
    }
    problems.push_back("src/" + inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target + ": " +
                       inc.from + " does not use " + inc.to);
  }
  for (const auto& edge : allowed)
    if (!needed.count(edge))
      problems.push_back("the allowance " + edge.first + " -> " + edge.second + " is no longer needed: remove it");
  return problems;
}

}  // namespace layers
