#pragma once
// The check list: the tick state of every local path the user has seen in the local outline,
// "1" ticked, "0" not ticked, "-1" partly ticked (something below it is ticked). It outlives the
// outline's rebuilds, so a folder shown again shows the ticks it had. Its file is a
// property-list dictionary of path -> state, read and written whole; the main application and
// the web agent write it.
#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace backupset {

class CheckList {
 public:
  enum State { Partly = -1, Unticked = 0, Ticked = 1 };
  using Map = QHash<QString, QString>;

  // The stored text of a state; shared texts, so recording a state allocates nothing.
  static QString text(int state);

  CheckList() = default;
  explicit CheckList(Map states) : states_(std::move(states)) {}

  const Map& states() const { return states_; }
  bool isEmpty() const { return states_.isEmpty(); }
  qsizetype size() const { return states_.size(); }
  // Room for `paths` entries, so that growing up to there rehashes nothing.
  qsizetype capacity() const { return states_.capacity(); }
  void reserve(qsizetype paths) { states_.reserve(paths); }
  bool contains(const QString& path) const { return states_.contains(path); }
  // The recorded text, empty when the path has none.
  QString value(const QString& path) const { return states_.value(path); }
  bool is(const QString& path, State state) const;
  // Records `state` for `path` (an empty path records nothing).
  void record(const QString& path, int state);
  void remove(const QString& path) { states_.remove(path); }
  void clear() { states_.clear(); }

  // The check list after the backup set became `set` (a set sent from elsewhere), ticked as the
  // local outline would have ticked it: every folder on the way to an entry partly ticked
  // (ticked when its own folder is an entry), what was ticked and is no longer an entry
  // unticked, and its folders following. May take entries out of `set`: a folder whose ticked
  // contents were all left out.
  void followSet(QStringList& set);

  // A missing or unreadable file reads as an empty list.
  static CheckList readFile(const QString& path);
  // Writes `states` whole, atomically and owner-only.
  static bool writeFile(const QString& path, const Map& states, QString* error = nullptr);
  // The same from path -> state pairs (a copy taken where the list itself cannot be held long).
  static bool writeFile(const QString& path, const std::vector<std::pair<QString, QString>>& states,
                        QString* error = nullptr);

 private:
  Map states_;
};

}  // namespace backupset
