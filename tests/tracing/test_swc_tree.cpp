#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "naive_swc_tree.hpp"
#include "vq_swc_tree.h"

namespace {

// A tree of n regular nodes, all under the virtual root (the last entry of nodes), node i with id
// i + 1, position (i, 2i, 3i) and weight 0.5 i.
struct Fixture_Tree {
  explicit Fixture_Tree(int n) : tree(New_Swc_Tree()), model(n)
  {
    tree->root = Make_Virtual_Swc_Tree_Node();
    for (int i = 0; i < n; ++i) {
      Swc_Tree_Node *tn = New_Swc_Tree_Node();
      Swc_Node *d = Swc_Tree_Node_Data(tn);
      d->id = i + 1;
      d->x = i;
      d->y = 2 * i;
      d->z = 3 * i;
      d->d = 1 + i;
      tn->weight = 0.5 * i;
      nodes.push_back(tn);
      EXPECT_EQ(Swc_Tree_Node_Set_Parent(tn, tree->root), 1);
      model.set_parent(i, n);
    }
    nodes.push_back(tree->root);
    for (int i = 0; i <= n; ++i) {
      index[nodes[i]] = i;
    }
  }
  ~Fixture_Tree()
  {
    // Whatever was left detached goes back under the virtual root, so that Kill frees it.
    for (Swc_Tree_Node *tn : nodes) {
      if (tn->parent == nullptr && tn != tree->root) {
        Swc_Tree_Node_Set_Parent(tn, tree->root);
      }
    }
    Kill_Swc_Tree(tree);
  }
  int idx(const Swc_Tree_Node *tn) const { return tn == nullptr ? -1 : index.at(tn); }

  // The links of every node agree with the model's.
  void expect_same_links() const
  {
    for (size_t v = 0; v < nodes.size(); ++v) {
      SCOPED_TRACE(v);
      EXPECT_EQ(idx(nodes[v]->parent), model.parent[v]);
      std::vector<int> kids;
      const Swc_Tree_Node *before = nullptr;
      for (const Swc_Tree_Node *c = nodes[v]->first_child; c != nullptr; c = c->next_sibling) {
        EXPECT_EQ(c->parent, nodes[v]);
        EXPECT_EQ(c->prev_sibling, before);
        kids.push_back(idx(c));
        before = c;
      }
      EXPECT_EQ(nodes[v]->last_child, before);
      if (nodes[v]->parent == nullptr) {
        EXPECT_EQ(nodes[v]->prev_sibling, nullptr);
        EXPECT_EQ(nodes[v]->next_sibling, nullptr);
      }
      EXPECT_EQ(kids, model.children[v]);
      EXPECT_EQ(Swc_Tree_Node_Child_Number(nodes[v]), static_cast<int>(kids.size()));
    }
  }

  Swc_Tree *tree;
  vq_test::Naive_Forest model;
  std::vector<Swc_Tree_Node *> nodes;
  std::map<const Swc_Tree_Node *, int> index;
};

TEST(SwcTree, RandomEditsAgainstNaiveForest)
{
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    const int n = 3 + round % 9;
    Fixture_Tree ft(n);
    std::uniform_int_distribution<int> node(0, n - 1);
    std::uniform_int_distribution<int> any(0, n);  // n: the virtual root
    std::uniform_int_distribution<int> op(0, 4);
    for (int step = 0; step < 60; ++step) {
      const int a = node(rng);
      const int b = any(rng);
      const int o = op(rng);
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " op " << o << " " << a << " "
                                      << b);
      switch (o) {
        case 0:
          EXPECT_EQ(Swc_Tree_Node_Set_Parent(ft.nodes[a], ft.nodes[b]), ft.model.set_parent(a, b) ? 1 : 0);
          break;
        case 1:
          EXPECT_EQ(Swc_Tree_Node_Add_Child(ft.nodes[b], ft.nodes[a]), ft.model.set_parent(a, b) ? 1 : 0);
          break;
        case 2:
          if (b != n) {
            EXPECT_EQ(Swc_Tree_Node_Insert_Before(ft.nodes[a], ft.nodes[b]), ft.model.insert_before(a, b) ? 1 : 0);
          }
          break;
        case 3:
          Swc_Tree_Node_Set_Root(ft.nodes[a]);
          ft.model.set_root(a);
          break;
        default:
          if (step % 7 == 0) {
            Swc_Tree_Node_Detach_Parent(ft.nodes[a]);
            ft.model.remove(a);
          }
      }
      ft.expect_same_links();
      if (testing::Test::HasFailure()) {
        return;
      }
    }
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(ft.nodes[i]->weight, 0.5 * i);  // weights stay on their nodes
    }
  }
}

