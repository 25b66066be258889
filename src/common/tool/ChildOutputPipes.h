#pragma once
// The standard output and error of a child process, on pipes this program makes itself and reads
// until every writer has closed them. A process object reads its own pipes only until the child
// ends, and drops what a process the child started (and left holding the pipes) writes later;
// these pipes end when the last writer closes them, so nothing written to them is lost.
//
// Use: open(), attach() to the process object, start it, closeWriteEnds(), then read() each
// stream until it answers 0 (its end). Either stream can go to a file instead; it then has no
// read end and counts as ended from the start.
#include <QString>

#include <functional>

#include <array>

class QProcess;

class ChildOutputPipes {
 public:
  enum Stream { Output = 0, Error = 1 };

  ChildOutputPipes() = default;
  ~ChildOutputPipes();
  ChildOutputPipes(const ChildOutputPipes&) = delete;
  ChildOutputPipes& operator=(const ChildOutputPipes&) = delete;

  // Makes a pipe for each stream whose file is empty; a stream with a file writes there (created
  // owner-only, emptied first). Closes what an earlier open() left. False, with the reason in
  // `error`, when a pipe or file cannot be made.
  bool open(const QString& outputFile, const QString& errorFile, QString* error);
  // Has `process` hand the child the write ends as its standard output and error; `inChild`,
  // when given, runs in the child right after (async-signal-safe calls only).
  void attach(QProcess& process, std::function<void()> inChild = {}) const;
  // Closes this program's copies of the write ends; call it once the child was started (or
  // failed to start), so a read end ends when the child and what it started have closed theirs.
  void closeWriteEnds();

  // The stream's read end (non-blocking), or -1 when it goes to a file or has ended.
  int fd(Stream stream) const { return read_[stream]; }
  bool hasEnded(Stream stream) const { return read_[stream] < 0; }
  bool allEnded() const { return hasEnded(Output) && hasEnded(Error); }
  // One read of what the stream holds now: the number of bytes read; 0 at the end of the stream
  // (the read end is then closed); -1 when nothing is there yet.
  qint64 read(Stream stream, char* buffer, qint64 size);
  // Waits up to `timeoutMs` (-1: without limit) until a stream that has not ended has bytes or
  // its end to read.
  void waitForData(int timeoutMs) const;
  // Stops reading `stream`: closes its read end, whatever a writer still holds.
  void close(Stream stream);
  void closeAll();

 private:
  std::array<int, 2> read_{-1, -1};
  std::array<int, 2> write_{-1, -1};
};
