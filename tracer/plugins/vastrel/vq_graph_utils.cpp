/*
 * Builds adjacency rows from edge lists or weight matrices, and runs shortest path, spanning tree,
 * connectivity, vertex removal and assignment on dense matrices. The functions keep no state
 * between calls: they work on arrays the caller passes in, and scratch arrays made here are
 * released before returning. The algorithms are independent of each other, except that the
 * shortest path first fills its neighbour rows through Graph_Wmat_Neighbor_List. Adjmat_Isolate
 * and Adjmat_Hungarian write into their input matrix, so a caller that still needs the original
 * values must pass a copy.
 */
#include "vq_graph_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_alloc.h"
#include "vq_arrayqueue.h"
#include "vq_guarded.h"
#include "vq_iarray.h"
#include "vq_math.h"
#include "vqp_graph_scan.hpp"

extern "C" void Graph_Edge_Neighbor_List(int nvertex, const graph_edge_t *edges, int nedge, int **neighbors,
                                         int **edge_idx) noexcept
{
  for (int v = 0; v < nvertex; ++v) {
    if (neighbors[v] != nullptr) {
      neighbors[v][0] = 0;
    }
  }
  // The rows of an edge some edges ahead are fetched early: each append otherwise waits for a
  // miss on a row anywhere in memory.
  constexpr int ahead = 16;
  for (int i = 0; i < nedge; ++i) {
    if (i + ahead < nedge) {
      __builtin_prefetch(neighbors[edges[i + ahead][0]], 1);
      __builtin_prefetch(neighbors[edges[i + ahead][1]], 1);
    }
    const int a = edges[i][0];
    const int b = edges[i][1];
    int *ra = neighbors[a];
    const int ja = ++ra[0];
    ra[ja] = b;
    int *rb = neighbors[b];
    // The count is read again after a's row was written, so a self-loop, where ra and rb are the
    // same row, gets two entries: edge (3, 3) on an empty row 3 fills entries 1 and 2.
    const int jb = ++rb[0];
    rb[jb] = a;
    // Entry 0 of an edge_idx row is not written; the count in the matching neighbour row serves
    // both.
    if (edge_idx != nullptr) {
      edge_idx[a][ja] = i;
      edge_idx[b][jb] = i;
    }
  }
}

extern "C" void Graph_Edge_Child_List(int nvertex, const graph_edge_t *edges, int nedge, int **children,
                                      int **edge_idx) noexcept
{
  for (int v = 0; v < nvertex; ++v) {
    children[v][0] = 0;
  }
  for (int i = 0; i < nedge; ++i) {
    const int a = edges[i][0];
    int *r = children[a];
    // Entry 0 is the count, so the incremented count is also the next free place; a row needs
    // out-degree + 1 ints.
    const int j = ++r[0];
    r[j] = edges[i][1];
    if (edge_idx != nullptr) {
      edge_idx[a][j] = i;
    }
  }
}

extern "C" void Graph_Wmat_Neighbor_List(double **weight, int **neighbors, int nvertex) noexcept
{
  for (int i = 0; i < nvertex; ++i) {
    int *row = neighbors[i];
    if (row == nullptr) {
      continue;
    }
    int c = 0;
    for (int k = 0; k < nvertex; ++k) {
      // An edge in either direction makes k a neighbour. Leaving out k == i caps the count at
      // nvertex - 1, so a row of nvertex ints has room for it and the count.
      if (k != i && (weight[i][k] != Infinity || weight[k][i] != Infinity)) {
        row[++c] = k;
      }
    }
    row[0] = c;
  }
}

extern "C" void Graph_Shortest_Path_From_Adjmat(double **weight, int nvertex, int **neighbors, int start,
                                                double *dist, int *path, int8_t *checked) noexcept
{
  for (int v = 0; v < nvertex; ++v) {
    dist[v] = Infinity;
    path[v] = -1;
  }
  dist[start] = 0.0;
  checked[start] = 1;
  Graph_Wmat_Neighbor_List(weight, neighbors, nvertex);
  int current = start;
  // Start is already settled, so nvertex - 1 rounds are enough: the vertex picked in the last
  // round has nobody left to improve.
  for (int round = 1; round < nvertex; ++round) {
    const int *row = neighbors[current];
    for (int j = 1; j <= row[0]; ++j) {
      const int p = row[j];
      if (checked[p] == 1) {
        continue;
      }
      // The row may list p because of an edge from p to current alone. The candidate is then
      // Infinity, the strict comparison fails, and dist and path keep their values.
      const double candidate = dist[current] + weight[current][p];
      if (dist[p] > candidate) {
        dist[p] = candidate;
        path[p] = current;
      }
    }
    current = vq::settle_least(dist, checked, nvertex, [](int8_t mark) { return mark != 1; });
    // A negative index means no further vertex can be settled; those never reached keep dist
    // Infinity and path -1.
    if (current < 0) {
      break;
    }
  }
}

