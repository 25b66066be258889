#pragma once
// Display texts of the outlines' columns that do not depend on a node's place in its tree.
#include <QString>

namespace outlinevalues {

// The remote outline's date column: a listing date "Day Mon DD hh:mm:ss YYYY ..." (a one-digit
// day follows two blanks) reads "DD/Mon/YY hh:mm:ss". A text of five blank-separated parts or
// fewer, or whose year part is too short to cut, is shown unchanged.
QString remoteModifiedDate(const QString& modDate);

}  // namespace outlinevalues
