#pragma once
// Application files by string-table key. Every program names its files by keys of the bundle's
// string table; a key's template (starting with "@AppSupport@", "@BinDir@" or "~",
// platform/Paths.h) becomes a path by one of the fills below. Which program numbers which key,
// and fills it how, is the one table of common/settings/ApplicationFileTable.h.
//
// A fill puts up to two values into the template's "%@" placeholders: the console user's name,
// the console user's home folder, the account's name, or a literal "%@" or "%d" that the caller
// fills once more. The placeholders take the trailing values, left to right (a template of the
// user's own folder leaves out the console user and keeps only the account); a placeholder
// without a value becomes empty and "%%" becomes "%". Each value is put in once and never read
// again, so a "%" or "%@" inside a name stays as it is. "Standardized" at the end of a name:
// "~" expanded, "." and ".." resolved.
//
// The account name becomes a path component, so a name that could leave its folder (empty, "."
// or "..", or holding "/" or NUL) yields the empty path for every fill that takes the account:
// nothing is ever read or written for it.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace settings {

enum class Fill : std::uint8_t {
  AsIs,                      // the template, its root expanded
  Template,                  // as AsIs: a per-account template whose "%@" the caller fills
  Standardized,              // AsIs, standardized
  NoArgument,                // no values, "%%" -> "%"
  Formatted,                 // NoArgument, standardized
  ConsoleUser,               // console user
  Home,                      // home folder
  Account,                   // account
  AccountStandardized,       // account, standardized
  ConsoleUserAccount,        // console user, account
  ObjectKept,                // "%@": the result keeps a "%@"
  HomeObjectKept,            // home folder, "%@"
  AccountChunk,              // account, "%d" for the chunk number
  AccountChunkStandardized,  // AccountChunk, standardized
};

// The forms of the programs that name a key directly rather than by a file id.
namespace path_form {
inline constexpr Fill kRaw = Fill::AsIs;
inline constexpr Fill kFormatted = Fill::Formatted;
inline constexpr Fill kStandardized = Fill::Standardized;
inline constexpr Fill kUser = Fill::Account;
inline constexpr Fill kUserStandardized = Fill::AccountStandardized;
inline constexpr Fill kUserChunk = Fill::AccountChunkStandardized;
}  // namespace path_form

// The values a fill may put in; a caller asks the system only for those fillNeeds names.
struct FillValues {
  QString consoleUser;
  QString home;
  QString account;
};
enum FillValue : int { NeedsConsoleUser = 1, NeedsHome = 2, NeedsAccount = 4 };
int fillNeeds(Fill fill);

// `pathTemplate` (its root already expanded) filled by `fill`.
QString fillApplicationFile(const QString& pathTemplate, Fill fill, const FillValues& values);

// The path of the file whose template the string table holds under `key`; looked up at each
// call, so a change of account changes the paths at once.
QString applicationFilePath(const QString& key, Fill fill, const QString& user = QString());

// Fills the "%@" placeholders of `pathTemplate` with the trailing `values`, left to right, and
// turns "%%" into "%" (see above).
QString fillTemplate(const QString& pathTemplate, const QStringList& values);

// True when `user` may stand as one path component.
bool isSafeAccountName(const QString& user);

// The local test-server file: "/ipAddress.txt", or "<VUDIZUV_ROOT>/ipAddress.txt" while the
// state of the run is moved there.
QString localTestServerFilePath();

}  // namespace settings
