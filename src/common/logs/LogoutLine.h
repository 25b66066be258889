#pragma once
// The log-out line that closes the session lines of a run: "<user> has logged out", written
// once per run to the interactive session log and to the run's own session file.
#include <QString>

class LogoutLine {
 public:
  // Writes the line (both buffers flushed) unless it was written since the last reset. True
  // when it wrote.
  bool write(const QString& userName, const QString& sessionFile);
  // A new run starts: the next write writes again.
  void reset() { written_ = false; }
  bool isWritten() const { return written_; }

 private:
  bool written_ = false;
};
