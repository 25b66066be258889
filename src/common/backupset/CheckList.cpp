/*
 * Keeps path states as short texts in one hash and moves that hash whole to and from a property
 * list. followSet brings it into line with a new backup set in three passes: it marks the entries
 * and the folders above them, unticks what dropped out and re-evaluates the folders above that,
 * then ticks the remaining entries again. Each pass builds on the states left by the one before,
 * so their order matters.
 */
#include "common/backupset/CheckList.h"

#include "common/backupset/BackupSet.h"
#include "common/text/FilePath.h"
#include "platform/FileNames.h"
#include "platform/PropertyList.h"

#include <QVariantMap>

#include <algorithm>

namespace backupset {

namespace {

// Any value but 1 and 0 comes out as "-1" here, so text() checks the state first and turns an
// unknown one such as 7 into "7".
const QString& shared(int state) {
  static const QString ticked = QStringLiteral("1"), unticked = QStringLiteral("0"), partly = QStringLiteral("-1");
  return state == CheckList::Ticked ? ticked : state == CheckList::Unticked ? unticked : partly;
}

}  // namespace

QString CheckList::text(int state) {
  if (state == Ticked || state == Unticked || state == Partly) return shared(state);
  return QString::number(state);
}

bool CheckList::is(const QString& path, State state) const {
  const auto it = states_.constFind(path);
  return it != states_.constEnd() && *it == shared(state);
}

void CheckList::record(const QString& path, int state) {
  if (!path.isEmpty()) states_.insert(path, text(state));
}

void CheckList::followSet(QStringList& set) {
  const QString& selected = shared(Ticked);
  const QString& partly = shared(Partly);
  const QString& unselected = shared(Unticked);
  // Ticks along the way to each entry: a folder is ticked when its own folder is an entry, else
  // partly ticked.
  for (const QString& entry : std::as_const(set)) {
    for (QString node = filepath::parent(entry); !node.isEmpty() && node != QLatin1String("/");
         node = filepath::parent(node))
      states_.insert(node, set.contains(filepath::parent(node)) ? selected : partly);
    states_.insert(entry, selected);
  }
  // What was ticked and is no longer an entry is unticked, and its folders follow.
  const QStringList keys = states_.keys();
  // Walks a snapshot of the keys because the body inserts into the hash, but reads each state
  // afresh, so a folder that an earlier key made partly ticked is passed over.
  for (const QString& key : keys) {
    if (states_.value(key) != selected || set.contains(key)) continue;
    states_.insert(key, unselected);
    for (QString a = filepath::parent(key); !a.isEmpty();
         a = a == QLatin1String("/") ? QString() : filepath::parent(a)) {
      const QString state = states_.value(a);
      if (state == selected) {
        states_.insert(a, partly);
      } else if (state == partly) {
        bool entryInside = false;
        for (const QString& name : platform::filenames::entries(a).value_or(QStringList()))
          if (set.contains(filepath::child(a, name))) entryInside = true;
        if (entryInside) {
          // With /a and /a/b in the set in that order and /a/c dropped, /a is partly ticked by now
          // and holds the entry /a/b, so /a leaves the set and the last loop does not tick it
          // again.
          set.removeAll(a);
        } else {
          const bool below =
              std::any_of(set.begin(), set.end(), [&](const QString& p) { return filepath::isBelow(p, a); });
          states_.insert(a, below ? partly : unselected);
        }
      }
    }
  }
  // Both passes above can leave an entry partly ticked when it lies above another path, so the
  // entries get their tick back here.
  for (const QString& entry : std::as_const(set)) states_.insert(entry, selected);
}

CheckList CheckList::readFile(const QString& path) {
  Map states;
  if (path.isEmpty()) return CheckList(states);
  const QVariantMap stored = platform::plist::readDictionary(path);
  states.reserve(stored.size());
  // A number 1 in the file becomes the text "1" and so still reads as ticked.
  for (auto it = stored.begin(); it != stored.end(); ++it) states.insert(it.key(), it.value().toString());
  return CheckList(std::move(states));
}

bool CheckList::writeFile(const QString& path, const Map& states, QString* error) {
  if (path.isEmpty()) return false;
  QVariantMap dictionary;
  for (auto it = states.cbegin(); it != states.cend(); ++it) dictionary.insert(it.key(), it.value());
  return platform::plist::writeFile(path, dictionary, error);
}

bool CheckList::writeFile(const QString& path, const std::vector<std::pair<QString, QString>>& states, QString* error) {
  if (path.isEmpty()) return false;
  QVariantMap dictionary;
  // A path listed twice keeps its last state.
  for (const auto& [key, state] : states) dictionary.insert(key, state);
  return platform::plist::writeFile(path, dictionary, error);
}

}  // namespace backupset
