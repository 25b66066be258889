// Sessions, faults, uploads and downloads of the transfer endpoints. Uploads land in the
// account's staging area and reach the store only by one rename at commit, so a tool that is
// cancelled or killed never leaves a partial file behind; what it staged goes when it aborts the
// upload, says goodbye or ends its connection.
#include "Escaping.h"
#include "TransferArea.h"
#include "TransferErrors.h"

#include "../common/RawNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace standin {
namespace {

constexpr qint64 kActiveWindowMs = 30'000;           // a session seen this recently counts as running
constexpr qint64 kSessionLifeMs = 300'000;           // idle sessions and their uploads are dropped after this
constexpr double kLargestSize = 9007199254740992.0;  // 2^53: sizes past this are not exact in JSON

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

namespace transfer {

// "ok" is false whatever the exit code. The "try-later" fault answers with exit 0, so the code
// alone does not tell a refusal from a success.
Reply fail(int exitCode, const QStringList& lines, const QStringList& stdoutLines) {
  return Reply::json({{"ok", false},
                      {"exit", exitCode},
                      {"lines", QJsonArray::fromStringList(lines)},
                      {"stdout", QJsonArray::fromStringList(stdoutLines)}});
}

Reply ok(QJsonObject fields) {
  fields.insert("ok", true);
  return Reply::json(fields);
}

// Our own query encoding: "name=value" pairs split at "&", values fully percent-encoded.
QString param(const QByteArray& query, const QByteArray& name) {
  // The pairs are split before decoding, so an encoded "&" inside a value survives:
  // "path=%2Fa%26b&offset=5" gives "/a&b" for "path". The first match wins. A missing name gives
  // an empty string, which callers read as 0 once they convert it to a number.
  for (const QByteArray& pair : query.split('&'))
    if (pair.startsWith(QByteArray(name + '=')))
      return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(name.size() + 1)));
  return {};
}

// Normalises first and checks the result, so the path that was checked is the one that gets used.
// An empty result means refused, and callers must test for it before they go to the store.
QString safePath(const QString& raw) {
  const QString path = normalisePath(raw);
  return Store::isSafePath(path) ? path : QString();
}

// The folder is matched by its exact name or with a slash after it, so a sibling whose name merely
// starts the same way stays visible.
bool hiddenFromListings(const QString& path) {
  return path == QLatin1String("/backup_restore_logs_do_not_delete") ||
         path.startsWith(QLatin1String("/backup_restore_logs_do_not_delete/")) ||
         path == QLatin1String("/filelist.ldb") || path == QLatin1String("/filelist_final.ldb");
}

// The name is the part after the last slash, "a.txt" for "/Docs/a.txt". Sizes and times travel as
// doubles, which hold whole numbers exactly up to 2^53.
QJsonObject entryJson(const StoredFile& f) {
  return {{"path", f.path},         {"name", f.path.section(u'/', -1)}, {"folder", f.folder},
          {"size", double(f.size)}, {"mtime", double(f.mtime)},         {"version", f.version}};
}

}  // namespace transfer

using namespace transfer;

TransferArea::TransferArea(Service& service) : QObject(&service), service_(service) {
  // Uploads cut short by a crash of the service are dropped.
  for (const Account& a : service_.store().accounts()) {
    // With an empty id the path is that of the staging folder itself, so this clears the uploads
    // of the account as a whole.
    QDir staging(service_.store().stagingPath(a.login, QString()));
    staging.removeRecursively();
    // The folder has to exist again before the first upload, because opening a staging file does
    // not create its parent folders.
    QDir().mkpath(staging.path());
  }
}

// Wraps a member function as a route handler. The handler keeps a bare `this`, which holds because
// the service is the QObject parent of this object and deletes it.
void TransferArea::add(const QByteArray& method, const char* path, Reply (TransferArea::*fn)(const Request&)) {
  service_.route(Listener::Transfer, method, QString::fromLatin1(path),
                 [this, fn](const Request& r) { return (this->*fn)(r); });
}

