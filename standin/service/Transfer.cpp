// The transfer endpoints the stand-in tool talks to (JSON over HTTPS on the transfer listener).
// A run is: hello (password, account state and key checks) -> requests -> bye. Uploads land in
// the account's staging area and reach the store only by one rename at commit, so a tool that
// is cancelled or killed never leaves a partial file behind. Protocol: standin/README.md.
#include "Escaping.h"
#include "Service.h"
#include "TransferErrors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace standin {
namespace {

constexpr qint64 kActiveWindowMs = 30'000;   // a session seen this recently counts as running
constexpr qint64 kSessionLifeMs = 300'000;   // idle sessions and their uploads are dropped after this

struct Session {
  QString id, login, word;
  qint64 lastSeen = 0;
  bool transferring = false;
};

struct Upload {
  QString session, login, path, staging;
  Area area = Area::Files;
  qint64 size = 0, mtime = 0, received = 0;
};

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

Reply fail(int exitCode, const QStringList& lines, const QStringList& stdoutLines = {}) {
  return Reply::json({{"ok", false},
                      {"exit", exitCode},
                      {"lines", QJsonArray::fromStringList(lines)},
                      {"stdout", QJsonArray::fromStringList(stdoutLines)}});
}

Reply ok(QJsonObject fields = {}) {
  fields.insert("ok", true);
  return Reply::json(fields);
}

// Our own query encoding: "name=value" pairs split at "&", values fully percent-encoded.
QString param(const QByteArray& query, const QByteArray& name) {
  for (const QByteArray& pair : query.split('&'))
    if (pair.startsWith(QByteArray(name + '='))) return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(name.size() + 1)));
  return {};
}

// A normalised server path, or empty when it holds "." or ".." components.
QString safePath(const QString& raw) {
  const QString path = normalisePath(raw);
  return Store::isSafePath(path) ? path : QString();
}

bool isThumbnail(const QString& path) {
  return path.endsWith(QLatin1String("_THINT")) || path.endsWith(QLatin1String("_THSML"));
}

// Names TAV listings never show.
bool hiddenFromListings(const QString& name) {
  return name == QLatin1String("backup_restore_logs_do_not_delete") || name == QLatin1String("filelist.ldb") ||
         name == QLatin1String("filelist_final.ldb");
}

QJsonObject entryJson(const StoredFile& f) {
  return {{"path", f.path}, {"name", f.path.section(u'/', -1)}, {"folder", f.folder},
          {"size", double(f.size)}, {"mtime", double(f.mtime)}, {"version", f.version}};
}

class TransferArea : public QObject {
 public:
  explicit TransferArea(Service& service) : QObject(&service), service_(service) {
    // Uploads cut short by a crash of the service are dropped.
    for (const Account& a : service_.store().accounts()) {
      QDir staging(service_.store().stagingPath(a.login, QString()));
      staging.removeRecursively();
      QDir().mkpath(staging.path());
    }
  }

  void install() {
    auto add = [this](const QByteArray& method, const char* path, Reply (TransferArea::*fn)(const Request&)) {
      service_.route(Listener::Transfer, method, QString::fromLatin1(path),
                     [this, fn](const Request& r) { return (this->*fn)(r); });
    };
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
  }

  void setLinkKBps(double kbps) { linkKBps_ = kbps; }

 private:
  // A fault rule on the transfer listener for `op`, as the reply that replaces the normal one.
  std::optional<Reply> fault(const QString& op, const QString& login, const QString& word, int* delayMs) {
    const QString action = service_.takeFault(QStringLiteral("transfer"), op, login);
    if (action.isEmpty()) return std::nullopt;
    if (action.startsWith(QLatin1String("status:"))) return Reply::withStatus(action.mid(7).toInt());
    if (action == QLatin1String("hang")) return Reply{200, {}, {}, {}, true};
    if (action == QLatin1String("drop")) return Reply{200, {}, {}, {}, false, true};
    if (action.startsWith(QLatin1String("delay:"))) {
      *delayMs = action.mid(6).toInt();
      return std::nullopt;
    }
    const QString name = action.startsWith(QLatin1String("error:")) ? action.mid(6) : action;
    if (name == QLatin1String("protocol-mismatch")) return fail(5, errors::protocolMismatch());
    if (name == QLatin1String("unauthorized")) return fail(5, errors::unauthorized());
    if (name == QLatin1String("out-of-memory")) return fail(5, errors::outOfMemory());
    if (name == QLatin1String("maintenance")) return fail(5, errors::maintenance());
    if (name == QLatin1String("expired")) return fail(5, errors::expired());
    if (name == QLatin1String("cancelled")) return fail(5, errors::cancelled());
    if (name == QLatin1String("key")) return fail(5, errors::keyFailed());
    if (name == QLatin1String("auth")) return fail(5, errors::authFailed(word));
    if (name == QLatin1String("try-later")) return fail(0, {errors::tryLater()}, {errors::tryLater()});
    if (name == QLatin1String("upload-in-progress")) return fail(5, {errors::uploadInProgress(op)});
    return Reply::withStatus(500);
  }