extern "C" void Graph_Print_Path(int *path, int nvertex, int end) noexcept
{
  // The predecessor array itself serves as the queue's links, with end as the head, so printing
  // the queue walks the path backwards. The record is on the stack and path remains the caller's,
  // so the queue must not be killed.
  Arrayqueue queue{end, -1, nvertex, path};
  Print_Arrayqueue(&queue);
}

extern "C" int Graph_Mst_From_Adjmat(double **graph, graph_edge_t *min_span_tree, int n, int *p_num_of_edges,
                                     double *p_sum_of_edges) noexcept
{
  int count = 0;
  double sum = 0.0;
  if (n > 1) {
    const size_t un = static_cast<size_t>(n);
    int *closest_existing_node = static_cast<int *>(malloc(un * sizeof(int)));
    if (closest_existing_node == nullptr) {
      printf(" In spantree, memory request failed for closest_existing_node matrix ! \n");
      return 1;
    }
    int *not_in_tree = static_cast<int *>(malloc(un * sizeof(int)));
    if (not_in_tree == nullptr) {
      free(closest_existing_node);
      printf(" In spantree, memory request failed for not_in_tree matrix ! \n");
      return 2;
    }
    double *smallest_edges = static_cast<double *>(malloc(un * sizeof(double)));
    if (smallest_edges == nullptr) {
      free(closest_existing_node);
      free(not_in_tree);
      printf(" In spantree, memory request failed for smallest_edges matrix ! \n");
      return 3;
    }
    // The three work arrays run in parallel over the vertices still outside the tree: slot i holds
    // a vertex, its cheapest edge into the tree and the tree end of that edge. With root n - 1,
    // slot i starts out as vertex i.
    const int root = n - 1;
    for (int i = 0; i < root; ++i) {
      not_in_tree[i] = i;
      smallest_edges[i] = graph[i][root];
      closest_existing_node[i] = root;
    }
    int outside = root;
    int last = root;
    while (outside > 0) {
      // Only the vertex added last can offer a cheaper edge, which keeps the whole run at O(n^2).
      // The first pass compares against root and changes nothing.
      for (int i = 0; i < outside; ++i) {
        const double w = graph[not_in_tree[i]][last];
        if (w < smallest_edges[i]) {
          smallest_edges[i] = w;
          closest_existing_node[i] = last;
        }
      }
      int slot = 0;
      for (int i = 1; i < outside; ++i) {
        // With <= the highest slot wins a tie: edges {3, 1, 1} give slot 2.
        if (smallest_edges[i] <= smallest_edges[slot]) {
          slot = i;
        }
      }
      min_span_tree[count][0] = not_in_tree[slot];
      min_span_tree[count][1] = closest_existing_node[slot];
      ++count;
      sum += smallest_edges[slot];
      last = not_in_tree[slot];
      --outside;
      // The last outside entry fills the gap, so slots 0 .. outside-1 stay dense. All three arrays
      // must move together, and last must be read before the slot is overwritten.
      not_in_tree[slot] = not_in_tree[outside];
      smallest_edges[slot] = smallest_edges[outside];
      closest_existing_node[slot] = closest_existing_node[outside];
    }
    free(closest_existing_node);
    free(not_in_tree);
    free(smallest_edges);
  }
  if (p_num_of_edges != nullptr) {
    *p_num_of_edges = count;
  }
  if (p_sum_of_edges != nullptr) {
    *p_sum_of_edges = sum;
  }
  return 0;
}

extern "C" int Is_Adjmat_Connected(int **conn, int n) noexcept
{
  if (n <= 0) {
    return 0;
  }
  uint8_t *visited = static_cast<uint8_t *>(Guarded_Calloc(static_cast<size_t>(n), 1, "Is_Adjmat_Connected"));
  Arrayqueue *queue = Make_Arrayqueue(n);
  Initialize_Arrayqueue(queue);
  Arrayqueue_Add_Last(queue, 0);
  visited[0] = 1;
  int count = 1;
  while (!Arrayqueue_Is_Empty(queue)) {
    const int *row = conn[Arrayqueue_Dequeue(queue)];
    for (int i = 0; i < n; ++i) {
      if (row[i] == 1 && visited[i] == 0) {
        // Marking on entry rather than on removal lets a vertex enter the queue once, so a
        // capacity of n is enough and count is exact.
        visited[i] = 1;
        ++count;
        Arrayqueue_Add_Last(queue, i);
      }
    }
  }
  Kill_Arrayqueue(queue);
  free(visited);
  return count == n ? 1 : 0;
}

