// Dry runs that move nothing: the classic Sync dry run (plain lines of what the remote folder
// holds and the local one lacks) and the quota dry run ("-j"/"-J"), which writes its request
// files beside the list file: F.reqlist (new files), F.increqlist (changed files), F.reqsize
// (bytes to send).
#include "Operations.h"

#include "../common/RawNames.h"

#include <QJsonArray>

namespace tool {
namespace {

// Writes a whole file: to a temporary name, then renamed over the target.
bool writeWhole(const QString& path, const QByteArray& content) {
  const QString temporary = path + QStringLiteral(".tmp");
  QFile f;
  if (!rawnames::openWrite(f, temporary)) return false;
  const bool written = f.write(content) == content.size() && f.flush();
  f.close();
  if (!written || !rawnames::rename(temporary, path)) {
    rawnames::removeFile(temporary);
    return false;
  }
  return true;
}

QByteArray joined(const QStringList& paths) {
  QByteArray out;
  for (const QString& p : paths) {
    if (!out.isEmpty()) out += '\r';
    out += rawnames::encode(p);
  }
  return out;
}

// Files named by a list entry: the file itself, or every file below a folder.
void filesOf(const QString& path, QStringList* out) {
  const rawnames::Info info = rawnames::stat(path);
  if (!info.folder) {
    if (info.exists) out->append(path);
    return;
  }
  for (const QString& name : rawnames::entries(path)) filesOf(path + u'/' + name, out);
}

}  // namespace

int syncDryRun(Run& run, Link& link, const Remote& remote, const QString& local) {
  const QJsonObject answer = link.require(QStringLiteral("/xfer/find"), {{"path", remote.path}});
  const QString folder = answer.value("path").toString();
  if (answer.value("missing").toBool())
    throw Stop{
        23,
        {QStringLiteral("rsync: link_stat \"") + normalise(remote.path) +
             QStringLiteral("\" failed: No such file or directory (2)"),
         QStringLiteral("rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]")}};
  QString base = local;
  while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
  run.out(QStringLiteral("receiving file list ... done"));
  run.out(QStringLiteral("./"));
  qint64 total = 0;
  int listed = 0;
  // Parents come before their contents; a folder missing here brings its contents along.
  for (const QJsonValue& v : answer.value("entries").toArray()) {
    const QJsonObject e = v.toObject();
    const QString path = e.value("path").toString();
    const QString rel = folder == QLatin1String("/") ? path.mid(1) : path.mid(folder.size() + 1);
    const bool isFolder = e.value("folder").toBool();
    if (!isFolder) total += qint64(e.value("size").toDouble());
    if (run.options().ignoreExisting && rawnames::exists(base + u'/' + rel)) continue;
    run.out(isFolder ? rel + u'/' : rel);
    ++listed;
  }
  run.out(QString());
  const qint64 received = 20 + qint64(listed) * 40;
  run.out(QStringLiteral("sent 20 bytes  received %1 bytes  %2 bytes/sec")
              .arg(received)
              .arg(double(received + 20) * 2, 0, 'f', 2));
  run.out(QStringLiteral("total size is %1  speedup is %2 (DRY RUN)")
              .arg(total)
              .arg(double(total) / double(received + 20), 0, 'f', 2));
  return 0;
}

int quotaDryRun(Run& run, Link& link, const QString& local, const Remote& remote) {
  const Options& o = run.options();
  if (!o.filesFrom) throw Stop{1, {run.word() + QStringLiteral(" error: syntax or usage error (code 1)")}};
  QString base = local;
  while (base.endsWith(u'/')) base.chop(1);
  QStringList files;
  for (const QString& entry : listEntries(*o.filesFrom))
    filesOf(base + (entry.startsWith(u'/') ? entry : u'/' + entry), &files);
  QJsonArray remotePaths;
  for (const QString& file : files) remotePaths.append(normalise(remote.path + u'/' + file.mid(base.size())));
  const QJsonArray stored =
      link.require(QStringLiteral("/xfer/stat"), {{"paths", remotePaths}}).value("entries").toArray();

  QStringList fresh, changed;
  qint64 size = 0;
  for (int i = 0; i < files.size(); ++i) {
    const rawnames::Info info = rawnames::stat(files[i]);
    const QJsonObject s = stored.at(i).toObject();
    const qint64 storedSize = qint64(s.value("size").toDouble());
    if (!s.value("exists").toBool()) {
      fresh.append(files[i]);
      size += info.size;
    } else if (storedSize != info.size || qint64(s.value("mtime").toDouble()) != info.mtime) {
      changed.append(files[i]);
      size += std::max<qint64>(0, info.size - storedSize);
    }
  }
  const QString f = *o.filesFrom;
  if (!writeWhole(f + QStringLiteral(".reqlist"), joined(fresh)) ||
      !writeWhole(f + QStringLiteral(".increqlist"), joined(changed)) ||
      !writeWhole(f + QStringLiteral(".reqsize"), QByteArray::number(size)))
    throw Stop{
        23,
        {QStringLiteral("rsync: write failed on \"") + f + QStringLiteral("\": No space left on device (28)"),
         QStringLiteral("rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]")}};
  return 0;
}

}  // namespace tool
