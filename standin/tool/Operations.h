#pragma once
// What a run does once the service has accepted it. Each returns the exit code, or ends the run
// by throwing Stop.
#include "Link.h"
#include "Run.h"

namespace tool {

int putFiles(Run& run, Link& link, const QString& local, const Remote& remote);
int getFiles(Run& run, Link& link, const Remote& remote, const QString& local);
int printQuota(Run& run, Link& link);
int printListing(Run& run, Link& link, const Remote& remote);
int renameItem(Run& run, Link& link);
int printRate(Run& run, Link& link, bool upload);

// Items.cpp: searches, enumerations, sizes, versions and the trash.
int searchItems(Run& run, Link& link, const Remote& remote);
int printFolderSize(Run& run, Link& link, const Remote& remote);
int printVersions(Run& run, Link& link, const Remote& remote);
int deleteItems(Run& run, Link& link, const Remote& remote, bool purge);
int putBackItems(Run& run, Link& link, const Remote& remote);
int enumerateClassic(Run& run, Link& link, const Remote& remote);
// DryRuns.cpp: the classic Sync dry run and the quota dry run's request files.
int syncDryRun(Run& run, Link& link, const Remote& remote, const QString& local);
int quotaDryRun(Run& run, Link& link, const QString& local, const Remote& remote);

// The lines of a list file ("--files-from"): bytes, one name a line ("\r\n" too).
QStringList listEntries(const QString& file);
// Collapses runs of "/", adds a leading "/" and drops a trailing one (except on the root).
QString normalise(const QString& path);

}  // namespace tool
