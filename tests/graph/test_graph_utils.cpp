// Dense-matrix graph algorithms: Prim's tree, the matrix Dijkstra and its neighbour rows,
// connectivity, greedy isolation, the Hungarian assignment and the path printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "container_support.hpp"
#include "naive_graph.hpp"
#include "vq_graph_utils.h"

namespace {

using vq_test::stdout_of;
// Checks the graph algorithms that work on row-pointer matrices, plus the neighbour rows built
// from an edge array. Rows supplies the T** views; the functions write into them, so tests prefill
// outputs with odd values to prove a write and copy inputs they need afterwards. In weight
// matrices +infinity means no edge, while in the integer matrices only 1 is an edge. Small cases
// are worked by hand, and random ones are compared with naive searches, with all permutations, or
// with a property the result must have.
constexpr double inf = std::numeric_limits<double>::infinity();

// Row-pointer view of a row-major buffer.
template <typename T>
struct Rows {
  std::vector<T> data;
  // These point into data, so data must keep its length: the tests assign lists of the same size.
  // A copied Rows would still point into the source's buffer. Setting a row to null only hides it
  // from the callee, and data still owns the cells.
  std::vector<T *> rows;
  Rows(int m, int n, T fill = T()) : data(static_cast<size_t>(m) * n, fill), rows(m)
  {
    for (int i = 0; i < m; ++i) {
      // The offset is computed in size_t, so a large m by n buffer does not overflow int.
      rows[i] = data.data() + static_cast<size_t>(i) * n;
    }
  }
  T **get() { return rows.data(); }
};

TEST(GraphUtils, PrimTree)
{
  Rows<double> w(3, 3, inf);
  w.rows[0][1] = w.rows[1][0] = 1;
  w.rows[1][2] = w.rows[2][1] = 2;
  w.rows[0][2] = w.rows[2][0] = 5;
  // A tree on n vertices needs room for n - 1 edges.
  graph_edge_t tree[2];
  int count = -1;
  double sum = -1;
  // The tree grows from vertex 2: 1 joins at weight 2, which lowers the best edge of 0 from 5 to
  // 1, so the sum is 2 + 1 = 3.
  EXPECT_EQ(0, Graph_Mst_From_Adjmat(w.get(), tree, 3, &count, &sum));
  EXPECT_EQ(2, count);
  EXPECT_EQ(3.0, sum);
  EXPECT_EQ(1, tree[0][0]);
  EXPECT_EQ(2, tree[0][1]);
  EXPECT_EQ(0, tree[1][0]);
  EXPECT_EQ(1, tree[1][1]);
  // Count and sum are optional outputs.
  EXPECT_EQ(0, Graph_Mst_From_Adjmat(w.get(), tree, 3, nullptr, nullptr));

  // A disconnected matrix still gives n-1 edges, some at +infinity.
  Rows<double> d(4, 4, inf);
  d.rows[0][1] = d.rows[1][0] = 4;
  d.rows[2][3] = d.rows[3][2] = 1;
  graph_edge_t four[3];
  // From vertex 3, 2 joins at weight 1. Vertices 0 and 1 are then both at +infinity and 1, the
  // later slot, joins next. That lowers 0 to weight 4 through 1, so the edges are (2, 3), (1, 3)
  // and (0, 1).
  EXPECT_EQ(0, Graph_Mst_From_Adjmat(d.get(), four, 4, &count, &sum));
  EXPECT_EQ(3, count);
  EXPECT_EQ(inf, sum);
  // Equal weights (+infinity here): only a strictly smaller entry replaces a slot's edge, and
  // the last of the equal slots is taken.
  EXPECT_EQ((std::vector<int>{2, 3, 1, 3, 0, 1}),
            std::vector<int>({four[0][0], four[0][1], four[1][0], four[1][1], four[2][0], four[2][1]}));

  // One vertex or none: no edge, sum 0, nothing read.
  for (int n : {1, 0, -2}) {
    // Values the function would not return here, so the zeros below show that both outputs are
    // written even without a tree.
    count = -1;
    sum = -1;
    EXPECT_EQ(0, Graph_Mst_From_Adjmat(nullptr, nullptr, n, &count, &sum)) << n;
    EXPECT_EQ(0, count);
    EXPECT_EQ(0.0, sum);
  }
}

TEST(GraphUtils, MatrixDijkstraAgainstNaive)
{
  Rows<double> w(3, 3, inf);
  w.rows[1][2] = w.rows[2][1] = 4;
  Rows<int> nbr(3, 3);
  std::vector<double> dist(3);
  std::vector<int> path(3);
  // The settled marks come from the caller and start at zero; each search below gets a new vector.
  std::vector<int8_t> checked(3, 0);
  Graph_Shortest_Path_From_Adjmat(w.get(), 3, nbr.get(), 2, dist.data(), path.data(), checked.data());
  EXPECT_EQ((std::vector<double>{inf, 4, 0}), dist);
  EXPECT_EQ((std::vector<int>{-1, 2, -1}), path);
  // The search also fills the neighbour rows. The first cell of a row is its neighbour count, and
  // the neighbours follow from cell 1.
  EXPECT_EQ((std::vector<int>{0, 1, 1}), std::vector<int>({nbr.rows[0][0], nbr.rows[1][0], nbr.rows[2][0]}));

  // Two routes of equal length to 3: vertex 1 settles first (the lower index) and keeps 3, as
  // only a strictly shorter route replaces a predecessor.
  Rows<double> sq(4, 4, inf);
  for (auto [i, j] : {std::pair{0, 1}, {0, 2}, {1, 3}, {2, 3}}) {
    sq.rows[i][j] = sq.rows[j][i] = 1;
  }
  Rows<int> nsq(4, 4);
  std::vector<double> dsq(4);
  std::vector<int> psq(4);
  std::vector<int8_t> csq(4, 0);
  Graph_Shortest_Path_From_Adjmat(sq.get(), 4, nsq.get(), 0, dsq.data(), psq.data(), csq.data());
  EXPECT_EQ((std::vector<double>{0, 1, 1, 2}), dsq);
  EXPECT_EQ((std::vector<int>{-1, 0, 0, 1}), psq);

  // Neighbours in either direction, ascending; null rows are skipped.
  Rows<double> a(3, 3, inf);
  a.rows[2][0] = 1;
  a.rows[1][1] = 1;
  Rows<int> rows(3, 3, -7);
  rows.rows[1] = nullptr;
  // The single entry [2][0] makes 0 and 2 neighbours of each other. Cell 3 of the buffer is where
  // the hidden row 1 begins, and it must keep its fill.
  Graph_Wmat_Neighbor_List(a.get(), rows.get(), 3);
  EXPECT_EQ(1, rows.rows[0][0]);
  EXPECT_EQ(2, rows.rows[0][1]);
  EXPECT_EQ(1, rows.rows[2][0]);
  EXPECT_EQ(0, rows.rows[2][1]);
  EXPECT_EQ(-7, rows.data[3]);

  std::mt19937 rng(5);
  for (int n : {2, 9, 40}) {
    Rows<double> m(n, n, inf);
    std::vector<vq_test::Plain_Edge> edges;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (rng() % 3 == 0) {
          // Whole weights keep the path sums exact, so the distances can be compared with ==.
          const double x = static_cast<double>(1 + rng() % 30);
          // The matrix needs both directions, while the naive search takes each edge once.
          m.rows[i][j] = m.rows[j][i] = x;
          edges.push_back({i, j, x});
        }
      }
    }
    Rows<int> nb(n, n);
    std::vector<double> d(n);
    std::vector<int> p(n);
    std::vector<int8_t> c(n, 0);
    Graph_Shortest_Path_From_Adjmat(m.get(), n, nb.get(), 0, d.data(), p.data(), c.data());
    EXPECT_EQ(vq_test::naive_distances(n, edges, 0), d) << n;
    EXPECT_EQ("", vq_test::check_predecessors(n, edges, 0, d.data(), p.data(),
                                              [](double x, double y, int) { return x + y; }));
  }
}