void TransferArea::install() {
  add("POST", "/xfer/hello", &TransferArea::hello);
  add("POST", "/xfer/bye", &TransferArea::bye);
  add("POST", "/xfer/stat", &TransferArea::stat);
  add("POST", "/xfer/mkdir", &TransferArea::mkdir);
  add("POST", "/xfer/put/begin", &TransferArea::putBegin);
  add("POST", "/xfer/put/chunk", &TransferArea::putChunk);
  add("POST", "/xfer/put/commit", &TransferArea::putCommit);
  add("POST", "/xfer/put/abort", &TransferArea::putAbort);
  add("POST", "/xfer/put/whole", &TransferArea::putWhole);
  add("GET", "/xfer/get", &TransferArea::get);
  add("POST", "/xfer/list", &TransferArea::list);
  add("POST", "/xfer/quota", &TransferArea::quota);
  add("POST", "/xfer/rename", &TransferArea::rename);
  add("POST", "/xfer/rate", &TransferArea::rate);
  add("POST", "/xfer/probe", &TransferArea::probeUp);
  add("GET", "/xfer/probe", &TransferArea::probeDown);
  add("POST", "/xfer/find", &TransferArea::find);
  add("POST", "/xfer/versions", &TransferArea::versions);
  add("POST", "/xfer/delete", &TransferArea::deleteItems);
  add("POST", "/xfer/putback", &TransferArea::putBack);
  // A tool that ends its connection in the middle of a run (killed, or cancelled with a piece
  // on its way) never finishes the uploads it began: what they staged goes at once.
  service_.onConnectionLost(Listener::Transfer, [this](const Request& last) {
    // Only the uploads go here. The session entry stays until bye or until it has been idle too
    // long.
    dropUploadsOf(QString::fromLatin1(last.header("x-session")));
  });
}

// A fault rule on the transfer listener whose match is found in `subject` ("<op> <path>").
TransferFault TransferArea::fault(const QString& subject, const QString& login, const QString& word) {
  // A fault acts in one of two ways. `replace` is sent instead of running the operation, so the
  // store is not touched. The delay, hold, cut and malformed settings let the operation run and
  // alter only its reply.
  TransferFault f;
  const QString action = service_.takeFault(QStringLiteral("transfer"), subject, login);
  if (action.isEmpty()) return f;
  if (action.startsWith(QLatin1String("status:")))
    f.replace = Reply::withStatus(action.mid(7).toInt());
  else if (action.startsWith(QLatin1String("body:")))
    f.replace = Reply::text(action.mid(5));
  else if (action == QLatin1String("hang"))
    f.replace = Reply{200, {}, {}, {}, true};
  else if (action == QLatin1String("drop"))
    f.replace = Reply{200, {}, {}, {}, false, true};
  else if (action.startsWith(QLatin1String("delay:")))
    f.delayMs = action.mid(6).toInt();
  else if (action.startsWith(QLatin1String("hold:")))
    f.holdUntil = action.mid(5);
  else if (action.startsWith(QLatin1String("cut:")))
    f.cutAt = std::max(0, action.mid(4).toInt());
  else if (action == QLatin1String("malformed"))
    f.malformed = true;
  else {
    // Whatever matched none of the forms above is taken as the name of an error, with or without
    // "error:" in front. An unknown name ends as a plain status 500.
    const QString name = action.startsWith(QLatin1String("error:")) ? action.mid(6) : action;
    // The operation as the refusal names it.
    const QString endpoint = subject.section(u' ', 0, 0);
    const QString op = endpoint == QLatin1String("putback") ? QStringLiteral("'Move to original'") : endpoint;
    if (name == QLatin1String("protocol-mismatch"))
      f.replace = fail(5, errors::protocolMismatch());
    else if (name == QLatin1String("unauthorized"))
      f.replace = fail(5, errors::unauthorized());
    else if (name == QLatin1String("out-of-memory"))
      f.replace = fail(5, errors::outOfMemory());
    else if (name == QLatin1String("maintenance"))
      f.replace = fail(5, errors::maintenance());
    else if (name == QLatin1String("expired"))
      f.replace = fail(5, errors::expired());
    else if (name == QLatin1String("cancelled"))
      f.replace = fail(5, errors::cancelled());
    else if (name == QLatin1String("key"))
      f.replace = fail(5, errors::keyFailed());
    else if (name == QLatin1String("auth"))
      f.replace = fail(5, errors::authFailed(word));
    else if (name == QLatin1String("try-later"))
      f.replace = fail(0, {errors::tryLater()}, {errors::tryLater()});
    else if (name == QLatin1String("upload-in-progress"))
      f.replace = fail(5, {errors::uploadInProgress(op)});
    else
      f.replace = Reply::withStatus(500);
  }
  return f;
}