extern "C" int *Adjmat_Isolate(int **conn, int n, int *nnbr) noexcept
{
  if (nnbr == nullptr) {
    nnbr = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(n > 0 ? n : 0) * sizeof(int), "Adjmat_Isolate"));
  }
  if (n <= 0) {
    return nnbr;
  }
  // Counts come from rows but are lowered through columns below, so conn must be symmetric with
  // 0/1 entries for them to stay right. The diagonal is ignored.
  for (int i = 0; i < n; ++i) {
    int s = 0;
    for (int j = 0; j < n; ++j) {
      if (j != i) {
        s += conn[i][j];
      }
    }
    nnbr[i] = s;
  }
  for (;;) {
    size_t at = 0;
    if (iarray_max(nnbr, static_cast<size_t>(n), &at) < 1) {
      break;
    }
    const int idx = static_cast<int>(at);
    // Clearing the removed row also protects its -1: later passes find 0 in conn[i][idx] for a
    // removed i and do not lower it. On the path 0-1-2 the counts 1, 2, 1 become 0, -1, 0 after
    // one pass.
    for (int i = 0; i < n; ++i) {
      if (conn[i][idx] == 1) {
        --nnbr[i];
      }
      conn[idx][i] = 0;
    }
    nnbr[idx] = -1;
  }
  return nnbr;
}

namespace {

// Repeated additions to the row and column amounts leave rounding residue, so "zero slack" and
// "tight edge" are tested with this tolerance rather than exactly.
constexpr double hungarian_eps = 1e-5;

bool near(double x, double y) noexcept { return Compare_Float(x, y, hungarian_eps) == 0; }
bool below(double x, double y) noexcept { return Compare_Float(x, y, hungarian_eps) < 0; }

template <typename T>
T *zeroed(int n) noexcept
{
  return static_cast<T *>(Guarded_Calloc(static_cast<size_t>(n), sizeof(T), "Adjmat_Hungarian"));
}

}  // namespace

