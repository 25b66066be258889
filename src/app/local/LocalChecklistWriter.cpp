#include "app/local/LocalChecklistWriter.h"

#include "common/backupset/CheckList.h"

#include <vector>

LocalChecklistWriter::LocalChecklistWriter() : thread_([this] { run(); }) {}

LocalChecklistWriter::~LocalChecklistWriter() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;  // what is pending is still written
  }
  changed_.notify_all();
  thread_.join();
}

void LocalChecklistWriter::save(const QString& path, const QHash<QString, QString>& checkList) {
  {
    std::lock_guard lock(lock_);
    pending_ = Job{path, checkList};
  }
  changed_.notify_all();
}

void LocalChecklistWriter::wait() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

void LocalChecklistWriter::run() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;  // stopping, with nothing left to write
    Job job = std::move(*pending_);
    pending_.reset();
    writing_ = true;
    lock.unlock();
    // The pairs are copied out first and the list given back at once: while this thread holds it,
    // the window's next change of its list copies the whole list.
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(size_t(job.checkList.size()));
    for (auto it = job.checkList.cbegin(); it != job.checkList.cend(); ++it) pairs.emplace_back(it.key(), it.value());
    job.checkList = {};
    backupset::CheckList::writeFile(job.path, pairs);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}
