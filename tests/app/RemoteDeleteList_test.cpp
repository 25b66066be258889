/*
 * Checks the list of remote paths marked for deletion against a small tree built by hand. The list
 * pairs paths with tree nodes and does its tree work through a view, replaced here by one that
 * logs its calls. Paths are entered with record or from a folder's children, then dropped by path
 * or all at once.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/database/RemoteDeleteList.h"

namespace {

struct DeleteListView : RemoteDeleteList::View {
  void clearAncestors(SimpleTreeNode* node) override { calls << "ancestors " + node->nodePath(); }
  void clearChildren(SimpleTreeNode* node) override { calls << "children " + node->nodePath(); }
  // Logs the path first, because the node must not be used once its parent has let it go.
  void removeNode(SimpleTreeNode* node) override {
    calls << "remove " + node->nodePath();
    if (node->nodeParent()) node->nodeParent()->removeChild(node);
  }
  QStringList calls;
};

// The parent owns the new node and the caller gets a plain pointer. State 1 makes it ticked, so
// that clearing shows.
SimpleTreeNode* add(TreeNode* parent, const QString& path, bool leaf) {
  auto data = leaf ? SimpleNodeData::leafDataWithName(path.section('/', -1))
                   : SimpleNodeData::groupDataWithName(path.section('/', -1));
  auto node = std::make_unique<SimpleTreeNode>(std::move(data));
  node->setNodePath(path);
  node->setState(1);
  return static_cast<SimpleTreeNode*>(parent->insertChild(std::move(node), parent->numberOfChildren()));
}

class RemoteDeleteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = add(&root_, "/Docs", false);
    a_ = add(docs_, "/Docs/a.txt", true);
    sub_ = add(docs_, "/Docs/Sub", false);
    b_ = add(sub_, "/Docs/Sub/b", true);
    // Shares its beginning with "/Docs", so matching by bare prefix would wrongly take it along.
    docs2_ = add(&root_, "/Docs2", false);
  }
  SimpleTreeNode root_;
  SimpleTreeNode *docs_, *a_, *sub_, *b_, *docs2_;
  DeleteListView view_;
  RemoteDeleteList list_{&view_};
};

TEST_F(RemoteDeleteListTest, ChildrenAreEnteredDepthFirstWithTheFolderFormForNamesWithoutADot) {
  list_.addNodeChildrenToDeleteList(docs_);
  // The later child comes first, and "b" gets the folder form although it is a leaf.
  EXPECT_EQ(list_.paths(), (QStringList{"/Docs/Sub", "/Docs/Sub/", "/Docs/Sub/b", "/Docs/Sub/b/", "/Docs/a.txt"}));
  list_.record("/Docs/a.txt", docs2_);  // already entered: kept as it was
  list_.removeNodesFromTree("/Docs/a.txt");
  // Down from two: the node entered first was removed, not docs2_.
  EXPECT_EQ(docs_->numberOfChildren(), 1);
}

TEST_F(RemoteDeleteListTest, RemovingAPathTakesItsNodeAndEveryEntryBelowItButNotItsNeighbours) {
  list_.removeNodesFromTree("/Docs");  // an empty list does nothing
  EXPECT_TRUE(view_.calls.isEmpty());

  list_.record("/Docs", docs_);
  list_.record("/Docs2", docs2_);
  list_.addNodeChildrenToDeleteList(docs_);
  list_.removeNodesFromTree("/Docs");
  // Nodes below go with their folder and are not reported singly.
  EXPECT_EQ(view_.calls, (QStringList{"ancestors /Docs", "remove /Docs"}));
  EXPECT_EQ(root_.numberOfChildren(), 1);
  EXPECT_EQ(list_.paths(), QStringList{"/Docs2"});

  // A path without a node still drops its entries.
  list_.removeNodesFromTree("/Docs2/");
  EXPECT_TRUE(list_.isEmpty());
}

TEST_F(RemoteDeleteListTest, ClearingTheSelectionUnticksEveryEnteredNodeAndForgetsThem) {
  list_.record("/Docs/Sub", sub_);
  list_.record("/Docs2", docs2_);
  list_.clearAllSelectedNodes();
  EXPECT_EQ(view_.calls,
            (QStringList{"ancestors /Docs/Sub", "children /Docs/Sub", "ancestors /Docs2", "children /Docs2"}));
  EXPECT_EQ(sub_->state(), 0);
  EXPECT_EQ(docs2_->state(), 0);
  EXPECT_EQ(a_->state(), 1);
  EXPECT_TRUE(list_.isEmpty());
}

}  // namespace
