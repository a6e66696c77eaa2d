// Spanning trees, the greedy trail, matching and pruning of vq_graph; included by vq_graph.cpp
// after its helpers.
#pragma once

namespace {

// Returns true in every case, so a caller can chain it after a failed condition with && and leave
// at once.
bool refuse_graph(const char *detail) noexcept
{
  fprintf(stderr, "%s: %s\n", "Unsuppoted graph", detail);
  return true;
}

bool refuse_unweighted(const VQGraph *graph) noexcept
{
  return graph->weights == nullptr && refuse_graph("The graph must be weighted.");
}

// A group of Kruskal's forest: union-find by size, the root carrying the group's label and the
// tail of its member chain, so that a merge is O(1) where relabelling the members cost their count.
struct Forest_Set {
  int parent;
  // size, label and tail are up to date only in a root's entry; a group merged into another keeps
  // its old values there.
  int size;
  int label;
  int tail;
};

// Finds the root first, then points each vertex on the way straight at it, so later lookups are
// short. With parents 3 to 2 and 2 to 1, where 1 is the root, looking up 3 leaves both 3 and 2
// pointing at 1.
inline int find_set(Forest_Set *set, int v) noexcept
{
  int root = v;
  while (set[root].parent != root) {
    root = set[root].parent;
  }
  while (set[v].parent != root) {
    const int next = set[v].parent;
    set[v].parent = root;
    v = next;
  }
  return root;
}

}  // namespace

// Replaces the edges of an undirected weighted graph by a minimum spanning tree computed from its
// weight matrix. Any other graph is reported and left unchanged.
extern "C" void Graph_To_Mst(VQGraph *graph, Graph_Workspace *gw) noexcept
{
  if (graph->directed == 1 && refuse_graph("The graph must be undirected.")) {
    return;
  }
  if (refuse_unweighted(graph)) {
    return;
  }
  const int n = graph->nvertex;
  if (n < 2) {
    graph->nedge = 0;
    return;
  }
  double **m = Graph_Weight_Matrix(graph, gw);
  // A tree on n vertices has n - 1 edges, which can be more than the graph had room for.
  if (graph->edge_capacity < n - 1) {
    graph->edge_capacity = n - 1;
    graph->edges = static_cast<graph_edge_t *>(
        Guarded_Realloc(graph->edges, static_cast<size_t>(n - 1) * sizeof(graph_edge_t), "Graph_To_Mst"));
    graph->weights = static_cast<double *>(
        Guarded_Realloc(graph->weights, static_cast<size_t>(n - 1) * sizeof(double), "Graph_To_Mst"));
  }
  Graph_Mst_From_Adjmat(m, graph->edges, n, &graph->nedge, nullptr);
  // The edge array was overwritten, so the old weights no longer line up with it and are read back
  // from the matrix.
  for (int i = 0; i < graph->nedge; ++i) {
    graph->weights[i] = m[graph->edges[i][0]][graph->edges[i][1]];
  }
}