TEST(GraphUtils, ConnectivityAndIsolation)
{
  Rows<int> id(2, 2);
  id.rows[0][0] = id.rows[1][1] = 1;
  EXPECT_EQ(0, Is_Adjmat_Connected(id.get(), 2));
  id.rows[1][0] = 1;  // reachable from 0 needs conn[0][1]
  EXPECT_EQ(0, Is_Adjmat_Connected(id.get(), 2));
  id.rows[0][1] = 1;
  EXPECT_EQ(1, Is_Adjmat_Connected(id.get(), 2));
  // A single vertex counts as connected, but no vertex at all does not, and then the matrix is not
  // read.
  EXPECT_EQ(1, Is_Adjmat_Connected(id.get(), 1));
  EXPECT_EQ(0, Is_Adjmat_Connected(nullptr, 0));
  EXPECT_EQ(0, Is_Adjmat_Connected(nullptr, -1));
  Rows<int> chain(5, 5);
  for (int i = 0; i + 1 < 5; ++i) {
    chain.rows[i + 1][i] = chain.rows[i][i + 1] = 2;  // only entries equal to 1 are edges
  }
  EXPECT_EQ(0, Is_Adjmat_Connected(chain.get(), 5));
  for (int i = 0; i + 1 < 5; ++i) {
    chain.rows[i + 1][i] = chain.rows[i][i + 1] = 1;
  }
  EXPECT_EQ(1, Is_Adjmat_Connected(chain.get(), 5));

  Rows<int> star(5, 5);
  for (int i = 1; i < 5; ++i) {
    star.rows[0][i] = star.rows[i][0] = 1;
  }
  // With no output array given, the function allocates one that the caller frees. The hub goes
  // first and is marked -1; that leaves the four outer vertices without neighbours, marked 0.
  int *nnbr = Adjmat_Isolate(star.get(), 5, nullptr);
  EXPECT_EQ((std::vector<int>{-1, 0, 0, 0, 0}), std::vector<int>(nnbr, nnbr + 5));
  EXPECT_EQ(0, std::accumulate(star.rows[0], star.rows[0] + 5, 0));
  free(nnbr);

  // The path 0-1-2-3-4-5: the first of equal degrees goes, so 1, then 3, then 4 (the last of
  // equal degrees would take 4, 2 and 1).
  Rows<int> path(6, 6);
  for (int i = 0; i + 1 < 6; ++i) {
    path.rows[i][i + 1] = path.rows[i + 1][i] = 1;
  }
  std::vector<int> kept(6, 99);
  Adjmat_Isolate(path.get(), 6, kept.data());
  // The degrees are 1, 2, 2, 2, 2, 1. Without 1 the first vertex of degree 2 is 3; without that
  // just the edge 4-5 is left, both ends have degree 1, and 4 goes as the first.
  EXPECT_EQ((std::vector<int>{0, -1, 0, -1, -1, 0}), kept);

  // Random symmetric matrices: no edge is left among the kept vertices.
  std::mt19937 rng(9);
  for (int n : {3, 12, 30}) {
    Rows<int> c(n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        c.rows[i][j] = c.rows[j][i] = rng() % 4 == 0;
      }
    }
    // The call clears edges in c, so the check for leftover edges needs the original matrix.
    const std::vector<int> before = c.data;
    std::vector<int> out(n, 99);
    EXPECT_EQ(out.data(), Adjmat_Isolate(c.get(), n, out.data()));
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(out[i] == -1 || out[i] == 0);
      for (int j = 0; j < n; ++j) {
        if (out[i] == 0 && out[j] == 0) {
          EXPECT_EQ(0, before[static_cast<size_t>(i) * n + j]) << i << "," << j;
        }
        // The row of a removed vertex must be cleared in the caller's matrix.
        if (out[i] == -1) {
          EXPECT_EQ(0, c.rows[i][j]);
        }
      }
    }
  }
}

