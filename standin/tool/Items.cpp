// Requests on stored items: searches and enumerations (TAV option-1 records, classic option-8
// lines), folder sizes, version lists, delete, purge and put back.
#include "Operations.h"
#include "Records.h"

#include <QJsonArray>

namespace tool {
namespace {

struct Item {
  QString path;  // full server path
  bool folder = false;
  qint64 size = 0, mtime = 0;
  int version = 0;
};

QList<Item> itemsOf(const QJsonArray& entries) {
  QList<Item> out;
  out.reserve(entries.size());
  for (const QJsonValue& v : entries) {
    const QJsonObject e = v.toObject();
    out.append(Item{e.value("path").toString(), e.value("folder").toBool(), qint64(e.value("size").toDouble()),
                    qint64(e.value("mtime").toDouble()), e.value("version").toInt()});
  }
  return out;
}

// Everything below `path` (or `path` itself when it names a file). Empty when it is missing.
struct Found {
  bool missing = false, folder = true;
  QString path;
  qint64 mtime = 0;  // of the folder or file named
  QList<Item> items;
};

Found find(Link& link, const QString& path, const QString& pattern = QString(), bool caseSensitive = false,
           bool trash = false) {
  const QJsonObject answer = link.require(
      QStringLiteral("/xfer/find"), {{"path", path}, {"pattern", pattern}, {"case", caseSensitive}, {"trash", trash}});
  return Found{answer.value("missing").toBool(), answer.value("folder").toBool(true), answer.value("path").toString(),
               qint64(answer.value("mtime").toDouble()), itemsOf(answer.value("entries").toArray())};
}

// A path relative to `folder` (no leading "/").
QString relativeTo(const QString& folder, const QString& path) {
  return folder == QLatin1String("/") ? path.mid(1) : path.mid(folder.size() + 1);
}

// The classic tool's closing lines for a path that is not there.
[[noreturn]] void classicMissing(Run& run, const QString& path) {
  throw Stop{
      23,
      {QStringLiteral("rsync: link_stat \"") + path + QStringLiteral("\" failed: No such file or directory (2)"),
       QStringLiteral("rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]")}};
}

QStringList pathsOf(const Run& run, const Remote& remote) {
  QStringList out;
  for (const QString& entry : listEntries(*run.options().filesFrom)) out.append(normalise(remote.path + u'/' + entry));
  return out;
}

}  // namespace

// TAV searches and enumerations (option-1 records): two header lines, the records, one footer.
// The operand's last component is the pattern; a trailing "/" asks for the whole folder.
int searchItems(Run& run, Link& link, const Remote& remote) {
  const Options& o = run.options();
  QString folder = remote.path, pattern;
  if (!folder.isEmpty() && !folder.endsWith(u'/')) {
    const qsizetype slash = folder.lastIndexOf(u'/');
    pattern = folder.mid(slash + 1);
    folder = folder.left(slash + 1);
  }
  const Found found = find(link, folder, pattern, o.caseSensitive, o.trash);
  const QString shown = pattern.isEmpty() ? QStringLiteral("*") : pattern;
  run.out(QStringLiteral("searching for \"%1\" in %2").arg(shown, normalise(folder)));
  run.out(QStringLiteral("pattern ") + shown);
  for (const Item& item : found.items)
    run.record(record(o.xmlOutput, QStringLiteral("item"),
                      {{"mod_time", formatTime(item.mtime)},
                       {"size", QString::number(item.folder ? 0 : item.size)},
                       {"file_ver", QString::number(item.version)},
                       {"in_trash", o.trash ? "1" : "0"},
                       {"fname", item.folder ? item.path + u'/' : item.path}}));
  run.endRecords();
  run.out(QStringLiteral("%1 item(s) found").arg(found.items.size()));
  return 0;
}

int printFolderSize(Run& run, Link& link, const Remote& remote) {
  const Found found = find(link, remote.path);
  if (found.missing)
    throw Stop{23, {run.word() + QStringLiteral(": [") + normalise(remote.path) + QStringLiteral("] Path not Found")}};
  qint64 size = 0, count = 0;
  for (const Item& item : found.items) {
    if (item.folder) continue;
    size += item.size;
    ++count;
  }
  run.record(record(run.options().xmlOutput, QStringLiteral("size"),
                    {{"folder_size", QString::number(size)}, {"files_count", QString::number(count)}}));
  return 0;
}

int printVersions(Run& run, Link& link, const Remote& remote) {
  const QJsonObject answer = link.require(QStringLiteral("/xfer/versions"), {{"path", remote.path}});
  for (const Item& v : itemsOf(answer.value("entries").toArray()))
    run.record(record(
        run.options().xmlOutput, QStringLiteral("version"),
        {{"mod_time", formatTime(v.mtime)}, {"size", QString::number(v.size)}, {"ver", QString::number(v.version)}}));
  return 0;
}

// Delete (to the trash) and delete forever: one "deleted" record per file and removed folder, a
// line per missing name; the count is chatter, never a record.
int deleteItems(Run& run, Link& link, const Remote& remote, bool purge) {
  const QJsonObject answer = link.require(
      QStringLiteral("/xfer/delete"), {{"paths", QJsonArray::fromStringList(pathsOf(run, remote))}, {"purge", purge}});
  int deleted = 0;
  bool missing = false;
  for (const QJsonValue& v : answer.value("outcomes").toArray()) {
    const QJsonObject outcome = v.toObject();
    const QString path = outcome.value("path").toString();
    if (outcome.value("op").toString() == QLatin1String("deleted")) {
      run.record(record(run.options().xmlOutput, QStringLiteral("item"), {{"op", "deleted"}, {"fname", path}}));
      ++deleted;
    } else {
      run.fileError(QStringLiteral("IOERROR [") + path + QStringLiteral("] Reason: No such file or directory"));
      missing = true;
    }
  }
  run.endRecords();
  run.out(QStringLiteral("%1 item(s) deleted").arg(deleted));
  return missing ? 23 : 0;
}

int putBackItems(Run& run, Link& link, const Remote& remote) {
  const QJsonObject answer =
      link.require(QStringLiteral("/xfer/putback"), {{"paths", QJsonArray::fromStringList(pathsOf(run, remote))}});
  int moved = 0;
  bool failed = false;
  for (const QJsonValue& v : answer.value("outcomes").toArray()) {
    const QJsonObject outcome = v.toObject();
    const QString op = outcome.value("op").toString();
    run.record(record(run.options().xmlOutput, QStringLiteral("item"),
                      {{"op", op}, {"fname", outcome.value("path").toString()}}));
    if (op == QLatin1String("failed"))
      failed = true;
    else
      ++moved;
  }
  run.record(record(run.options().xmlOutput, QStringLiteral("summary"),
                    {{"op", "op_end"}, {"tot_items_moved", QString::number(moved)}}));
  return failed ? 23 : 0;
}

// Classic restore enumeration and search: option-8 lines relative to the folder, "." and
// folders included, between a header and the statistics.
int enumerateClassic(Run& run, Link& link, const Remote& remote) {
  const Found found = find(link, remote.path);
  if (found.missing) classicMissing(run, normalise(remote.path));
  run.out(QStringLiteral("receiving incremental file list"));
  qint64 total = 0, files = 0;
  if (found.folder) run.record(bracketRecord({"drwxr-xr-x", "0", formatTime(found.mtime), "."}));
  for (const Item& item : found.items) {
    const QString name = found.folder ? relativeTo(found.path, item.path) : item.path.section(u'/', -1);
    run.record(bracketRecord(
        {item.folder ? "drwxr-xr-x" : "-rw-r--r--", QString::number(item.size), formatTime(item.mtime), name}));
    if (!item.folder) {
      total += item.size;
      ++files;
    }
  }
  run.endRecords();
  run.out(QString());
  run.out(QStringLiteral("Number of files: %1").arg(found.items.size()));
  run.out(QStringLiteral("Number of regular files transferred: 0"));
  run.out(QStringLiteral("Total file size: %1 bytes").arg(total));
  run.out(QString());
  run.out(QStringLiteral("sent 20 bytes  received %1 bytes  %1.00 bytes/sec").arg(files * 64 + 20));
  run.out(QStringLiteral("total size is %1  speedup is 1.00 (DRY RUN)").arg(total));
  return 0;
}

}  // namespace tool