TEST(SwcTree, SetRootReversesThePathInPlace)
{
  // virtual: [0, 1, 2]; 1 -> 3 -> 4 -> 5 and 3 -> 6.
  Fixture_Tree ft(7);
  const auto link = [&](int child, int parent) {
    ASSERT_EQ(Swc_Tree_Node_Set_Parent(ft.nodes[child], ft.nodes[parent]), 1);
    ft.model.set_parent(child, parent);
  };
  link(3, 1);
  link(4, 3);
  link(5, 4);
  link(6, 3);
  Swc_Tree_Node_Set_Root(ft.nodes[5]);
  // 5 takes 1's slot under the virtual root; 4, 3, 1 hang below it, 6 stays with 3.
  EXPECT_EQ(ft.idx(ft.nodes[7]->first_child), 0);
  EXPECT_EQ(ft.idx(ft.nodes[0]->next_sibling), 5);
  EXPECT_EQ(ft.idx(ft.nodes[5]->next_sibling), 2);
  EXPECT_EQ(ft.idx(ft.nodes[4]->parent), 5);
  EXPECT_EQ(ft.idx(ft.nodes[3]->parent), 4);
  EXPECT_EQ(ft.idx(ft.nodes[1]->parent), 3);
  EXPECT_EQ(ft.idx(ft.nodes[6]->parent), 3);
  EXPECT_EQ(ft.idx(ft.nodes[3]->first_child), 6);  // the former parent comes after the old children
  EXPECT_EQ(ft.idx(ft.nodes[6]->next_sibling), 1);
  ft.model.set_root(5);
  ft.expect_same_links();
  Swc_Tree_Node_Set_Root(ft.nodes[5]);  // already a root: nothing
  Swc_Tree_Node_Set_Root(ft.nodes[7]);  // virtual: nothing
  ft.expect_same_links();

  const struct {
    int node;
    int root;
  } roots[] = {{5, 1}, {0, 1}, {2, 1}, {4, 0}, {1, 0}, {7, 0}};
  for (const auto &r : roots) {
    EXPECT_EQ(Swc_Tree_Node_Is_Root(ft.nodes[r.node]), r.root) << r.node;
  }
  EXPECT_EQ(Swc_Tree_Node_Is_Virtual(ft.nodes[7]), 1);
  EXPECT_EQ(Swc_Tree_Node_Is_Virtual(ft.nodes[3]), 0);

  // Set_Root of a node whose top has no parent leaves it a top node.
  Swc_Tree_Node_Detach_Parent(ft.nodes[5]);
  ft.model.remove(5);
  EXPECT_EQ(Swc_Tree_Node_Is_Root(ft.nodes[5]), 1);
  Swc_Tree_Node_Set_Root(ft.nodes[6]);
  ft.model.set_root(6);
  ft.expect_same_links();
  EXPECT_EQ(ft.nodes[6]->parent, nullptr);
}

TEST(SwcTree, IteratorListsPreorderWithVirtualRoot)
{
  Fixture_Tree ft(9);
  std::mt19937 rng(7);
  for (int i = 0; i < 9; ++i) {
    const int p = std::uniform_int_distribution<int>(0, 9)(rng);
    const int done = ft.model.set_parent(i, p) ? 1 : 0;
    EXPECT_EQ(Swc_Tree_Node_Set_Parent(ft.nodes[i], ft.nodes[p]), done);
  }
  ft.expect_same_links();
  const std::vector<int> expected = ft.model.preorder(9);
  EXPECT_EQ(Swc_Tree_Iterator_Start(ft.tree, 1, 0), static_cast<int>(expected.size()));
  std::vector<int> got;
  for (Swc_Tree_Node *tn; (tn = Swc_Tree_Next(ft.tree)) != nullptr;) {
    got.push_back(ft.idx(tn));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.front(), 9);
  EXPECT_EQ(Swc_Tree_Next(ft.tree), nullptr);

  Swc_Tree *empty = New_Swc_Tree();
  EXPECT_EQ(Swc_Tree_Next(empty), nullptr);
  EXPECT_EQ(Swc_Tree_Iterator_Start(empty, 1, 0), 0);
  EXPECT_EQ(Swc_Tree_Next(empty), nullptr);
  Kill_Swc_Tree(empty);
  Kill_Swc_Tree(nullptr);
}