// Returns the least cost over all ways to give each of m rows its own column. Row k takes the k-th
// column of a permutation, so m must not exceed n. With n = m + 2 each assignment is tried twice,
// as the two unused columns swap places, which does no harm to a minimum.
double brute_force_assignment(const std::vector<std::vector<double>> &w, int m, int n)
{
  std::vector<int> cols(n);
  // next_permutation visits every order only when it starts from the sorted one.
  std::iota(cols.begin(), cols.end(), 0);
  double best = inf;
  do {
    double s = 0;
    for (int k = 0; k < m; ++k) {
      s += w[k][cols[k]];
    }
    best = std::min(best, s);
  } while (std::next_permutation(cols.begin(), cols.end()));
  return best;
}

TEST(GraphUtils, HungarianAssignment)
{
  Rows<double> w(2, 2);
  w.data = {1, 2, 2, 1};
  Rows<int> r(2, 2, 7);
  double cost = 0;
  EXPECT_EQ("Using heuristic\n", stdout_of([&] { cost = Adjmat_Hungarian(w.get(), 2, 2, r.get()); }));
  EXPECT_EQ(2.0, cost);
  EXPECT_EQ((std::vector<int>{1, 0, 0, 1}), r.data);
  // The cost matrix is overwritten with reduced costs: 1 is taken off each row or column, which
  // leaves 0 at the chosen cells.
  EXPECT_EQ((std::vector<double>{0, 1, 1, 0}), w.data);

  // Outside the contract: nothing runs, nothing is printed, the result is zeroed.
  Rows<double> tall(3, 2, 1.0);
  // Three rows cannot each get their own of two columns, so the cost is +infinity and the input
  // matrix stays as it was.
  Rows<int> rt(3, 2, 5);
  EXPECT_EQ("", stdout_of([&] { cost = Adjmat_Hungarian(tall.get(), 3, 2, rt.get()); }));
  EXPECT_EQ(inf, cost);
  EXPECT_EQ(std::vector<int>(6, 0), rt.data);
  EXPECT_EQ(std::vector<double>(6, 1.0), tall.data);
  EXPECT_EQ(inf, Adjmat_Hungarian(nullptr, 0, 3, nullptr));

  // Worked by hand. Square: the columns are reduced first (minima 0, 2, 0, cost 2), so the
  // reduced costs are those of the column-reduced matrix (row_dec 0, 1, 0; col_inc 0). One row of
  // two columns: no column reduction, else the unassigned column's minimum would be paid too.
  const struct {
    int m, n;
    std::vector<double> costs;
    double total;
    std::vector<int> result;
    std::vector<double> reduced;
  } worked[] = {
      {3, 3, {2, 2, 0, 5, 3, 4, 0, 2, 5}, 3, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {2, 0, 0, 4, 0, 3, 0, 0, 5}},
      {1, 2, {1, 2}, 1, {1, 0}, {0, 1}},
  };
  // In the square case the middle row 5, 3, 4 becomes 5, 1, 4 after the column minima and 4, 0, 3
  // after its own minimum 1. The cost is 2 + 1 = 3, equal to the chosen 0 + 3 + 0. In the 1 by 2
  // case, paying both column minima would give 3 instead of 1.
  for (const auto &c : worked) {
    Rows<double> wc(c.m, c.n);
    wc.data = c.costs;
    Rows<int> rc(c.m, c.n, 7);
    stdout_of([&] { cost = Adjmat_Hungarian(wc.get(), c.m, c.n, rc.get()); });
    EXPECT_EQ(c.total, cost) << c.m << "x" << c.n;
    EXPECT_EQ(c.result, rc.data) << c.m << "x" << c.n;
    EXPECT_EQ(c.reduced, wc.data) << c.m << "x" << c.n;
  }

  // Small integer matrices against every permutation.
  std::mt19937 rng(21);
  for (int trial = 0; trial < 60; ++trial) {
    const int m = 1 + static_cast<int>(rng() % 5);
    // n runs from m to m + 2, so at most 7! = 5040 permutations are tried per trial.
    const int n = m + static_cast<int>(rng() % 3);
    Rows<double> c(m, n);
    std::vector<std::vector<double>> plain(m, std::vector<double>(n));
    for (int k = 0; k < m; ++k) {
      for (int l = 0; l < n; ++l) {
        // Odd trials draw from 0 to 3 to get many ties, even ones from 0 to 99. The plain copy
        // keeps the costs, since c is overwritten.
        plain[k][l] = c.rows[k][l] = static_cast<double>(rng() % (trial % 2 ? 4 : 100));
      }
    }
    Rows<int> res(m, n);
    stdout_of([&] { cost = Adjmat_Hungarian(c.get(), m, n, res.get()); });
    // Only the cost is compared with brute force, since with ties several assignments can be
    // equally cheap.
    ASSERT_EQ(brute_force_assignment(plain, m, n), cost) << trial;
    double chosen = 0;
    std::vector<int> used(n, 0);
    for (int k = 0; k < m; ++k) {
      ASSERT_EQ(1, std::count(res.rows[k], res.rows[k] + n, 1));
      const int l = static_cast<int>(std::find(res.rows[k], res.rows[k] + n, 1) - res.rows[k]);
      chosen += plain[k][l];
      // Checks that the column is still free and marks it as taken in one step.
      ASSERT_EQ(0, used[l]++);
      EXPECT_NEAR(0.0, c.rows[k][l], 1e-9);  // chosen entries have reduced cost 0
    }
    EXPECT_EQ(cost, chosen);
  }
}

