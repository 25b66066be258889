/*
 * Expands the shared row list into a constant table and answers the lookups from it. At compile
 * time the rows are also indexed by id for each program, so the functions that take a program and
 * an id find their row through rowOf without a search. Those that take a File index the table
 * directly, which works because the enum and the table are expanded from the same list in the same
 * order.
 */
#include "common/settings/ApplicationFileTable.h"

#include "common/text/KVLocalizedString.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>

namespace settings {
namespace {

constexpr int kPrograms = 4;

struct Column {
  int id;  // -1: the program does not number the row
  Fill fill;
};

struct Row {
  const char* key;
  std::array<Column, kPrograms> columns;
  const char* agentKey;  // nullptr: the agent does not use the row
  Fill agentFill;
};

// A column arrives as a parenthesized group. VZ_UNPACK strips the parentheses, and the extra step
// through VZ_APPLY lets the result split into separate arguments: (7, 1, Account) becomes
// Column{7, Fill::Account}.
#define VZ_COLUMN(column) VZ_APPLY(VZ_COLUMN_IN, VZ_UNPACK column)
#define VZ_COLUMN_IN(id, present, fill) \
  Column { id, Fill::fill }
#define VZ_AGENT_IN(key, fill) key, Fill::fill
#define VZ_FILE_AS(name, key, main, daemon, monitor, window, agent)                \
  Row{#key,                                                                        \
      {VZ_COLUMN(main), VZ_COLUMN(daemon), VZ_COLUMN(monitor), VZ_COLUMN(window)}, \
      VZ_APPLY(VZ_AGENT_IN, VZ_UNPACK agent)},
constexpr Row kRows[] = {
#include "common/settings/ApplicationFileRows.h"
};
#undef VZ_FILE_AS
#undef VZ_AGENT_IN
#undef VZ_COLUMN_IN
#undef VZ_COLUMN

constexpr int kRowCount = static_cast<int>(std::size(kRows));

// Gaps count too: ids 0, 2 and 5 give 6. A row the program leaves out has id -1 and so adds 0.
constexpr int countOf(int program) {
  int count = 0;
  for (const Row& row : kRows) count = std::max(count, row.columns[program].id + 1);
  return count;
}

constexpr int kMostIds = std::max({countOf(0), countOf(1), countOf(2), countOf(3)});

// Row by id, for each program; -1 where the program names no row.
struct Index {
  std::array<std::array<int, kMostIds>, kPrograms> rows{};
  std::array<int, kPrograms> counts{};
};

constexpr Index buildIndex() {
  Index index;
  for (int p = 0; p < kPrograms; ++p) {
    index.counts[p] = countOf(p);
    // Row 0 is a real row, so unused places must be set to -1 rather than keep the zero they start
    // with.
    index.rows[p].fill(-1);
    for (int r = 0; r < kRowCount; ++r)
      if (kRows[r].columns[p].id >= 0) index.rows[p][kRows[r].columns[p].id] = r;
  }
  return index;
}

constexpr Index kIndex = buildIndex();

// Of two rows with the same id the later overwrites the earlier in the index, so fewer places are
// filled than rows numbered: ids 3, 3 and 4 give 2 against 3.
constexpr bool eachIdOnce() {
  for (int p = 0; p < kPrograms; ++p) {
    int named = 0, rows = 0;
    for (int id = 0; id < kIndex.counts[p]; ++id) named += kIndex.rows[p][id] >= 0 ? 1 : 0;
    for (const Row& row : kRows) rows += row.columns[p].id >= 0 ? 1 : 0;
    if (named != rows) return false;
  }
  return true;
}
static_assert(eachIdOnce(), "a program numbers two rows alike");

// The result is nullptr both for an id outside the numbering and for a gap inside it, so callers
// test it before use.
const Row* rowOf(Program program, int id) {
  const int p = static_cast<int>(program);
  if (id < 0 || id >= kIndex.counts[p]) return nullptr;
  const int r = kIndex.rows[p][id];
  return r < 0 ? nullptr : &kRows[r];
}

}  // namespace

int applicationFileCount(Program program) { return kIndex.counts[static_cast<int>(program)]; }

std::optional<File> applicationFileOf(Program program, int id) {
  const Row* row = rowOf(program, id);
  if (!row) return std::nullopt;
  return static_cast<File>(row - kRows);
}

QString applicationFileKey(File file) { return QString::fromLatin1(kRows[static_cast<int>(file)].key); }

std::optional<Fill> applicationFileFill(Program program, File file) {
  const Column& column = kRows[static_cast<int>(file)].columns[static_cast<int>(program)];
  if (column.id < 0) return std::nullopt;
  return column.fill;
}

QString applicationFileKey(Program program, int id) {
  const Row* row = rowOf(program, id);
  return row ? QString::fromLatin1(row->key) : QString::fromLatin1("");
}

// A result of 0 also stands for a fill that takes no values, so it does not tell whether the id
// exists.
int applicationFileNeeds(Program program, int id) {
  const Row* row = rowOf(program, id);
  return row ? fillNeeds(row->columns[static_cast<int>(program)].fill) : 0;
}

// `values` must hold what applicationFileNeeds names for the same id; a value left out goes in as
// empty text, and a missing account makes the whole path empty.
QString applicationFilePath(Program program, int id, const FillValues& values) {
  const Row* row = rowOf(program, id);
  if (!row) return QString::fromLatin1("");
  const QString pathTemplate = platform::paths::expandTemplate(localizedString(QString::fromLatin1(row->key)));
  return fillApplicationFile(pathTemplate, row->columns[static_cast<int>(program)].fill, values);
}

std::optional<AgentFile> agentFileOf(File file) {
  const Row& row = kRows[static_cast<int>(file)];
  if (!row.agentKey) return std::nullopt;
  return AgentFile{QString::fromLatin1(row.agentKey), row.agentFill};
}

}  // namespace settings