  Session* session(const Request& r) {
    auto it = sessions_.find(QString::fromLatin1(r.header("x-session")));
    if (it == sessions_.end()) return nullptr;
    it->lastSeen = nowMs();
    return &*it;
  }

  // Runs `body` for a request of a live session, with the op's faults applied first.
  Reply withSession(const Request& r, const QString& op, const std::function<Reply(Session&)>& body) {
    Session* s = session(r);
    if (!s) return Reply{403, "{\"ok\":false}", "application/json"};
    int delayMs = 0;
    if (auto f = fault(op, s->login, s->word, &delayMs)) return *f;
    Reply reply = body(*s);
    reply.delayMs = delayMs;
    return reply;
  }

  void expireSessions() {
    const qint64 now = nowMs();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (now - it->lastSeen > kSessionLifeMs) {
        dropUploadsOf(it.key());
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void dropUploadsOf(const QString& sessionId) {
    for (auto it = uploads_.begin(); it != uploads_.end();) {
      if (it->session == sessionId) {
        QFile::remove(it->staging);
        it = uploads_.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool otherSessionTransferring(const QString& login, const QString& self) const {
    const qint64 now = nowMs();
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
      if (it.key() != self && it->login == login && it->transferring && now - it->lastSeen < kActiveWindowMs)
        return true;
    return false;
  }

  Reply hello(const Request& r) {
    expireSessions();
    const QJsonObject o = r.json();
    const QString word = o.value("mode").toString() == QLatin1String("vptav") ? QStringLiteral("vptav")
                                                                              : QStringLiteral("rsync");
    const auto account = service_.store().accountByTransferUser(o.value("user").toString());
    int delayMs = 0;
    if (auto f = fault(QStringLiteral("hello"), account ? account->login : QString(), word, &delayMs)) return *f;
    const bool tavMode = word == QLatin1String("vptav");
    const bool passwordMatched = account && !o.value("password").isNull() &&
                                 o.value("password").toString() == account->effectiveTransferPassword();
    auto refuse = [&](const QStringList& lines) {
      Reply reply = Reply::json({{"ok", false}, {"exit", 5}, {"lines", QJsonArray::fromStringList(lines)},
                           {"passwordMatched", passwordMatched}});
      reply.delayMs = delayMs;
      return reply;
    };
    if (!account || account->isTav() != tavMode || !passwordMatched) return refuse(errors::authFailed(word));
    if (account->state == QLatin1String("M")) return refuse(errors::maintenance());
    if (account->state == QLatin1String("E")) return refuse(errors::expired());
    if (account->state == QLatin1String("C")) return refuse(errors::cancelled());
    if (tavMode) {
      const bool keyGiven = o.value("keyGiven").toBool();
      const bool privateKey = account->enctype == QLatin1String("PRIVATE");
      if (keyGiven != privateKey ||
          (privateKey && o.value("key").toString().trimmed() != account->privateKey.trimmed()))
        return refuse(errors::keyFailed());
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    sessions_.insert(id, Session{id, account->login, word, nowMs()});
    Reply reply = ok({{"session", id}, {"passwordMatched", true}, {"linkKBps", linkKBps_}});
    reply.delayMs = delayMs;
    return reply;
  }

  Reply bye(const Request& r) {
    const QString id = QString::fromLatin1(r.header("x-session"));
    dropUploadsOf(id);
    sessions_.remove(id);
    return ok();
  }

  Reply stat(const Request& r) {
    return withSession(r, QStringLiteral("stat"), [&](Session& s) {
      const QJsonObject o = r.json();
      const Area area = o.value("area").toString() == QLatin1String("thumbs") ? Area::Thumbs : Area::Files;
      QJsonArray entries;
      for (const QJsonValue& v : o.value("paths").toArray()) {
        const QString path = safePath(v.toString());
        const auto f = path.isEmpty() ? std::nullopt : service_.store().stat(s.login, area, path);
        QJsonObject e = f ? entryJson(*f) : QJsonObject{{"path", path}};
        e.insert("exists", bool(f));
        entries.append(e);
      }
      return ok({{"entries", entries}});
    });
  }

  Reply mkdir(const Request& r) {
    return withSession(r, QStringLiteral("mkdir"), [&](Session& s) {
      const QString path = safePath(r.json().value("path").toString());
      if (path.isEmpty() || !service_.store().makeFolder(s.login, path))
        return fail(23, {errors::pathNotFound(s.word, r.json().value("path").toString())});
      return ok();
    });
  }

  // Checks quota and opens a staging file for an upload.
  Reply openUpload(Session& s, const QString& rawPath, Area area, qint64 size, qint64 mtime, QString* id) {
    const QString path = safePath(rawPath);
    if (path.isEmpty() || path == QLatin1String("/")) return fail(23, {errors::pathNotFound(s.word, rawPath)});
    const auto account = service_.store().account(s.login);
    if (area == Area::Files && account && service_.store().usedBytes(s.login) + size > account->quota)
      return Reply::json({{"ok", false}, {"skipped", true}, {"exit", 23},
                          {"lines", QJsonArray{errors::quotaSkipped(s.word, path)}},
                          {"summary", errors::quotaSummary(s.word)}});
    s.transferring = true;
    *id = QString::number(++nextUpload_);
    Upload u{s.id, s.login, path, service_.store().stagingPath(s.login, *id), area, size, mtime, 0};
    QFile f(u.staging);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Reply::withStatus(500);
    uploads_.insert(*id, u);
    return ok({{"upload", *id}});
  }

  Reply putBegin(const Request& r) {
    return withSession(r, QStringLiteral("put"), [&](Session& s) {
      const QJsonObject o = r.json();
      QString id;
      return openUpload(s, o.value("path").toString(),
                        o.value("area").toString() == QLatin1String("thumbs") ? Area::Thumbs : Area::Files,
                        qint64(o.value("size").toDouble()), qint64(o.value("mtime").toDouble()), &id);
    });
  }

  bool append(Upload& u, qint64 offset, const QByteArray& data) {
    if (offset != u.received) return false;
    QFile f(u.staging);
    // Buffered bytes that cannot be written (a full disk) fail only when flushed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(data) != data.size() || !f.flush())
      return false;
    u.received += data.size();
    return true;
  }

  Reply commit(Session& s, const QString& id) {
    auto it = uploads_.find(id);
    if (it == uploads_.end() || it->login != s.login) return Reply::withStatus(404);
    const Upload u = *it;
    uploads_.erase(it);
    QString error;
    if (u.received != u.size || !service_.store().commitFile(u.login, u.area, u.path, u.staging, u.mtime, &error)) {
      QFile::remove(u.staging);
      return fail(23, {s.word + QStringLiteral(": [") + u.path + QStringLiteral("] ") +
                       (error.isEmpty() ? QStringLiteral("size mismatch") : error)});
    }
    return ok();
  }

  Reply putChunk(const Request& r) {
    return withSession(r, QStringLiteral("put"), [&](Session& s) {
      auto it = uploads_.find(param(r.query, "upload"));
      if (it == uploads_.end() || it->login != s.login) return Reply::withStatus(404);
      if (!append(*it, param(r.query, "offset").toLongLong(), r.body)) return Reply::withStatus(409);
      return ok({{"received", double(it->received)}});
    });
  }

  Reply putCommit(const Request& r) {
    return withSession(r, QStringLiteral("put"), [&](Session& s) { return commit(s, r.json().value("upload").toString()); });
  }

  Reply putAbort(const Request& r) {
    return withSession(r, QStringLiteral("put"), [&](Session& s) {
      auto it = uploads_.find(r.json().value("upload").toString());
      if (it != uploads_.end() && it->login == s.login) {
        QFile::remove(it->staging);
        uploads_.erase(it);
      }
      return ok();
    });
  }

  // A small file in one request: open, write and commit.
  Reply putWhole(const Request& r) {
    return withSession(r, QStringLiteral("put"), [&](Session& s) {
      QString id;
      const Area area = param(r.query, "area") == QLatin1String("thumbs") ? Area::Thumbs : Area::Files;
      Reply opened = openUpload(s, param(r.query, "path"), area, r.body.size(), param(r.query, "mtime").toLongLong(), &id);
      if (id.isEmpty()) return opened;
      if (!append(uploads_[id], 0, r.body)) return Reply::withStatus(500);
      return commit(s, id);
    });
  }

  Reply get(const Request& r) {
    return withSession(r, QStringLiteral("get"), [&](Session& s) {
      s.transferring = true;
      QString path = safePath(param(r.query, "path"));
      QString file = path.isEmpty() ? QString() : service_.store().localPath(s.login, Area::Files, path);
      // "<path>_KVVER<nnn>": a stored version (the current one's number works too).
      static const QRegularExpression versioned(QStringLiteral("^(.*)_KVVER(\\d{3,})$"));
      const auto m = versioned.match(path);
      if (m.hasMatch()) {
        const QString base = m.captured(1);
        const int version = m.captured(2).toInt();
        const auto current = service_.store().stat(s.login, Area::Files, base);
        file = current && current->version == version
                   ? service_.store().localPath(s.login, Area::Files, base)
                   : service_.store().localPath(s.login, Area::Versions, versionName(base, version));
      }
      QFile f(file);
      if (file.isEmpty() || !QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly))
        return Reply{404, QJsonDocument(QJsonObject{{"ok", false}, {"exit", 23},
                                                    {"lines", QJsonArray{errors::pathNotFound(s.word, param(r.query, "path"))}}})
                              .toJson(QJsonDocument::Compact),
                     "application/json"};
      const qint64 offset = param(r.query, "offset").toLongLong();
      const qint64 length = param(r.query, "length").toLongLong();
      f.seek(offset);
      Reply reply{200, f.read(length > 0 ? length : f.size() - offset), "application/octet-stream"};
      reply.headers.append({"X-Size", QByteArray::number(f.size())});
      reply.headers.append({"X-Mtime", QByteArray::number(QFileInfo(file).lastModified().toSecsSinceEpoch())});
      return reply;
    });
  }

  Reply list(const Request& r) {
    return withSession(r, QStringLiteral("list"), [&](Session& s) {
      const QString raw = r.json().value("path").toString();
      const QString path = safePath(raw);
      const auto self = path.isEmpty() ? std::nullopt : service_.store().stat(s.login, Area::Files, path);
      if (!self) return fail(23, {errors::pathNotFound(s.word, raw)});
      QJsonArray entries;
      if (!self->folder) {
        entries.append(entryJson(*self));
      } else {
        for (const StoredFile& f : service_.store().children(s.login, path))
          if (!hiddenFromListings(f.path.section(u'/', -1))) entries.append(entryJson(f));
      }
      return ok({{"path", path}, {"entries", entries}});
    });
  }

  Reply quota(const Request& r) {
    return withSession(r, QStringLiteral("quota"), [&](Session& s) {
      return ok({{"used", double(service_.store().usedBytes(s.login))},
                 {"count", double(service_.store().fileCount(s.login))}});
    });
  }

  Reply rename(const Request& r) {
    return withSession(r, QStringLiteral("rename"), [&](Session& s) {
      const QJsonObject o = r.json();
      const QString rawOld = o.value("old").toString(), rawNew = o.value("new").toString();
      if (otherSessionTransferring(s.login, QString::fromLatin1(r.header("x-session"))))
        return fail(5, {errors::uploadInProgress(QStringLiteral("rename"))});
      const QString from = safePath(rawOld), to = safePath(rawNew);
      if (from.isEmpty() || to.isEmpty()) return fail(23, {errors::missingItem(rawOld)});
      const Area area = isThumbnail(from) || isThumbnail(to) ? Area::Thumbs : Area::Files;
      switch (service_.store().rename(s.login, area, from, to)) {
        case Store::RenameResult::Done: return ok({{"old", from}, {"new", to}});
        case Store::RenameResult::Missing: return fail(23, {errors::missingItem(rawOld)});
        case Store::RenameResult::TargetExists: return fail(23, {errors::renameTargetExists(rawNew)});
        case Store::RenameResult::Failed: break;
      }
      return fail(23, {s.word + QStringLiteral(": rename failed: [") + rawOld + u']'});
    });
  }

  Reply rate(const Request& r) {
    return withSession(r, QStringLiteral("rate"), [&](Session&) { return ok({{"kbps", linkKBps_}}); });
  }

  Reply probeUp(const Request& r) {
    return withSession(r, QStringLiteral("probe"), [&](Session&) { return ok({{"bytes", double(r.body.size())}}); });
  }

  Reply probeDown(const Request& r) {
    return withSession(r, QStringLiteral("probe"), [&](Session&) {
      const qint64 size = std::clamp<qint64>(param(r.query, "size").toLongLong(), 0, 64 << 20);
      return Reply{200, QByteArray(size, '\0'), "application/octet-stream"};
    });
  }

  Service& service_;
  QHash<QString, Session> sessions_;
  QHash<QString, Upload> uploads_;
  quint64 nextUpload_ = 0;
  double linkKBps_ = 0;  // 0: unlimited (rates are measured)
};

}  // namespace

void registerTransfer(Service& service) {
  auto* area = new TransferArea(service);
  area->install();
  // The link speed the tool paces itself to and reports as the rate: set by the control API.
  service.route(Listener::Control, "POST", QStringLiteral("/control/link"), [area](const Request& r) {
    area->setLinkKBps(r.json().value("kbps").toDouble());
    return ok();
  });
}

}  // namespace standin
