#pragma once
// Where a restore's files go once the tool has written them. The tool writes into a staging
// folder inside the chosen folder (same file system, so each file then moves by one rename);
// placing moves each staged file that the tool reported written whole to its place in the chosen
// folder (anything else there, such as a file the tool had not finished, goes with the staging
// folder):
//   - nothing there: it moves in;
//   - a file there with the same bytes: the restored one takes its place (the same bytes, the
//     mode and time of the backup);
//   - anything else there (a file that differs, a folder, a link): the person is asked first:
//     Replace, Keep Both (the restored file goes beside it under a free name "<name> (restored)",
//     "<name> (restored 2)" ...), or Skip (the local item stays, the restored file goes); the
//     answer may be given for all that follow. What is not a plain file is never replaced.
// A restored file that cannot be put in place (a link or a file where its folder belongs, a
// rename the system refuses) is not lost with the staging folder: it is kept, below its own path,
// in a visible folder of the chosen one ("Restored files not placed", or the first free
// "Restored files not placed 2" ...), and the run tells where.
// The staging folder goes at the end, whatever was answered. A restore that is stopped (Cancel,
// maintenance, a tool that fails) places what the tool had written whole by then, as the tool
// would have left it writing into the chosen folder itself; nothing half-written reaches the
// chosen folder. Names are bytes: every path reaches the system through the file-name codec.
//
// Each staging folder is recorded with its owner (this process) until it goes, so one that a
// killed program left behind is found and removed later (sweepLeftovers) by the next start or the
// next restore, never one that a live restore still fills. While it places, the record also says
// what it has changed in the chosen folder, so a kill in the middle is told truly: how many
// restored files it put there and the first few of their paths, the same for the local files it
// replaced, and ahead of each batch the staged paths it may move before it writes the record
// again (a moved file leaves the staging folder, so the sweep tells which of those went). One
// record write per batch of files, one before each question and one before each local file that
// a different restored file replaces.
//
// Main thread (the question is a window).
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace runs {

class RestorePlacement {
 public:
  enum class Answer { Replace, KeepBoth, Skip };
  // Asks about `target` (its path in the chosen folder); `applyToAll` comes back true when the
  // answer holds for every later question of this placing.
  using Ask = std::function<Answer(const QString& target, bool* applyToAll)>;

  // A new staging folder inside `destination` (hidden, owner-only); empty when none can be made.
  static QString makeStaging(const QString& destination);

  struct Result {
    int placed = 0;    // moved in, nothing was there
    int replaced = 0;  // took the place of what was there (same bytes, or answered Replace)
    int keptBoth = 0;
    int skipped = 0;
    int failed = 0;     // could not be put in place: not restored
    int keptAside = 0;  // of those, kept in `keptIn` instead of being lost with the staging folder
    QString keptIn;
    QStringList lines;  // for the session log, one per file that met something
    // The staged paths (as in `whole`) of the files now in the chosen folder as restored:
    // placed, replaced, or kept beside the local file.
    QSet<QString> restored;
  };
  // The folder of the chosen one where files that could not be put in place are kept.
  static const QString kKeptAsideName;
  // Moves the files of `staging` whose paths below it ("/Docs/a.txt") are in `whole` into
  // `destination`, asking `ask` where something differs, then removes `staging` with the rest.
  static Result place(const QString& staging, const QString& destination, const QSet<QString>& whole, const Ask& ask);
  // The path below the staging folder of a file the tool reports by `reported` (a path below the
  // folder it restores into): a version ("<path>_KVVER<nnn>") is written under the file's own name.
  static QString stagedPath(const QString& reported);
  // Removes `staging` and what it holds (a stopped restore).
  static void discard(const QString& staging);
  // What a restore cut short by its program's end had changed in its chosen folder, as its record
  // and its staging folder tell.
  struct CutShort {
    QString staging;
    QString chosen;         // the folder it was putting files into (the staging folder's parent)
    bool known = true;      // false for a record written before placing recorded its progress
    int placedCount = 0;    // restored files it put in the chosen folder, which stay there
    QStringList placed;     // the first of them (at most kNamedInRecord), paths below `chosen`
    int replacedCount = 0;  // local files it replaced with a different restored one
    QStringList replaced;   // the first of them, likewise
    bool changedNothing() const { return known && placedCount == 0 && replacedCount == 0; }
  };
  // How many paths of each kind the record keeps (the alert names up to this many).
  static constexpr int kNamedInRecord = 10;
  // Removes every recorded staging folder whose owner has ended (a program killed during its
  // restore), with what it holds; `log` gets a line for each, saying what the restore had placed.
  // Answers the restores whose staging folders went.
  static QList<CutShort> sweepLeftovers(const std::function<void(const QString&)>& log);
  // Tells the person, in one alert over `window`, into which folders the restores that were cut
  // short (`swept`) had been restoring and what they had changed there: the files already placed
  // (named when few, else counted and a few named) and the local files replaced, or that nothing
  // was changed.
  static void tellCutShort(const QList<CutShort>& swept, QObject* window);
  // The record of staging folders and their owners (a property list beside the status file).
  static QString recordPath();

  // The question as the person sees it, shown through the alert family: its buttons
  // (Replace, Keep Both, Skip; Skip changes nothing and is the default) and an "Apply to all" box.
  static Answer askOnScreen(const QString& target, bool* applyToAll, QObject* window);
  static const QString kQuestionTitle;
};

}  // namespace runs
