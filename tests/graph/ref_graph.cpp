// The graph searches and the dense-matrix algorithms against scipy and networkx.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "container_support.hpp"
#include "naive_graph.hpp"
#include "reference.hpp"
#include "vq_graph.h"
#include "vq_graph_utils.h"

namespace {

using vq_test::Plain_Edge;

// Writes the elements as raw bytes in the machine's own layout, without a header, so the Python
// side must know the type and the count. T must be trivially copyable.
template <typename T>
void save(const std::string &path, const std::vector<T> &v)
{
  ASSERT_TRUE(vq_test::write_file(path, v.data(), v.size() * sizeof(T)));
}

// The element count comes from the file size, and bytes that do not fill a whole element are
// dropped. An empty file gives an empty vector.
template <typename T>
std::vector<T> load(const std::string &path)
{
  const std::string bytes = vq_test::read_file(path);
  std::vector<T> v(bytes.size() / sizeof(T));
  memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// Sums of small integers are exact in double and are compared for equality, while real weights
// need a tolerance. With none the graph is built unweighted and every edge counts as 1.
enum class Weights { integer, real, none };

TEST(GraphReference, ShortestPathsEqualScipyAndNetworkx)
{
  const struct {
    int n, m;
    Weights weights;
  } cases[] = {{50, 120, Weights::integer},
               {1000, 2500, Weights::integer},
               {10000, 30000, Weights::integer},
               {3000, 9000, Weights::real},
               {4000, 6000, Weights::none}};
  // Each case has its own fixed seed, so it draws the same graph in every run, whatever the cases
  // before it used.
  unsigned seed = 100;
  for (const auto &c : cases) {
    std::mt19937 rng(seed++);
    std::uniform_int_distribution<int> vertex(0, c.n - 1);
    std::uniform_int_distribution<int> integer(1, 100);
    std::uniform_real_distribution<double> real(0.01, 10.0);
    std::vector<Plain_Edge> edges;
    for (int i = 0; i < c.m; ++i) {
      Plain_Edge e{vertex(rng), vertex(rng), 1.0};
      // Edge 0 always lands here, so a previous edge exists by the time the branch below runs.
      if (i % 23 == 0) {
        e.b = e.a;  // self-loop
      } else if (i % 13 == 0 && !edges.empty()) {
        // The previous edge a-b is repeated as b-a. Its weight is drawn anew below, so a search
        // must use the cheaper of the two.
        e.a = edges.back().b;  // a parallel edge, either way round
        e.b = edges.back().a;
      }
      e.w = c.weights == Weights::integer ? integer(rng) : c.weights == Weights::real ? real(rng) : 1.0;
      edges.push_back(e);
    }
    VQGraph *g = Make_Graph(c.n, 0, c.weights == Weights::none ? 0 : 1);
    std::vector<int> pairs;
    std::vector<double> weights;
    for (const Plain_Edge &e : edges) {
      Graph_Add_Weighted_Edge(g, e.a, e.b, e.w);
      pairs.push_back(e.a);
      pairs.push_back(e.b);
      if (c.weights != Weights::none) {
        weights.push_back(e.w);
      }
    }
    // The first vertex, one a third of the way in and the last; for 50 vertices these are 0, 16
    // and 49.
    const std::vector<int> starts = {0, c.n / 3, c.n - 1};
    save("edges.bin", pairs);
    save("weights.bin", weights);
    save("starts.bin", starts);
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph.py",
                                     {"dijkstra", std::to_string(c.n), "edges.bin", "weights.bin", "starts.bin"}));
    const std::vector<double> scipy = load<double>("scipy.bin");
    const std::vector<double> networkx = load<double>("networkx.bin");
    // Both files hold one row of n distances per start, so vertex v of start s is at s * n + v.
    ASSERT_EQ(starts.size() * c.n, scipy.size());
    ASSERT_EQ(starts.size() * c.n, networkx.size());

    // One workspace serves all starts, so state left over from an earlier search would show as a
    // wrong distance. The distances are read before the next search replaces them.
    Graph_Workspace *gw = New_Graph_Workspace();
    for (size_t s = 0; s < starts.size(); ++s) {
      const int *path = Graph_Shortest_Path(g, starts[s], gw);
      for (int v = 0; v < c.n; ++v) {
        const double mine = gw->dlist[v];
        for (const double theirs : {scipy[s * c.n + v], networkx[s * c.n + v]}) {
          // An unreachable vertex is infinite on both sides. The difference of two infinities is
          // NaN and would fail a tolerance check, so those go to the exact comparison.
          if (c.weights == Weights::real && std::isfinite(theirs)) {
            ASSERT_NEAR(theirs, mine, 1e-12 * theirs) << c.n << " start " << starts[s] << " vertex " << v;
          } else {
            ASSERT_EQ(theirs, mine) << c.n << " start " << starts[s] << " vertex " << v;
          }
        }
      }
      // Several shortest paths can have equal length, so the predecessors are not compared with
      // another library's. They are checked against the edges and distances instead, where a step
      // adds the edge weight.
      EXPECT_EQ("", vq_test::check_predecessors(c.n, edges, starts[s], gw->dlist, path,
                                                [](double d, double w, int) { return d + w; }));
    }
    Kill_Graph_Workspace(gw);
    Kill_Graph(g);
  }
}

