/*
 * Finds the set-aside copies of a damaged archive that one program has not announced yet, and
 * records those it has. A caller takes the untold list, shows the notice built from it, then
 * passes the same list back to be marked; until then the same copies are returned again. Records
 * hold bare file names, not paths.
 */
#include "common/schedules/KeptAsideArchives.h"

#include "common/schedules/ScheduleArchive.h"
#include "common/settings/SharedPropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString toldPath(const QString& path) { return path + QStringLiteral(".told"); }

// The kept-aside copies of the archive at `path`, oldest name first.
QStringList keptAsideArchives(const QString& path) {
  const QFileInfo archive(path);
  const QString name = archive.fileName() + QStringLiteral(".corrupt");
  // The glob below also lets through names such as "x.corrupt.bak"; this pattern admits just the
  // bare suffix or one followed by a number.
  const QRegularExpression copy(QStringLiteral("^%1(\\.[0-9]+)?$").arg(QRegularExpression::escape(name)));
  QStringList copies;
  for (const QFileInfo& file : archive.dir().entryInfoList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
    if (copy.match(file.fileName()).hasMatch()) copies << file.filePath();
  // Shorter paths go first so that ".corrupt.2" precedes ".corrupt.10", which plain text order
  // would reverse.
  std::sort(copies.begin(), copies.end(),
            [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
  return copies;
}

}  // namespace

QStringList untoldKeptAsideArchives(const QString& path, const QString& program) {
  if (path.isEmpty() || !QFileInfo::exists(archiveCorruptPath(path))) return {};
  const QStringList told = settings::readSharedDictionary(toldPath(path)).value(program).toStringList();
  QStringList untold;
  for (const QString& copy : keptAsideArchives(path))
    if (!told.contains(QFileInfo(copy).fileName())) untold << copy;
  return untold;
}

void markKeptAsideArchivesTold(const QString& path, const QString& program, const QStringList& copies) {
  if (copies.isEmpty()) return;
  // The list is read afresh inside the update and added to, so names recorded earlier stay.
  settings::updateSharedDictionary(toldPath(path), [&](QVariantMap& map) {
    QStringList told = map.value(program).toStringList();
    for (const QString& copy : copies)
      if (!told.contains(QFileInfo(copy).fileName())) told << QFileInfo(copy).fileName();
    map.insert(program, told);
    return true;
  });
}

QString keptAsideArchivesNotice(const QStringList& copies) {
  return QStringLiteral(
             "The file of scheduled backup jobs could not be read, so no scheduled backup will run until the "
             "jobs are set up again in the Schedules window. The unreadable file was kept as: %1")
      .arg(copies.join(QStringLiteral(", ")));
}