// Finding a session also renews lastSeen, which both the idle expiry and the check for other
// running sessions rely on. The pointer leads into sessions_, so use it within the request and do
// not keep it across changes to that container.
TransferSession* TransferArea::session(const Request& r) {
  auto it = sessions_.find(QString::fromLatin1(r.header("x-session")));
  if (it == sessions_.end()) return nullptr;
  it->lastSeen = nowMs();
  return &*it;
}

// The common frame of the session endpoints: look up the session, ask for a fault, run the body,
// then apply the fault's changes to the reply. An unknown session is refused before any fault rule
// is asked.
Reply TransferArea::withSession(const Request& r, const QString& op, const QString& path, const Body& body) {
  TransferSession* s = session(r);
  if (!s) return Reply{403, "{\"ok\":false}", "application/json"};
  const TransferFault f = fault(op + u' ' + path, s->login, s->word);
  // A replacing fault returns before the body runs, so a put or rename answered this way has
  // changed nothing.
  if (f.replace) return *f.replace;
  Reply reply = body(*s);
  reply.delayMs = f.delayMs;
  reply.holdUntil = f.holdUntil;
  // A reply cut short: after n bytes, or in the middle (mid-element, mid-line).
  if (f.cutAt >= 0) reply.body.truncate(f.cutAt);
  // The operation has already taken effect here; only its answer is damaged. Half the body is
  // kept, but at least one byte, so a 1-byte body is not cut to 0.
  if (f.malformed) reply.body.truncate(std::max<qsizetype>(1, reply.body.size() / 2));
  return reply;
}