// Kruskal's method: edges are tried from light to heavy and kept when they join two groups. An
// unconnected graph gives one tree per component. Afterwards gw->vlist holds each vertex's group
// label, gw->degree the member chains and gw->status the marks of kept edges.
extern "C" void Graph_To_Mst2(VQGraph *graph, Graph_Workspace *gw) noexcept
{
  constexpr const char *label = "Graph_To_Mst2";
  if (graph->nedge == 0 || refuse_unweighted(graph)) {
    return;
  }
  for (int field : {GRAPH_WORKSPACE_DEGREE, GRAPH_WORKSPACE_VLIST, GRAPH_WORKSPACE_ELIST, GRAPH_WORKSPACE_STATUS,
                    GRAPH_WORKSPACE_DLIST}) {
    Graph_Workspace_Prepare(gw, field);
  }
  Graph_Workspace_Load(gw, graph);
  const int nv = gw->nvertex;
  const int ne = gw->nedge;
  if (gw->degree == nullptr) {
    gw->degree = vertex_array<int>(nv, label);
  }
  if (gw->vlist == nullptr) {
    gw->vlist = vertex_array<int>(nv, label);
  }
  if (gw->elist == nullptr) {
    gw->elist = guarded_array<int>(ne, label);
  }
  if (gw->dlist == nullptr) {
    gw->dlist = guarded_array<double>(ne, label);
  }
  if (gw->status == nullptr) {
    gw->status = guarded_array<uint8_t>(ne, label);
  }
  uint8_t *status = gw->status;
  // The degree array serves as the links of the member chains here and holds no degrees.
  int *link = gw->degree;
  memset(status, 0, static_cast<size_t>(ne));
  // The sort works in place, so it gets a copy of the weights; elist receives the edge numbers in
  // sorted order.
  memcpy(gw->dlist, graph->weights, static_cast<size_t>(ne) * sizeof(double));
  darray_qsort(gw->dlist, gw->elist, ne);

  auto *set = vertex_array<Forest_Set>(nv, label);
  for (int v = 0; v < nv; ++v) {
    set[v] = Forest_Set{v, 1, v, v};
    link[v] = -1;
  }
  const graph_edge_t *edges = graph->edges;
  const int *order = gw->elist;
  for (int k = 0; k < ne; ++k) {
    const int e = order[k];
    const int ra = find_set(set, edges[e][0]);
    const int rb = find_set(set, edges[e][1]);
    // Both ends are already connected, so this edge would close a cycle. With weights 1, 2 and 3
    // on edges 0-1, 1-2 and 0-2, the last one is dropped here.
    if (ra == rb) {
      continue;
    }
    // b's chain goes after a's, and the merged group keeps a's label.
    link[set[ra].tail] = set[rb].label;
    // These values are read before set[root] is rewritten, since root may be either ra or rb.
    const int label_a = set[ra].label;
    const int tail_b = set[rb].tail;
    const int size = set[ra].size + set[rb].size;
    // The smaller group goes under the larger one, which keeps the trees shallow.
    const int root = set[ra].size >= set[rb].size ? ra : rb;
    // ra + rb - root is the root that lost: for ra = 2, rb = 5 and root = 5 it is 2.
    set[ra + rb - root].parent = root;
    set[root] = Forest_Set{root, size, label_a, tail_b};
    status[e] = 1;
  }
  int *group = gw->vlist;
  for (int v = 0; v < nv; ++v) {
    group[v] = set[find_set(set, v)].label;
  }
  free(set);
  keep_edges(graph, [=](int e) { return status[e] != 0; });
}

// Keeps one trail, grown from the lightest edge at both ends by the lightest untaken edge each
// time, and removes the rest. With weights 1, 5 and 2 on edges 0-1, 1-2 and 1-3, the trail is
// 0-1-3 and edge 1-2 goes.
extern "C" void Graph_Mwt(VQGraph *graph, Graph_Workspace *gw) noexcept
{
  if (refuse_unweighted(graph)) {
    return;
  }
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_CONNECTION);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_ELIST);
  Graph_Workspace_Load(gw, graph);
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_ELIST);
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  Graph_Update_Edge_Table(graph, gw);
  int *taken = gw->elist;
  const int ne = graph->nedge;
  if (ne == 0) {
    return;
  }
  memset(taken, 0, static_cast<size_t>(ne) * sizeof(int));
  size_t lightest = 0;
  darray_min(graph->weights, static_cast<size_t>(ne), &lightest);
  taken[lightest] = 1;
  const double *weights = graph->weights;
  // The second end continues with the marks of the first, so no edge is used twice, though a
  // vertex may be passed again.
  for (int end = 0; end < 2; ++end) {
    int v = graph->edges[lightest][end];
    for (;;) {
      const int *row = nbr[v];
      if (row == nullptr || row[0] <= 1) {
        break;
      }
      int best = -1;
      int next = -1;
      double least = Infinity;
      for (int j = 1; j <= row[0]; ++j) {
        const int e = Graph_Edge_Index_U(v, row[j], gw);
        // The strict comparison with Infinity also leaves out edges of infinite weight.
        if (e >= 0 && taken[e] == 0 && weights[e] < least) {
          least = weights[e];
          best = e;
          next = row[j];
        }
      }
      if (best < 0) {
        break;
      }
      taken[best] = 1;
      v = next;
    }
  }
  int n = 0;
  for (int e = 0; e < ne; ++e) {
    if (taken[e] == 0) {
      // The marks turn into the removal list in the same array; n never exceeds e, so no mark is
      // overwritten before it is read.
      taken[n++] = e;
    }
  }
  Graph_Remove_Edge_List(graph, taken, n);
}

