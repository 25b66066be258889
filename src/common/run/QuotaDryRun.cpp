/*
 * Measures a backup chunk with a dry run of the transfer tool and cuts the engine's source list
 * when the chunk exceeds the free quota. checkForBackupQuotaLimitForEngine uses a look-ahead made
 * for the chunk, or runs the tool itself, then reads the size and charges it to
 * mTotalAvailableQuota. lookAhead starts such runs early on their own threads, with results beside
 * the chunk file, and takeLookAhead moves those to the engine's result files. lookAheads_ has no
 * lock: worker threads touch only their own executer, so the methods must be called from one
 * thread.
 */
#include "common/run/QuotaDryRun.h"

#include "common/tool/TransferTool.h"
#include "common/tool/VPCommandExecuter.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <thread>

namespace run {

namespace fn = platform::filenames;

namespace {

constexpr double kBytesPerMB = 1048576.0;

// Entries of a "\r"-separated result file; empty entries and single blanks are left out.
QList<QByteArray> resultEntries(const QString& path) {
  // "a\r \rb\r" gives "a" and "b".
  QList<QByteArray> out;
  for (const QByteArray& entry : platform::readWholeFile(path).split('\r'))
    if (!entry.isEmpty() && entry != " ") out << entry;
  return out;
}

// Removes the results a dry run of `list` writes beside it.
void removeResults(const QString& list) {
  // Result names are derived from the list's path, so a chunk used as a list gets result files of
  // its own, apart from both engines'.
  const EngineFiles beside{list, QString()};
  for (const QString& path : {beside.requestList(), beside.requestIncrementList(), beside.requestSize()})
    QFile::remove(path);
}

}  // namespace

// A dry run under way on a thread of its own, with a chunk file as its list.
struct QuotaDryRun::LookAhead {
  QString chunk;
  QStringList arguments;
  VPCommandExecuter executer;
  std::thread thread;
};

QuotaDryRun::Account QuotaDryRun::Account::of(const CommandValues& values, const QString& password, bool checksQuota) {
  Account a;
  a.tool = values.tool;
  // Belongs with the host chosen in dryRunArguments: the tunnel's port goes with localhost, the
  // direct port with the server.
  a.port = values.tunnel ? values.tunnelPort : values.directPort;
  a.user = values.user;
  a.server = values.server;
  a.tunnel = values.tunnel;
  a.multipleMacFolder = values.destinationPath;
  a.password = password;
  a.exempt = !checksQuota || values.tav;
  return a;
}

QuotaDryRun::QuotaDryRun(Account account, std::array<EngineFiles, 2> engines, std::function<void(const QString&)> trace)
    : account_(std::move(account)), engines_(std::move(engines)), trace_(std::move(trace)) {}

QuotaDryRun::~QuotaDryRun() { dropLookAhead(); }

// An empty `list` stands for the engine's own source list; a look-ahead passes its chunk file
// instead. An empty destination folder becomes "/".
QStringList QuotaDryRun::dryRunArguments(int engine, const QString& list) const {
  const QString folder = account_.multipleMacFolder.isEmpty() ? QStringLiteral("/") : account_.multipleMacFolder;
  const QString host = account_.tunnel ? QStringLiteral("localhost") : account_.server;
  return {QStringLiteral("-v"),
          QStringLiteral("-t"),
          engineIndex(engine) == 0 ? QStringLiteral("-j") : QStringLiteral("-J"),
          QStringLiteral("--compress"),
          QStringLiteral("--inplace"),
          transfertool::portOption(account_.port),
          QStringLiteral("--timeout=90"),
          QStringLiteral("--block-size=30720"),
          QStringLiteral("--progress"),
          QStringLiteral("--relative"),
          transfertool::filesFromOption(list.isEmpty() ? engines_[engineIndex(engine)].sourceList : list),
          QStringLiteral("/"),
          account_.user + u'@' + host + QStringLiteral("::derivud/") + folder};
}

void QuotaDryRun::calculateBackupDataSizeForEngine(int engine) {
  const EngineFiles& files = engines_[engineIndex(engine)];
  // Emptied first, so that a run that fails or is skipped for want of a source list cannot leave
  // the preceding chunk's answer to be read as this one's.
  for (const QString& path : {files.requestList(), files.requestSize(), files.requestIncrementList()}) {
    QFile::remove(path);
    platform::writeFileAtomically(path, QByteArray(), platform::Durability::Unsynced);
  }
  const QStringList arguments = dryRunArguments(engine);
  if (QFileInfo::exists(files.sourceList)) {
    VPCommandExecuter executer;
    executer.setCommandString(account_.tool);
    executer.setCommandArguments(arguments);
    executer.setPassword(account_.password, transfertool::Tool::Classic);
    QString error;
    executer.execute(&error, nullptr);
  }
  if (trace_) trace_(account_.tool + u' ' + arguments.join(u' '));
}

double QuotaDryRun::getBackupsetSize(int engine) const {
  const QByteArray text = platform::readWholeFile(engines_[engineIndex(engine)].requestSize()).trimmed();
  if (text.isEmpty() || text == "0") return 0;
  return text.toDouble() / kBytesPerMB;
}

void QuotaDryRun::updateTransferFilesForEngine(int engine, double* limit, double /*backupSize*/) {
  const EngineFiles& files = engines_[engineIndex(engine)];
  double left = *limit;
  // Entries of the increment list are kept first and without charge to the limit; only those of
  // the request list below have to fit.
  QList<QByteArray> kept = resultEntries(files.requestIncrementList());
  for (QByteArray entry : resultEntries(files.requestList())) {
    // The status lookup needs an absolute path, and the kept entry carries the same slash into the
    // source list.
    if (!entry.startsWith('/')) entry.prepend('/');
    const fn::Status status = fn::status(fn::toText(entry));
    if (!status.exists) continue;
    // Sizes are charged in whole MB, rounded down. With 10 left, a 4.9 MB file costs 4, a 7 MB
    // file is then skipped, and a 6.2 MB file costs 6 and leaves 0. A skipped file does not end
    // the loop, as later ones may still fit.
    const double rest = left - std::floor(double(status.size) / kBytesPerMB);
    if (rest < 0) continue;
    left = rest;
    kept << entry;
  }
  *limit = left;
  // Results are separated by "\r" but the source list by "\n". From here on the list may differ
  // from its chunk.
  platform::writeFileAtomically(files.sourceList, kept.join('\n'), platform::Durability::Unsynced);
}

void QuotaDryRun::checkForBackupQuotaLimitForEngine(int engine, const QString& chunkInList) {
  if (account_.exempt) return;
  // An empty chunk name means the list may already have been cut, so an answer for a whole chunk
  // would not fit it and the list is measured afresh.
  if (chunkInList.isEmpty() || !takeLookAhead(engine, chunkInList)) calculateBackupDataSizeForEngine(engine);
  const double size = getBackupsetSize(engine);
  // Only the comparison uses the rounded quota; the charge uses the exact one. With 10.4 free, a
  // 9.9 MB chunk passes and leaves 0.5, while one of 10.2 MB is cut because it exceeds 10.
  const double roundedFree = std::round(mTotalAvailableQuota);
  if (roundedFree > size) {
    mTotalAvailableQuota -= size;
  } else if (size > roundedFree) {
    updateTransferFilesForEngine(engine, &mTotalAvailableQuota, size);
    bNoBackup2GBLimit = true;
  } else {
    mTotalAvailableQuota -= size;
    bNoBackup2GBLimit = true;
  }
}

void QuotaDryRun::lookAhead(const std::vector<Ahead>& chunks) {
  const auto wanted = [&](const QString& chunk) {
    for (size_t i = 0; i < chunks.size() && i < size_t(kLookAheadDepth); ++i)
      if (chunks[i].first == chunk) return true;
    return false;
  };
  // Those no longer wanted go first, so that no more than the depth ever run at once.
  for (auto it = lookAheads_.begin(); it != lookAheads_.end();) {
    if (wanted((*it)->chunk)) {
      ++it;
    } else {
      // Ends the thread before the entry is erased: destroying a std::thread that is still
      // joinable terminates the program. This waits for the killed run, so the call can block
      // briefly.
      end(**it);
      it = lookAheads_.erase(it);
    }
  }
  if (account_.exempt) return;
  for (size_t i = 0; i < chunks.size() && i < size_t(kLookAheadDepth); ++i) {
    const auto& [chunkPath, engine] = chunks[i];
    // Asked anew for each chunk, so one listed twice gets a single run.
    const QStringList under = lookingAheadAt();
    if (under.contains(chunkPath) || !QFileInfo::exists(chunkPath)) continue;
    // Results left beside the chunk by an earlier dry run must not pass for this one's.
    removeResults(chunkPath);
    auto next = std::make_unique<LookAhead>();
    next->chunk = chunkPath;
    next->arguments = dryRunArguments(engine, chunkPath);
    next->executer.setCommandString(account_.tool);
    next->executer.setCommandArguments(next->arguments);
    next->executer.setPassword(account_.password, transfertool::Tool::Classic);
    // The thread keeps this pointer while `next` moves into the vector. It stays valid because the
    // LookAhead lives on the heap and only its owner moves.
    VPCommandExecuter* executer = &next->executer;
    next->thread = std::thread([executer] {
      QString error;
      executer->execute(&error, nullptr);
    });
    lookAheads_.push_back(std::move(next));
  }
}

QStringList QuotaDryRun::lookingAheadAt() const {
  QStringList out;
  for (const auto& ahead : lookAheads_) out << ahead->chunk;
  return out;
}

void QuotaDryRun::end(LookAhead& ahead) {
  // A kill asked before the child is launched still ends it as soon as it runs.
  ahead.executer.killProcess();
  // Joined before the results are removed, since a run still going could write them again.
  if (ahead.thread.joinable()) ahead.thread.join();
  removeResults(ahead.chunk);
}

void QuotaDryRun::dropLookAhead() {
  for (auto& ahead : lookAheads_) end(*ahead);
  lookAheads_.clear();
}

bool QuotaDryRun::takeLookAhead(int engine, const QString& chunk) {
  const auto found =
      std::find_if(lookAheads_.begin(), lookAheads_.end(), [&](const auto& ahead) { return ahead->chunk == chunk; });
  if (found == lookAheads_.end()) return false;
  // Ownership leaves the vector before the erase, which would otherwise destroy the entry with its
  // thread unjoined.
  const std::unique_ptr<LookAhead> taken = std::move(*found);
  lookAheads_.erase(found);
  // Waits for the run instead of killing it, because its answer is wanted; an unfinished
  // look-ahead costs only its remaining time. The match is by chunk alone, so `engine` may differ
  // from the one the run was started for.
  if (taken->thread.joinable()) taken->thread.join();
  // The answer becomes the engine's own, as its own dry run would have left it: a result the
  // tool did not write is an empty one.
  const EngineFiles beside{chunk, QString()};
  const EngineFiles& files = engines_[engineIndex(engine)];
  const std::array<std::pair<QString, QString>, 3> moves{{{beside.requestList(), files.requestList()},
                                                          {beside.requestIncrementList(), files.requestIncrementList()},
                                                          {beside.requestSize(), files.requestSize()}}};
  for (const auto& [from, to] : moves) {
    // QFile::rename does not overwrite an existing file, so the target has to go first.
    QFile::remove(to);
    if (!QFileInfo::exists(from) || !QFile::rename(from, to))
      platform::writeFileAtomically(to, QByteArray(), platform::Durability::Unsynced);
  }
  // Clears what a failed rename left beside the chunk.
  removeResults(chunk);
  // The command is traced when its answer is used, in the same form as a direct dry run;
  // look-aheads that are dropped leave no line.
  if (trace_) trace_(account_.tool + u' ' + taken->arguments.join(u' '));
  return true;
}

}  // namespace run
