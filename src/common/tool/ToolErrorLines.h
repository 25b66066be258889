#pragma once
// File names inside the transfer tool's error lines.
//
// A per-file line names its file between the first "[" and the last "]" (TAV), or as the quoted
// name of a line beginning `SFERROR:"` or `IOERROR:"` (classic, the name ending at `",`), or, for
// a file that vanished after the list was written, in the classic tool's link_stat line
// (`rsync: link_stat "/path" failed: No such file or directory (2)`, the tool's name in front
// possibly replaced by its path; the name ends at the last `" failed`). Texts
// that decide about the account or the run (account states, fatal errors, retry markers) are
// looked for with those names cut out, so a file called "password mismatch.txt" is only a file.
#include <QString>

namespace toolerrors {

// The text between the first "[" and the last "]" of `line`; a null string when either is
// missing or the last "]" stands before the first "[".
QString pathInBack(const QString& line);

// The file a classic link_stat line names: the text between `link_stat "` and the last
// `" failed`, so a name holding quotes survives. A null string for any other line.
QString linkStatFile(const QString& line);

// The reason of a classic link_stat line, worded as the TAV reasons are: the text after the last
// `" failed:`, without the tool's trailing error number (`No such file or directory (2)` gives
// `No such file or directory`). A null string for any other line.
QString linkStatReason(const QString& line);

// `text` with the file name of every per-file line cut out (the brackets and quotes stay).
QString withoutFileNames(const QString& text);

// `text` with every `word` (ignoring case) replaced by `by`, except inside the file names of
// per-file lines: the tool's name is shown as its path, and a file whose name holds the tool's
// name keeps it.
QString replacedOutsideFileNames(const QString& text, const QString& word, const QString& by);

// True for the tool's closing summary of a partial transfer (`rsync error: some files could not
// be transferred (code 23) at main.c(1040) [sender=2.6.9]`, the same with code 24, or with the
// tool's name or path in front): it sums up the per-file lines before it and names no file. A
// per-file line is never one, whatever its file is called: the name is cut out first.
bool isPartialTransferSummary(const QString& line);

}  // namespace toolerrors
