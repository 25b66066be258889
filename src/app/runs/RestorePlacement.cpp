#include "app/runs/RestorePlacement.h"

#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "platform/Alerts.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <QRegularExpression>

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

struct Placing {
  const RestorePlacement::Ask& ask;
  const QSet<QString>& whole;
  QString staging, destination;
  RestorePlacement::Result result;
  std::optional<RestorePlacement::Answer> forAll;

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
      return;
    }
    const std::optional<struct stat> own = lstatOf(from);
    const bool plain = S_ISREG(there->st_mode);
    if (plain && own && own->st_size == there->st_size && sameBytes(from, to, own->st_size)) {
      if (::rename(from.constData(), to.constData()) == 0) {
        ++result.replaced;
        result.restored.insert(relative);
      } else {
        notPlaced(relative);
      }
      return;
    }
    RestorePlacement::Answer answer;
    if (forAll) {
      answer = *forAll;
    } else {
      bool all = false;
      answer = ask(target, &all);
      if (all) forAll = answer;
    }
    // Only a plain file is replaced; a folder or a link there keeps its place.
    if (answer == RestorePlacement::Answer::Replace && !plain) answer = RestorePlacement::Answer::KeepBoth;
    switch (answer) {
      case RestorePlacement::Answer::Replace:
        if (::rename(from.constData(), to.constData()) == 0) {
          ++result.replaced;
          result.restored.insert(relative);
          result.lines << QStringLiteral("Replaced the local file: %1").arg(target);
        } else {
          notPlaced(relative);
        }
        return;
      case RestorePlacement::Answer::KeepBoth: {
        const QString other = freeName(target);
        if (::rename(from.constData(), fn::nativePath(other).constData()) == 0) {
          ++result.keptBoth;
          result.restored.insert(relative);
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

  void folder(const QString& relative) {
    const std::optional<QList<fn::Entry>> entries = fn::entriesWithKinds(staging + relative);
    if (!entries) return;
    for (const fn::Entry& e : *entries) {
      if (e.isFolder)
        folder(relative + u'/' + e.name);
      else if (whole.contains(relative + u'/' + e.name))
        file(relative + u'/' + e.name);
      // Anything else the tool left (a file it had not finished) goes with the staging folder.
    }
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
      map.insert(staging, settings::ApplicationStatus::currentOwner());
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
  Placing placing{ask, whole, staging, chosen, {}, std::nullopt};
  if (!staging.isEmpty()) {
    placing.folder(QString());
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

QStringList RestorePlacement::sweepLeftovers(const std::function<void(const QString&)>& log) {
  const QString record = recordPath();
  if (record.isEmpty()) return {};
  QStringList removed;
  settings::updateSharedDictionary(record, [&](QVariantMap& map) {
    bool changed = false;
    for (auto it = map.begin(); it != map.end();) {
      if (settings::ApplicationStatus::isOwnerAlive(it.value().toMap())) {
        ++it;
        continue;
      }
      // Only a real folder of the staging kind goes; whatever took its name since is left alone.
      const QByteArray path = fn::nativePath(it.key());
      const std::optional<struct stat> st = lstatOf(path);
      if (st && S_ISDIR(st->st_mode) && st->st_uid == ::geteuid() &&
          QFileInfo(it.key()).fileName().startsWith(QString::fromLatin1(kStagingPrefix))) {
        removeTree(path);
        removed << it.key();
      }
      it = map.erase(it);
      changed = true;
    }
    return changed;
  });
  if (log)
    for (const QString& staging : removed)
      log(QStringLiteral("Removed the staging folder of a restore that was cut short (its program ended before "
                         "placing the files): %1")
              .arg(staging));
  return removed;
}

void RestorePlacement::tellCutShort(const QStringList& swept, QObject* window) {
  // A staging folder lies in the folder its restore was putting files into.
  QStringList folders;
  for (const QString& staging : swept) {
    const QString chosen = QFileInfo(staging).path();
    if (!folders.contains(chosen)) folders << chosen;
  }
  if (folders.isEmpty()) return;
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Warning;
  request.window = window;
  if (folders.size() == 1) {
    request.title = localizedString(QStringLiteral("A restore was cut short"));
    request.text = localizedString(QStringLiteral("The restore into \"%1\" ended before its files were put in place, "
                                                  "when the program was closed or stopped. The files it had fetched "
                                                  "were removed; nothing in that folder was changed. Run the restore "
                                                  "again."))
                       .arg(folders.first());
  } else {
    QStringList quoted;
    for (const QString& folder : folders) quoted << u'"' + folder + u'"';
    request.title = localizedString(QStringLiteral("Restores were cut short"));
    request.text = localizedString(QStringLiteral("The restores into these folders ended before their files were put "
                                                  "in place, when the program was closed or stopped:\n%1\nThe files "
                                                  "they had fetched were removed; nothing in those folders was "
                                                  "changed. Run the restores again."))
                       .arg(quoted.join(u'\n'));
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