TEST(GraphReference, DenseMatricesEqualScipy)
{
  std::mt19937 rng(77);
  for (int n : {2, 7, 60, 200}) {
    std::vector<double> m(static_cast<size_t>(n) * n, 0.0);
    std::vector<double *> rows(n);
    for (int i = 0; i < n; ++i) {
      // The row pointers look into the same block that is saved, so both sides work on the same
      // values.
      rows[i] = m.data() + static_cast<size_t>(i) * n;
      for (int j = 0; j < i; ++j) {
        // Filling both halves keeps the matrix symmetric, and the diagonal stays 0. Random real
        // weights make ties very unlikely, so there is one minimum tree and its edges can be
        // compared directly.
        m[static_cast<size_t>(i) * n + j] = m[static_cast<size_t>(j) * n + i] =
            std::uniform_real_distribution<double>(0.5, 100.0)(rng);
      }
    }
    save("matrix.bin", m);
    std::vector<graph_edge_t> tree(n - 1);
    int count = 0;
    double sum = 0;
    ASSERT_EQ(0, Graph_Mst_From_Adjmat(rows.data(), tree.data(), n, &count, &sum));
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph.py", {"mst", std::to_string(n), "matrix.bin"}));
    const std::string out = vq_test::read_file("out.bin");
    // The file holds the total as a double, then n - 1 pairs of 4-byte ints. For n = 2 that is 8 +
    // 8 = 16 bytes.
    ASSERT_EQ(8 + 8 * static_cast<size_t>(n - 1), out.size());
    double total;
    memcpy(&total, out.data(), 8);
    EXPECT_NEAR(total, sum, 1e-9 * total) << n;
    std::vector<std::pair<int, int>> mine, theirs;
    for (int i = 0; i < n - 1; ++i) {
      // An edge may come with its ends either way round and in any order, so the smaller end goes
      // first and the list is sorted. The Python pairs are expected in that form already.
      mine.emplace_back(std::min(tree[i][0], tree[i][1]), std::max(tree[i][0], tree[i][1]));
      int pair[2];
      memcpy(pair, out.data() + 8 + 8 * i, 8);
      theirs.emplace_back(pair[0], pair[1]);
    }
    std::sort(mine.begin(), mine.end());
    EXPECT_EQ(theirs, mine) << n;
  }

  for (int trial = 0; trial < 12; ++trial) {
    const int n = 1 + trial * 7;
    // The divisor cycles through 2, 12, 22 and 32, and an edge appears with a chance of one in
    // that many. This mixes dense graphs with sparse ones likely to fall apart; trial 0 is a
    // single vertex.
    const unsigned sparsity = 2 + trial % 4 * 10;
    std::vector<int> c(static_cast<size_t>(n) * n, 0);
    std::vector<int *> rows(n);
    for (int i = 0; i < n; ++i) {
      rows[i] = c.data() + static_cast<size_t>(i) * n;
      for (int j = 0; j < i; ++j) {
        c[static_cast<size_t>(i) * n + j] = c[static_cast<size_t>(j) * n + i] = rng() % sparsity == 0;
      }
    }
    save("matrix.bin", c);
    ASSERT_EQ(0, vq_test::run_python("graph/ref_graph.py", {"components", std::to_string(n), "matrix.bin"}));
    EXPECT_EQ(load<int>("out.bin").at(0), Is_Adjmat_Connected(rows.data(), n)) << trial;
  }

  // No shape has more rows than columns, so every row can get a column of its own.
  const std::pair<int, int> shapes[] = {{1, 1}, {3, 3}, {5, 9}, {20, 20}, {17, 40}, {60, 60}, {60, 80}};
  for (const auto &shape : shapes) {
    const int m = shape.first, n = shape.second;
    // Values below 5 give many equal costs, values below 1000 few. All are whole numbers, so the
    // total is exact and can be compared for equality.
    for (int range : {5, 1000}) {
      std::vector<double> w(static_cast<size_t>(m) * n);
      for (double &x : w) {
        x = static_cast<double>(rng() % range);
      }
      save("matrix.bin", w);
      ASSERT_EQ(0, vq_test::run_python("graph/ref_graph.py",
                                       {"assignment", std::to_string(m), std::to_string(n), "matrix.bin"}));
      std::vector<double *> rows(m);
      std::vector<int> r(static_cast<size_t>(m) * n);
      std::vector<int *> rrows(m);
      for (int k = 0; k < m; ++k) {
        rows[k] = w.data() + static_cast<size_t>(k) * n;
        rrows[k] = r.data() + static_cast<size_t>(k) * n;
      }
      double cost = 0;
      // Whatever the call prints is captured to keep it out of the test log. Only the cost is
      // compared, since with ties several assignments can be optimal.
      vq_test::stdout_of([&] { cost = Adjmat_Hungarian(rows.data(), m, n, rrows.data()); });
      EXPECT_EQ(load<double>("out.bin").at(0), cost) << m << "x" << n << " range " << range;
    }
  }
}

}  // namespace
