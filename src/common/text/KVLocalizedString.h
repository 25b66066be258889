#pragma once
// The bundle's string table ("Localizable.plist"): brand texts, path templates, executable
// names and ports of every program, and the brand test made from it.
#include <QString>

// The table's value for `key`; the key itself when the table lacks it or cannot be loaded;
// "" for a null key. Never null.
QString localizedString(const QString& key);

// Loads the table now, as a program does before anything else. False, with `error` naming the
// resource folder it looked in, when the table is missing there or is not a dictionary.
bool loadStringTable(QString* error);

// The application's display name: the table's "ApplicationName".
QString applicationName();
// The first brand runs exactly when the display name is "Diviviz era Zid" (exact comparison).
bool isVudizuvApplication();

// The expanded file path of a path template in the table (see platform/Paths.h).
QString localizedPath(const QString& key);

// Forgets the loaded table so the next lookup loads it again. For tests only.
void resetStringTableForTesting();
