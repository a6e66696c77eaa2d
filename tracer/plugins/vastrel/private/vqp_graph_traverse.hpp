// Traversals, orders and connected subgraphs of vq_graph; included by vq_graph.cpp after its
// helpers.
#pragma once

namespace {

// The order queue on the workspace's vlist, emptied, with the neighbour lists built.
Arrayqueue order_queue(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  // The fields are prepared before Graph_Workspace_Load takes over the new graph, and vlist is
  // allocated after it, when gw->nvertex holds this graph's size.
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  Graph_Workspace_Load(gw, graph);
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_VLIST);
  Arrayqueue queue;
  // The queue borrows vlist as its link array, so the result lasts only until the workspace's
  // vlist is used again.
  Arrayqueue_Attach(&queue, gw->vlist, gw->nvertex);
  Initialize_Arrayqueue(&queue);
  return queue;
}

// Breadth-first from root through the neighbour rows, threaded through the queue's links;
// discover(v, j, w) sees each vertex w first reached through entry j of v's row.
template <typename Discover>
void breadth_first(int *const *nbr, int root, Arrayqueue *queue, const char *label, Discover discover) noexcept
{
  // A root without neighbours leaves the queue empty; not even the root is entered.
  if (nbr[root] == nullptr || nbr[root][0] == 0) {
    return;
  }
  auto *visited = static_cast<uint8_t *>(Guarded_Calloc(static_cast<size_t>(queue->capacity), 1, label));
  int *next = queue->array;
  visited[root] = 1;
  queue->head = root;
  int tail = root;
  // The loop walks the chain while the body appends to it, and stops at the negative link that an
  // initialized queue holds after its tail. For root 0 with neighbours 1 and 2, next[0] becomes 1
  // and next[1] becomes 2, so 1 and then 2 are expanded next.
  for (int v = root; v >= 0; v = next[v]) {
    const int *row = nbr[v];
    const int c = row == nullptr ? 0 : row[0];
    for (int j = 1; j <= c; ++j) {
      const int w = row[j];
      if (visited[w] == 0) {
        visited[w] = 1;
        next[tail] = w;
        tail = w;
        discover(v, j, w);
      }
    }
  }
  queue->tail = tail;
  free(visited);
}

}  // namespace

extern "C" Arrayqueue Graph_Traverse_B(const VQGraph *graph, int root, Graph_Workspace *gw) noexcept
{
  Arrayqueue queue = order_queue(graph, gw);
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  breadth_first(nbr, root, &queue, "Graph_Traverse_B", [](int, int, int) {});
  return queue;
}

// Orders the vertices by partition refinement. A list of vertex sets is kept in order of priority;
// each round takes a pivot from the first set and splits every set into the pivot's neighbours,
// placed in front, and the rest. For the path 0-1-2 the order is 2, 1, 0.
extern "C" Arrayqueue Graph_Traverse_Lbfs(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  Arrayqueue queue = order_queue(graph, gw);
  // Graph_Edge_Index_U below looks edges up in this table.
  Graph_Update_Edge_Table(graph, gw);
  const int n = gw->nvertex;
  if (n <= 0) {
    return queue;
  }
  Unipointer_List *list = Unipointer_List_New();
  auto *all = Make_Int_Arraylist(n, 0);
  for (int v = 0; v < n; ++v) {
    all->array[v] = v;
  }
  list->data = all;
  while (list != nullptr) {
    // The first pivot is vertex n - 1, the last entry of the initial set. Each round removes one
    // vertex, so the list runs empty after n rounds.
    const int pivot = Int_Arraylist_Take_Last(static_cast<Int_Arraylist *>(list->data));
    Arrayqueue_Enqueue(&queue, pivot);
    Unipointer_List *prev = nullptr;
    for (Unipointer_List *cell = list; cell != nullptr;) {
      auto *set = static_cast<Int_Arraylist *>(cell->data);
      Int_Arraylist *moved = nullptr;
      for (int k = 0; k < set->length;) {
        if (Graph_Edge_Index_U(pivot, set->array[k], gw) < 0) {
          ++k;
          continue;
        }
        if (moved == nullptr) {
          // The set for the neighbours is made only when the first one turns up, and goes directly
          // before the set it is split from.
          moved = Make_Int_Arraylist(0, 1);
          Unipointer_List *front = Unipointer_List_New();
          front->data = moved;
          front->next = cell;
          if (prev == nullptr) {
            list = front;
          } else {
            prev->next = front;
          }
          // The new cell now precedes the current one, so unlinking an emptied set below must go
          // through it.
          prev = front;
        }
        // k stays put, because taking an entry out brings another one to this index.
        Int_Arraylist_Add(moved, Int_Arraylist_Take(set, k));
      }
      Unipointer_List *after = cell->next;
      // A set is emptied when its last vertex was the pivot or when all its vertices moved
      // forward; dropping it keeps the first set non-empty for the next pivot.
      if (set->length == 0) {
        if (prev == nullptr) {
          list = after;
        } else {
          prev->next = after;
        }
        Kill_Int_Arraylist(set);
        free(cell);
      } else {
        prev = cell;
      }
      cell = after;
    }
  }
  return queue;
}

