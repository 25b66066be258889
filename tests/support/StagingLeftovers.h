#pragma once
// A restore's staging folder as a kill leaves it behind: its record names an owner that has ended,
// or a child process really was killed (SIGKILL) while it placed the restored files.
// Header-only: it needs the main application's library, which only that program's tests link.
#include "TestSupport.h"
#include "app/runs/RestorePlacement.h"
#include "common/settings/SharedPropertyList.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace vztest {

// Makes the record of `staging` name a process that ran and is gone, so that the next sweep takes
// the folder for one whose program was killed. False when the process or the record failed.
inline bool markStagingOwnerEnded(const QString& staging) {
  QProcess ended;
  ended.start(QStringLiteral("/bin/true"), {});
  if (!ended.waitForStarted()) return false;
  const qint64 pid = ended.processId();
  if (!ended.waitForFinished()) return false;
  return settings::updateSharedDictionary(runs::RestorePlacement::recordPath(), [&](QVariantMap& map) {
    QVariantMap owner = map.value(staging).toMap();
    owner.insert(QStringLiteral("pid"), pid);
    map.insert(staging, owner);
    return true;
  });
}

// Restores in a child process of the test, as the main application's restore does at its end:
// makes a staging folder in `chosen`, writes `staged` into it (paths below it, all reported
// whole) and places them, with `answer` answering each question. The child ends by itself only
// if the placing does (exit status 2); a test ends it with SIGKILL (`answer` may raise it, or the
// test kills it). Answers the child's process id, or -1.
inline pid_t placeInAChild(const QString& chosen, const QMap<QString, QString>& staged,
                           const std::function<runs::RestorePlacement::Answer(const QString& target)>& answer) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const QString staging = runs::RestorePlacement::makeStaging(chosen);
  if (staging.isEmpty()) ::_exit(3);
  QSet<QString> whole;
  for (auto it = staged.cbegin(); it != staged.cend(); ++it) {
    writeText(staging + it.key(), it.value());
    whole.insert(it.key());
  }
  runs::RestorePlacement::place(staging, chosen, whole, [&](const QString& target, bool*) { return answer(target); });
  ::_exit(2);
}

// Waits for `child` to end; true when SIGKILL ended it.
inline bool killedBySigkill(pid_t child) {
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The answer of a program killed while its question is up.
inline runs::RestorePlacement::Answer killedAtTheQuestion() {
  ::raise(SIGKILL);
  return runs::RestorePlacement::Answer::Skip;
}

}  // namespace vztest
