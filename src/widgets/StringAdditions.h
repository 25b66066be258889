#pragma once
#include <QString>

// Whether any character of `string` is `character`; false for an empty string.
inline bool hasCharacter(const QString& string, QChar character) { return string.contains(character); }
