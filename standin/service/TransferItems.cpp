// Requests on stored items: search and enumeration (one walk for both), version lists, delete,
// purge and put back. Deletion and the trash exist for TAV accounts; snapshots (classic) are
// read through the session's source.
#include "Escaping.h"
#include "TransferArea.h"
#include "TransferErrors.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace standin {
using namespace transfer;

namespace {

// Search patterns: "*" and "*.*" match everything; a pattern with "*" or "?" is a glob on the
// last name component; anything else a substring of it. Case-insensitive unless asked.
class Pattern {
 public:
  Pattern(const QString& text, bool caseSensitive)
      : text_(text), cs_(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) {
    all_ = text.isEmpty() || text == QLatin1String("*") || text == QLatin1String("*.*");
    if (!all_ && (text.contains(u'*') || text.contains(u'?'))) {
      glob_ = QRegularExpression(
          QRegularExpression::wildcardToRegularExpression(text),
          caseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
      isGlob_ = true;
    }
  }
  bool matches(const QString& name) const {
    if (all_) return true;
    if (isGlob_) return glob_.match(name).hasMatch();
    return name.contains(text_, cs_);
  }

 private:
  QString text_;
  Qt::CaseSensitivity cs_;
  bool all_ = false, isGlob_ = false;
  QRegularExpression glob_;
};

}  // namespace

// {path, pattern?, case, trash}: every item below the folder (recursively) whose name matches;
// the trash holds files only. A path naming a file gives that file.
Reply TransferArea::find(const Request& r) {
  const QJsonObject o = r.json();
  const QString raw = o.value("path").toString();
  return withSession(r, QStringLiteral("find"), raw, [&](TransferSession& s) {
    const bool trash = o.value("trash").toBool();
    const auto account = service_.store().account(s.login);
    const bool tav = account && account->isTav();
    const auto [source, path] = resolve(s, raw, trash ? Area::Trash : Area::Files);
    const auto self = path.isEmpty() ? std::nullopt : service_.store().stat(s.login, source, path);
    if (!self && !(trash && path == QLatin1String("/"))) return ok({{"missing", true}, {"path", path}});
    const Pattern pattern(o.value("pattern").toString(), o.value("case").toBool());
    QJsonArray entries;
    const QList<StoredFile> items =
        self && !self->folder ? QList<StoredFile>{*self} : service_.store().tree(s.login, source, path);
    for (const StoredFile& f : items) {
      if ((trash && f.folder) || (tav && hiddenFromListings(f.path))) continue;
      if (pattern.matches(f.path.section(u'/', -1))) entries.append(entryJson(f));
    }
    return ok({{"path", path},
               {"folder", !self || self->folder},
               {"mtime", self ? double(self->mtime) : 0.0},
               {"entries", entries}});
  });
}

// {path}: the stored versions of a file, the current one included, newest first.
Reply TransferArea::versions(const Request& r) {
  const QString raw = r.json().value("path").toString();
  return withSession(r, QStringLiteral("versions"), raw, [&](TransferSession& s) {
    const QString path = safePath(raw);
    const auto current = path.isEmpty() ? std::nullopt : service_.store().stat(s.login, Area::Files, path);
    if (!current || current->folder) return fail(23, {errors::pathNotFound(s.word, raw)});
    QJsonArray entries{entryJson(*current)};
    for (const StoredFile& v : service_.store().versionsOf(s.login, path)) entries.append(entryJson(v));
    return ok({{"entries", entries}});
  });
}

// {paths, purge}: to the trash, or (purge) out of it for good. Outcomes in order: "deleted"
// for each file and removed folder, "missing" for names that are not there.
Reply TransferArea::deleteItems(const Request& r) {
  const QJsonObject o = r.json();
  return withSession(r, QStringLiteral("delete"), QString(), [&](TransferSession& s) {
    if (otherSessionTransferring(s)) return fail(5, {errors::uploadInProgress(QStringLiteral("delete"))});
    QStringList paths;
    for (const QJsonValue& v : o.value("paths").toArray()) paths.append(normalisePath(v.toString()));
    QJsonArray outcomes;
    for (const ItemOutcome& item : service_.store().trashItems(s.login, paths, o.value("purge").toBool()))
      outcomes.append(
          QJsonObject{{"op", item.kind == ItemOutcome::Deleted ? "deleted" : "missing"}, {"path", item.path}});
    return ok({{"outcomes", outcomes}});
  });
}

// {paths}: trash files back to their original paths. While the account is over its quota
// (trash and versions count) nothing moves.
Reply TransferArea::putBack(const Request& r) {
  const QJsonObject o = r.json();
  return withSession(r, QStringLiteral("putback"), QString(), [&](TransferSession& s) {
    if (otherSessionTransferring(s)) return fail(5, {errors::uploadInProgress(QStringLiteral("'Move to original'"))});
    const auto account = service_.store().account(s.login);
    if (account && service_.store().usedBytes(s.login) > account->quota) return fail(23, errors::quotaPutBack());
    QStringList paths;
    for (const QJsonValue& v : o.value("paths").toArray()) paths.append(normalisePath(v.toString()));
    QJsonArray outcomes;
    for (const ItemOutcome& item : service_.store().putBack(s.login, paths))
      outcomes.append(
          QJsonObject{{"op", item.kind == ItemOutcome::Moved ? "moved successfully" : "failed"}, {"path", item.path}});
    return ok({{"outcomes", outcomes}});
  });
}

}  // namespace standin
