#pragma once
// The daemon's parts a scheduled run works with, made before it and outliving it: the daemon's
// context, the job's state, the reporter, the account's quota file, the job's status files, the
// daemon's end and the local databases.
class DaemonContext;
class DaemonLife;
class JobState;
class JobStatusFiles;
class QuotaFile;
namespace daemonldb {
class DatabaseUpkeep;
}
namespace reports {
class Reporter;
}

namespace engines {

struct RunParts {
  DaemonContext& context;
  JobState& state;
  reports::Reporter& reporter;
  const QuotaFile& quota;
  JobStatusFiles& status;
  DaemonLife& life;
  daemonldb::DatabaseUpkeep& databases;
};

}  // namespace engines
