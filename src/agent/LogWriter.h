#pragma once
// The agent log: dated lines in one UTF-8 file that the main application and the monitor show.
// Less urgent lines wait in a pool in memory; every other line takes the pool with it to the
// file. Before each write a log of 1 MiB or more is cut to its last tenth. The date and the
// owner-only append are the common logs' (common/logs/KVLogger.h); the line ends in two line
// feeds and names no account, unlike the other programs' trace lines.
//
// Threads: the main thread and the worker thread both write; one mutex covers the pool and the
// file, so lines never interleave.
#include <QMutex>
#include <QString>

class LogWriter {
 public:
  // The pool is written once it holds more than this many characters.
  static constexpr qsizetype kPoolLimit = 1048576;
  // A log of this many bytes or more is cut to its last size * 10 / 100 bytes.
  static constexpr qint64 kTruncateSize = 1048576;

  static LogWriter& sharedLogWriter();

  QString logFileLocation() const;
  void setLogFileLocation(const QString& path);

  // Forms the line "<date> : <message> " and two line feeds; with `flush` writes it (after the
  // pool), else pools it. Returns 0.
  int writeLogMessage(const QString& message, bool flush);

  QString messagePool() const;
  void clearMessagePool();
  // Cuts the log when it has reached kTruncateSize.
  void truncateLogFile();

  // The line as written now: the common logs' date "%a %b %d %Y %I:%M %p" in local time.
  static QString logLine(const QString& message);

  LogWriter() = default;
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

 private:
  void writeText(const QString& text);
  void truncateLocked();

  mutable QMutex mutex_;
  QString logFileLocation_;
  QString messagePool_;
};

// Shorthands for the agent's code: a line written now, and a pooled one.
inline void wmLog(const QString& message) { LogWriter::sharedLogWriter().writeLogMessage(message, true); }
inline void wmPool(const QString& message) { LogWriter::sharedLogWriter().writeLogMessage(message, false); }
