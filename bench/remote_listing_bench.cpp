// The remote listings' parsers at scale: a classic listing reply of 100,000 entries parsed as the
// client parses it (decoding, name checks and the remote caches included) beside merely splitting
// the same reply at "||" and "|", and 100,000 lines of the storage-service tool's listing beside
// merely splitting them into lines. Prints entries per second, the median of five rounds each.
// (The time from request to tree through the stand-in is remote_tree_bench's.)
#include "BenchRounds.h"
#include "app/remote/tree/RemoteRequests.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kEntries = 100000;

QByteArray classicReply() {
  QByteArray reply;
  for (int i = 0; i < kEntries; ++i)
    reply += "/store/kv123//Folder/file_" + QByteArray::number(i) + ".txt|" + QByteArray::number(i * 7) +
             "|2024-01-01 10:00:00|100644||";
  return reply;
}

QString toolOutput() {
  QString out = QStringLiteral("authenticated as kv123\nlisting of /Folder\n");
  for (int i = 0; i < kEntries; ++i)
    out += QStringLiteral(
               "<res restype=\"1\" size=\"%1\" ver=\"1\" lmd=\"2024-01-01 10:00:00\" resname=\"file_%2.txt\"/>\n")
               .arg(i * 7)
               .arg(i);
  return out;
}

}  // namespace

int main() {
  const QByteArray reply = classicReply();
  const bench::PairedRounds classic = bench::alternate(
      5,
      [&] {
        return bench::rate([&] {
          return remoterequests::parseClassicListing(remoterequests::decodeListingReply(reply), "/Folder").size();
        });
      },
      [&] {
        return bench::rate([&] {
          qsizetype fields = 0;
          for (QStringView record : QStringView(QString::fromUtf8(reply)).split(u"||", Qt::SkipEmptyParts))
            fields += record.split(u'|').size();
          return fields / 4;
        });
      });
  std::printf("classic listing, %d entries: parse %.0f entries/s; split at \"||\" and \"|\" %.0f entries/s\n", kEntries,
              bench::median(classic.a), bench::median(classic.b));

  const QString output = toolOutput();
  const bench::PairedRounds tool = bench::alternate(
      5, [&] { return bench::rate([&] { return remoterequests::parseTAVListing(output, "/Folder", false).size(); }); },
      [&] { return bench::rate([&] { return QStringView(output).split(u'\n').size() - 3; }); });
  std::printf("tool listing, %d lines: parse %.0f entries/s; line split %.0f lines/s\n", kEntries,
              bench::median(tool.a), bench::median(tool.b));
  return 0;
}