// Turns the edges by which the breadth-first search from root discovers vertices so that they
// point away from root, and sets status to 1 for each one turned. Other edges keep their
// direction.
extern "C" void Graph_Traverse_Direct(VQGraph *graph, int root, Graph_Workspace *gw) noexcept
{
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_STATUS);
  Arrayqueue queue = order_queue(graph, gw);
  if (gw->status == nullptr) {
    gw->status = guarded_array<uint8_t>(gw->nedge, "Graph_Traverse_Direct");
  }
  uint8_t *status = gw->status;
  // Marks in a status field declared ready are kept, so new marks add to them.
  if (!ready(gw, GRAPH_WORKSPACE_STATUS)) {
    memset(status, 0, static_cast<size_t>(gw->nedge));
  }
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  int *const *idx = gw->idx;
  graph_edge_t *edges = graph->edges;
  breadth_first(nbr, root, &queue, "Graph_Traverse_Direct", [=](int v, int j, int) {
    const int e = idx[v][j];
    // Edge (5, 2) through which 2 discovers 5 becomes (2, 5); an edge that already starts at v is
    // left alone and unmarked.
    if (edges[e][0] != v) {
      edges[e][1] = edges[e][0];
      edges[e][0] = v;
      status[e] = 1;
    }
  });
}

// Repeatedly removes vertices with no incoming edge left. The returned array belongs to the
// workspace, and the result is null for an undirected graph.
extern "C" int *Graph_Toposort(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  if (graph->directed == 0) {
    return nullptr;
  }
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  Graph_Workspace_Load(gw, graph);
  Graph_Workspace_Alloc(gw, GRAPH_WORKSPACE_VLIST);
  int *order = gw->vlist;
  const int n = gw->nvertex;
  int *in_degree = Graph_In_Degree(graph, gw);
  int *const *child = Graph_Child_List(graph, gw);
  for (int v = 0; v < n; ++v) {
    // Vertices on a cycle, or reachable from one, never drop to in-degree 0, so the tail of the
    // order keeps -1 for them: with edges 1-2 and 2-1 beside a lone 0, the order is 0, -1, -1.
    order[v] = -1;
  }
  // A separate queue is needed because vlist already holds the order.
  Arrayqueue *queue = Make_Arrayqueue(n);
  for (int v = 0; v < n; ++v) {
    if (in_degree[v] == 0) {
      Arrayqueue_Enqueue(queue, v);
    }
  }
  int count = 0;
  while (Arrayqueue_Is_Empty(queue) == 0) {
    const int v = Arrayqueue_Dequeue(queue);
    order[count++] = v;
    const int *row = child[v];
    for (int j = 1; j <= row[0]; ++j) {
      if (--in_degree[row[j]] == 0) {
        Arrayqueue_Enqueue(queue, row[j]);
      }
    }
  }
  Kill_Arrayqueue(queue);
  // The in-degrees were counted down in the workspace's own array and no longer describe the
  // graph.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_IN_DEGREE, 0);
  return order;
}

