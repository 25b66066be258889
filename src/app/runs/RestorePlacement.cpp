#include "app/runs/RestorePlacement.h"

#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fn = platform::filenames;

namespace runs {

namespace {

std::optional<struct stat> lstatOf(const QByteArray& path) {
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return std::nullopt;
  return st;
}

// The two plain files hold the same bytes.
bool sameBytes(const QByteArray& a, const QByteArray& b, off_t size) {
  const int fa = ::open(a.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fa < 0) return false;
  const int fb = ::open(b.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  bool same = true;
  char ba[1 << 16], bb[1 << 16];
  off_t left = size;
  while (same && left > 0) {
    const ssize_t ra = ::read(fa, ba, sizeof ba);
    if (ra <= 0) {
      same = false;
      break;
    }
    ssize_t got = 0;
    while (got < ra) {
      const ssize_t rb = ::read(fb, bb + got, size_t(ra - got));
      if (rb <= 0) break;
      got += rb;
    }
    same = got == ra && std::memcmp(ba, bb, size_t(ra)) == 0;
    left -= ra;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

// "<name> (restored)<.ext>", then "(restored 2)" ..., the first name that is free.
QString freeName(const QString& target) {
  const QFileInfo info(target);
  const QString folder = info.path();
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString base = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1;; ++n) {
    const QString mark = n == 1 ? QStringLiteral(" (restored)") : QStringLiteral(" (restored %1)").arg(n);
    const QString candidate = folder + u'/' + base + mark + ext;
    if (!lstatOf(fn::nativePath(candidate))) return candidate;
  }
}

// The folder `relative` (below both roots, "" for the roots themselves) exists below
// `destination` as a real folder at every step, each made missing one with the mode of the staged
// folder it mirrors. A link or a file on the way refuses it: nothing is placed outside the chosen
// folder, whatever the chosen folder holds.
bool makeFolderLike(const QString& destination, const QString& staging, const QString& relative) {
  QString done;
  for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
    done += u'/' + part;
    const QByteArray path = fn::nativePath(destination + done);
    if (std::optional<struct stat> st = lstatOf(path)) {
      if (!S_ISDIR(st->st_mode)) return false;
      continue;
    }
    const std::optional<struct stat> like = lstatOf(fn::nativePath(staging + done));
    const mode_t mode = like && S_ISDIR(like->st_mode) ? (like->st_mode & 07777) : 0700;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    const std::optional<struct stat> made = lstatOf(path);
    if (!made || !S_ISDIR(made->st_mode)) return false;
    ::chmod(path.constData(), mode);
  }
  return true;
}

void removeTree(const QByteArray& path) {
  const std::optional<struct stat> st = lstatOf(path);
  if (!st) return;
  if (S_ISDIR(st->st_mode)) {
    if (DIR* dir = ::opendir(path.constData())) {
      QList<QByteArray> names;
      while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names << QByteArray(e->d_name);
      ::closedir(dir);
      for (const QByteArray& name : names) removeTree(path + '/' + name);
    }
    ::rmdir(path.constData());
  } else {
    ::unlink(path.constData());
  }
}

// The keys a staging folder's record holds beside its owner's while its files are placed.
const QString kPlacedCountKey = QStringLiteral("PlacedCount");
const QString kPlacedKey = QStringLiteral("Placed");
const QString kReplacedCountKey = QStringLiteral("ReplacedCount");
const QString kReplacedKey = QStringLiteral("Replaced");
const QString kMovingKey = QStringLiteral("Moving");
const QString kReplacingKey = QStringLiteral("Replacing");
// How many files may move between two writes of the record: a restore of thousands of files
// writes it a few dozen times, and a kill leaves at most this many paths to look up.
constexpr qsizetype kMovesPerRecord = 100;

// What placing has changed in the chosen folder, kept in the shared record as it goes so that a
// program killed in the middle leaves it (see sweepLeftovers). Before a file moves, the record
// names it among those that may move before the next write ("Moving"), and a file about to
// replace a different local one by itself ("Replacing"); after the kill, those whose staged copy
// is gone were moved.
struct PlacedSoFar {
  QString record, staging;
  int placedCount = 0, replacedCount = 0;
  QStringList placed, replaced;  // the first few, paths below the chosen folder

  static void note(int& count, QStringList& names, const QString& path) {
    ++count;
    if (names.size() < RestorePlacement::kNamedInRecord) names << path;
  }
  // Writes what is done, and `moving` (with `replacing`, when set, the first of them) as what may
  // move before the next write.
  void write(const QStringList& moving, bool replacing) const {
    if (record.isEmpty() || staging.isEmpty()) return;
    settings::updateSharedDictionary(record, [&](QVariantMap& map) {
      QVariantMap entry =
          map.contains(staging) ? map.value(staging).toMap() : settings::ApplicationStatus::currentOwner();
      entry.insert(kPlacedCountKey, placedCount);
      entry.insert(kPlacedKey, placed);
      entry.insert(kReplacedCountKey, replacedCount);
      entry.insert(kReplacedKey, replaced);
      entry.insert(kMovingKey, moving);
      if (replacing && !moving.isEmpty())
        entry.insert(kReplacingKey, QStringList{moving.first()});
      else
        entry.remove(kReplacingKey);
      map.insert(staging, entry);
      return true;
    });
  }
};

struct Placing {
  const RestorePlacement::Ask& ask;
  const QSet<QString>& whole;
  QString staging, destination;
  RestorePlacement::Result result;
  std::optional<RestorePlacement::Answer> forAll;
  PlacedSoFar progress;
  QStringList files;            // the staged files to place, in order
  qsizetype current = 0;        // the index in `files` of the one being placed
  qsizetype recordedUpTo = -1;  // the record names the files before this index as possibly moving

  // The record names the current file and those after it as possibly moving, written afresh
  // when it does not yet, or always (`now`: before a question, before a replacement).
  void recordAhead(bool now, bool replacing = false) {
    if (!now && current < recordedUpTo) return;
    progress.write(files.mid(current, kMovesPerRecord), replacing);
    recordedUpTo = current + kMovesPerRecord;
  }
  // `relative` (below the chosen folder) now holds a restored file.
  void notePlaced(const QString& relative) { PlacedSoFar::note(progress.placedCount, progress.placed, relative); }

  // Moves the staged file at `relative` to the same path below the kept-aside folder, made at
  // the first need under a free name. Answers where it went.
  std::optional<QString> keepAside(const QString& relative) {
    for (int n = 1; result.keptIn.isEmpty() && n < 1000; ++n) {
      const QString candidate =
          destination + u'/' + RestorePlacement::kKeptAsideName + (n == 1 ? QString() : QStringLiteral(" %1").arg(n));
      if (::mkdir(fn::nativePath(candidate).constData(), 0700) == 0)
        result.keptIn = candidate;
      else if (errno != EEXIST)
        return std::nullopt;
    }
    if (result.keptIn.isEmpty() || !makeFolderLike(result.keptIn, staging, relative.section(u'/', 0, -2)))
      return std::nullopt;
    const QString kept = result.keptIn + relative;
    if (::rename(fn::nativePath(staging + relative).constData(), fn::nativePath(kept).constData()) != 0)
      return std::nullopt;
    ++result.keptAside;
    notePlaced(kept.mid(destination.size()));
    return kept;
  }

  // A restored file that could not be moved into place (`reason`): not restored, but kept aside
  // rather than removed with the staging folder; the line says why and where it is.
  void notPlaced(const QString& relative, const QString& reason) {
    ++result.failed;
    const QString target = destination + relative;
    if (const std::optional<QString> kept = keepAside(relative))
      result.lines
          << QStringLiteral("Could not place the restored file: %1 (%2); it is kept as: %3").arg(target, reason, *kept);
    else
      result.lines << QStringLiteral("Could not place the restored file: %1 (%2); it could not be kept either")
                          .arg(target, reason);
  }
  void notPlaced(const QString& relative) { notPlaced(relative, QString::fromLocal8Bit(std::strerror(errno))); }

  // `relative`: the file's path below both roots, beginning with "/".
  void file(const QString& relative) {
    const QString staged = staging + relative, target = destination + relative;
    const QByteArray from = fn::nativePath(staged), to = fn::nativePath(target);
    if (!makeFolderLike(destination, staging, relative.section(u'/', 0, -2)))
      return notPlaced(relative, QStringLiteral("a link or a file is where its folder belongs"));
    const std::optional<struct stat> there = lstatOf(to);
    if (!there) {
      if (::rename(from.constData(), to.constData()) != 0) return notPlaced(relative);
      ++result.placed;
      result.restored.insert(relative);
      notePlaced(relative);
      return;
    }
    const std::optional<struct stat> own = lstatOf(from);
    const bool plain = S_ISREG(there->st_mode);
    if (plain && own && own->st_size == there->st_size && sameBytes(from, to, own->st_size)) {
      if (::rename(from.constData(), to.constData()) == 0) {
        ++result.replaced;
        result.restored.insert(relative);
        notePlaced(relative);
      } else {
        notPlaced(relative);
      }
      return;
    }
    RestorePlacement::Answer answer;
    if (forAll) {
      answer = *forAll;
    } else {
      // The person may take long to answer, or the program may end meanwhile: the record is
      // exact while the question is up.
      recordAhead(true);
      bool all = false;
      answer = ask(target, &all);
      if (all) forAll = answer;
    }
    // Only a plain file is replaced; a folder or a link there keeps its place.
    if (answer == RestorePlacement::Answer::Replace && !plain) answer = RestorePlacement::Answer::KeepBoth;
    switch (answer) {
      case RestorePlacement::Answer::Replace:
        // A local file that goes is told by name after a kill: the record says so before it goes.
        recordAhead(true, true);
        if (::rename(from.constData(), to.constData()) == 0) {
          ++result.replaced;
          result.restored.insert(relative);
          result.lines << QStringLiteral("Replaced the local file: %1").arg(target);
          PlacedSoFar::note(progress.replacedCount, progress.replaced, relative);
        } else {
          notPlaced(relative);
        }
        return;
      case RestorePlacement::Answer::KeepBoth: {
        const QString other = freeName(target);
        if (::rename(from.constData(), fn::nativePath(other).constData()) == 0) {
          ++result.keptBoth;
          result.restored.insert(relative);
          notePlaced(other.mid(destination.size()));
          result.lines << QStringLiteral("Kept the local file: %1; restored file placed as: %2").arg(target, other);
        } else {
          notPlaced(relative);
        }
        return;
      }
      case RestorePlacement::Answer::Skip:
        ++result.skipped;
        result.lines << QStringLiteral("Skipped (the local file was kept): %1").arg(target);
        return;
    }
  }

  // Gathers the files below `relative` to place, in name order (the questions come in the order
  // of the folder as the person sees it).
  void gather(const QString& relative) {
    std::optional<QList<fn::Entry>> entries = fn::entriesWithKinds(staging + relative);
    if (!entries) return;
    std::sort(entries->begin(), entries->end(), [](const fn::Entry& a, const fn::Entry& b) { return a.name < b.name; });
    for (const fn::Entry& e : *entries) {
      if (e.isFolder)
        gather(relative + u'/' + e.name);
      else if (whole.contains(relative + u'/' + e.name))
        files << relative + u'/' + e.name;
      // Anything else the tool left (a file it had not finished) goes with the staging folder.
    }
  }

  void placeAll() {
    gather(QString());
    for (current = 0; current < files.size(); ++current) {
      recordAhead(false);
      file(files.at(current));
    }
    // Nothing more moves: the record says all that was done before the staging folder goes.
    if (recordedUpTo >= 0) progress.write({}, false);
  }
};

}  // namespace

const QString RestorePlacement::kQuestionTitle = QStringLiteral("An item with this name already exists");
const QString RestorePlacement::kKeptAsideName = QStringLiteral("Restored files not placed");

namespace {

const QByteArray kStagingPrefix = QByteArrayLiteral(".restoring-");

// The staging folder is no longer recorded.
void forget(const QString& staging) {
  const QString record = RestorePlacement::recordPath();
  if (record.isEmpty()) return;
  settings::updateSharedDictionary(record, [&](QVariantMap& map) { return map.remove(staging) > 0; });
}

}  // namespace

QString RestorePlacement::recordPath() {
  const QString status = settings::ApplicationStatus::path();
  return status.isEmpty() ? QString() : parentPath(status) + QStringLiteral("/RestoreStaging.plist");
}

QString RestorePlacement::makeStaging(const QString& destination) {
  QByteArray pattern = fn::nativePath(destination) + '/' + kStagingPrefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};  // made owner-only
  const QString staging = fn::toText(pattern);
  // Recorded before any tool writes into it, so a kill at any later moment leaves it findable.
  const QString record = recordPath();
  if (!record.isEmpty())
    settings::updateSharedDictionary(record, [&](QVariantMap& map) {
      // With its progress, none yet: a record that lacks it comes from before progress was kept.
      QVariantMap entry = settings::ApplicationStatus::currentOwner();
      entry.insert(kPlacedCountKey, 0);
      map.insert(staging, entry);
      return true;
    });
  return staging;
}

QString RestorePlacement::stagedPath(const QString& reported) {
  static const QRegularExpression version(QStringLiteral("_KVVER\\d{3,}$"));
  QString path = reported;
  path.remove(version);
  return path;
}

RestorePlacement::Result RestorePlacement::place(const QString& staging, const QString& destination,
                                                 const QSet<QString>& whole, const Ask& ask) {
  // Paths below the chosen folder are joined with "/": a folder given with a trailing "/" (the
  // root folder itself) loses it, so the questions and the log name each path as it is written.
  QString chosen = destination;
  while (chosen.endsWith(u'/')) chosen.chop(1);
  Placing placing{ask, whole, staging, chosen, {}, std::nullopt, {}, {}};
  placing.progress.record = recordPath();
  placing.progress.staging = staging;
  if (!staging.isEmpty()) {
    placing.placeAll();
    removeTree(fn::nativePath(staging));
    forget(staging);
  }
  return placing.result;
}

void RestorePlacement::discard(const QString& staging) {
  if (staging.isEmpty()) return;
  removeTree(fn::nativePath(staging));
  forget(staging);
}

namespace {

// What the restore of the record `entry` had changed in the chosen folder when its program ended:
// what the record says was done, and of the files it names as possibly moving, those whose staged
// copy is gone (read before the staging folder goes).
RestorePlacement::CutShort whatWasDone(const QString& staging, const QVariantMap& entry) {
  RestorePlacement::CutShort done;
  done.staging = staging;
  done.chosen = QFileInfo(staging).path();
  done.known = entry.contains(kPlacedCountKey);
  done.placedCount = entry.value(kPlacedCountKey).toInt();
  done.placed = entry.value(kPlacedKey).toStringList().mid(0, RestorePlacement::kNamedInRecord);
  done.replacedCount = entry.value(kReplacedCountKey).toInt();
  done.replaced = entry.value(kReplacedKey).toStringList().mid(0, RestorePlacement::kNamedInRecord);
  const QStringList replacing = entry.value(kReplacingKey).toStringList();
  for (const QString& relative : entry.value(kMovingKey).toStringList()) {
    if (lstatOf(fn::nativePath(staging + relative))) continue;  // still staged: not moved
    if (replacing.contains(relative))
      PlacedSoFar::note(done.replacedCount, done.replaced, relative);
    else
      PlacedSoFar::note(done.placedCount, done.placed, relative);
  }
  return done;
}

// "a", "b" and 3 more: the paths below the chosen folder as a line of the session log names them.
QString logList(const QStringList& names, int count) {
  QString list = names.join(QStringLiteral(", "));
  if (count > names.size()) list += QStringLiteral(" and %1 more").arg(count - names.size());
  return list;
}

QString logLine(const RestorePlacement::CutShort& done) {
  if (done.changedNothing())
    return QStringLiteral("Removed the staging folder of a restore that was cut short (its program ended before "
                          "placing the files): %1")
        .arg(done.staging);
  QString line = QStringLiteral("Removed the staging folder of a restore that was cut short (its program ended while "
                                "placing the files): %1")
                     .arg(done.staging);
  if (!done.known)
    line += QStringLiteral("; files it had placed in %1 stay there (its record does not say which)").arg(done.chosen);
  if (done.placedCount > 0)
    line += QStringLiteral("; %1 restored file(s) it had placed in %2 stay there: %3")
                .arg(QString::number(done.placedCount), done.chosen, logList(done.placed, done.placedCount));
  if (done.replacedCount > 0)
    line += QStringLiteral("; it had replaced %1 local file(s) in %2: %3")
                .arg(QString::number(done.replacedCount), done.chosen, logList(done.replaced, done.replacedCount));
  return line;
}

}  // namespace

QList<RestorePlacement::CutShort> RestorePlacement::sweepLeftovers(const std::function<void(const QString&)>& log) {
  const QString record = recordPath();
  if (record.isEmpty()) return {};
  QList<CutShort> removed;
  settings::updateSharedDictionary(record, [&](QVariantMap& map) {
    bool changed = false;
    for (auto it = map.begin(); it != map.end();) {
      const QVariantMap entry = it.value().toMap();
      if (settings::ApplicationStatus::isOwnerAlive(entry)) {
        ++it;
        continue;
      }
      // Only a real folder of the staging kind goes; whatever took its name since is left alone.
      const QByteArray path = fn::nativePath(it.key());
      const std::optional<struct stat> st = lstatOf(path);
      if (st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() &&
          QFileInfo(it.key()).fileName().startsWith(QString::fromLatin1(kStagingPrefix))) {
        removed << whatWasDone(it.key(), entry);
        removeTree(path);
      }
      it = map.erase(it);
      changed = true;
    }
    return changed;
  });
  if (log)
    for (const CutShort& done : removed) log(logLine(done));
  return removed;
}

namespace {

// What the restores cut short had changed in one folder they were putting files into.
struct FolderChanges {
  QString folder;
  RestorePlacement::CutShort done;  // the sums of the restores into it
};

// `names` (paths below the chosen folder) quoted, each as the person finds it from that folder.
QString quotedNames(const QStringList& names) {
  QStringList quoted;
  for (const QString& name : names) quoted << u'"' + (name.startsWith(u'/') ? name.mid(1) : name) + u'"';
  return quoted.join(QStringLiteral(", "));
}

// The first few names of a list the alert does not give whole.
constexpr int kNamedWhenMany = 3;

// The sentences that say what the restores into one folder changed there.
QString changesText(const RestorePlacement::CutShort& done) {
  if (done.changedNothing()) return localizedString(QStringLiteral("Nothing in that folder was changed."));
  QStringList sentences;
  if (!done.known) sentences << localizedString(QStringLiteral("Any files it had already placed stay in that folder."));
  // Named when all are known and few, else counted with a few named.
  const auto all = [](int count, const QStringList& names) {
    return count == names.size() && count <= RestorePlacement::kNamedInRecord;
  };
  if (done.placedCount == 1 && all(1, done.placed)) {
    sentences << localizedString(QStringLiteral("The restored file it had already placed stays in that folder: %1."))
                     .arg(quotedNames(done.placed));
  } else if (done.placedCount > 0 && all(done.placedCount, done.placed)) {
    sentences << localizedString(QStringLiteral("The %1 restored files it had already placed stay in that folder: %2."))
                     .arg(QString::number(done.placedCount), quotedNames(done.placed));
  } else if (done.placedCount > 0) {
    sentences << localizedString(QStringLiteral("The %1 restored files it had already placed stay in that folder, "
                                                "among them %2."))
                     .arg(QString::number(done.placedCount), quotedNames(done.placed.mid(0, kNamedWhenMany)));
  }
  if (done.replacedCount == 1 && all(1, done.replaced)) {
    sentences << localizedString(QStringLiteral("It had replaced the local file %1 with the restored one."))
                     .arg(quotedNames(done.replaced));
  } else if (done.replacedCount > 0 && all(done.replacedCount, done.replaced)) {
    sentences << localizedString(QStringLiteral("It had replaced %1 local files with the restored ones: %2."))
                     .arg(QString::number(done.replacedCount), quotedNames(done.replaced));
  } else if (done.replacedCount > 0) {
    sentences << localizedString(QStringLiteral("It had replaced %1 local files with the restored ones, among them "
                                                "%2."))
                     .arg(QString::number(done.replacedCount), quotedNames(done.replaced.mid(0, kNamedWhenMany)));
  }
  return sentences.join(u' ');
}

}  // namespace

void RestorePlacement::tellCutShort(const QList<CutShort>& swept, QObject* window) {
  // A staging folder lies in the folder its restore was putting files into; restores into the
  // same folder are told together.
  QList<FolderChanges> folders;
  for (const CutShort& done : swept) {
    auto it =
        std::find_if(folders.begin(), folders.end(), [&](const FolderChanges& f) { return f.folder == done.chosen; });
    if (it == folders.end()) {
      folders << FolderChanges{done.chosen, done};
      continue;
    }
    CutShort& sum = it->done;
    sum.known = sum.known && done.known;
    sum.placedCount += done.placedCount;
    sum.placed += done.placed;
    sum.replacedCount += done.replacedCount;
    sum.replaced += done.replaced;
  }
  if (folders.isEmpty()) return;
  const bool nothingChanged =
      std::all_of(folders.cbegin(), folders.cend(), [](const FolderChanges& f) { return f.done.changedNothing(); });
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Warning;
  request.window = window;
  if (folders.size() == 1) {
    request.title = localizedString(QStringLiteral("A restore was cut short"));
    if (nothingChanged)
      request.text = localizedString(QStringLiteral("The restore into \"%1\" ended before its files were put in place, "
                                                    "when the program was closed or stopped. The files it had fetched "
                                                    "were removed; nothing in that folder was changed. Run the restore "
                                                    "again."))
                         .arg(folders.first().folder);
    else
      request.text = localizedString(QStringLiteral("The restore into \"%1\" ended before all its files were put in "
                                                    "place, when the program was closed or stopped. %2 The files it "
                                                    "had fetched and not placed were removed. Run the restore again."))
                         .arg(folders.first().folder, changesText(folders.first().done));
  } else {
    request.title = localizedString(QStringLiteral("Restores were cut short"));
    if (nothingChanged) {
      QStringList quoted;
      for (const FolderChanges& f : folders) quoted << u'"' + f.folder + u'"';
      request.text = localizedString(QStringLiteral("The restores into these folders ended before their files were "
                                                    "put in place, when the program was closed or stopped:\n%1\nThe "
                                                    "files they had fetched were removed; nothing in those folders "
                                                    "was changed. Run the restores again."))
                         .arg(quoted.join(u'\n'));
    } else {
      // A line for each folder: what its restores changed there.
      QStringList lines;
      for (const FolderChanges& f : folders) lines << u'"' + f.folder + QStringLiteral("\": ") + changesText(f.done);
      request.text = localizedString(QStringLiteral("The restores into these folders ended before all their files "
                                                    "were put in place, when the program was closed or stopped:\n%1\n"
                                                    "The files they had fetched and not placed were removed. Run the "
                                                    "restores again."))
                         .arg(lines.join(u'\n'));
    }
  }
  platform::runAlert(request);
}

RestorePlacement::Answer RestorePlacement::askOnScreen(const QString& target, bool* applyToAll, QObject* window) {
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Warning;
  request.title = localizedString(kQuestionTitle);
  request.text =
      localizedString(
          QStringLiteral(
              "\"%1\" in \"%2\" differs from the restored file. Replace it with the restored file, keep both, or "
              "skip the restored file?"))
          .arg(QFileInfo(target).fileName(), QFileInfo(target).path());
  request.buttons = {localizedString(QStringLiteral("Replace")), localizedString(QStringLiteral("Keep Both")),
                     localizedString(QStringLiteral("Skip"))};
  request.safeButton = 2;  // the local file stays as it is
  request.checkBoxText = localizedString(QStringLiteral("Apply to all"));
  request.checkBoxChecked = applyToAll;
  request.sheet = true;
  request.window = window;
  switch (platform::runAlert(request)) {
    case platform::kAlertFirstButtonReturn:
      return Answer::Replace;
    case platform::kAlertSecondButtonReturn:
      return Answer::KeepBoth;
    default:
      return Answer::Skip;
  }
}

}  // namespace runs
