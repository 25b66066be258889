#pragma once
// The application files of the four programs, in one table (ApplicationFileRows.h): every file
// the programs share is one row, named by its string-table key; each program names the file by
// an id of its own numbering and fills the file's template by its own rule (the fills of
// common/settings/ApplicationFilePath.h). The programs' tables (app/session, daemon/system,
// monitor) are this table's columns; the agent reaches its rows through its resource file.
//
// An id a program does not use, or one outside its numbering, names no file: its path and key
// are "".
#include "common/settings/ApplicationFilePath.h"

#include <optional>

// The columns of a row in ApplicationFileRows.h: VZ_ID(id, fill) names the file in a program's
// numbering, VZ_NO leaves the program out; the agent's column is VZ_WM(resource key, fill) or
// VZ_NO_WM. VZ_FILE(key, ...) is a row named by its key; VZ_FILE_AS(name, key, ...) a second
// row of a key that a program numbers twice.
#define VZ_ID(id, fill) (id, 1, fill)
#define VZ_NO (-1, 0, AsIs)
#define VZ_WM(key, fill) (#key, fill)
#define VZ_NO_WM (nullptr, AsIs)
#define VZ_FILE(key, ...) VZ_FILE_AS(key, key, __VA_ARGS__)
#define VZ_APPLY(macro, ...) macro(__VA_ARGS__)
#define VZ_UNPACK(...) __VA_ARGS__

// `name = id,` when the column names the file, nothing otherwise: a program's enum of ids is
//   #define VZ_FILE_AS(name, key, main, daemon, monitor, window, agent) VZ_ENUMERATOR(name, main)
//   #include "common/settings/ApplicationFileRows.h"
#define VZ_ENUMERATOR(name, column) VZ_APPLY(VZ_ENUMERATOR_IN, name, VZ_UNPACK column)
#define VZ_ENUMERATOR_IN(name, id, present, fill) VZ_ENUMERATOR_##present(name, id)
#define VZ_ENUMERATOR_1(name, id) name = id,
#define VZ_ENUMERATOR_0(name, id)

namespace settings {

// The numberings: the main application, the daemon, the monitor and the schedules window the
// monitor carries (so that the window works without the main application).
enum class Program : int { Main, Daemon, Monitor, SchedulesWindow };

// The rows.
enum class File : int {
#define VZ_FILE_AS(name, ...) name,
#include "common/settings/ApplicationFileRows.h"
#undef VZ_FILE_AS
};
inline constexpr int kFileCount = 0
#define VZ_FILE_AS(name, ...) +1
#include "common/settings/ApplicationFileRows.h"
#undef VZ_FILE_AS
    ;

// One past the highest id of `program`.
int applicationFileCount(Program program);

// The row that `program` numbers `id`; none for an id it does not use.
std::optional<File> applicationFileOf(Program program, int id);
// The string-table key of the row.
QString applicationFileKey(File file);
// How `program` fills the row; none when the program does not number it.
std::optional<Fill> applicationFileFill(Program program, File file);

// The path of `program`'s file `id`; "" for an id it does not use. No file is touched.
QString applicationFilePath(Program program, int id, const FillValues& values);
// The key of `program`'s file `id`; "" for an id it does not use.
QString applicationFileKey(Program program, int id);
// The values `program`'s file `id` takes (FillValue bits).
int applicationFileNeeds(Program program, int id);

// The agent's resource key of the row, and its fill; none when the agent does not use the row.
struct AgentFile {
  QString resourceKey;
  Fill fill;
};
std::optional<AgentFile> agentFileOf(File file);

}  // namespace settings
