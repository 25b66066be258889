#pragma once
// Operations on path lists and on backup-set dictionaries (path -> check state "1" chosen,
// "0" not chosen, "-1" partly chosen), shared by all four programs. The receiver of each
// operation is its first argument.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "platform/Volumes.h"

// ---- Path lists -------------------------------------------------------------------------------

// True when the list holds this very string object: the same shared text, not merely equal
// text (a copy of an element shares its text and counts as the element).
bool containsObjectIdenticalTo(const QStringList& list, const QString& object);
// The elements that begin with `prefix`, in order (plain text prefixes, no separator check);
// nothing (not an empty list) when the receiver is empty.
std::optional<QStringList> objectsWithPrefix(const QStringList& list, const QString& prefix);
// The first element that begins with `path`; failing that, with its parent folder, and so on
// up to "/". A null string when the receiver is empty or nothing matches.
QString objectWithPrefix(const QStringList& list, const QString& path);
// Inserts the elements of `other` at `index` (clamped to the list), keeping their order.
void insertObjectsFromArray(QStringList& list, const QStringList& other, qsizetype index);
// Removes every empty element.
void filterEmptyEntries(QStringList& list);
// Removes every path that lies on a mounted removable medium (the path is its mount point or
// lies below it: "/media/u/USB2" is not on "/media/u/USB") and every path whose file system is
// not local (platform/Volumes.h). A path whose file system cannot be read (it no longer exists)
// is kept: the run that uses the list reports it as missing rather than dropping it silently.
void filterRemovableMediaFilePaths(QStringList& list);
// The same against a given list of mounted volumes.
void filterRemovableMediaFilePaths(QStringList& list, const QList<platform::volumes::Volume>& volumes);

// ---- Backup-set dictionaries ------------------------------------------------------------------

// A value read as a yes/no flag: numbers are YES when not 0; texts are YES when their first
// non-blank unit, after an optional sign and leading zeros, is "Y", "y", "T", "t" or a digit
// 1 to 9 (so "1" and "-1" are YES, "0" is NO).
bool flagValue(const QVariant& value);

// The entries of `other` whose key `map` lacks or whose flag differs from the one in `map`.
QVariantMap modifiedEntriesInDictionary(const QVariantMap& map, const QVariantMap& other);
// The keys whose value is the text `value` / the other keys, in key order.
QStringList allKeysThatContainValue(const QVariantMap& map, const QString& value);
QStringList allKeysThatDoNotContainValue(const QVariantMap& map, const QString& value);
// Removes every entry whose flag is NO.
void filterUnselectedEntries(QVariantMap& map);

// When `key` is absent, stores `size` under it and adds its numeric value to the process-wide
// running size total; when present, changes nothing. The total may be updated from any thread.
void setSizeObject(QVariantMap& map, const QVariant& size, const QString& key);
// The process-wide running size total (bytes), starting at 0.
void setTotalSizeValue(double total);
double totalSizeValue();