void TransferArea::expireSessions() {
  const qint64 now = nowMs();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->lastSeen > kSessionLifeMs) {
      // The uploads go while the key is still at hand. The call changes only uploads_, so the
      // iterator over sessions_ remains valid.
      dropUploadsOf(it.key());
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

// Removes both the staging file and the record of each open upload of the session. An upload that
// reached commit has left uploads_ already, so its file is not touched here.
void TransferArea::dropUploadsOf(const QString& sessionId) {
  for (auto it = uploads_.begin(); it != uploads_.end();) {
    if (it->session == sessionId) {
      QFile::remove(it->staging);
      it = uploads_.erase(it);
    } else {
      ++it;
    }
  }
}

// Tells whether another session of the same login has moved data and was seen within the active
// window. openUpload and get set the flag, and the time limit ends the block once that session
// falls quiet: 29 seconds ago still counts, 30 does not. The caller's own session is passed over.
bool TransferArea::otherSessionTransferring(const TransferSession& self) const {
  const qint64 now = nowMs();
  for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
    if (it.key() != self.id && it->login == self.login && it->transferring && now - it->lastSeen < kActiveWindowMs)
      return true;
  return false;
}

// Turns a path from the tool into a source and a path inside it. An empty path in the result means
// the raw path was refused. A session opened on a snapshot reads from that snapshot whatever the
// path looks like.
std::pair<Source, QString> TransferArea::resolve(const TransferSession& s, const QString& rawPath, Area area) const {
  const QString path = safePath(rawPath);
  if (s.snapshot > 0 || path.isEmpty()) return {Source{area, s.snapshot}, path};
  const auto account = service_.store().account(s.login);
  // On a classic account "/3/Docs/a.txt" can mean "/Docs/a.txt" in snapshot 3, and "/3" alone its
  // root.
  static const QRegularExpression window(QStringLiteral("^/(\\d+)(/.*)?$"));
  const auto m = window.match(path);
  if (account && !account->isTav() && area == Area::Files && m.hasMatch()) {
    const int n = m.captured(1).toInt();
    // A current file or folder really called "3" takes precedence over the snapshot; only when
    // there is none does the number select a snapshot, and only one that exists.
    if (!service_.store().stat(s.login, Area::Files, u'/' + m.captured(1)) && service_.store().hasSnapshot(s.login, n))
      return {Source{Area::Files, n}, m.captured(2).isEmpty() ? QStringLiteral("/") : m.captured(2)};
  }
  return {Source{area, 0}, path};
}

Reply TransferArea::hello(const Request& r) {
  // Stale sessions are cleared at each sign-in, so no timer is needed for it here.
  expireSessions();
  const QJsonObject o = r.json();
  const QString word =
      o.value("mode").toString() == QLatin1String("vptav") ? QStringLiteral("vptav") : QStringLiteral("rsync");
  const QString op = o.value("op").toString();
  const auto account = service_.store().accountByTransferUser(o.value("user").toString());
  const QString login = account ? account->login : QString();
  const TransferFault f = fault(QStringLiteral("hello"), login, word);
  if (f.replace) return *f.replace;
  const bool tavMode = word == QLatin1String("vptav");
  // A JSON null never matches. Without that test it would read as an empty string and could equal
  // an empty password.
  const bool passwordMatched = account && !o.value("password").isNull() &&
                               o.value("password").toString() == account->effectiveTransferPassword();
  // Refusals carry passwordMatched, so the tool can tell a wrong password from a refusal for
  // another reason, such as a matching password used in the wrong mode.
  auto refuse = [&](const QStringList& lines) {
    Reply reply = Reply::json({{"ok", false},
                               {"exit", 5},
                               {"lines", QJsonArray::fromStringList(lines)},
                               {"passwordMatched", passwordMatched}});
    reply.delayMs = f.delayMs;
    return reply;
  };
  // An unknown user, the wrong mode for the account type and a wrong password all get the same
  // lines. The account's state is looked at only after this, so it is not revealed without the
  // password.
  if (!account || account->isTav() != tavMode || !passwordMatched) return refuse(errors::authFailed(word));
  if (account->state == QLatin1String("M")) return refuse(errors::maintenance());
  if (account->state == QLatin1String("E")) return refuse(errors::expired());
  if (account->state == QLatin1String("C")) return refuse(errors::cancelled());
  if (tavMode) {
    // A key file that is empty or unreadable is a wrong key, like any other.
    const bool keyGiven = o.value("keyGiven").toBool();
    const bool privateKey = account->enctype == QLatin1String("PRIVATE");
    // A key must be given exactly when the account has a private one; a key for a default account
    // is refused as well. Both sides are trimmed, so a line end after the key in its file does no
    // harm.
    if (keyGiven != privateKey ||
        (privateKey && (o.value("key").toString().trimmed().isEmpty() ||
                        o.value("key").toString().trimmed() != account->privateKey.trimmed())))
      return refuse(errors::keyFailed());
  }
  // Snapshots are read-only copies and exist for classic accounts only.
  const int snapshot = o.value("snapshot").toInt();
  if (snapshot > 0 && (tavMode || !service_.store().hasSnapshot(account->login, snapshot)))
    return refuse(errors::unknownModule(snapshot));
  if (snapshot > 0 && o.value("writes").toBool()) return refuse(errors::readOnlyModule(snapshot));

  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The session keeps the account's login, not the transfer user that signed in. The two may
  // differ, and later store calls go by the login.
  sessions_.insert(id, TransferSession{id, account->login, word, op, snapshot, nowMs()});
  QJsonObject answer{{"session", id}, {"passwordMatched", true}, {"linkKBps", linkKBps_}};
  // A directive for this run of the tool (fault rules on the target "tool").
  const QString directive = service_.takeFault(QStringLiteral("tool"), op + u' ' + o.value("path").toString(), login);
  // The directive is asked for only after the sign-in has passed its checks, so a refused hello
  // does not take one.
  if (!directive.isEmpty()) answer.insert("directive", directive);
  Reply reply = ok(answer);
  reply.delayMs = f.delayMs;
  reply.holdUntil = f.holdUntil;
  return reply;
}

// Runs without withSession, so no fault rule applies, and an unknown or already closed session is
// answered with success too.
Reply TransferArea::bye(const Request& r) {
  const QString id = QString::fromLatin1(r.header("x-session"));
  dropUploadsOf(id);
  sessions_.remove(id);
  return ok();
}

Reply TransferArea::stat(const Request& r) {
  const QJsonObject o = r.json();
  return withSession(r, QStringLiteral("stat"), QString(), [&](TransferSession& s) {
    const Area area = o.value("area").toString() == QLatin1String("thumbs") ? Area::Thumbs : Area::Files;
    QJsonArray entries;
    // Gives one entry per requested path, in request order. A path that is missing or refused
    // still gets its entry, with "exists" false, so the tool can pair answers with questions.
    for (const QJsonValue& v : o.value("paths").toArray()) {
      const auto [source, path] = resolve(s, v.toString(), area);
      const auto f = path.isEmpty() ? std::nullopt : service_.store().stat(s.login, source, path);
      QJsonObject e = f ? entryJson(*f) : QJsonObject{{"path", path}};
      e.insert("exists", bool(f));
      entries.append(e);
    }
    return ok({{"entries", entries}});
  });
}

Reply TransferArea::mkdir(const Request& r) {
  const QString raw = r.json().value("path").toString();
  return withSession(r, QStringLiteral("mkdir"), raw, [&](TransferSession& s) {
    const QString path = safePath(raw);
    // The error names the path as the tool sent it, not the normalised form, which is empty for a
    // refused path.
    if (path.isEmpty() || !service_.store().makeFolder(s.login, path))
      return fail(23, {errors::pathNotFound(s.word, raw)});
    return ok();
  });
}

// Checks the declared size and the quota, and opens a staging file for an upload.
Reply TransferArea::openUpload(TransferSession& s, const QString& rawPath, Area area, double size, qint64 mtime,
                               int mode, QString* id) {
  // The checks run from path to size to quota, and each returns before a staging file or an upload
  // record exists.
  const QString path = safePath(rawPath);
  if (path.isEmpty() || path == QLatin1String("/")) return fail(23, {errors::pathNotFound(s.word, rawPath)});
  // A negative, fractional or overflowing size is refused before anything is staged.
  if (!(size >= 0 && size <= kLargestSize) || size != std::floor(size)) return fail(12, {errors::protocolData(s.word)});
  const auto account = service_.store().account(s.login);
  // An upload that fills the quota exactly passes: with 90 of 100 bytes used, 10 more are accepted
  // and 11 are skipped. The full size counts even when a file is replaced, as the old one stays on
  // as a version. Thumbnails skip the check because they are not counted.
  if (area == Area::Files && account && service_.store().usedBytes(s.login) + qint64(size) > account->quota)
    return Reply::json({{"ok", false},
                        {"skipped", true},
                        {"exit", 23},
                        {"lines", QJsonArray{errors::quotaSkipped(s.word, path)}},
                        {"summary", errors::quotaSummary(s.word)}});
  // Set only once the checks have passed, so a refused upload does not block a rename by another
  // session.
  s.transferring = true;
  *id = QString::number(++nextUpload_);
  // Mode values outside the permission bits 0 to 07777 are stored as -1, not known.
  TransferUpload u{s.id,         s.login, path, service_.store().stagingPath(s.login, *id), area,
                   qint64(size), mtime,   0,    mode >= 0 && mode <= 07777 ? mode : -1};
  // The file is created even before data arrives, so an upload of 0 bytes has something to commit
  // without a single piece.
  QFile f(u.staging);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Reply::withStatus(500);
  uploads_.insert(*id, u);
  return ok({{"upload", *id}});
}

Reply TransferArea::putBegin(const Request& r) {
  const QJsonObject o = r.json();
  // A missing size reads as -1 and is refused by openUpload instead of passing for an empty file.
  // A missing mode becomes -1, not known.
  return withSession(r, QStringLiteral("put"), o.value("path").toString(), [&](TransferSession& s) {
    QString id;
    return openUpload(s, o.value("path").toString(),
                      o.value("area").toString() == QLatin1String("thumbs") ? Area::Thumbs : Area::Files,
                      o.value("size").toDouble(-1), qint64(o.value("mtime").toDouble()), o.value("mode").toInt(-1),
                      &id);
  });
}

// Appends a piece; a piece past the declared size is refused, so staging never outgrows it (and
// the declared size passed the quota check).
bool TransferArea::append(TransferUpload& u, qint64 offset, const QByteArray& data) {
  // Pieces must arrive in order without gaps or overlaps. With size 10 and 8 bytes received, a
  // piece of 3 at offset 8 is refused because only 2 are left. Subtracting on the right avoids a
  // sum that could overflow.
  if (offset != u.received || data.size() > u.size - u.received) return false;
  QFile f(u.staging);
  // Buffered bytes that cannot be written (a full disk) fail only when flushed.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(data) != data.size() || !f.flush()) return false;
  u.received += data.size();
  return true;
}

Reply TransferArea::commit(TransferSession& s, const QString& id) {
  auto it = uploads_.find(id);
  if (it == uploads_.end() || it->login != s.login) return Reply::withStatus(404);
  // A copy is needed because erasing the entry invalidates the iterator.
  const TransferUpload u = *it;
  // The upload ends here whether the store accepts the file or not, so a second commit with the
  // same id gets a 404.
  uploads_.erase(it);
  QString error;
  // With too few bytes received, commitFile is not called at all, so an incomplete file cannot
  // replace the current one.
  if (u.received != u.size ||
      !service_.store().commitFile(u.login, u.area, u.path, u.staging, u.mtime, &error, u.mode)) {
    QFile::remove(u.staging);
    return fail(23, {s.word + QStringLiteral(": [") + u.path + QStringLiteral("] ") +
                     (error.isEmpty() ? QStringLiteral("size mismatch") : error)});
  }
  return ok();
}

Reply TransferArea::putChunk(const Request& r) {
  // Pieces are shown to the fault rules as "put" with an empty path. A rule that names a file
  // therefore matches its begin, not its pieces.
  return withSession(r, QStringLiteral("put"), QString(), [&](TransferSession& s) {
    auto it = uploads_.find(param(r.query, "upload"));
    // Another login's upload is answered like an unknown one.
    if (it == uploads_.end() || it->login != s.login) return Reply::withStatus(404);
    if (!append(*it, param(r.query, "offset").toLongLong(), r.body)) return Reply::withStatus(409);
    // The running total is also the offset the next piece must start at.
    return ok({{"received", double(it->received)}});
  });
}

Reply TransferArea::putCommit(const Request& r) {
  // Fault rules see the commit as "commit <path>", so a rule can single out one file's commit
  // (answered late: the file is stored while the tool still waits for the answer).
  const QString id = r.json().value("upload").toString();
  // This lookup serves only the fault subject. commit finds the upload again and checks its login,
  // so an unknown id merely gives an empty path here and a 404 there.
  const auto upload = uploads_.constFind(id);
  return withSession(r, QStringLiteral("commit"), upload == uploads_.constEnd() ? QString() : upload->path,
                     [&](TransferSession& s) { return commit(s, id); });
}

Reply TransferArea::putAbort(const Request& r) {
  return withSession(r, QStringLiteral("put"), QString(), [&](TransferSession& s) {
    auto it = uploads_.find(r.json().value("upload").toString());
    // An id that is unknown or already finished is passed over and still answered with success, so
    // an abort can be repeated.
    if (it != uploads_.end() && it->login == s.login) {
      QFile::remove(it->staging);
      uploads_.erase(it);
    }
    return ok();
  });
}

// A small file in one request: open, write and commit.
Reply TransferArea::putWhole(const Request& r) {
  // Only "put <path>" is offered to the fault rules. The commit below is called directly, so a
  // rule for "commit <path>" does not see files sent this way.
  return withSession(r, QStringLiteral("put"), param(r.query, "path"), [&](TransferSession& s) {
    QString id;
    const Area area = param(r.query, "area") == QLatin1String("thumbs") ? Area::Thumbs : Area::Files;
    bool modeGiven = false;
    // The mode is octal text here, so "644" gives 0644, the same form get sends back in X-Mode;
    // putBegin takes a JSON number instead.
    const int mode = param(r.query, "mode").toInt(&modeGiven, 8);
    Reply opened = openUpload(s, param(r.query, "path"), area, double(r.body.size()),
                              param(r.query, "mtime").toLongLong(), modeGiven ? mode : -1, &id);
    if (id.isEmpty()) return opened;
    if (!append(uploads_[id], 0, r.body)) return Reply::withStatus(500);
    return commit(s, id);
  });
}

Reply TransferArea::get(const Request& r) {
  const QString raw = param(r.query, "path");
  return withSession(r, QStringLiteral("get"), raw, [&](TransferSession& s) {
    // Downloads count as transfers too, so a running one holds off renames by other sessions of
    // the login.
    s.transferring = true;
    const auto [source, path] = resolve(s, raw);
    const Store& store = service_.store();
    QString file = path.isEmpty()
                       ? QString()
                       : store.sourceFolder(s.login, source) + (path == QLatin1String("/") ? QString() : path);
    // "<path>_KVVER<nnn>": a stored version (the current one's number works too).
    static const QRegularExpression versioned(QStringLiteral("^(.*)_KVVER(\\d{3,})$"));
    // The greedy first group splits at the last marker: "/a.txt_KVVER003" gives the base "/a.txt"
    // and version 3.
    const auto m = versioned.match(path);
    int mode = -1;
    // Version names are resolved only against the live account; in a snapshot the name is looked
    // up as it stands.
    if (m.hasMatch() && source.snapshot == 0) {
      const QString base = m.captured(1);
      const int version = m.captured(2).toInt();
      const auto current = store.stat(s.login, Area::Files, base);
      // The current version lies in files/ and not in versions/, so its number has to be
      // recognised and sent to the other area.
      const bool isCurrent = current && current->version == version;
      file = isCurrent ? store.localPath(s.login, Area::Files, base)
                       : store.localPath(s.login, Area::Versions, versionName(base, version));
      mode = isCurrent ? current->mode : store.modeOf(s.login, Area::Versions, base, version);
    } else if (!path.isEmpty()) {
      if (const auto stored = store.stat(s.login, source, path)) mode = stored->mode;
    }
    // Size and time are read through rawnames, since names on disk are mapped byte names. An empty
    // path leaves the default Info and ends in the 404 below.
    const rawnames::Info info = file.isEmpty() ? rawnames::Info{} : rawnames::stat(file);
    QFile f;
    if (!info.exists || info.folder || !rawnames::openRead(f, file))
      return Reply{
          404,
          QJsonDocument(
              QJsonObject{{"ok", false}, {"exit", 23}, {"lines", QJsonArray{errors::pathNotFound(s.word, raw)}}})
              .toJson(QJsonDocument::Compact),
          "application/json"};
    // A missing offset or length reads as 0. Length 0 means the rest of the file: 1000 bytes from
    // offset 400 give 600.
    const qint64 offset = param(r.query, "offset").toLongLong();
    const qint64 length = param(r.query, "length").toLongLong();
    f.seek(offset);
    Reply reply{200, f.read(length > 0 ? length : info.size - offset), "application/octet-stream"};
    // This is the size of the whole file, not of the piece sent, so a tool reading in pieces knows
    // where the end is.
    reply.headers.append({"X-Size", QByteArray::number(info.size)});
    reply.headers.append({"X-Mtime", QByteArray::number(info.mtime)});
    // The permission bits the file was uploaded with; a file whose bits are not known (seeded)
    // is a plain file readable by all.
    reply.headers.append({"X-Mode", QByteArray::number(mode >= 0 ? mode : 0644, 8)});
    return reply;
  });
}

Reply TransferArea::list(const Request& r) {
  const QString raw = r.json().value("path").toString();
  return withSession(r, QStringLiteral("list"), raw, [&](TransferSession& s) {
    const QString path = safePath(raw);
    const auto self = path.isEmpty() ? std::nullopt : service_.store().stat(s.login, Area::Files, path);
    if (!self) return fail(23, {errors::pathNotFound(s.word, raw)});
    QJsonArray entries;
    // Listing a file gives the file itself as the single entry. The filter for hidden names
    // applies to a folder's children only.
    if (!self->folder) {
      entries.append(entryJson(*self));
    } else {
      for (const StoredFile& f : service_.store().children(s.login, path))
        if (!hiddenFromListings(f.path)) entries.append(entryJson(f));
    }
    return ok({{"path", path}, {"entries", entries}});
  });
}

Reply TransferArea::quota(const Request& r) {
  return withSession(r, QStringLiteral("quota"), QString(), [&](TransferSession& s) {
    // Only the usage is sent; the account's limit is not part of this answer.
    return ok({{"used", double(service_.store().usedBytes(s.login))},
               {"count", double(service_.store().fileCount(s.login))}});
  });
}

Reply TransferArea::rename(const Request& r) {
  const QJsonObject o = r.json();
  const QString rawOld = o.value("old").toString(), rawNew = o.value("new").toString();
  return withSession(r, QStringLiteral("rename"), rawOld, [&](TransferSession& s) {
    // Checked before the paths are looked at. The session's own uploads do not count, so a tool is
    // not blocked by itself.
    if (otherSessionTransferring(s)) return fail(5, {errors::uploadInProgress(QStringLiteral("rename"))});
    const QString from = safePath(rawOld), to = safePath(rawNew);
    if (from.isEmpty() || to.isEmpty()) return fail(23, {errors::missingItem(rawOld)});
    // A thumbnail name on either side moves the whole rename to the thumbnail area, because one
    // call works in a single area.
    const Area area = Store::isThumbnail(from) || Store::isThumbnail(to) ? Area::Thumbs : Area::Files;
    switch (service_.store().rename(s.login, area, from, to)) {
      case Store::RenameResult::Done:
        return ok({{"old", from}, {"new", to}});
      case Store::RenameResult::Missing:
        return fail(23, {errors::missingItem(rawOld)});
      case Store::RenameResult::TargetExists:
        return fail(23, {errors::renameTargetExists(rawNew)});
      case Store::RenameResult::Failed:
        // Leaves the switch for the general message below; the other results have returned by now.
        break;
    }
    return fail(23, {s.word + QStringLiteral(": rename failed: [") + rawOld + u']'});
  });
}

Reply TransferArea::rate(const Request& r) {
  // The same figure hello sends as "linkKBps", read again at each call, so a change through the
  // control route shows in a running session.
  return withSession(r, QStringLiteral("rate"), QString(), [&](TransferSession&) { return ok({{"kbps", linkKBps_}}); });
}

Reply TransferArea::probeUp(const Request& r) {
  return withSession(r, QStringLiteral("probe"), QString(), [&](TransferSession&) {
    // Only the length of the body is reported; the data is not stored.
    return ok({{"bytes", double(r.body.size())}});
  });
}

Reply TransferArea::probeDown(const Request& r) {
  return withSession(r, QStringLiteral("probe"), QString(), [&](TransferSession&) {
    // The size is held between 0 and 64 MiB (64 << 20 = 67108864), so a negative or huge request
    // cannot ask for an impossible buffer. A missing size gives an empty body.
    const qint64 size = std::clamp<qint64>(param(r.query, "size").toLongLong(), 0, 64 << 20);
    return Reply{200, QByteArray(size, '\0'), "application/octet-stream"};
  });
}

void registerTransfer(Service& service) {
  // Not deleted here: the constructor makes the service its QObject parent, so it lives as long as
  // the routes that capture this pointer.
  auto* area = new TransferArea(service);
  area->install();
  // The link speed the tool paces itself to and reports as the rate: set by the control API.
  service.route(Listener::Control, "POST", QStringLiteral("/control/link"), [area](const Request& r) {
    // The new value reaches later hello and rate answers; a missing "kbps" sets it to 0.
    area->setLinkKBps(r.json().value("kbps").toDouble());
    return ok();
  });
  // {port}: the transfer endpoints also on that fixed port (TLS), for a client's SSL tunnel.
  service.route(Listener::Control, "POST", QStringLiteral("/control/tunnel-end"), [&service](const Request& r) {
    QString error;
    // A failure to listen comes back as "ok" false with the error text, and the other listeners
    // are not involved.
    if (!service.listenTunnelEnd(quint16(r.json().value("port").toInt()), &error))
      return Reply::json({{"ok", false}, {"error", error}});
    return ok();
  });
}

}  // namespace standin
