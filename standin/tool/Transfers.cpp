// File transfers in both directions, shared by every backup, restore and upload line: the list
// file, the per-file records, pacing (throttle, pause, --bwlimit), cancel, and per-file errors.
// A file reaches the store only when its last piece is committed, so a cancelled or killed run
// leaves the store as it was; a cancel that comes while the commit is answered waits for the
// answer, so every file the store took from a cancelled run has its record.
#include "Operations.h"
#include "Records.h"

#include "../common/RawNames.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sys/stat.h>

namespace tool {

QString normalise(const QString& path) {
  QString out(u'/');
  for (QChar c : path) {
    if (c == u'/' && out.endsWith(u'/')) continue;
    out.append(c);
  }
  if (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
  return out;
}

QStringList listEntries(const QString& file) {
  QFile f;
  QStringList out;
  if (!rawnames::openRead(f, file)) return out;
  for (QByteArray line : f.readAll().split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (!line.isEmpty()) out.append(rawnames::decode(line));
  }
  return out;
}

namespace {

constexpr qint64 kLargestPiece = 4 << 20;     // unthrottled piece size
constexpr qint64 kQuietFileBytes = 64 << 10;  // a file in one piece up to this size: no first line
constexpr qint64 kProgressBytes = 256 << 10;  // a progress line at least this often ...
constexpr qint64 kProgressMs = 500;           // ... or this often

// Every file below `folder`, as paths relative to it with a leading "/".
void collectFiles(const QString& folder, const QString& rel, QStringList* out) {
  for (const QString& name : rawnames::entries(folder + rel)) {
    const QString path = rel + u'/' + name;
    const rawnames::Info info = rawnames::stat(folder + path);
    if (info.folder)
      collectFiles(folder, path, out);
    else if (info.exists)
      out->append(path);
  }
}

qint64 pieceSize(double rate) {
  if (rate <= 0) return kLargestPiece;
  return std::clamp<qint64>(qint64(rate / 4), 4096, 1 << 20);
}

struct Totals {
  qint64 listSize = 0, moved = 0, skipped = 0;
};

// Per-file failures: the tool's own texts for local problems, collected for the final line.
class Failures {
 public:
  explicit Failures(Run& run) : run_(run) {}
  void vanished(const QString& path) {
    if (run_.tav()) {
      run_.fileError(
          QStringLiteral("vptav: link_stat [") + path + QStringLiteral("] failed: No such file or directory (2)"),
          false);
      run_.report(QStringLiteral("IOERROR [") + path + QStringLiteral("], :No such file or directory (2)"));
    } else {
      run_.fileError(QStringLiteral("rsync: link_stat \"") + path +
                     QStringLiteral("\" failed: No such file or directory (2)"));
    }
    any_ = true;
  }
  void unreadable(const QString& path) {
    if (run_.tav()) {
      run_.fileError(QStringLiteral("vptav: failed to stat [") + path + QStringLiteral("]: Permission denied (13)"),
                     false);
      run_.report(QStringLiteral("IOERROR [") + path + QStringLiteral("], :Permission denied (13)"));
    } else {
      run_.fileError(QStringLiteral("SFERROR:\"") + path + QStringLiteral("\",Permission denied (13)"));
    }
    any_ = true;
  }
  void notFound(const QString& path) {
    if (run_.tav()) {
      run_.fileError(QStringLiteral("vptav: [") + path + QStringLiteral("] Path not Found"), false);
      run_.report(QStringLiteral("IOERROR [") + path + QStringLiteral("], :Path not Found"));
    } else {
      run_.fileError(QStringLiteral("rsync: link_stat \"") + path +
                     QStringLiteral("\" failed: No such file or directory (2)"));
    }
    any_ = true;
  }
  // A local file that could not be written: the disk is full, or (not `noSpace`) the file could
  // not be created. vptav words both alike; the classic tool names its temporary file.
  void writeFailed(const QString& path, bool noSpace) {
    const QString reason = QStringLiteral("No space left on device (28)");
    if (run_.tav()) {
      run_.fileError(QStringLiteral("vptav: write failed on [") + path + QStringLiteral("]: ") + reason, false);
      run_.report(QStringLiteral("IOERROR [") + path + QStringLiteral("], :") + reason);
    } else if (noSpace) {
      run_.fileError(QStringLiteral("IOERROR:\"") + path + QStringLiteral("\",") + reason);
    } else {
      run_.fileError(QStringLiteral("rsync: mkstemp \"") + rawnames::parentOf(path) + QStringLiteral("/.") +
                     rawnames::nameOf(path) + QStringLiteral(".XXXXXX\" failed: Permission denied (13)"));
    }
    any_ = true;
  }
  // A file whose check after the transfer failed.
  void verification(const QString& path) {
    run_.fileError(QStringLiteral("WARNING: ") + path +
                   QStringLiteral(" failed verification -- update retained (will try again)."));
    any_ = true;
  }
  // A per-file fault the service set for this run: true when it took the file's place.
  bool injected(const QString& kind, const QString& local, const QString& remote) {
    if (kind.isEmpty()) return false;
    if (kind == QLatin1String("unreadable"))
      unreadable(local);
    else if (kind == QLatin1String("vanished"))
      vanished(local);
    else if (kind == QLatin1String("not-found"))
      notFound(remote);
    else if (kind == QLatin1String("no-space"))
      writeFailed(local, true);
    else if (kind == QLatin1String("mkstemp"))
      writeFailed(local, false);
    else
      verification(remote);
    return true;
  }
  // Lines the service composed (quota, per-file refusals); `summary` replaces the final line.
  void fromService(const QJsonObject& answer) {
    for (const QJsonValue& line : answer.value("lines").toArray()) run_.fileError(line.toString());
    if (answer.contains("summary")) summary_ = answer.value("summary").toString();
    any_ = true;
  }
  int finish() {
    if (!any_) return 0;
    run_.error(!summary_.isEmpty() ? summary_
               : run_.tav()
                   ? QStringLiteral("vptav error: some files could not be transferred (code 23) at main.c(1040)")
                   : QStringLiteral(
                         "rsync error: some files could not be transferred (code 23) at main.c(1040) [sender=2.6.9]"));
    return 23;
  }

 private:
  Run& run_;
  bool any_ = false;
  QString summary_;
};

// Prints a file's progress lines: intermediate ones only with --progress/--add-progress. A small
// file that moves in one piece gets only its final line: it is done before a first line could be
// seen, and a run of many small files would otherwise print twice the lines.
class FileProgress {
 public:
  FileProgress(Run& run, Totals& totals, QString type, QString fname, qint64 size)
      : run_(run), totals_(totals), size_(size) {
    p_.type = std::move(type);
    p_.fname = std::move(fname);
    p_.size = size;
    verbose_ = run.options().progress || run.options().addProgress;
    clock_.start();
    lastLine_.start();
  }
  void start(bool onePiece) {
    if (verbose_ && size_ > 0 && !(onePiece && size_ <= kQuietFileBytes)) print(0);
  }
  void advance(qint64 offset) {
    if (!verbose_ || offset >= size_) return;
    if (offset - lastOffset_ >= kProgressBytes || lastLine_.elapsed() >= kProgressMs) print(offset);
  }
  void finish() { print(size_); }

 private:
  void print(qint64 offset) {
    p_.offset = offset;
    p_.totalMoved = totals_.moved;
    p_.totalSize = totals_.listSize;
    p_.skipped = totals_.skipped;
    const double seconds = std::max(0.001, double(clock_.nsecsElapsed()) / 1e9);
    p_.bytesPerSecond = offset > 0 ? double(offset) / seconds : 0;
    run_.out(progressRecord(run_.options().xmlOutput, p_));
    lastOffset_ = offset;
    lastLine_.restart();
  }

  Run& run_;
  Totals& totals_;
  qint64 size_;
  Progress p_;
  bool verbose_ = false;
  QElapsedTimer clock_, lastLine_;
  qint64 lastOffset_ = 0;
};

struct PutItem {
  QString local, remote, fname;
  qint64 size = 0, mtime = 0;
  int mode = 0;  // permission bits, kept with the file as its time is
};

// Test hook: with VZ_TOOL_HOLD_FOLDER set, an upload stops after each piece but the last of a
// file: it writes "<folder>/held" (the local path) and waits until that file is gone, so a test
// can change the file between two pieces as a program writing it would. Cancel is polled
// meanwhile; after two minutes the upload goes on.
void holdBetweenPieces(Run& run, const QString& local) {
  static const QString folder = qEnvironmentVariable("VZ_TOOL_HOLD_FOLDER");
  if (folder.isEmpty()) return;
  const QString held = folder + QStringLiteral("/held");
  {
    QFile note(held + QStringLiteral(".part"));
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    note.write(rawnames::encode(local));
    note.close();
    if (!QFile::rename(note.fileName(), held)) return;
  }
  QElapsedTimer waited;
  waited.start();
  while (QFileInfo::exists(held) && waited.elapsed() < 120000) run.sleepMs(10);
}

// A file small enough to go up in one request when nothing limits the rate.
bool movesWhole(Run& run, qint64 size) { return run.rateBytesPerSecond() <= 0 && size <= kLargestPiece; }

// Uploads one file in pieces; false when the service refused it (lines already taken).
bool putOne(Run& run, Link& link, const PutItem& item, const QString& area, Totals& totals, Failures& failures,
            FileProgress& progress) {
  QFile file;
  if (!rawnames::openRead(file, item.local)) {
    // Removed since the run's start (stat): the tool's own words for a vanished file.
    if (rawnames::stat(item.local).exists)
      failures.unreadable(item.local);
    else
      failures.vanished(item.local);
    return false;
  }
  if (movesWhole(run, item.size)) {
    const QByteArray data = file.readAll();
    run.pace(data.size());
    // The request stores the file: a cancel waits for its answer (putFiles releases it).
    run.holdCancel();
    const auto reply = link.raw("POST", QStringLiteral("/xfer/put/whole"),
                                {{"path", item.remote},
                                 {"mtime", QString::number(item.mtime)},
                                 {"mode", QString::number(item.mode, 8)},
                                 {"area", area}},
                                data);
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    if (!answer.value("ok").toBool()) {
      if (answer.contains("lines") && answer.value("exit").toInt() == 23) {
        failures.fromService(answer);
        return false;
      }
      link.stopWith(answer);
    }
    totals.moved += data.size();
    return true;
  }
  const QJsonObject begun = link.call(QStringLiteral("/xfer/put/begin"), {{"path", item.remote},
                                                                          {"size", double(item.size)},
                                                                          {"mtime", double(item.mtime)},
                                                                          {"mode", item.mode},
                                                                          {"area", area}});
  if (!begun.value("ok").toBool()) {
    if (begun.value("exit").toInt() == 23) {
      failures.fromService(begun);
      return false;
    }
    link.stopWith(begun);
  }
  const QString upload = begun.value("upload").toString();
  qint64 offset = 0;
  try {
    while (offset < item.size) {
      const qint64 piece = std::min(pieceSize(run.rateBytesPerSecond()), item.size - offset);
      run.pace(piece);
      const QByteArray data = file.read(piece);
      if (data.size() != piece) {
        failures.vanished(item.local);
        link.call(QStringLiteral("/xfer/put/abort"), {{"upload", upload}});
        return false;
      }
      const auto reply = link.raw("POST", QStringLiteral("/xfer/put/chunk"),
                                  {{"upload", upload}, {"offset", QString::number(offset)}}, data);
      if (reply.status != 200)
        throw Stop{12, {run.word() + QStringLiteral(" error: error in protocol data stream (code 12)")}};
      offset += piece;
      totals.moved += piece;
      progress.advance(offset);
      if (offset < item.size) holdBetweenPieces(run, item.local);
    }
  } catch (const Stop&) {
    // Cancelled or failed mid-file: the piece already sent stays in staging and is dropped.
    run.disableCancel();
    try {
      link.call(QStringLiteral("/xfer/put/abort"), {{"upload", upload}});
    } catch (const Stop&) {
    }
    throw;
  }
  // The service keeps what it commits, answered or not: a cancel that comes while the answer is
  // due waits for it, so the file's record is printed before the run stops (putFiles releases it).
  run.holdCancel();
  const QJsonObject committed = link.call(QStringLiteral("/xfer/put/commit"), {{"upload", upload}});
  if (!committed.value("ok").toBool()) {
    failures.fromService(committed);
    return false;
  }
  return true;
}

}  // namespace

int putFiles(Run& run, Link& link, const QString& local, const Remote& remote) {
  const Options& o = run.options();
  QString base = local;
  while (base.endsWith(u'/')) base.chop(1);
  QStringList entries;
  if (o.filesFrom) {
    entries = listEntries(*o.filesFrom);
  } else if (rawnames::stat(base).folder) {
    collectFiles(base, QString(), &entries);
  } else {
    entries.append(rawnames::nameOf(base));
    base = rawnames::parentOf(base);
  }
  const QString remoteBase = normalise(remote.path);
  const QString area = o.thumbnail ? QStringLiteral("thumbs") : QStringLiteral("files");
  Failures failures(run);
  Totals totals;

  QList<PutItem> items;
  QJsonArray remotePaths;
  for (const QString& entry : entries) {
    const QString rel = o.noRelative ? entry.section(u'/', -1) : entry;
    const QString localPath = base + (entry.startsWith(u'/') ? entry : u'/' + entry);
    const rawnames::Info info = rawnames::stat(localPath);
    if (!info.exists) {
      failures.vanished(localPath);
      continue;
    }
    const QString remotePath = normalise(remoteBase + u'/' + rel);
    if (info.folder) {
      if (!o.dryRun) link.require(QStringLiteral("/xfer/mkdir"), {{"path", remotePath}});
      continue;
    }
    QString fname = rel;
    while (fname.startsWith(u'/')) fname.remove(0, 1);
    items.append(PutItem{localPath, remotePath, fname, info.size, info.mtime, info.mode});
    remotePaths.append(remotePath);
    totals.listSize += info.size;
  }

  const QJsonArray stats =
      link.require(QStringLiteral("/xfer/stat"), {{"paths", remotePaths}, {"area", area}}).value("entries").toArray();
  for (int i = 0; i < items.size(); ++i) {
    const PutItem& item = items[i];
    const QJsonObject stored = stats.at(i).toObject();
    const bool exists = stored.value("exists").toBool();
    const bool same = exists && qint64(stored.value("size").toDouble()) == item.size &&
                      qint64(stored.value("mtime").toDouble()) == item.mtime;
    const QString type = !exists                    ? QStringLiteral("Full Backup")
                         : same || o.ignoreExisting ? QStringLiteral("Sync File")
                                                    : QStringLiteral("Incremental Backup");
    FileProgress progress(run, totals, type, item.fname, item.size);
    if (type == QLatin1String("Sync File")) {
      totals.skipped += item.size;
      progress.finish();
      continue;
    }
    run.checkCancel();
    if (o.dryRun || failures.injected(run.fileFault(item.remote), item.local, item.remote)) continue;
    progress.start(movesWhole(run, item.size));
    if (putOne(run, link, item, area, totals, failures, progress)) progress.finish();
    // A cancel that came while the file was being stored stops the run now, its record printed.
    run.releaseCancel();
  }
  return failures.finish();
}

int getFiles(Run& run, Link& link, const Remote& remote, const QString& local) {
  const Options& o = run.options();
  QString into = local;
  while (into.endsWith(u'/')) into.chop(1);
  const QString remoteBase = normalise(remote.path);
  QStringList entries = o.filesFrom ? listEntries(*o.filesFrom) : QStringList{QString()};
  static const QRegularExpression versionSuffix(QStringLiteral("_KVVER\\d{3,}$"));
  Failures failures(run);
  Totals totals;

  for (const QString& entry : entries) {
    const QString remotePath = normalise(remoteBase + u'/' + entry);
    QString rel = run.tav() ? remotePath : (entry.isEmpty() ? remotePath.section(u'/', -1) : entry);
    while (rel.startsWith(u'/')) rel.remove(0, 1);
    QString target = into + u'/' + rel;
    target.remove(versionSuffix);  // a version is restored under the file's own name
    run.checkCancel();

    auto first = link.raw(
        "GET", QStringLiteral("/xfer/get"),
        {{"path", remotePath}, {"offset", "0"}, {"length", QString::number(pieceSize(run.rateBytesPerSecond()))}}, {});
    if (first.status == 404) {
      failures.notFound(remotePath);
      continue;
    }
    if (first.status != 200)
      throw Stop{12, {run.word() + QStringLiteral(" error: error in protocol data stream (code 12)")}};
    const qint64 size = first.header("X-Size").toLongLong();
    const qint64 mtime = first.header("X-Mtime").toLongLong();
    bool modeGiven = false;
    const int mode = first.header("X-Mode").toInt(&modeGiven, 8);
    const rawnames::Info existing = rawnames::stat(target);
    const QString type = !existing.exists                                   ? QStringLiteral("Full Restore")
                         : existing.size == size && existing.mtime == mtime ? QStringLiteral("Sync File")
                                                                            : QStringLiteral("Incremental Restore");
    FileProgress progress(run, totals, type, rel, size);
    if (type == QLatin1String("Sync File")) {
      totals.skipped += size;
      progress.finish();
      continue;
    }
    if (o.dryRun || failures.injected(run.fileFault(remotePath), target, remotePath)) continue;
    const QString folder = rawnames::parentOf(target);
    rawnames::makePath(folder);
    const QString partial = folder + QStringLiteral("/.") + rawnames::nameOf(target) + QStringLiteral(".vzpart");
    QFile out;
    if (!rawnames::openWrite(out, partial)) {
      failures.writeFailed(target, false);
      continue;
    }
    progress.start(first.body.size() >= size);
    qint64 offset = 0;
    bool written = true;
    QByteArray data = first.body;
    try {
      for (;;) {
        run.pace(data.size());
        if (out.write(data) != data.size()) {
          written = false;
          break;
        }
        offset += data.size();
        totals.moved += data.size();
        progress.advance(offset);
        if (offset >= size || data.isEmpty()) break;
        const auto next = link.raw("GET", QStringLiteral("/xfer/get"),
                                   {{"path", remotePath},
                                    {"offset", QString::number(offset)},
                                    {"length", QString::number(pieceSize(run.rateBytesPerSecond()))}},
                                   {});
        if (next.status != 200)
          throw Stop{12, {run.word() + QStringLiteral(" error: error in protocol data stream (code 12)")}};
        data = next.body;
      }
    } catch (const Stop&) {
      out.close();
      rawnames::removeFile(partial);
      throw;
    }
    // Buffered bytes are written now: a full disk may show only here. Written later, they would
    // also move the time again.
    if (written && !out.flush()) written = false;
    if (!written || offset != size) {
      const bool noSpace = out.error() == QFileDevice::ResourceError || out.error() == QFileDevice::WriteError;
      out.close();
      rawnames::removeFile(partial);
      // The service sent less than the size it announced.
      if (written) throw Stop{12, {run.word() + QStringLiteral(" error: error in protocol data stream (code 12)")}};
      failures.writeFailed(target, noSpace);
      continue;
    }
    // The file comes back with the mode and time it was backed up with, as the transfer tools
    // keep them (the file was created owner-only while it was written).
    if (modeGiven) ::fchmod(out.handle(), mode_t(mode & 07777));
    out.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime);
    out.close();
    rawnames::removeFile(target);
    if (!rawnames::rename(partial, target)) {
      rawnames::removeFile(partial);
      failures.writeFailed(target, false);
      continue;
    }
    progress.finish();
  }
  return failures.finish();
}

}  // namespace tool
