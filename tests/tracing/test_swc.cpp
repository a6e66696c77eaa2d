/*
 * Checks the SWC array list against small tables, hand-built graphs and random forests: the parent
 * index of each node, the directed graph made from those indices, the list rebuilt from a graph,
 * and the text written to a file. The cases build on each other, since a list gives a queue, the
 * queue gives the edges, and the edges drive the rebuild. Array positions and node ids are
 * different things throughout: queues and graph vertices use positions, while the rebuilt lists
 * are compared by id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "chain_structure.hpp"
#include "vq_graph.h"
#include "vq_swc.h"

namespace {

// Derives the other fields from x and id so that a swapped or dropped field shows up in a
// comparison. For example, node(8, 4, 2, 5) has y 4, z -2, d 2.5, type 1 and label 5.
Swc_Node node(int id, int parent, double x = 0, int label = 0)
{
  Swc_Node n;
  Default_Swc_Node(&n);
  n.id = id;
  n.parent_id = parent;
  n.x = x;
  n.y = 2 * x;
  n.z = -x;
  n.d = 0.5 + x;
  n.type = id % 7;
  n.label = label;
  return n;
}

// Keeps the order of the vector, so position i in the list is nodes[i]. The caller must release
// the result with Kill_Swc_Arraylist.
Swc_Arraylist *list_of(const std::vector<Swc_Node> &nodes)
{
  Swc_Arraylist *sc = New_Swc_Arraylist();
  for (const Swc_Node &n : nodes) {
    Swc_Arraylist_Add(sc, n);
  }
  return sc;
}

TEST(SwcArray, QueueAndGraph)
{
  struct Case {
    std::vector<std::pair<int, int>> id_parent;
    // Entry i is the array position of node i's parent, or -1 when the list has no such node.
    std::vector<int> queue;
  };
  const Case cases[] = {
      {{{1, -1}, {2, 1}, {3, 2}, {4, 1}}, {-1, 0, 1, 0}},
      {{{10, 30}, {20, 10}, {30, -1}}, {2, 0, -1}},            // a parent listed after its child
      {{{1, -1}, {2, 99}, {3, -7}}, {-1, -1, -1}},              // not found, negative
      {{{5, -1}, {5, -1}, {6, 5}}, {-1, -1, 0}},                // a repeated id: its first node
      {{{1, 1}}, {0}},                                          // its own parent
      {{}, {}},
  };
  for (const Case &c : cases) {
    std::vector<Swc_Node> nodes;
    for (const auto &ip : c.id_parent) {
      nodes.push_back(node(ip.first, ip.second));
    }
    Swc_Arraylist *sc = list_of(nodes);
    const int n = static_cast<int>(nodes.size());
    // With a null buffer the function allocates the queue itself, and the caller releases it with
    // free.
    int *q = Swc_Arraylist_Queue(sc, nullptr);
    EXPECT_EQ(std::vector<int>(q, q + n), c.queue);
    free(q);
    // The extra last element holds 77 as a guard: it must survive, which shows that only n entries
    // are written.
    std::vector<int> given(n + 1, 77);
    EXPECT_EQ(Swc_Arraylist_Queue(sc, given.data()), given.data());
    EXPECT_EQ(std::vector<int>(given.begin(), given.begin() + n), c.queue);
    EXPECT_EQ(given[n], 77);

    std::vector<int> gq(n + 1, 77);
    // The graph must come out the same with no queue buffer and with the caller's; in the second
    // case gq must also end up holding the queue.
    for (int *qq : {static_cast<int *>(nullptr), gq.data()}) {
      VQGraph *g = Swc_Arraylist_Graph(sc, qq);
      EXPECT_EQ(g->directed, 1);
      EXPECT_EQ(g->nvertex, n);
      EXPECT_EQ(g->weights, nullptr);
      std::vector<std::pair<int, int>> edges, want;
      for (int e = 0; e < g->nedge; ++e) {
        edges.push_back({g->edges[e][0], g->edges[e][1]});
      }
      // Edges run from parent to child, in order of the child's position. Queue {2, 0, -1} gives
      // (2, 0) and (0, 1), and a node that is its own parent gives the loop (0, 0).
      for (int i = 0; i < n; ++i) {
        if (c.queue[i] >= 0) {
          want.push_back({c.queue[i], i});
        }
      }
      EXPECT_EQ(edges, want);
      Kill_Graph(g);
    }
    EXPECT_EQ(std::vector<int>(gq.begin(), gq.begin() + n), c.queue);
    Kill_Swc_Arraylist(sc);
  }
}

std::vector<std::pair<int, int>> id_parent(const Swc_Arraylist *sc)
{
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < sc->length; ++i) {
    out.push_back({sc->array[i].id, sc->array[i].parent_id});
  }
  return out;
}

TEST(SwcArray, Rebuild)
{
  // A two-node chain: the parent with parent id -1, then the child under it; a lone node goes.
  Swc_Arraylist *sc = list_of({node(4, -1, 1, 3), node(8, 4, 2, 5), node(9, -1, 3)});
  VQGraph *g = Swc_Arraylist_Graph(sc, nullptr);
  Swc_Arraylist *out = Swc_Arraylist_Rebuild(sc, g);
  EXPECT_EQ(id_parent(out), (std::vector<std::pair<int, int>>{{4, -1}, {8, 4}}));
  EXPECT_EQ(out->array[0].label, 3);  // other fields copied
  EXPECT_EQ(out->array[1].label, 5);
  EXPECT_EQ(out->array[1].x, 2);
  EXPECT_EQ(out->array[1].d, 2.5);
  EXPECT_EQ(out->array[1].type, 8 % 7);
  Kill_Swc_Arraylist(out);
  Kill_Graph(g);

  // A graph of the caller's: a node with two incoming edges is added once per edge; vertices past
  // the array are left out with their edges.
  VQGraph *h = Make_Graph(5, 1, 0);
  Graph_Set_Directed(h, 1);
  // Positions 0, 1, 2 hold ids 4, 8, 9. Vertex 2 has no incoming edge, so 9 comes first with
  // parent -1; the edges then add 4 under 9, 4 under 8 and 8 under 4, in edge order. Vertex 7 has
  // no node, so its two edges add nothing.
  for (auto e : std::vector<std::pair<int, int>>{{2, 0}, {1, 0}, {0, 1}, {2, 7}, {7, 1}}) {
    Graph_Add_Edge(h, e.first, e.second);
  }
  out = Swc_Arraylist_Rebuild(sc, h);
  EXPECT_EQ(id_parent(out), (std::vector<std::pair<int, int>>{{9, -1}, {4, 9}, {4, 8}, {8, 4}}));
  Kill_Swc_Arraylist(out);
  Kill_Graph(h);
  Kill_Swc_Arraylist(sc);

  // Random forests in shuffled order, rebuilt from their own graph, against a plain rebuild.
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    const int n = 1 + round % 15;
    std::vector<Swc_Node> nodes;
    for (int i = 0; i < n; ++i) {
      // A parent id is drawn only from nodes made earlier, 100 to 100 + i - 1, so no cycle can
      // arise; the shuffle afterwards lets children precede their parents.
      const int parent = i == 0 || rng() % 4 == 0 ? -1 : static_cast<int>(100 + rng() % i);
      nodes.push_back(node(100 + i, parent, i));
    }
    std::shuffle(nodes.begin(), nodes.end(), rng);
    Swc_Arraylist *list = list_of(nodes);
    VQGraph *graph = Swc_Arraylist_Graph(list, nullptr);
    Swc_Arraylist *rebuilt = Swc_Arraylist_Rebuild(list, graph);
    // Maps id to shuffled position; ids stop at 100 + n - 1, hence the size.
    std::vector<int> index(n + 100, -1);
    for (int i = 0; i < n; ++i) {
      index[nodes[i].id] = i;
    }
    std::vector<int> indeg(n, 0), outdeg(n, 0);
    for (int i = 0; i < n; ++i) {
      if (nodes[i].parent_id >= 0) {
        ++indeg[i];
        ++outdeg[index[nodes[i].parent_id]];
      }
    }
    std::vector<std::pair<int, int>> want;
    // Tops that have children come first, then every node with a parent, both in array order. Lone
    // nodes are dropped, so a one-node round expects an empty list.
    for (int i = 0; i < n; ++i) {
      if (indeg[i] == 0 && outdeg[i] > 0) {
        want.push_back({nodes[i].id, -1});
      }
    }
    for (int i = 0; i < n; ++i) {
      if (nodes[i].parent_id >= 0) {
        want.push_back({nodes[i].id, nodes[i].parent_id});
      }
    }
    EXPECT_EQ(id_parent(rebuilt), want) << "round " << round;
    Kill_Swc_Arraylist(rebuilt);
    Kill_Graph(graph);
    Kill_Swc_Arraylist(list);
  }
}

TEST(SwcArray, ToSwcFile)
{
  // The sizes make %g use both plain and exponent forms: 0.25 stays as it is, 1e-5 prints as 1e-05
  // and 12345678 as 1.23457e+07.
  Swc_Arraylist *sc = list_of({node(1, -1, 0.25), node(2, 1, 1e-5), node(3, 2, 12345678)});
  Swc_Arraylist_To_Swc_File(sc, "array.swc");
  std::string expected;
  for (int i = 0; i < sc->length; ++i) {
    const Swc_Node &n = sc->array[i];
    char buf[200];
    snprintf(buf, sizeof buf, "%d %d %g %g %g %g %d\n", n.id, n.type, n.x, n.y, n.z, n.d, n.parent_id);
    expected += buf;
  }
  EXPECT_EQ(vq_test::file_text("array.swc"), expected);
  Swc_Arraylist *empty = New_Swc_Arraylist();
  Swc_Arraylist_To_Swc_File(empty, "empty.swc");
  EXPECT_EQ(vq_test::file_text("empty.swc"), "");
  Kill_Swc_Arraylist(empty);
  Kill_Swc_Arraylist(sc);
}

}  // namespace