TEST(GraphUtils, PrintPathByteExact)
{
  int path[] = {-1, 0, 1, 1};
  // The path is followed from the end back through the predecessors, 2 to 1 to 0, until -1. It is
  // printed in that order, with a space after each vertex.
  EXPECT_EQ("2 1 0 \n", stdout_of([&] { Graph_Print_Path(path, 3, 2); }));
  EXPECT_EQ("3 1 0 \n", stdout_of([&] { Graph_Print_Path(path, 4, 3); }));
  EXPECT_EQ("0 \n", stdout_of([&] { Graph_Print_Path(path, 4, 0); }));
  // A vertex of -1 leaves nothing to follow and prints a message instead.
  EXPECT_EQ("Empty queue\n", stdout_of([&] { Graph_Print_Path(path, 4, -1); }));
}

TEST(GraphUtils, EdgeListRows)
{
  const graph_edge_t edges[] = {{0, 1}, {1, 2}, {2, 2}, {1, 0}};
  Rows<int> nbr(4, 6, -1), idx(4, 6, -1);
  nbr.rows[3] = nullptr;
  // Cell 0 of a neighbour row is the count; the matching idx cell stays -1, and later idx cells
  // give the edge behind each neighbour. Vertex 0 lists 1 twice, for edges 0 and 3, and the
  // self-loop (2, 2) takes two places in row 2.
  Graph_Edge_Neighbor_List(4, edges, 4, nbr.get(), idx.get());
  EXPECT_EQ((std::vector<int>{2, 1, 1}), std::vector<int>(nbr.rows[0], nbr.rows[0] + 3));
  EXPECT_EQ((std::vector<int>{3, 0, 2, 0}), std::vector<int>(nbr.rows[1], nbr.rows[1] + 4));
  EXPECT_EQ((std::vector<int>{-1, 0, 1, 3}), std::vector<int>(idx.rows[1], idx.rows[1] + 4));
  EXPECT_EQ((std::vector<int>{3, 1, 2, 2}), std::vector<int>(nbr.rows[2], nbr.rows[2] + 4));
  EXPECT_EQ((std::vector<int>{-1, 1, 2, 2}), std::vector<int>(idx.rows[2], idx.rows[2] + 4));

  Rows<int> child(4, 6, -1);
  // Children follow the edge direction only: 1 gets 2 and 0, and the self-loop is listed once
  // instead of twice. The index rows may be null, and row 3, present this time, gets a count of 0.
  Graph_Edge_Child_List(4, edges, 4, child.get(), nullptr);
  EXPECT_EQ((std::vector<int>{1, 1}), std::vector<int>(child.rows[0], child.rows[0] + 2));
  EXPECT_EQ((std::vector<int>{2, 2, 0}), std::vector<int>(child.rows[1], child.rows[1] + 3));
  EXPECT_EQ((std::vector<int>{1, 2}), std::vector<int>(child.rows[2], child.rows[2] + 2));
  EXPECT_EQ(0, child.rows[3][0]);
}

}  // namespace