TEST(SwcTreeDeathTest, IteratorOtherArguments)
{
  Swc_Tree *tree = New_Swc_Tree();
  EXPECT_DEATH(Swc_Tree_Iterator_Start(tree, 0, 0), "data value error");
  EXPECT_DEATH(Swc_Tree_Iterator_Start(tree, 1, 1), "data value error");
  EXPECT_DEATH(Swc_Tree_Iterator_Start(tree, 2, 0), "data value error");
  Kill_Swc_Tree(tree);
}

// A long unbranched run, as a traced neurite gives, is walked and freed without recursion.
TEST(SwcTree, DeepChain)
{
  Swc_Tree *tree = New_Swc_Tree();
  tree->root = Make_Virtual_Swc_Tree_Node();
  Swc_Tree_Node *parent = tree->root;
  const int n = 200000;
  Swc_Tree_Node *last = nullptr;
  for (int i = 0; i < n; ++i) {
    Swc_Tree_Node *tn = New_Swc_Tree_Node();
    tn->node.id = -1;
    Swc_Tree_Node_Add_Child(parent, tn);
    parent = tn;
    last = tn;
  }
  last->node.id = 5;
  EXPECT_EQ(Swc_Tree_Iterator_Start(tree, 1, 0), n + 1);
  Swc_Tree_Node_Set_Root(last);
  EXPECT_EQ(Swc_Tree_Resort_Id(tree), n);
  EXPECT_EQ(last->node.id, 1);
  Swc_Tree_Regularize(tree);  // the resort left no id -1: nothing is spliced
  EXPECT_EQ(Swc_Tree_Iterator_Start(tree, 1, 0), n + 1);
  Kill_Swc_Tree(tree);
}

// Many children under one node, as the tree of a large trace hangs every circle under its virtual
// root: appends keep their order, and detaching from the front, the middle and the end, moving
// nodes before others and re-appending keep the list in step with the model.
TEST(SwcTree, ManyChildrenKeepTheirOrder)
{
  const int n = 80000;
  Fixture_Tree ft(n);
  ft.expect_same_links();
  const int v = n;  // the virtual root
  const struct {
    int node, other;  // other < 0: detach and append again; else insert node before other
  } moves[] = {{0, -1}, {n - 1, -1}, {n / 2, -1}, {5, 0}, {n - 2, 1}, {7, n / 2}, {n / 2 + 1, 7}, {1, -1}, {3, 2}};
  for (const auto &m : moves) {
    if (m.other < 0) {
      Swc_Tree_Node_Detach_Parent(ft.nodes[m.node]);
      ft.model.remove(m.node);
      EXPECT_EQ(Swc_Tree_Node_Set_Parent(ft.nodes[m.node], ft.nodes[v]), 1);
      ft.model.set_parent(m.node, v);
    } else {
      EXPECT_EQ(Swc_Tree_Node_Insert_Before(ft.nodes[m.node], ft.nodes[m.other]), 1);
      ft.model.insert_before(m.node, m.other);
    }
  }
  ft.expect_same_links();
  // A run hung below the last child, then rerooted at its far end: the rerooted end takes the
  // slot of the run's top among the virtual root's children.
  const int top = ft.model.children[v].back();
  int below = top;
  for (int k = 0; k < 4; ++k) {
    const int c = ft.model.children[v][k];
    EXPECT_EQ(Swc_Tree_Node_Add_Child(ft.nodes[below], ft.nodes[c]), 1);
    ft.model.set_parent(c, below);
    below = c;
  }
  Swc_Tree_Node_Set_Root(ft.nodes[below]);
  ft.model.set_root(below);
  ft.expect_same_links();
  EXPECT_EQ(ft.nodes[v]->last_child, ft.nodes[below]);
}

