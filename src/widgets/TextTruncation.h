#pragma once
// Shortening a string with "..." until it fits a width when drawn in a font.
#include <QFont>
#include <QString>

namespace widgets {

enum TruncationMode { TruncateHead = 3, TruncateTail = 4, TruncateMiddle = 5 };

}  // namespace widgets

// `string` itself when it fits `width`; else the first candidate that fits, made by replacing a
// run of characters that grows one character at a time with "...": at the start (head), at the
// end (tail, keeping at least the first two characters) or round the middle, growing alternately
// left and right (any other mode; never removing the first two characters). "..." alone when no
// candidate fits, or when the run would next pass the end of the string.
QString nsStringByTruncatingStringWithAttributesForWidth(const QString& string, const QFont& font, qreal width,
                                                         int mode);
