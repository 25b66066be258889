#pragma once
// A restore's staging folder as a kill leaves it behind: its record names an owner that has ended.
// Header-only: it needs the main application's library, which only that program's tests link.
#include "app/runs/RestorePlacement.h"
#include "common/settings/SharedPropertyList.h"

#include <QProcess>
#include <QString>
#include <QVariantMap>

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

}  // namespace vztest
