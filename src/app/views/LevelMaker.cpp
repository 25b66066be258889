/*
 * Runs a caller's row-making function on a thread of its own and feeds the result to the tree
 * through queued calls on the owner's event loop. showSlices() queues itself again until the level
 * is used up or dropped, and finished threads are joined along the way. The workers never touch
 * the thread list, so it needs no lock as long as start(), stop() and the owner's event loop share
 * one thread.
 */
#include "app/views/LevelMaker.h"

#include <algorithm>

namespace {

// Moves the rows [from, from + count) out of `level` (`count` below 1 counts as 1; fewer at its
// end).
LevelMaker::Level takeLevelSlice(LevelMaker::Level& level, size_t from, int count) {
  // With 10 rows, `from` 8 and `count` 4, `to` is 10 and the slice has two rows. The moved nodes
  // leave null pointers behind, so the level keeps its size and later indexes stay valid.
  const size_t to = std::min(level.size(), from + size_t(std::max(1, count)));
  LevelMaker::Level slice;
  slice.reserve(to > from ? to - from : 0);
  for (size_t i = from; i < to; ++i) slice.push_back(std::move(level[i]));
  return slice;
}

}  // namespace

void LevelMaker::start(QObject* owner, std::function<Level()> make, Showing showing) {
  reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto shown = std::make_shared<const Showing>(std::move(showing));
  workers_.push_back({std::thread([this, owner, make = std::move(make), shown, done] {
                        auto level = std::make_shared<Level>(make());
                        *done = true;
                        if (stopping_) return;
                        QMetaObject::invokeMethod(
                            owner, [this, owner, level, shown] { showSlices(owner, level, 0, shown); },
                            Qt::QueuedConnection);
                      }),
                      done});
}

void LevelMaker::stop() {
  // Set before the joins, so a worker that finishes during the wait skips its hand-over. A running
  // make() is not interrupted, and the wait lasts until it returns.
  stopping_ = true;
  for (auto& [thread, done] : workers_)
    if (thread.joinable()) thread.join();
  workers_.clear();
}

void LevelMaker::showSlices(QObject* owner, const std::shared_ptr<Level>& level, size_t from,
                            const std::shared_ptr<const Showing>& showing) {
  SimpleTreeNode* folder = showing->folder();
  // The child count shows whether something else changed the folder: after two slices of 50 it
  // must be exactly 100. So adopt() has to add every row of its slice before it returns.
  if (!folder || folder->numberOfChildren() != int(from)) {
    reap();
    showing->ended(nullptr);
    return;
  }
  Level slice = takeLevelSlice(*level, from, showing->sliceRows);
  const size_t to = from + slice.size();
  showing->adopt(folder, std::move(slice));
  if (to < level->size()) {
    QMetaObject::invokeMethod(
        owner, [this, owner, level, to, showing] { showSlices(owner, level, to, showing); }, Qt::QueuedConnection);
    return;
  }
  reap();
  showing->ended(folder);
}

void LevelMaker::reap() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (*it->second) {
      it->first.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}
