#pragma once
// A large folder's rows are made on a worker thread and shown a slice per turn of the event loop,
// so the window never waits for the whole folder. The local tree and the remote tree make their
// large levels this way; each keeps its own rules for when a level is dropped and how its rows
// are ticked.
#include "app/views/TreeNode.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class LevelMaker {
 public:
  // The nodes of a level, in the order they are shown (made on any thread).
  using Level = std::vector<std::unique_ptr<TreeNode>>;

  // How the rows of a level made on a worker reach the tree, on the owner's thread.
  struct Showing {
    // Rows shown at a time (below 1 counts as 1).
    int sliceRows = 1;
    // The folder the rows go under, or nullptr when the level was dropped meanwhile (the tree
    // was rebuilt, the folder refreshed). A folder whose rows were made meanwhile another way
    // (it holds other than the rows shown so far) drops the level too.
    std::function<SimpleTreeNode*()> folder;
    // Puts a slice of rows after the folder's rows.
    std::function<void(SimpleTreeNode* folder, Level slice)> adopt;
    // Called once at the end: with the folder when every row is shown, nullptr when dropped.
    std::function<void(SimpleTreeNode* folder)> ended;
  };

  LevelMaker() = default;
  LevelMaker(const LevelMaker&) = delete;
  LevelMaker& operator=(const LevelMaker&) = delete;
  ~LevelMaker() { stop(); }

  // Makes a level by `make` on a worker thread; once made, its rows are shown through `owner`'s
  // event loop as `showing` says, unless stop() came first.
  void start(QObject* owner, std::function<Level()> make, Showing showing);
  // Hands no more levels over and waits for the workers. The owner calls it before it starts to
  // go: the workers hand their levels to it.
  void stop();

 private:
  void showSlices(QObject* owner, const std::shared_ptr<Level>& level, size_t from,
                  const std::shared_ptr<const Showing>& showing);
  // Joins the workers that have finished.
  void reap();

  std::atomic<bool> stopping_{false};
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> workers_;  // with "done"
};