// 80,000 nodes hung one after another under one node take time linear in their number: the
// bound is 80 ms in an optimised build (a list walked to its end on every append takes seconds),
// looser under the sanitizers. The least of three trials, so that a busy machine does not fail
// it; the nodes are made outside the timing. The children keep the order they were hung in.
TEST(SwcTree, EightyThousandChildrenHangInLinearTime)
{
#if defined(VQ_ADDRESS_SANITIZER) || defined(__SANITIZE_UNDEFINED__) || !defined(NDEBUG)
  const double bound_ms = 400;
#else
  const double bound_ms = 80;
#endif
  const int n = 80000;
  double least_ms = 1e300;
  for (int trial = 0; trial < 3; ++trial) {
    Swc_Tree *tree = New_Swc_Tree();
    tree->root = Make_Virtual_Swc_Tree_Node();
    std::vector<Swc_Tree_Node *> nodes(n);
    for (int i = 0; i < n; ++i) {
      nodes[i] = New_Swc_Tree_Node();
      nodes[i]->node.id = i + 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    int hung = 0;
    for (Swc_Tree_Node *tn : nodes) {
      hung += Swc_Tree_Node_Set_Parent(tn, tree->root);
    }
    const auto t1 = std::chrono::steady_clock::now();
    least_ms = std::min(least_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    EXPECT_EQ(hung, n);
    int k = 0;
    const Swc_Tree_Node *before = nullptr;
    for (const Swc_Tree_Node *c = tree->root->first_child; c != nullptr && k < n; c = c->next_sibling, ++k) {
      if (c != nodes[k] || c->prev_sibling != before || c->parent != tree->root) {
        ADD_FAILURE() << "child " << k << " out of order or mislinked";
        break;
      }
      before = c;
    }
    EXPECT_EQ(k, n);
    EXPECT_EQ(tree->root->last_child, nodes[n - 1]);
    EXPECT_EQ(nodes[n - 1]->next_sibling, nullptr);
    Kill_Swc_Tree(tree);
  }
  EXPECT_LE(least_ms, bound_ms);
}

// Regularize against a splice in the model, with -1 ids at the top, in the middle, nested and at
// leaves; then Resort_Id and Write_Swc_Tree against the model's pre-order.
TEST(SwcTree, RegularizeResortAndWrite)
{
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    const int n = 2 + round % 10;
    Fixture_Tree ft(n);
    for (int i = 0; i < n; ++i) {
      const int p = std::uniform_int_distribution<int>(0, n)(rng);
      const bool done = ft.model.set_parent(i, p);
      ASSERT_EQ(Swc_Tree_Node_Set_Parent(ft.nodes[i], ft.nodes[p]), done ? 1 : 0);
    }
    std::vector<bool> gone(n);
    for (int i = 0; i < n; ++i) {
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        gone[i] = true;
        ft.nodes[i]->node.id = -1;
      }
    }
    // The model's splice: children move to the parent in the node's place.
    vq_test::Naive_Forest &m = ft.model;
    for (int v : m.preorder(n)) {
      if (v != n && gone[v]) {
        m.splice(v);
      }
    }
    Swc_Tree_Regularize(ft.tree);
    std::vector<int> remaining;
    for (int v : m.preorder(n)) {
      remaining.push_back(v);
    }
    EXPECT_EQ(Swc_Tree_Iterator_Start(ft.tree, 1, 0), static_cast<int>(remaining.size()));
    std::vector<int> got;
    for (Swc_Tree_Node *tn; (tn = Swc_Tree_Next(ft.tree)) != nullptr;) {
      got.push_back(ft.idx(tn));
      if (tn->parent != nullptr) {
        EXPECT_EQ(ft.idx(tn->parent), m.parent[ft.idx(tn)]);
      }
    }
    EXPECT_EQ(got, remaining);

    // Resort: pre-order numbers; the file lists them with parents from the links.
    const int count = Swc_Tree_Resort_Id(ft.tree);
    EXPECT_EQ(count, static_cast<int>(remaining.size()) - 1);
    std::map<int, int> new_id;
    for (size_t k = 1; k < remaining.size(); ++k) {
      new_id[remaining[k]] = static_cast<int>(k);
    }
    std::ostringstream expected;
    for (size_t k = 1; k < remaining.size(); ++k) {
      const int v = remaining[k];
      const int pid = m.parent[v] == n ? -1 : new_id[m.parent[v]];
      EXPECT_EQ(ft.nodes[v]->node.id, static_cast<int>(k));
      EXPECT_EQ(ft.nodes[v]->node.parent_id, pid);
      EXPECT_LT(pid, static_cast<int>(k));
      expected << k << " 2 " << v << " " << 2 * v << " " << 3 * v << " " << 1 + v << " " << pid << "\n";
    }
    // The written parent comes from the links, not from the stored parent_id.
    for (size_t k = 1; k < remaining.size(); ++k) {
      ft.nodes[remaining[k]]->node.parent_id = 1000;
    }
    EXPECT_EQ(0, Write_Swc_Tree("tree.swc", ft.tree));
    std::ifstream in("tree.swc");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected.str());
    // Freed nodes must not be touched by the fixture's clean-up.
    std::vector<Swc_Tree_Node *> kept;
    for (int v : remaining) {
      kept.push_back(ft.nodes[v]);
    }
    ft.nodes = kept;
  }
}

