#pragma once
// Writes the local outline's check list (path -> tick state) to its file on a thread of its own,
// so that a tick over a few hundred thousand loaded rows does not hold the window while the list
// is turned into a property list and synced to disk. Only the newest list matters: one handed
// over while an older one waits replaces it. wait() returns once the newest list handed over is
// on disk; the file is read only after it, and the destructor waits too.
#include <QHash>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class LocalChecklistWriter {
 public:
  LocalChecklistWriter();
  ~LocalChecklistWriter();
  LocalChecklistWriter(const LocalChecklistWriter&) = delete;
  LocalChecklistWriter& operator=(const LocalChecklistWriter&) = delete;

  // Hands over the list to be written to `path`. The copy is cheap (shared until changed).
  void save(const QString& path, const QHash<QString, QString>& checkList);
  void wait();

 private:
  struct Job {
    QString path;
    QHash<QString, QString> checkList;
  };
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<Job> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
