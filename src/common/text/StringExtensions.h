#pragma once
// Operations on strings used all over the four programs. Lengths, indexes and comparisons count
// UTF-16 code units, as QString does. The receiver of each operation is its first argument.
#include <QString>
#include <QStringList>

// ---- Scrambling of stored secrets -----------------------------------------------------------

// The scrambled form of a secret, as the login, proxy, quota, schedule and key files hold it:
// each UTF-16 unit u is stored as (u << 1) within 16 bits, the same length as the clear text.
// Where that form loses information or cannot be stored, a unit takes another image that no
// other unit uses: a unit from 0x8000 up keeps its top bit in the low bit, surrogates stay as
// they are, and the two blocks whose image would be a lone surrogate (0x6C00-0x6FFF,
// 0xEC00-0xEFFF) take odd units left free. So every string round-trips, every scrambled string
// can be written as UTF-8, and every string whose units lie below 0x6C00 (or in 0x7000-0x7FFF)
// scrambles exactly as it always has. Scrambling is no protection against a reader who knows
// the rule.
QString encryptedString(const QString& clear);
// The clear form of a scrambled string. Text that was never scrambled yields other text.
QString decryptedString(const QString& scrambled);

// ---- Paths ------------------------------------------------------------------------------------

// The path with "~" expanded, "." and ".." components resolved and repeated or trailing "/"
// removed.
QString standardizedPath(const QString& path);
// The path without its last component: "/a/b" -> "/a", "/a" -> "/", "a" -> "" (filepath::parent).
QString parentPath(const QString& path);
// The last component, trailing "/" ignored: "/a/b/" -> "b", "/" -> "/".
QString lastPathComponent(const QString& path);

// True when the path contains "/.": it is a hidden item or lies inside one.
bool isChildOfHiddenFolder(const QString& path);
// True when `path` lies inside `folder`: it begins with the folder followed by "/" ("/a/b/c"
// inside "/a/b", never "/a/bc"). A trailing "/" on the folder is ignored; an empty folder holds
// nothing. Plain text comparison, no standardizing: fit for paths walked or stored as they are
// (filepath::isBelow, common/text/FilePath.h).
bool isChildOfFolder(const QString& folder, const QString& path);
// True when `path` is `folder` itself (trailing "/" ignored on both) or lies inside it: how an
// exclusion or a backup-set folder covers paths (filepath::covers).
bool isAtOrInsideFolder(const QString& folder, const QString& path);
// True when `path`, standardized, equals the standardized `folder` or lies inside it.
bool isSuperStringOf(const QString& path, const QString& folder);
// Climbs from the standardized `path` towards `topFolder` and answers whether some item on the
// way does not exist; `missing` gets the missing item nearest the top folder. `path` itself is
// always tested (also when it equals `topFolder`); above it, neither `topFolder` nor "/" is.
bool isAnyNonExistentDirectoryInPath(const QString& path, const QString& topFolder, QString* missing);
// False when the last component is "." or "..".
bool fileVisible(const QString& path);
// The web-management agent's rule: false also for an empty last component and for every last
// component that begins with ".".
bool agentFileVisible(const QString& path);

// True for an item of the operating system, never part of a backup set: one of the system's
// top-level items (the 23 items the programs have always left out plus Linux's own system
// folders such as "/proc", "/sys", "/run", "/boot"), or, on a mounted volume other than "/",
// any path whose first component below the volume's mount point is named like one of them
// (a "Trash" or "lost+found" at the top of a disk). A path below a system item (e.g. /usr/bin)
// is not itself one. The mounted volumes come from platform/Volumes.h.
bool isOSFile(const QString& path);
// The same against a given list of volume mount points.
bool isOSFile(const QString& path, const QStringList& volumePaths);
// The system's top-level items, in order.
const QStringList& osItems();

// True when the string matches the wildcard exclusion `expression`: an expression without "*"
// or "?" matches anywhere; one with them must match to the end of the string, since it may
// begin anywhere; "?" alone matches any one unit. Letter case is ignored, backslashes are
// literal. A null expression matches nothing. An expression that begins with "/" is treated
// like any other: the exclusion lists expect a plain path to exclude every path containing it.
bool isStringMatchesExpression(const QString& string, const QString& expression);

// The wildcard pattern for a word the user typed into the exclusion list: "*word*" with "**"
// made "*", "?" made "*", and "\", "|" and "_" escaped with a backslash.
QString escapedPattern(const QString& word);

// ---- Text -------------------------------------------------------------------------------------

// The string's numeric value as display text with the grouping "#,##,###" (three digits, then
// groups of two: 12,34,567), rounded to a whole number; "0" when the value is 0 or less or the
// text is not a number.
QString numberFormat(const QString& string);
// The text from one unit after the first occurrence of `startMark` up to the first occurrence
// of `endMark`; with `backward`, both marks are searched from the end. A null string when a
// mark is missing or the end mark comes before the start.
QString subStringFromString(const QString& string, const QString& startMark, const QString& endMark,
                            bool backward = false);
// Without leading and trailing blanks and line breaks.
QString trimCharactersAtFirstAndLast(const QString& string);
// The code units in reverse order.
QString reverseString(const QString& string);
// The text with a backslash before each of ` ~ ! # & * ( ) [ ] ? ' ; < > |
QString posixPathForString(const QString& text);

// Writes the string as UTF-8, atomically and owner-only.
bool saveToFile(const QString& string, const QString& path, QString* error = nullptr);
// A file's text read as UTF-8; a null string and `error` set when unreadable.
QString loadStringFromFile(const QString& path, QString* error = nullptr);

// 0 when both strings have at least `count` units and their first `count` units are equal;
// -1 otherwise.
int compareString(const QString& string, const QString& other, qsizetype count);
// True when both strings are equal.
bool rPathCompare(const QString& string, const QString& other);
// True when the string ends with `other`.
bool compareInEnd(const QString& string, const QString& other);