// The slack-based Hungarian method: column reduction, a greedy first matching on row minima, then
// one stage per unmatched row that grows a tree of tight edges until an augmenting path appears.
extern "C" double Adjmat_Hungarian(double **weight, int m, int n, int **result) noexcept
{
  if (m < 1 || m > n) {
    for (int k = 0; k < m; ++k) {
      memset(result[k], 0, static_cast<size_t>(n > 0 ? n : 0) * sizeof(int));
    }
    return Infinity;
  }
  for (int k = 0; k < m; ++k) {
    memset(result[k], 0, static_cast<size_t>(n) * sizeof(int));
  }
  printf("Using heuristic\n");

  // Subtracting a column's minimum is sound only when every column gets a row: with m < n the
  // column may stay unassigned and its minimum would be counted without being paid.
  double cost = 0.0;
  for (int l = 0; l < n && m == n; ++l) {
    double s = weight[0][l];
    for (int k = 1; k < m; ++k) {
      if (weight[k][l] < s) {
        s = weight[k][l];
      }
    }
    cost += s;
    if (s != 0.0) {
      for (int k = 0; k < m; ++k) {
        weight[k][l] -= s;
      }
    }
  }

  // The invariant throughout is weight[k][l] - row_dec[k] + col_inc[l] >= 0, within tolerance,
  // with equality on matched pairs. A mate of -1 means unmatched.
  int *col_mate = zeroed<int>(m);
  int *unchosen_row = zeroed<int>(m);
  double *row_dec = zeroed<double>(m);
  int *row_mate = zeroed<int>(n);
  int *parent_row = zeroed<int>(n);
  double *col_inc = zeroed<double>(n);
  double *slack = zeroed<double>(n);
  int *slack_row = zeroed<int>(n);

  int t = 0;
  for (int l = 0; l < n; ++l) {
    row_mate[l] = -1;
    parent_row[l] = -1;
    col_inc[l] = 0.0;
    slack[l] = Infinity;
  }
  for (int k = 0; k < m; ++k) {
    double s = weight[k][0];
    for (int l = 1; l < n; ++l) {
      if (weight[k][l] < s) {
        s = weight[k][l];
      }
    }
    row_dec[k] = s;
    col_mate[k] = -1;
    for (int l = 0; l < n; ++l) {
      // Exact equality works here because s was copied from this row.
      if (weight[k][l] == s && row_mate[l] < 0) {
        col_mate[k] = l;
        row_mate[l] = k;
        break;
      }
    }
    if (col_mate[k] < 0) {
      unchosen_row[t++] = k;
    }
  }

  int unmatched = t;
  while (unmatched > 0) {
    int q = 0;
    int k = -1;
    int l = -1;
    bool augment = false;
    while (!augment) {
      // unchosen_row is a queue of the rows in the tree, and t grows during the scan, so rows
      // added below are scanned too. A row enters once per stage, which keeps t within m.
      for (; q < t && !augment; ++q) {
        const int r = unchosen_row[q];
        const double s = row_dec[r];
        for (int c = 0; c < n; ++c) {
          // Zero slack marks a column already in the tree.
          if (near(slack[c], 0.0)) {
            continue;
          }
          const double del = weight[r][c] - s + col_inc[c];
          if (!below(del, slack[c])) {
            continue;
          }
          if (near(del, 0.0)) {
            if (row_mate[c] < 0) {
              k = r;
              l = c;
              augment = true;
              break;
            }
            // The tight column is taken, so it joins the tree together with the row holding it;
            // parent_row remembers the way back.
            slack[c] = 0.0;
            parent_row[c] = r;
            unchosen_row[t++] = row_mate[c];
          } else {
            slack[c] = del;
            slack_row[c] = r;
          }
        }
      }
      if (augment) {
        break;
      }
      // No tight edge leads out of the tree, so the amounts shift by the least positive slack.
      // Edges inside the tree stay tight, as row and column both change by s, and at least one new
      // edge becomes tight.
      double s = Infinity;
      for (int c = 0; c < n; ++c) {
        if (!near(slack[c], 0.0) && slack[c] < s) {
          s = slack[c];
        }
      }
      for (int i = 0; i < t; ++i) {
        row_dec[unchosen_row[i]] += s;
      }
      for (int c = 0; c < n && !augment; ++c) {
        if (near(slack[c], 0.0)) {
          col_inc[c] += s;
          continue;
        }
        slack[c] -= s;
        if (!near(slack[c], 0.0)) {
          continue;
        }
        const int r = slack_row[c];
        if (row_mate[c] < 0) {
          // The outer loop stops at this free column, so tree columns after it must get their
          // increase here, or their tight edges would break.
          for (int j = c + 1; j < n; ++j) {
            if (near(slack[j], 0.0)) {
              col_inc[j] += s;
            }
          }
          k = r;
          l = c;
          augment = true;
        } else {
          parent_row[c] = r;
          unchosen_row[t++] = row_mate[c];
        }
      }
    }
    // Flips the path back to its unmatched root. For {{1, 2}, {1, 5}}, row 0 first holds column 0;
    // the walk starts at k = 0, l = 1, gives row 0 column 1, then gives row 1 the released column
    // 0, for a total of 3.
    for (;;) {
      const int j = col_mate[k];
      col_mate[k] = l;
      row_mate[l] = k;
      if (j < 0) {
        break;
      }
      k = parent_row[j];
      l = j;
    }
    if (--unmatched == 0) {
      break;
    }
    // The next stage grows a fresh tree, but row_dec, col_inc and the matching carry over.
    t = 0;
    for (int c = 0; c < n; ++c) {
      parent_row[c] = -1;
      slack[c] = Infinity;
    }
    for (int r = 0; r < m; ++r) {
      if (col_mate[r] < 0) {
        unchosen_row[t++] = r;
      }
    }
  }

  // Checks optimality: no reduced cost is negative, matched pairs are tight, and at most m columns
  // were raised, since a raised column has a row.
  bool sound = true;
  for (int k = 0; k < m && sound; ++k) {
    for (int l = 0; l < n; ++l) {
      if (below(weight[k][l], row_dec[k] - col_inc[l])) {
        sound = false;
        break;
      }
    }
  }
  for (int k = 0; k < m && sound; ++k) {
    const int l = col_mate[k];
    sound = l >= 0 && near(weight[k][l], row_dec[k] - col_inc[l]);
  }
  if (sound) {
    int raised = 0;
    for (int l = 0; l < n; ++l) {
      if (!near(col_inc[l], 0.0)) {
        ++raised;
      }
    }
    sound = raised <= m;
  }

  double total = Infinity;
  if (sound) {
    double rows = 0.0;
    double cols = 0.0;
    for (int k = 0; k < m; ++k) {
      result[k][col_mate[k]] = 1;
      rows += row_dec[k];
      for (int l = 0; l < n; ++l) {
        weight[k][l] = weight[k][l] - row_dec[k] + col_inc[l];
      }
    }
    for (int l = 0; l < n; ++l) {
      cols += col_inc[l];
    }
    // Matched costs sum to rows - cols, because unassigned columns have no increase; cost restores
    // the column minima taken out at the start.
    total = cost + rows - cols;
  }
  free(col_mate);
  free(unchosen_row);
  free(row_dec);
  free(row_mate);
  free(parent_row);
  free(col_inc);
  free(slack);
  free(slack_row);
  return total;
}
