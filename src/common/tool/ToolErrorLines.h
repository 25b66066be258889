#pragma once
// File names inside the transfer tool's error lines.
//
// A per-file line names its file between the first "[" and the last "]" (TAV), or as the quoted
// name of a line beginning `SFERROR:"` or `IOERROR:"` (classic, the name ending at `",`). Texts
// that decide about the account or the run (account states, fatal errors, retry markers) are
// looked for with those names cut out, so a file called "password mismatch.txt" is only a file.
#include <QString>

namespace toolerrors {

// The text between the first "[" and the last "]" of `line`; a null string when either is
// missing or the last "]" stands before the first "[".
QString PathInBack(const QString& line);

// `text` with the file name of every per-file line cut out (the brackets and quotes stay).
QString withoutFileNames(const QString& text);

}  // namespace toolerrors
