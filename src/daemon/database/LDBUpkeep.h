#pragma once
// The daemon's upkeep of the local backup databases. Every 30 s (on the clock that tests pin) the
// poll takes the first account of the daemon flag plist; an account without a stored password is
// dropped at once, any other gets one upkeep pass on the upkeep thread (its own event loop), put
// off to a later poll while one of the daemon's own uploads runs: the finished per-run files are
// merged, automatic sync runs when a scheduled backup asked for it, a server listing rebuilds the
// database when it is due, the machine details are sent, the account leaves the list and a
// classic account's used quota is recomputed.
//
// A listing of a classic account: delete the server's listing files, ask the listing script to
// write one, wait until the readiness script reports it, download it with the transfer tool,
// delete it on the server, parse it into a listing database, merge the user's database into that
// and put it in the user's place. The user's database is replaced only by a complete listing
// database: an "Invalid" account, a listing never ready or a download that failed four times
// stop the step. Every wait follows platform::Clock and ends early when the daemon quits.
#include "daemon/database/DaemonLocalDatabase.h"
#include "platform/ClockTimer.h"

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace daemonldb {

// Whether the account's database is to be rebuilt from a server listing.
// `details`: the account's details plist (`detailsExist` false when there is none).
bool listingDue(bool detailsExist, bool masterExists, const QVariantMap& details, const QDateTime& now);
// Whether a readiness reply says the listing file is there: its second ":"-separated field, after
// trimming the whole reply, is exactly "yes".
bool readinessReplySaysYes(const QByteArray& reply);
// Brings a master made before BKSET_LMD and SYNC_DATE existed (six columns) up to the current
// table by adding both with "NA"; true when the master has the current columns afterwards.
bool upgradeSixColumnMaster(const QString& master);

class LDBUpkeep : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kPollTimeMs = 30000;
  // A per-run file no writer holds is taken as abandoned once unchanged this long.
  static constexpr qint64 kAbandonedFileAgeSeconds = 60;

  struct Hooks {
    // A blocking GET waiting at most `timeoutSeconds`; the body, or a null array on failure.
    std::function<QByteArray(const QString& url, int timeoutSeconds)> script;
    // True when the account's last-login server begins with "www.".
    std::function<bool(const QString& account)> isW2Account;
    // Runs the transfer tool with `arguments` (the password only in its environment) and
    // answers its exit status; `output` receives what it printed.
    std::function<int(const QStringList& arguments, const QString& password, QString* output)> runTool;
    // The TAV account's listing text (bracket search records of `remoteRoot`); nullopt when the
    // tool failed, which keeps the user's database.
    std::function<std::optional<QString>(const QString& account, const QString& remoteRoot)> tavListing;
    // Later parts: automatic sync and the machine details upload.
    std::function<void(const QString&account)> performAutosync, performAutosyncForTimeMachine, systemInfoUpdate;
    // True while one of the daemon's own uploads runs (a run's session record, say): the service
    // refuses an account's deletions meanwhile, so the poll leaves the pass to a later tick.
    std::function<bool()> uploadInProgress;
  };

  LDBUpkeep(DaemonLocalDatabase& database, Hooks hooks, Trace trace = {}, QObject* parent = nullptr);
  ~LDBUpkeep() override;

  // Starts the upkeep thread and the 30-second poll.
  void initLDB();
  // Stops the poll, ends any wait of a running pass and joins the thread.
  void uninitializeLDB();

  void poll();
  // Stops the 30-second poll and leaves the thread: passes then start only by poll() or
  // updateDatabase() (for a caller that decides when the passes come).
  void stopPolling() { pollTimer_.stop(); }
  // One pass for `account` (on the upkeep thread when started by the poll).
  void updateDatabase(const QString& account);
  // The listing step of a pass.
  void performListingUsingCGIScript(const QString& account);
  // The first step of a pass: a database that fails SQLite's quick check (or holds no
  // FILE_TABLE) is kept as "<master>.corrupt" (an older copy is never replaced), so the pass
  // rebuilds it from the service's listing; the trace says so.
  void keepDamagedMasterAside(const QString& account, const QString& master);

  bool isLDBOperationInProgress() const { return inProgress_.load(); }
  const platform::ClockTimer& pollTimer() const { return pollTimer_; }

 Q_SIGNALS:
  void passFinished(const QString& account);

 private:
  struct Server;
  Server serverOf(const QString& account) const;
  bool waitSeconds(int seconds);
  bool readinessSaysYes(const Server& server, int num);
  bool checkForListingInitiation(const Server& server);
  bool sendListingRequest(const Server& server);
  void deleteListingFilesFromServer(const Server& server);
  bool downloadLDFUsingRSync(const Server& server);
  void cleanupLDBFiles(const QString& account);
  QString script(const QString& name, const Server& server) const;
  void trace(const QString& line) const;

  DaemonLocalDatabase& database_;
  Hooks hooks_;
  Trace trace_;
  platform::ClockTimer pollTimer_;
  QThread thread_;
  std::unique_ptr<QObject> worker_;
  std::atomic<bool> inProgress_{false};
  std::atomic<bool> quitting_{false};
};

}  // namespace daemonldb
