#pragma once
// The daemon's side of the backup-set size hand-off. The main application writes an account's
// backup-set entries into that account's size file (path -> size text, "--" while unknown) and
// the account name into the flag file; the responder sizes the "--" entries and writes each size
// back as it is found.
//
// Flag file values: the account name (a request), the name followed by ".progress" (sizing), a
// single blank " " (nothing pending), empty (stop). At each look (`poll`, run on a short timer):
//   - empty: a running sizing stops;
//   - an account name: a running sizing stops; with "--" entries in the account's size file the
//     flag becomes "<name>.progress" (three attempts, a second apart) and the entries are sized
//     one by one on a worker thread with VPSizeCalculator; at the end the flag holds the name
//     again when "--" entries are left (the set changed meanwhile), else " "; without a size
//     file or "--" entries the flag becomes " " at once;
//   - "<name>.progress" left by an earlier run of the daemon (no sizing of ours runs) counts as
//     the request it was.
// The end value is written only while the flag still says this sizing is in progress, so a
// request or a stop the main application wrote meanwhile is never overwritten. Files are written
// whole, atomically and owner-only.
//
// Threads: create, poll and destroy on one thread with an event loop; sizes come back to it as
// queued calls.
#include "common/desktop/VPSizeCalculator.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class SizeHandOffResponder : public QObject {
  Q_OBJECT
 public:
  // `sizeFilePath` gives an account's size file.
  SizeHandOffResponder(QString flagPath, std::function<QString(const QString& account)> sizeFilePath,
                       QObject* parent = nullptr);
  ~SizeHandOffResponder() override;

  // One look at the flag file.
  void poll();

  // The steps the daemon's own size loop shares: a size found for an entry of a size file (taken
  // only while the entry still waits for it, so a rewritten file keeps its new entries), and
  // whether a size file still has entries waiting. Any thread; each write is whole and atomic.
  static bool storeSize(const QString& sizeFile, const QString& path, quint64 size);
  static bool hasUnknownEntries(const QString& sizeFile);
  bool isSizing() const { return worker_.joinable() && !finished_; }

 Q_SIGNALS:
  // A sizing ended (it ran out of entries or was stopped).
  void sizingEnded();

 private:
  void start(const QString& account);
  void stop();
  void writeFlag(const QString& text, int attempt);
  void sizeFound(quint64 generation, const QString& path, quint64 size);
  void finish(quint64 generation);

  const QString flagPath_;
  const std::function<QString(const QString&)> sizeFilePath_;
  VPSizeCalculator calculator_;
  std::thread worker_;
  std::atomic<bool> stopRequested_{false};
  bool finished_ = true;
  quint64 generation_ = 0;
  QString account_;
};
