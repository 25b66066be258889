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

}  // namespace tool
