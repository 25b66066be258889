#include "app/local/LocalChecklistWriter.h"

#include "platform/PropertyList.h"

#include <QVariantMap>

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
    QVariantMap dictionary;
    for (auto it = job.checkList.cbegin(); it != job.checkList.cend(); ++it) dictionary.insert(it.key(), it.value());
    // Given back before the write: the window's next change of its list then need not copy it.
    job.checkList = {};
    platform::plist::writeFile(job.path, dictionary);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}