// Collects the edges of the component holding seed into a new graph owned by the caller. Vertex
// numbers and nvertex stay as they were, so no renumbering is needed. The result is null for a
// seed out of range or a graph without edges.
extern "C" VQGraph *Graph_Connected_Subgraph(const VQGraph *graph, Graph_Workspace *gw, int seed) noexcept
{
  constexpr const char *label = "Graph_Connected_Subgraph";
  if (seed < 0 || seed >= graph->nvertex || graph->nedge == 0) {
    return nullptr;
  }
  for (int field : {GRAPH_WORKSPACE_CONNECTION, GRAPH_WORKSPACE_VLIST, GRAPH_WORKSPACE_STATUS, GRAPH_WORKSPACE_ELIST}) {
    Graph_Workspace_Prepare(gw, field);
  }
  Graph_Workspace_Load(gw, graph);
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  int *const *idx = gw->idx;
  const int n = gw->nvertex;
  const int ne = gw->nedge;
  if (gw->vlist == nullptr) {
    gw->vlist = vertex_array<int>(n, label);
  }
  if (gw->elist == nullptr) {
    // One slot beyond the edges holds the label that the next search will use.
    gw->elist = guarded_array<int>(int64_t{ne} + 1, label);
  }
  if (gw->status == nullptr) {
    gw->status = guarded_array<uint8_t>(n, label);
  }
  int *link = gw->vlist;
  int *edge_label = gw->elist;
  uint8_t *found = gw->status;
  // Links, marks and labels are reset only when not declared ready; Graph_Main_Subgraph relies on
  // this to carry them from one search to the next.
  if (!ready(gw, GRAPH_WORKSPACE_VLIST)) {
    for (int v = 0; v < n; ++v) {
      link[v] = -1;
    }
  }
  if (!ready(gw, GRAPH_WORKSPACE_STATUS)) {
    memset(found, 0, static_cast<size_t>(n));
  }
  if (!ready(gw, GRAPH_WORKSPACE_ELIST)) {
    memset(edge_label, 0, static_cast<size_t>(ne) * sizeof(int));
    edge_label[ne] = 1;
  }
  const int current = edge_label[ne];
  int count = 0;
  int tail = seed;
  found[seed] = 1;
  for (int v = seed; v >= 0; v = link[v]) {
    const int *row = nbr[v];
    const int c = row == nullptr ? 0 : row[0];
    for (int j = 1; j <= c; ++j) {
      const int e = idx[v][j];
      // An edge can appear in the rows of both its ends, so the label also keeps it from being
      // counted twice.
      if (edge_label[e] == 0) {
        edge_label[e] = current;
        ++count;
      }
      const int w = row[j];
      if (found[w] == 0) {
        found[w] = 1;
        link[tail] = w;
        tail = w;
      }
    }
  }
  VQGraph *sub = New_Graph();
  sub->directed = graph->directed;
  sub->type = graph->type;
  Construct_Graph(sub, graph->nvertex, count, graph->weights != nullptr ? 1 : 0);
  for (int e = 0; e < ne; ++e) {
    if (edge_label[e] == current) {
      sub->edges[sub->nedge][0] = graph->edges[e][0];
      sub->edges[sub->nedge][1] = graph->edges[e][1];
      if (sub->weights != nullptr) {
        sub->weights[sub->nedge] = graph->weights[e];
      }
      ++sub->nedge;
    }
  }
  // The next search on the same labels gets a new number, which keeps its edges apart from this
  // component's.
  edge_label[ne] = current + 1;
  return sub;
}