namespace {

// Pairs (row r, column c) of a matched loop are stored as r·nvertex + c.
int construct_edge_loop(int **conn, int nvertex, int i, int j, int *loop) noexcept
{
  // With nvertex = 5 the pair (2, 3) is stored as 13, and 13 / 5 and 13 % 5 give 2 and 3 back.
  loop[0] = i * nvertex + j;
  int length = 1;
  int cur = j;
  // A row and a column hold at most one 1 each, so the trace never repeats a pair.
  while (cur != i && length < nvertex) {
    int c = 0;
    while (c < nvertex && conn[cur][c] != 1) {
      ++c;
    }
    // A row without a match ends the trace as an open chain instead of a loop.
    if (c == nvertex) {
      break;
    }
    loop[length++] = cur * nvertex + c;
    cur = c;
  }
  return length;
}

double loop_match_score(const int *loop, int loop_length, int start, double **wm, int nvertex) noexcept
{
  // Every second pair is summed. In an odd loop the last pair shares a vertex with the first, so
  // start 0 leaves it out: for length 5, starts 0, 1 and 2 sum pairs 0 and 2, 1 and 3, 2 and 4.
  const int end = start == 0 ? loop_length - 1 : loop_length;
  double score = 0.0;
  for (int p = start; p < end; p += 2) {
    score += wm[loop[p] / nvertex][loop[p] % nvertex];
  }
  return score;
}

// Clears the pairs that loop_match_score did not count for the same start, so the two must stay in
// step. For length 5 and start 2, pairs 0, 1 and 3 are cleared and 2 and 4 remain.
void correct_match(int **conn, int nvertex, const int *loop, int loop_length, int start) noexcept
{
  auto clear = [&](int p) { conn[loop[p] / nvertex][loop[p] % nvertex] = 0; };
  for (int p = 0; p < start; ++p) {
    clear(p);
  }
  for (int p = start + 1; p < loop_length; p += 2) {
    clear(p);
  }
  if (start == 0 && loop_length % 2 == 1) {
    clear(loop_length - 1);
  }
}

}  // namespace

// Solves the assignment problem on the weight matrix, then breaks longer loops into disjoint
// pairs. The result is an n by n matrix, owned by the caller, with a 1 for each matched pair.
extern "C" int **Graph_Hungarian_Match(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  constexpr const char *label = "Graph_Hungarian_Match";
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_WEIGHT);
  Graph_Workspace_Load(gw, graph);
  const int n = gw->nvertex;
  double **cost = Graph_Weight_Matrix(graph, gw);
  // The cost matrix is the workspace's own weight matrix and is altered below, so it is marked
  // stale and the next Graph_Weight_Matrix call has to rebuild it.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_WEIGHT, 0);
  for (int e = 0; e < graph->nedge; ++e) {
    // A high cost on the diagonal discourages matching a vertex with itself.
    cost[graph->edges[e][0]][graph->edges[e][0]] = 10000.0;
    cost[graph->edges[e][1]][graph->edges[e][1]] = 10000.0;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // The solver gets a large finite cost in place of each infinite one.
      if (std::fabs(cost[i][j]) > DBL_MAX) {
        cost[i][j] = 10000.0;
      }
    }
  }
  int **result = make_rows<int>(n, label);
  for (int i = 0; i < n; ++i) {
    result[i] = static_cast<int *>(Guarded_Calloc(static_cast<size_t>(n), sizeof(int), label));
  }
  Adjmat_Hungarian(cost, n, n, result);

  double **wm = Graph_Weight_Matrix(graph, gw);
  for (int i = 0; i < n; ++i) {
    wm[i][i] = Infinity;
    result[i][i] = 0;
  }
  int *loop = guarded_array<int>(n, label);
  for (int i = 0; i < n; ++i) {
    loop[i] = -1;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (result[i][j] != 1) {
        continue;
      }
      // A pair matched in both directions is kept once, in the row met first: for vertices 1 and
      // 4, result[1][4] stays and result[4][1] is cleared.
      if (result[j][i] == 1) {
        result[j][i] = 0;
        continue;
      }
      const int length = construct_edge_loop(result, n, i, j, loop);
      if (length > 1) {
        int start = 0;
        double best = loop_match_score(loop, length, 0, wm, n);
        // An odd loop has three ways to take every second pair, an even one only two. With weights
        // 4, 2 and 7 in a loop of three, start 1 wins and the pair of weight 2 stays.
        for (int s = 1; s <= (length % 2 == 1 ? 2 : 1); ++s) {
          const double score = loop_match_score(loop, length, s, wm, n);
          if (score < best) {
            best = score;
            start = s;
          }
        }
        correct_match(result, n, loop, length, start);
      }
    }
  }
  free(loop);
  wm = Graph_Weight_Matrix(graph, gw);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (std::fabs(wm[i][j]) > DBL_MAX) {
        result[i][j] = 0;
      }
    }
  }
  return result;
}

