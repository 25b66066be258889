#pragma once
// The expansion of one selected remote folder into the files a restore fetches: for classic
// accounts the tool's recursive dry-run listing of the folder, for storage-service (TAV)
// accounts the tool's search of the whole folder. Each run is one synchronous tool command
// (VPCommandExecuter) on the caller's thread, the password only in the child's environment.
//
// Names come from the service and are checked before they become entries: a name with a ".."
// component, a NUL or a line break (the restore lists are line-based) is refused and reported
// in the result, never listed.
//
// A classic expansion may hand its entries over while the listing is still running (an EntrySink),
// so a restore can start on the first files long before the last are listed.
//
// Threads: the list writer's thread calls it; the Host's alert is expected to be shown on the
// main thread while the caller waits.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class VPCommandExecuter;

namespace run {

struct RestoreEntry {
  QString path;  // the entry as the restore list takes it (see remoteRestoreEnumeratorAtPath)
  QString size;  // bytes as the tool printed them
};

class RestoreEnumerator {
 public:
  // Takes one entry as soon as the listing has printed it; false stops the listing (the tool is
  // asked to end and no further entry is handed over).
  using EntrySink = std::function<bool(const RestoreEntry&)>;

  static constexpr const char* kMaintenance = "account is under maintenance";
  static constexpr const char* kEncryptionFailed = "encryption verification failed";
  static constexpr const char* kTryLater = "failed to retrieve the information. try later";
  // A busy service is asked at most three times, two minutes apart.
  static constexpr int kTryLaterRuns = 3;
  static constexpr int kTryLaterWaitSeconds = 120;

  struct Account {
    QString tool;  // the account's tool path
    QString user;  // the transfer account name
    QString server;
    QString password;
    bool tav = false;
    bool defaultKey = true;  // TAV: the service's key; else a private key file per run
    bool tunnel = false;     // classic through the local SSL tunnel ("localhost")
    QString tunnelPort;      // "SSLPort"
    QString directPort;      // "NonSSLPort"
    QString proxyArgument;   // TAV
  };

  class Host {
   public:
    virtual ~Host() = default;
    // A modal alert with "OK"; the caller waits until it is answered.
    virtual void alert(const QString& text) = 0;
    virtual void trace(const QString& line) = 0;
    // TAV with a private key: a plain key file for one run (its path), removed again by
    // removeKeyFile on every path.
    virtual QString createKeyFile() = 0;
    virtual void removeKeyFile(const QString& path) = 0;
    // The run was stopped: a wait between tries ends early and no further try is made.
    virtual bool shouldStop() = 0;
    // The tool of one listing is about to run (`tool`), or has ended (nullptr). A host that can
    // be stopped while a listing runs ends the tool it was given (VPCommandExecuter's stop and
    // kill work from any thread); it must not use it after the call with nullptr.
    virtual void listingToolRuns(VPCommandExecuter* tool) { (void)tool; }
  };

  struct Result {
    QList<RestoreEntry> entries;
    QString error;             // the tool's error text that was kept (empty: none)
    bool maintenance = false;  // the account is under maintenance
    QStringList refused;       // names from the service that were not listed
  };

  RestoreEnumerator(Account account, Host& host) : account_(std::move(account)), host_(host) {}

  // Classic accounts (TAV accounts are handed to the next one). `snapshotFolders` are the
  // restore's rewritten snapshot paths ("3/Docs"): a folder among them is read from that
  // snapshot and its entries are "/" + the folder without its first component + "/" + the
  // file; entries of other folders are the folder + "/" + the file ("/" + the file for "/").
  // With a `sink`, classic entries go to it line by line while the tool runs, instead of into the
  // result; when the run ends with an error text, the entries already handed over stay handed
  // over (they may be restoring already). TAV results always come whole.
  Result remoteRestoreEnumeratorAtPath(const QString& folder, const QStringList& snapshotFolders,
                                       const EntrySink& sink = {});
  // TAV accounts: the entries are the full remote paths of the files below the folder.
  Result remoteRestoreEnumeratorAtPathTAV(const QString& folder);

  // The argument vectors (after the tool).
  static QStringList classicArguments(const Account& account, const QString& folder);
  static QStringList tavArguments(const Account& account, const QString& folder, const QString& keyFile);
  // "U@localhost::derivud" through the tunnel, else "U@H::derivud".
  static QString userAtServer(const Account& account);

  // A remote name that may become a local path and a line of a restore list: no ".." component,
  // no NUL, no line break, checked on the bytes the name stands for (so the characters that stand
  // for the bytes "." and "/" count as those).
  static bool isSafeRemoteName(const QString& relativePath);

 private:
  class LineFeed;
  QString run(const QStringList& arguments, QString* error, LineFeed* feed = nullptr);

  Account account_;
  Host& host_;
};

}  // namespace run
