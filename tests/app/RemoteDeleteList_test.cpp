#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/database/RemoteDeleteList.h"

namespace {

struct DeleteListView : RemoteDeleteList::View {
  void clearAncestors(SimpleTreeNode* node) override { calls << "ancestors " + node->nodePath(); }
  void clearChildren(SimpleTreeNode* node) override { calls << "children " + node->nodePath(); }
  void removeNode(SimpleTreeNode* node) override {
    calls << "remove " + node->nodePath();
    if (node->nodeParent()) node->nodeParent()->removeChild(node);
  }
  QStringList calls;
};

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
    docs = add(&root, "/Docs", false);
    a = add(docs, "/Docs/a.txt", true);
    sub = add(docs, "/Docs/Sub", false);
    b = add(sub, "/Docs/Sub/b", true);
    docs2 = add(&root, "/Docs2", false);
  }
  SimpleTreeNode root;
  SimpleTreeNode *docs, *a, *sub, *b, *docs2;
  DeleteListView view;
  RemoteDeleteList list{&view};
};

TEST_F(RemoteDeleteListTest, ChildrenAreEnteredDepthFirstWithTheFolderFormForNamesWithoutADot) {
  list.addNodeChildrenToDeleteList(docs);
  EXPECT_EQ(list.paths(), (QStringList{"/Docs/Sub", "/Docs/Sub/", "/Docs/Sub/b", "/Docs/Sub/b/", "/Docs/a.txt"}));
  list.record("/Docs/a.txt", docs2);  // already entered: kept as it was
  list.removeNodesFromTree("/Docs/a.txt");
  EXPECT_EQ(docs->numberOfChildren(), 1);
}

TEST_F(RemoteDeleteListTest, RemovingAPathTakesItsNodeAndEveryEntryBelowItButNotItsNeighbours) {
  list.removeNodesFromTree("/Docs");  // an empty list does nothing
  EXPECT_TRUE(view.calls.isEmpty());

  list.record("/Docs", docs);
  list.record("/Docs2", docs2);
  list.addNodeChildrenToDeleteList(docs);
  list.removeNodesFromTree("/Docs");
  EXPECT_EQ(view.calls, (QStringList{"ancestors /Docs", "remove /Docs"}));
  EXPECT_EQ(root.numberOfChildren(), 1);
  EXPECT_EQ(list.paths(), QStringList{"/Docs2"});

  // A path without a node still drops its entries.
  list.removeNodesFromTree("/Docs2/");
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(RemoteDeleteListTest, ClearingTheSelectionUnticksEveryEnteredNodeAndForgetsThem) {
  list.record("/Docs/Sub", sub);
  list.record("/Docs2", docs2);
  list.clearAllSelectedNodes();
  EXPECT_EQ(view.calls,
            (QStringList{"ancestors /Docs/Sub", "children /Docs/Sub", "ancestors /Docs2", "children /Docs2"}));
  EXPECT_EQ(sub->state(), 0);
  EXPECT_EQ(docs2->state(), 0);
  EXPECT_EQ(a->state(), 1);
  EXPECT_TRUE(list.isEmpty());
}

}  // namespace
