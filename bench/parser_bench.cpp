// Prints the time and the peak memory to parse a listing of 1,000,000 entries, then how fast the
// output parser reads progress lines, in the bracket form and the attribute form, beside the cost
// of only splitting the same text into lines.
//
//   parser_bench [tav|script] [entries]     listing form (default tav) and size (default 1000000)
#include "common/KVUtility.h"
#include "common/tool/KVSYNCParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kProgressLines = 200000;

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

QString progressText(bool attribute) {
  QString text;
  for (int i = 0; i < kProgressLines; ++i) {
    const QString n = QString::number(i);
    const QString name = "Users/ann/Documents/Projects/Quarterly/report-" + n + ".pdf";
    if (attribute) {
      text += "<progress offset=\"3145728\" size=\"3145728\" tottrf_sz=\"" + n +
              "\" tot_sz=\"9437184\" cum_size=\"0\" per=\"100.0\" rate_trf=\"2.50MB/s\" "
              "remain_time=\"00:00:00\" trf_type=\"Full Backup\" fname=\"" +
              name + "\"/>\n";
    } else {
      text += "[000003145728][000003145728][" + n.rightJustified(12, u'0') +
              "][000009437184][000000000000][100.0][2.50MB/s][00:00:00][Full Backup][" + name + "]\n";
    }
  }
  return text;
}

double seconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

void report(const char* what, int lines, double secs) {
  std::printf("  %-34s %9.1f ms  %12.0f lines/s\n", what, secs * 1000, lines / secs);
}

// False when not every line was parsed.
bool benchProgress(const char* form, bool attribute) {
  const QString text = progressText(attribute);
  std::printf("%s (%d lines, %lld characters)\n", form, kProgressLines, static_cast<long long>(text.size()));

  QElapsedTimer timer;
  timer.start();
  qsizetype lengths = 0;
  for (QStringView line : QStringView(text).split(u'\n')) lengths += line.size();
  report("split into lines", kProgressLines, seconds(timer));

  timer.restart();
  qsizetype pieces = 0;
  for (QStringView line : QStringView(text).split(u'\n'))
    pieces += line.toString().split(attribute ? u' ' : u']', Qt::SkipEmptyParts).size();
  report("split, then QString::split per line", kProgressLines, seconds(timer));

  FileTransferData record;
  int parsed = 0;
  timer.restart();
  for (QStringView line : QStringView(text).split(u'\n'))
    parsed += KVSYNCParser::parseLineStr(line.toString(), record, 0) == 0;
  report("split and parse (option 0)", kProgressLines, seconds(timer));
  if (parsed != kProgressLines || lengths == 0 || pieces == 0) {
    std::fprintf(stderr, "%s: %d of %d lines parsed\n", form, parsed, kProgressLines);
    return false;
  }
  return true;
}

// False when the parser kept another number of entries than the listing holds.
bool benchListing(bool tav, int entries) {
  QString text;
  for (int i = 0; i < entries; ++i) {
    const QString n = QString::number(i);
    if (tav) {
      text += "[-rw-r--r--][" + n + "][1][2024-05-01 10:20:30][file-" + n + ".dat]\n";
    } else {
      text += "/srv/derivud/data/kv123//file-" + n + ".dat|" + n + "|2024-05-01 10:20:30|100644||";
    }
  }
  const long before = peakKiB();
  QElapsedTimer timer;
  timer.start();
  // The entries as the parsers keep them; a caller makes an entry's dictionary when it reads it.
  const ListingEntries list =
      tav ? KVUtility::collectTAVServerFiles("/Docs", text) : KVUtility::collectServerFiles(text, "kv123");
  const double secs = seconds(timer);
  const long after = peakKiB();
  std::printf("%s listing of %d entries (%lld characters of text)\n", tav ? "vptav" : "classic script", entries,
              static_cast<long long>(text.size()));
  std::printf("  parsed %lld entries in %.1f ms (%.0f entries/s)\n", static_cast<long long>(list.size()), secs * 1000,
              list.size() / secs);
  std::printf("  peak memory: %ld MiB before parsing (the text), %ld MiB after (+%ld MiB for the "
              "entries and both checklists, %ld bytes per entry)\n",
              before / 1024, after / 1024, (after - before) / 1024, entries ? (after - before) * 1024 / entries : 0);
  if (list.size() != entries) {
    std::fprintf(stderr, "the listing parsed into %lld of %d entries\n", static_cast<long long>(list.size()), entries);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  qputenv("VUDIZUV_ROOT", dir.path().toUtf8());
  const bool tav = argc < 2 || std::strcmp(argv[1], "script") != 0;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 1000000;

  // The listing first, so that its peak memory is not hidden by the progress texts' peak.
  // Each part stops the bench when it parsed short: its figures would measure less work.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!benchListing(tav, entries)) return 1;
  if (!benchProgress("bracket progress lines", false)) return 1;
  if (!benchProgress("attribute progress lines", true)) return 1;
  return 0;
}