TEST(SwcTree, RegularizeRegularRootWithMinusOne)
{
  Swc_Tree *tree = New_Swc_Tree();
  Swc_Tree_Node *top = New_Swc_Tree_Node();
  top->node.id = -1;
  tree->root = top;
  for (int i = 0; i < 3; ++i) {
    Swc_Tree_Node *c = New_Swc_Tree_Node();
    c->node.id = 10 + i;
    Swc_Tree_Node_Add_Child(top, c);
  }
  Swc_Tree_Regularize(tree);
  ASSERT_NE(tree->root, nullptr);
  EXPECT_EQ(Swc_Tree_Node_Is_Virtual(tree->root), 1);
  std::vector<int> ids;
  for (Swc_Tree_Node *c = tree->root->first_child; c != nullptr; c = c->next_sibling) {
    ids.push_back(c->node.id);
    EXPECT_EQ(Swc_Tree_Node_Is_Root(c), 1);
  }
  EXPECT_EQ(ids, (std::vector<int>{10, 11, 12}));
  Kill_Swc_Tree(tree);
}

// A failed write is reported, whether it fails in the buffered lines or at the close; a tree with
// nothing to write succeeds even on a full device.
TEST(SwcTree, WriteReportsFailedWrites)
{
  struct Case {
    const char *path;
    int nodes;
    int expected;
  };
  const Case cases[] = {
      {"/dev/full", 1, -1},     // one short line: fails when the buffer is flushed
      {"/dev/full", 2000, -1},  // more than a buffer: fails while writing
      {"/dev/full", 0, 0},
      {"written.swc", 2000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + std::to_string(c.nodes) + " nodes");
    Swc_Tree *tree = New_Swc_Tree();
    tree->root = Make_Virtual_Swc_Tree_Node();
    for (int i = 0; i < c.nodes; ++i) {
      Swc_Tree_Node *tn = New_Swc_Tree_Node();
      tn->node.id = i + 1;
      tn->node.d = 1.0;
      Swc_Tree_Node_Add_Child(tree->root, tn);
    }
    EXPECT_EQ(c.expected, Write_Swc_Tree(c.path, tree));
    if (c.expected == 0 && c.nodes > 0) {
      std::ifstream in(c.path);
      std::string line;
      int lines = 0;
      while (std::getline(in, line)) {
        ++lines;
      }
      EXPECT_EQ(c.nodes, lines);
    }
    Kill_Swc_Tree(tree);
  }
}

TEST(SwcTreeDeathTest, WriteUnopenable)
{
  Swc_Tree *tree = New_Swc_Tree();
  EXPECT_DEATH(Write_Swc_Tree("no-such-dir/tree.swc", tree), "file open error");
  Kill_Swc_Tree(tree);
}

}  // namespace