// Removes the edges that touch a vertex of degree 1. The degrees are not updated on the way, so
// only one layer goes: the path 0-1-2-3 keeps just 1-2.
extern "C" void Graph_Cut_Leaves(VQGraph *graph, Graph_Workspace *gw) noexcept
{
  const int *degree = Graph_Degree(graph, gw);
  const graph_edge_t *edges = graph->edges;
  keep_edges(graph, [=](int e) { return degree[edges[e][0]] > 1 && degree[edges[e][1]] > 1; });
}

// For n below 2 no round runs and the effect is that of Graph_Cut_Leaves.
extern "C" void Graph_Prune(VQGraph *graph, int n, Graph_Workspace *gw) noexcept
{
  int *degree = Graph_Degree(graph, gw);
  const graph_edge_t *edges = graph->edges;
  for (int round = 1; round < n; ++round) {
    for (int e = 0; e < graph->nedge; ++e) {
      const int a = edges[e][0];
      const int b = edges[e][1];
      if (degree[a] == 1 && degree[b] > 1) {
        --degree[b];
      } else if (degree[a] != 1 && degree[b] == 1) {
        --degree[a];
      }
    }
  }
  keep_edges(graph, [=](int e) { return degree[edges[e][0]] > 1 && degree[edges[e][1]] > 1; });
}

// Leaves root with a single edge, the one leading towards the vertex farthest from it, and removes
// its others. A root with at most one neighbour is left alone.
extern "C" void Graph_Clean_Root(VQGraph *graph, int root, Graph_Workspace *gw) noexcept
{
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  const int *row = nbr[root];
  if (row == nullptr || row[0] <= 1) {
    return;
  }
  // The lists are declared ready because row points into them and is read again after the path
  // search.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 1);
  const int *path = Graph_Shortest_Path(graph, root, gw);
  double *dist = gw->dlist;
  const int n = gw->nvertex;
  // Unreachable vertices would otherwise win the search for the largest distance.
  for (int v = 0; v < n; ++v) {
    if (dist[v] == Infinity) {
      dist[v] = -1.0;
    }
  }
  size_t far = 0;
  darray_max(dist, static_cast<size_t>(n), &far);
  int toward = static_cast<int>(far);
  // Walks back from the farthest vertex to the neighbour of root it is reached through: with
  // path[5] = 2 and path[2] = 0 for root 0, toward ends at 2.
  while (toward >= 0 && path[toward] != root) {
    toward = path[toward];
  }
  if (toward >= 0) {
    Graph_Update_Edge_Table(graph, gw);
    int *drop = guarded_array<int>(row[0], "Graph_Clean_Root");
    int count = 0;
    for (int j = 1; j <= row[0]; ++j) {
      if (row[j] != toward) {
        const int e = Graph_Edge_Index(root, row[j], gw);
        // The lookup depends on the order of the ends, so the reverse order is tried when the
        // first finds nothing.
        drop[count++] = e >= 0 ? e : Graph_Edge_Index(row[j], root, gw);
      }
    }
    Graph_Remove_Edge_List(graph, drop, count);
    free(drop);
  }
  // Edges may be gone now, so the neighbour lists must be rebuilt before their next use.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_CONNECTION, 0);
}