// Returns the component with the most edges, not the most vertices, as a graph the caller owns.
extern "C" VQGraph *Graph_Main_Subgraph(const VQGraph *graph, Graph_Workspace *gw) noexcept
{
  if (graph == nullptr || graph->nedge == 0) {
    return nullptr;
  }
  VQGraph *kept = Graph_Connected_Subgraph(graph, gw, graph->edges[0][0]);
  if (kept == nullptr) {
    return nullptr;
  }
  // The graph does not change here: the neighbour lists, links and marks of the first search serve
  // every later one (components are disjoint), which spares rebuilding them per component.
  const int shared[] = {GRAPH_WORKSPACE_CONNECTION, GRAPH_WORKSPACE_VLIST, GRAPH_WORKSPACE_STATUS,
                        GRAPH_WORKSPACE_ELIST};
  bool was_ready[4];
  for (int k = 0; k < 4; ++k) {
    was_ready[k] = ready(gw, shared[k]);
    Graph_Workspace_Set_Readiness(gw, shared[k], 1);
  }
  for (int e = 0; e < graph->nedge; ++e) {
    // Label 0 means that no search so far has reached this edge, so it starts a new component.
    if (gw->elist[e] == 0) {
      VQGraph *next = Graph_Connected_Subgraph(graph, gw, graph->edges[e][0]);
      // On equal counts the earlier component stays: with 2, 5 and 5 edges the second one is
      // returned.
      if (next->nedge > kept->nedge) {
        Kill_Graph(kept);
        kept = next;
      } else {
        Kill_Graph(next);
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    Graph_Workspace_Set_Readiness(gw, shared[k], was_ready[k] ? 1 : 0);
  }
  // elist now holds component labels, so it must not pass as ready whatever its state was before.
  Graph_Workspace_Set_Readiness(gw, GRAPH_WORKSPACE_ELIST, 0);
  return kept;
}

// Looks, for each vertex, at its neighbours that come earlier in the Graph_Traverse_Lbfs order and
// tests whether consecutive ones are adjacent. In the cycle 0-1-2-3-0, vertex 1 comes last and its
// neighbours 0 and 2 share no edge, so the result is 1.
extern "C" int Graph_Has_Hole(const VQGraph *graph) noexcept
{
  constexpr const char *label = "Graph_Has_Hole";
  Graph_Workspace *gw = New_Graph_Workspace();
  const Arrayqueue order = Graph_Traverse_Lbfs(graph, gw);
  const int n = gw->nvertex;
  int *pos = guarded_array<int>(n, label);
  Arrayqueue_To_Index(&order, pos);
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  auto adjacent = [gw](int a, int b) { return Graph_Edge_Index_U(a, b, gw) >= 0; };
  int hole = 0;
  for (int v = 0; v < n && hole == 0; ++v) {
    const int *row = nbr[v];
    if (row == nullptr || row[0] <= 1) {
      continue;
    }
    const int c = row[0];
    int *place = guarded_array<int>(c, label);
    int *perm = guarded_array<int>(c, label);
    for (int k = 0; k < c; ++k) {
      place[k] = pos[row[k + 1]];
    }
    // Sorting the positions fills perm with the original places, so at(k) gives the neighbour that
    // is k-th in traversal order.
    iarray_qsort(place, perm, c);
    auto at = [&](int k) { return row[perm[k] + 1]; };
    for (int j = c - 1; j >= 1; --j) {
      const int nbr1 = at(j);
      // Only neighbours earlier than v matter; nbr2 precedes nbr1 in the order and so is earlier
      // too.
      if (pos[nbr1] >= pos[v]) {
        continue;
      }
      const int nbr2 = at(j - 1);
      if (adjacent(nbr1, nbr2)) {
        continue;
      }
      hole = 1;
      if (c > 2) {
        // Prefers the next earlier neighbour and otherwise takes the next later one: with c = 3, j
        // = 2 gives 0 and j = 1 gives 2.
        const int third = j - 2 >= 0 ? j - 2 : (j + 1 < c ? j + 1 : -1);
        if (third >= 0) {
          const int nbr3 = at(third);
          printf("nbr3: %d\n", nbr3);
          if (adjacent(nbr3, nbr1) && adjacent(nbr3, nbr2)) {
            hole = 0;
          }
        }
      }
    }
    free(place);
    free(perm);
  }
  free(pos);
  Kill_Graph_Workspace(gw);
  return hole;
}
