#pragma once
// Every schedule of an unreadable schedules archive is lost to the programs once it is kept
// aside (common/schedules/ScheduleArchive.h), so each program tells its user once about each
// kept-aside copy. The copies a program has told about are recorded beside the archive
// ("<archive>.told", one list per program).
#include <QString>
#include <QStringList>

// The kept-aside copies of the archive at `path` ("<path>.corrupt", "<path>.corrupt.1", ...)
// that `program` has not told its user about yet, oldest first.
QStringList untoldKeptAsideArchives(const QString& path, const QString& program);
void markKeptAsideArchivesTold(const QString& path, const QString& program, const QStringList& copies);
// What the user is told about `copies`.
QString keptAsideArchivesNotice(const QStringList& copies);
