// The state of one run of the tool: its word and options, configuration, output streams, error
// file, cancel and throttle files, and pacing.
#pragma once
#include "Options.h"
#include "common/run/StopGrace.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tool {

// Ends the run: thrown from anywhere below main, which prints `lines` and exits with `code`.
struct Stop {
  int code = 0;
  QStringList lines;        // error lines: stderr and the error file
  QStringList stdoutLines;  // lines that also belong on stdout
};

// The configuration file beside the path the tool was started as (symlinks not resolved).
struct Config {
  QString path;
  bool loaded = false;
  QJsonObject ports;  // logical port -> real port
  QString ca, log, cancelFile;
  static Config load(const QString& argv0);
  quint16 realPort(qint64 logical) const;
};

class Run {
 public:
  Run(QString argv0, QStringList arguments, Options options, Config config);

  const QString& word() const { return word_; }
  bool tav() const { return word_ == QLatin1String("vptav"); }
  const Options& options() const { return options_; }
  const Config& config() const { return config_; }
  const QStringList& arguments() const { return arguments_; }

  void openErrorFile();
  void out(const QString& line);  // stdout
  // A record line. A "stdout:" directive replaces the run's records with its lines, printed
  // where the first record would have gone (or at endRecords()).
  void record(const QString& line);
  void endRecords();
  void error(const QString& line, bool toErrorFile = true);  // stderr (and the error file)
  // A per-file error line: as error(), but stderr takes such lines only while it stays well
  // under 64 KiB, so a client reading stdout to its end first never stalls on a full pipe.
  void fileError(const QString& line, bool toErrorFile = true);
  void report(const QString& line);  // the error file only (report forms)
  // Check mode: error lines go to stdout instead of stderr.
  void setErrorsOnStdout(bool on) { errorsOnStdout_ = on; }
  const QStringList& errorLines() const { return errorLines_; }

  // A directive of the service for this run (fault rules on the target "tool"): "stdout:<lines>",
  // "quiet-stderr", "stderr-flood", "slow:<KB/s>", "file:<kind>:<path part>".
  void applyDirective(const QString& directive);
  // The per-file fault a directive set for `path` ("unreadable", "vanished", "not-found",
  // "no-space", "mkstemp", "verification"), or empty.
  QString fileFault(const QString& path) const;

  // Cancel: "3" in the cancel file, or SIGTERM. Throws Stop with the cancel line. The file is
  // read at most every 20 ms: a run of small files checks before every file and piece, and
  // opening the file each time was a large share of such a run's CPU.
  void setCancelFile(const QString& path) { cancelFile_ = path; }
  // Clean-up after a cancel must not be cancelled again.
  void disableCancel() { cancelDisabled_ = true; }
  void checkCancel();
  // A request that stores a file (an upload's commit, a whole small file) is under way: the
  // service keeps its effect whether or not its answer is read, so a cancel that comes meanwhile
  // waits until the request is answered and the file's record printed (releaseCancel), then stops
  // the run. SIGTERM's watchdog waits for such a request too (kCommitGraceMs at most).
  void holdCancel();
  void releaseCancel();
  // Throttle and pause files (read at most every 0.25 s). Classic: bw_classic.txt, bw_tav.txt and
  // pause.txt beside the --files-from list; vptav: the --bw-file file.
  void setLinkKBps(double kbps) { linkKBps_ = kbps; }
  double linkKBps() const { return linkKBps_; }  // 0: unlimited
  double rateBytesPerSecond();                   // 0: unlimited
  // Blocks while paused and until `bytes` more may move at the current rate; polls cancel.
  void pace(qint64 bytes);
  // Sleeps `ms` in small steps, polling cancel.
  void sleepMs(int ms);

  // Password of this mode's variable, and whether it was set.
  std::optional<QString> password() const;
  QString passwordVariable() const { return tav() ? "TAV_PASSWORD" : "RSYNC_PASSWORD"; }

  // "hold-streams:<path>": after the tool has exited its output streams stay open, held by a
  // process it left behind, until <path> exists (60 s at most). Called last, just before exit.
  void holdStreamsAfterExit() const;

  // Appends this run's line to the tool log (one write, O_APPEND).
  void logRun(int exitCode, std::optional<bool> passwordMatched) const;
  // When the program's main() was entered, for the log's "started": with "time" it places the
  // run on a timeline, so the gaps between one run's end and the next one's start can be read.
  void setStarted(const QDateTime& started) { started_ = started; }

 private:
  void refreshThrottle(bool force);

  QString argv0_, word_;
  QDateTime started_;
  QStringList arguments_;
  Options options_;
  Config config_;
  QString errorFilePath_, cancelFile_;
  QStringList errorLines_;
  qint64 stderrBytes_ = 0;
  bool quietStderr_ = false, errorsOnStdout_ = false;
  std::optional<QStringList> replacement_;  // records replaced by these lines
  bool replacementPrinted_ = false;
  QString fileFaultKind_, fileFaultMatch_;
  QString holdStreamsUntil_;
  bool cancelDisabled_ = false;
  bool cancelHeld_ = false;
  bool cancelSeen_ = false;  // a cancel came while it was held
  QElapsedTimer lastCancelRead_;
  double linkKBps_ = 0;
  // Throttle state.
  QElapsedTimer lastPoll_;
  bool paused_ = false;
  double percent_ = 100;
  double rate_ = 0;  // bytes/s, 0 unlimited
  QElapsedTimer paceClock_;
  qint64 pacedBytes_ = 0;
  double pacedRate_ = -1;
};

QString cancelLine(const QString& word);

// SIGTERM ends the run within a second whatever it is doing: the run notices it at its next
// check; should it be blocked (a name look-up, a full pipe), a watchdog thread prints the
// cancel line, logs the run and ends the process. While a request that stores a file waits for
// its answer (Run::holdCancel) the watchdog waits for it, up to kCommitGraceMs after the signal:
// longer than the client gives a tool it asked to end before it kills it (run::kStopGrace), so a
// file the service answers within that grace gets its record, and an answer that never comes
// ends with the client's kill rather than with this tool giving up first.
inline constexpr int kCommitGraceMs = int(run::kStopGrace.count()) + 5000;
void installTerminationWatchdog(Run& run);
// The run is printing its last lines: the watchdog stands down. Where the watchdog has begun the
// end already (it prints the cancel line and ends the process), the caller waits for that end
// instead of returning, so the last lines are printed once.
void markFinishing();

}  // namespace tool
