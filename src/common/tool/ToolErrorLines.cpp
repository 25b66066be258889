/*
 * Locates the file name inside an error line of the transfer tool, so that it can be extracted,
 * cut out or shielded from a replacement. nameSpan tries the quoted forms first, then link_stat,
 * then brackets. The functions that take a whole text split it into lines, treat each by its span
 * and join them again, unless a quick check shows that no line can hold a name. The summary test
 * runs on the cut text, so words in a file name cannot imitate a summary.
 */
#include "common/tool/ToolErrorLines.h"

#include <QStringList>

#include <algorithm>

namespace toolerrors {

QString pathInBack(const QString& line) {
  const qsizetype open = line.indexOf(QLatin1Char('['));
  const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
  if (open < 0 || close < 0 || close < open) return {};
  return line.mid(open + 1, close - open - 1);
}

namespace {

const QLatin1String kLinkStatOpen("link_stat \"");
const QLatin1String kLinkStatClose("\" failed");

// Where a link_stat line's name begins and ends (the quotes excluded); false for any other line.
bool linkStatSpan(const QString& line, qsizetype* begin, qsizetype* end) {
  const qsizetype open = line.indexOf(kLinkStatOpen);
  if (open < 0) return false;
  const qsizetype close = line.lastIndexOf(kLinkStatClose);
  // Rejects a missing closing mark (-1) as well as one that overlaps the opening mark, so the span
  // never has a negative length. An empty name passes.
  if (close < open + kLinkStatOpen.size()) return false;
  *begin = open + kLinkStatOpen.size();
  *end = close;
  return true;
}

}  // namespace

QString linkStatFile(const QString& line) {
  qsizetype begin = 0, end = 0;
  if (!linkStatSpan(line, &begin, &end)) return {};
  return line.mid(begin, end - begin);
}

QString linkStatReason(const QString& line) {
  qsizetype begin = 0, end = 0;
  if (!linkStatSpan(line, &begin, &end)) return {};
  QString reason = line.mid(end + kLinkStatClose.size());
  if (reason.startsWith(QLatin1Char(':'))) reason.remove(0, 1);
  reason = reason.trimmed();
  // The tool's error number: " (2)" at the end.
  if (reason.endsWith(QLatin1Char(')'))) {
    const qsizetype open = reason.lastIndexOf(QLatin1String(" ("));
    if (open > 0) {
      // Skips the blank and the opening parenthesis and leaves out the closing one. "Denied (13)"
      // has 11 characters with the blank at 6, so the slice starts at 8 and is 11 - 6 - 3 = 2
      // long. Only digits count as an error number; a reason ending in "(denied)" keeps it.
      const QStringView digits = QStringView(reason).sliced(open + 2, reason.size() - open - 3);
      if (!digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        reason.truncate(open);
    }
  }
  return reason;
}

namespace {

// Where the file name of a per-file line begins and ends; false for a line that names none.
bool nameSpan(const QString& line, qsizetype* begin, qsizetype* end) {
  // The quoted forms go before the brackets because a quoted name may hold brackets itself. A line
  // with the prefix but no closing `",` falls through to the other forms.
  for (const QLatin1String prefix : {QLatin1String("SFERROR:\""), QLatin1String("IOERROR:\"")}) {
    if (!line.startsWith(prefix)) continue;
    const qsizetype close = line.indexOf(QLatin1String("\","), prefix.size());
    if (close >= 0) {
      *begin = prefix.size();
      *end = close;
      return true;
    }
  }
  if (linkStatSpan(line, begin, end)) return true;
  const qsizetype open = line.indexOf(QLatin1Char('['));
  const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
  if (open < 0 || close < open) return false;
  *begin = open + 1;
  *end = close;
  return true;
}

// Has to accept every form nameSpan knows, since a false here skips the line-by-line work
// altogether; `ERROR:"` covers both quoted prefixes. A true only means that a name is possible.
bool mayNameFiles(const QString& text) {
  return text.contains(QLatin1Char('[')) || text.contains(QLatin1String("ERROR:\"")) || text.contains(kLinkStatOpen);
}

}  // namespace

QString withoutFileNames(const QString& text) {
  if (!mayNameFiles(text)) return text;
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    qsizetype begin = 0, end = 0;
    // The span excludes its delimiters, so "x [a.txt] gone" becomes "x [] gone".
    if (nameSpan(line, &begin, &end)) line = line.left(begin) + line.mid(end);
  }
  return lines.join(QLatin1Char('\n'));
}

QString replacedOutsideFileNames(const QString& text, const QString& word, const QString& by) {
  const auto replaced = [&](QStringView part) { return part.toString().replace(word, by, Qt::CaseInsensitive); };
  if (!mayNameFiles(text)) return replaced(text);
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    qsizetype begin = 0, end = 0;
    if (!nameSpan(line, &begin, &end)) {
      line = replaced(line);
      continue;
    }
    const QStringView whole(line);
    // Replacing the two outer parts separately also prevents a match from reaching across the edge
    // of the name.
    line = replaced(whole.first(begin)) + whole.sliced(begin, end - begin).toString() + replaced(whole.sliced(end));
  }
  return lines.join(QLatin1Char('\n'));
}

bool isPartialTransferSummary(const QString& line) {
  const QString text = withoutFileNames(line);
  // Zero is refused along with -1, as some word has to stand before the marker.
  const qsizetype error = text.indexOf(QLatin1String(" error: "));
  if (error <= 0) return false;
  // The word before " error: " is the tool's name or its path: one word, no blanks.
  if (text.left(error).trimmed().contains(QLatin1Char(' '))) return false;
  // Searching from the marker onwards ignores a code that stands before it. The closing
  // `[sender=2.6.9]` has been emptied by the cut, but the code lies in front of it and survives.
  return text.indexOf(QLatin1String("(code 23) at "), error) > 0 ||
         text.indexOf(QLatin1String("(code 24) at "), error) > 0;
}

}  // namespace toolerrors
