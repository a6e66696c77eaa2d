/*
 * Searches for cheapest paths between voxels, taking the voxels of a box as vertices and
 * neighbouring pairs as edges. One route builds an explicit graph and hands it to the graph
 * library; Stack_Route and Stack_Graph_Shortest_Path instead walk the grid directly. Except in the
 * latter, which uses stack indices, vertices are numbered within the box, x fastest, with group
 * vertices after the voxels, and have to be translated back. The workspace carries range, masks
 * and weight settings in, and distances, predecessors and intensities out, so results are read
 * after a search and before the workspace is cleaned.
 */
#include "vq_stack_graph.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vq_color.h"
#include "vq_error.h"
#include "vq_graph.h"
#include "vq_graph_workspace.h"
#include "vq_guarded.h"
#include "vq_iarray.h"
#include "vq_math.h"
#include "vq_stack_lib.h"
#include "vq_stack_utils.h"
#include "vqp_hugepages.hpp"
#include "vqp_int_heap.hpp"
#include "vqp_stack_graph.hpp"
#include "vqp_stack_neighbor.hpp"
#include "vqp_voxel_kind.hpp"

namespace {

using vq::sg::Box;
using vq::sg::refuse;

// An unsupported connectivity ends in the fatal error, so callers use the reference without a
// check of their own.
const vq::Neighbor_Table &table_of(int conn) noexcept
{
  const vq::Neighbor_Table *t = vq::neighbor_table(conn);
  if (t == nullptr) {
    vq_error(ERROR_DATA_VALUE);
  }
  return *t;
}

// Masks are read with the stack's own voxel index, one byte per voxel, so another size or kind
// would read the wrong place. A null mask passes and means that no mask applies.
void check_mask(const Stack *mask, const Stack *stack, const char *routine, const char *what) noexcept
{
  if (mask != nullptr && (mask->kind != GREY || mask->width != stack->width || mask->height != stack->height ||
                          mask->depth != stack->depth)) {
    refuse(routine, what);
  }
}

// Writes edges straight into the reserved arrays; past the reserve the graph grows as usual.
struct Edge_Sink {
  VQGraph *g;
  int top;  // highest vertex written

  // The direct path notes the highest endpoint in top and leaves nvertex alone; finish must
  // therefore run after the last edge. The weights array is null in an unweighted graph, hence the
  // test before the write.
  void add(int v1, int v2, double w) noexcept
  {
    if (g->nedge < g->edge_capacity) {
      g->edges[g->nedge][0] = v1;
      g->edges[g->nedge][1] = v2;
      if (g->weights != nullptr) {
        g->weights[g->nedge] = w;
      }
      ++g->nedge;
      if (v2 > top) {
        top = v2;
      }
      if (v1 > top) {
        top = v1;
      }
    } else {
      Graph_Add_Weighted_Edge(g, v1, v2, w);
    }
  }

  // Group vertices are numbered past the voxels the graph was made for. With 10 voxels and groups
  // 10 and 11, top ends at 11 and nvertex becomes 12.
  void finish() noexcept
  {
    if (top >= g->nvertex) {
      g->nvertex = top + 1;
    }
  }
};

// Settings of one build or search. The pointers are borrowed, and a null signal, group, wf or
// intensity switches that feature off. ngroup is a result: build_edges counts the group vertices
// in it.
struct Build {
  const vq::Neighbor_Table *t;
  Box box;
  int64_t width, height;
  double dist[26];
  Weight_Func_t wf;
  // The record given to wf: slot 0 is the step length, slots 1 and 2 the two voxel values, and
  // later slots hold arguments of the weight function. Slots 0 to 2 are overwritten before each
  // call.
  double *rec;
  const uint8_t *signal;
  // With border set an edge needs one end inside the signal mask; otherwise it needs both.
  bool border;
  const uint8_t *group;
  bool grey;
  double gf, go;
  double *intensity;
  int ngroup;
};

// Negative results are cut to 0. With gf -1 and go 255, a value of 200 becomes 55 and 300 becomes
// 0. The cut also keeps the square roots in Stack_Voxel_Weight_R defined.
inline double grey_transform(double v, double gf, double go) noexcept
{
  const double r = gf * v + go;
  return r < 0.0 ? 0.0 : r;
}

// The forward neighbours (positive offsets) are the second half of the neighbour order.
template <typename T>
void build_edges(const T *a, Build &p, Edge_Sink &sink) noexcept
{
  const vq::Neighbor_Table &t = *p.t;
  const Box &b = p.box;
  const int64_t sw = b.sw(), sh = b.sh(), sd = b.sd();
  // Starting at the second half visits a pair once, from its earlier voxel; starting at 0 would
  // add the edge from both ends.
  const int first = t.n / 2;
  int64_t boff[26], soff[26];
  // Two offset sets are needed because box and stack have different row lengths: in a box 4 wide
  // within a stack 100 wide, the step to y + 1 is 4 in boff and 100 in soff.
  vq::neighbor_offsets(t, sw, sh, boff);
  vq::neighbor_offsets(t, p.width, p.height, soff);
  // Zero means that the label has not been seen. This works because group vertices start at the
  // voxel count, which is at least 1 whenever the loop below runs.
  int group_vertex[256] = {};
  int next_group = static_cast<int>(b.count());
  double *rec = p.rec;
  int64_t v = 0;
  for (int64_t z = 0; z < sd; ++z) {
    for (int64_t y = 0; y < sh; ++y) {
      int64_t si = b.x0 + p.width * ((b.y0 + y) + p.height * (b.z0 + z));
      for (int64_t x = 0; x < sw; ++x, ++v, ++si) {
        const double va = vq::sg::channel0(a[si]);
        if (p.intensity != nullptr) {
          p.intensity[v] = va;
        }
        const bool in_signal = p.signal == nullptr || p.signal[si] != 0;
        for (int j = first; j < t.n; ++j) {
          const int64_t nx = x + t.dx[j], ny = y + t.dy[j], nz = z + t.dz[j];
          // Tested on coordinates, since an offset past the end of a row would land on a valid
          // index in the next row.
          if (nx < 0 || nx >= sw || ny < 0 || ny >= sh || nz < 0 || nz >= sd) {
            continue;
          }
          const int64_t sn = si + soff[j];
          if (p.signal != nullptr) {
            const bool other = p.signal[sn] != 0;
            if (p.border ? !(in_signal || other) : !(in_signal && other)) {
              continue;
            }
          }
          double w = p.dist[j];
          if (p.wf != nullptr) {
            double vb = vq::sg::channel0(a[sn]);
            double vv = va;
            if (p.grey) {
              vv = grey_transform(vv, p.gf, p.go);
              vb = grey_transform(vb, p.gf, p.go);
            }
            rec[0] = w;
            rec[1] = vv;
            rec[2] = vb;
            w = p.wf(rec);
          }
          sink.add(static_cast<int>(v), static_cast<int>(v + boff[j]), w);
        }
        if (p.group != nullptr) {
          const int g = p.group[si];
          if (g > 0) {
            if (group_vertex[g] == 0) {
              group_vertex[g] = next_group++;
              ++p.ngroup;
            }
            // The zero weight lets a path pass between voxels of one group at no cost, however far
            // apart they are. The signal mask plays no part here, so voxels outside it are linked
            // as well.
            sink.add(group_vertex[g], static_cast<int>(v), 0.0);
          }
        }
      }
    }
  }
}

// Edges of the forward neighbours inside the box, without masks.
int64_t edge_count(const vq::Neighbor_Table &t, const Box &b) noexcept
{
  // An offset that moves along an axis fits one time fewer on it. For a 3 x 3 x 1 box and the two
  // forward offsets of 4-connectivity this gives 2 x 3 + 3 x 2 = 12 edges.
  int64_t total = 0;
  for (int j = t.n / 2; j < t.n; ++j) {
    const int64_t cx = b.sw() - (t.dx[j] != 0), cy = b.sh() - (t.dy[j] != 0), cz = b.sd() - (t.dz[j] != 0);
    if (cx > 0 && cy > 0 && cz > 0) {
      total += cx * cy * cz;
    }
  }
  return total;
}

VQGraph *build_graph(const Stack *stack, Build &p, bool weighted, const char *routine) noexcept
{
  const int64_t nvertex = p.box.count();
  // Vertices are stored as int, and the 256 held back leave room for the group vertices of labels
  // 1 to 255.
  if (nvertex > INT_MAX - 256) {
    refuse(routine, "too many voxels for a graph");
  }
  int64_t capacity = edge_count(*p.t, p.box);
  // With a signal mask the count is just an upper bound, so it is not refused but capped below;
  // the sink lets the graph grow if the reserve runs out.
  if (p.signal == nullptr && capacity > INT_MAX) {
    refuse(routine, "too many edges for a graph");
  }
  if (p.group != nullptr) {
    // A voxel carries one label at most, so it adds at most one group edge.
    capacity += nvertex;
  }
  if (capacity > INT_MAX) {
    capacity = INT_MAX;
  }
  VQGraph *g = Make_Graph(static_cast<int>(nvertex), static_cast<int>(capacity), weighted ? 1 : 0);
  if (nvertex == 0) {
    return g;
  }
  Edge_Sink sink{g, -1};
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    build_edges(reinterpret_cast<const T *>(stack->array), p, sink);
  });
  sink.finish();
  return g;
}

// Starts from an all-zero Build, which leaves masks, transform and weight function off. The
// distances are those of the table; callers with a voxel resolution overwrite dist afterwards.
Build make_build(const Stack *stack, int conn, const int *range) noexcept
{
  Build p{};
  p.t = &table_of(conn);
  p.box = Box::of(stack->width, stack->height, stack->depth, range);
  p.width = stack->width;
  p.height = stack->height;
  for (int j = 0; j < p.t->n; ++j) {
    p.dist[j] = p.t->dist[j];
  }
  return p;
}

// Threshold and scale of the sigmoid weights: slots 3 and 4, 60 and 5 when NaN.
inline void sigmoid_args(const double *r, double &t, double &s) noexcept
{
  // Default_Stack_Graph_Workspace and Stack_Graph fill the record with NaN, so NaN stands for an
  // argument the caller did not set.
  t = std::isnan(r[3]) ? 60.0 : r[3];
  s = std::isnan(r[4]) ? 5.0 : r[4];
}

// Dijkstra on the stack's own indices; the predecessor array is filled in place.
template <typename T>
void voxel_dijkstra(const T *a, const Stack *stack, int64_t start, int64_t end, const vq::Neighbor_Table &t,
                    Weight_Func_t wf, double *rec, bool grey, double gf, double go, int *path) noexcept
{
  const int64_t w = stack->width, h = stack->height, d = stack->depth;
  const int64_t n = w * h * d;
  double *dist = static_cast<double *>(Guarded_Malloc(static_cast<size_t>(n) * sizeof(double), "Stack_Graph_Shortest_Path"));
  int *checked = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(n) * sizeof(int), "Stack_Graph_Shortest_Path"));
  vq::advise_huge_pages(dist, static_cast<size_t>(n) * sizeof(double));
  vq::advise_huge_pages(checked, static_cast<size_t>(n) * sizeof(int));
  // checked holds 0 for a voxel not reached, 1 for a settled one and 2 or more for one waiting in
  // the heap; path holds -1 where there is no predecessor.
  for (int64_t i = 0; i < n; ++i) {
    dist[i] = Infinity;
    checked[i] = 0;
    path[i] = -1;
  }
  int64_t off[26];
  vq::neighbor_offsets(t, w, h, off);
  Int_Arraylist *heap = Int_Arraylist_New(1, 0);
  dist[start] = 0.0;
  checked[start] = 1;
  int64_t current = start;
  // Planar neighbours do not move in z, so the z test is dropped for them; otherwise a stack of
  // depth 1 would have no interior voxel and lose the short cut.
  const bool plane = t.n == 4 || t.n == 8;
  // The start is settled already, so at most n - 1 voxels remain to be taken from the heap.
  for (int64_t round = 1; round < n; ++round) {
    const int64_t area = w * h;
    const int64_t z = current / area, y = (current % area) / w, x = current % w;
    const bool interior = x > 0 && x < w - 1 && y > 0 && y < h - 1 && (plane || (z > 0 && z < d - 1));
    const double dc = dist[current];
    const double va0 = vq::sg::channel0(a[current]);
    const double va = grey ? grey_transform(va0, gf, go) : va0;
    for (int j = 0; j < t.n; ++j) {
      if (!interior) {
        const int64_t nx = x + t.dx[j], ny = y + t.dy[j], nz = z + t.dz[j];
        if (nx < 0 || nx >= w || ny < 0 || ny >= h || nz < 0 || nz >= d) {
          continue;
        }
      }
      const int64_t nb = current + off[j];
      if (checked[nb] == 1) {
        continue;
      }
      // Step lengths come from the neighbour table here, not from the workspace's resolution.
      double weight = t.dist[j];
      if (wf != nullptr) {
        const double vb0 = vq::sg::channel0(a[nb]);
        rec[0] = weight;
        rec[1] = va;
        rec[2] = grey ? grey_transform(vb0, gf, go) : vb0;
        weight = wf(rec);
      }
      const double candidate = dc + weight;
      // The strict comparison keeps the first predecessor found when two paths cost the same, so
      // results depend on the neighbour order.
      if (candidate < dist[nb]) {
        dist[nb] = candidate;
        path[nb] = static_cast<int>(current);
        if (checked[nb] <= 1) {
          vq::int_heap_i_ops::add(heap, static_cast<int>(nb), dist, checked);
        } else {
          vq::int_heap_i_ops::update(heap, static_cast<int>(nb), dist, checked);
        }
      }
    }
    // A negative index means that the heap is empty and the rest cannot be reached. Stopping at
    // end is enough because its predecessor is final once it is settled; voxels still in the heap
    // may hold provisional ones.
    current = extract_min(dist, checked, static_cast<int>(n), heap);
    if (current == end || current < 0) {
      break;
    }
  }
  free(dist);
  free(checked);
  Kill_Int_Arraylist(heap);
}

/*
  The route's search runs on the box itself, without the graph of Stack_Graph_W, relaxing each
  vertex's neighbours in the order its row in Graph_Neighbor_List would hold them: the edges of a
  voxel come from earlier voxels (its neighbours j < n/2 in table order), then its own forward
  edges (j >= n/2), then its group vertex; a group vertex lists its voxels in storage order. With
  the heap driven as Graph_Shortest_Path_E and _Maxmin drive it, every distance, predecessor and
  tie comes out as the graph would give them.
*/
struct Route_Grid {
  // The caller fills p, nvoxel and both offset arrays before route_prepare, which reads them to
  // number the groups and then fills the remaining fields for route_search.
  Build p;
  int64_t nvoxel = 0;
  int64_t nvertex = 0;
  int64_t nedge = 0;
  int64_t boff[26] = {}, soff[26] = {};
  int group_vertex[256] = {};
  std::vector<int> member_start;  // per group vertex, into members
  std::vector<int> members;
};

// Group vertices in order of first appearance with their voxels, the edge count, and the max-min
// values of the voxel vertices.
template <typename T>
void route_prepare(const T *a, Route_Grid &r) noexcept
{
  const Build &p = r.p;
  const vq::Neighbor_Table &t = *p.t;
  const Box &b = p.box;
  const int64_t sw = b.sw(), sh = b.sh(), sd = b.sd();
  int ngroup = 0;
  std::vector<int> label_count(256, 0);
  int64_t v = 0;
  for (int64_t z = 0; z < sd; ++z) {
    for (int64_t y = 0; y < sh; ++y) {
      int64_t si = b.x0 + p.width * ((b.y0 + y) + p.height * (b.z0 + z));
      for (int64_t x = 0; x < sw; ++x, ++v, ++si) {
        if (p.intensity != nullptr) {
          p.intensity[v] = vq::sg::channel0(a[si]);
        }
        // Which edges exist depends on the mask, so they are counted pair by pair with the rule of
        // build_edges. Without a mask edge_count gives the number directly after the loop.
        if (p.signal != nullptr) {
          const bool in_signal = p.signal[si] != 0;
          for (int j = t.n / 2; j < t.n; ++j) {
            const int64_t nx = x + t.dx[j], ny = y + t.dy[j], nz = z + t.dz[j];
            if (nx < 0 || nx >= sw || ny < 0 || ny >= sh || nz < 0 || nz >= sd) {
              continue;
            }
            const bool other = p.signal[si + r.soff[j]] != 0;
            r.nedge += p.border ? (in_signal || other) : (in_signal && other);
          }
        }
        if (p.group != nullptr && p.group[si] > 0) {
          const int g = p.group[si];
          if (r.group_vertex[g] == 0) {
            // Same numbering as build_edges: the first label met gets nvoxel, the next new one
            // nvoxel + 1.
            r.group_vertex[g] = static_cast<int>(r.nvoxel) + ngroup++;
          }
          ++label_count[g];
          ++r.nedge;
        }
      }
    }
  }
  if (p.signal == nullptr) {
    r.nedge += edge_count(t, b);
  }
  r.nvertex = r.nvoxel + ngroup;
  // With no groups the member lists stay empty; route_search reads them for group vertices alone,
  // and none exist.
  if (ngroup == 0) {
    return;
  }
  // Counts are stored one slot late, so that the running sum turns them into start positions.
  // Groups of 3 and 2 voxels give 0, 3, 2 and then 0, 3, 5: the first owns members 0 to 2, the
  // second 3 and 4.
  r.member_start.assign(static_cast<size_t>(ngroup) + 1, 0);
  for (int g = 1; g < 256; ++g) {
    if (r.group_vertex[g] != 0) {
      r.member_start[static_cast<size_t>(r.group_vertex[g] - r.nvoxel) + 1] = label_count[g];
    }
  }
  for (int k = 0; k < ngroup; ++k) {
    r.member_start[k + 1] += r.member_start[k];
  }
  r.members.resize(static_cast<size_t>(r.member_start[ngroup]));
  // A copy serves as the write position of each group, since route_search still needs the start
  // positions. Filling in scan order keeps the members sorted by vertex number.
  std::vector<int> fill(r.member_start.begin(), r.member_start.end() - 1);
  v = 0;
  for (int64_t z = 0; z < sd; ++z) {
    for (int64_t y = 0; y < sh; ++y) {
      const int64_t si = b.x0 + p.width * ((b.y0 + y) + p.height * (b.z0 + z));
      for (int64_t x = 0; x < sw; ++x, ++v) {
        const int g = p.group[si + x];
        if (g > 0) {
          r.members[fill[r.group_vertex[g] - r.nvoxel]++] = static_cast<int>(v);
        }
      }
    }
  }
}

// Dijkstra's algorithm with the edges worked out on the fly. Normally a path costs the sum of its
// weights; with Maxmin it costs the largest negated value on it, so the path whose lowest value is
// highest wins. Values 4012, 3, 7, 4012 along a path give -3. The search stops once end is
// settled, so distances of vertices still waiting may not be final.
template <typename T, bool Maxmin>
void route_search(const T *a, const Route_Grid &r, int start, int end, const double *value, double *dist,
                  int *path) noexcept
{
  const Build &p = r.p;
  const vq::Neighbor_Table &t = *p.t;
  const Box &b = p.box;
  const int64_t sw = b.sw(), sh = b.sh(), sd = b.sd(), area = sw * sh;
  const int n = static_cast<int>(r.nvertex);
  const int half = t.n / 2;
  int *checked = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(n) * sizeof(int), "Stack_Route"));
  vq::advise_huge_pages(checked, static_cast<size_t>(n) * sizeof(int));
  for (int v = 0; v < n; ++v) {
    dist[v] = Infinity;
    path[v] = -1;
    checked[v] = 0;
  }
  dist[start] = Maxmin ? -value[start] : 0.0;
  checked[start] = 1;
  Int_Arraylist *heap = Int_Arraylist_New(1, n);
  double *rec = p.rec;
  // Offers w a path through current. A settled vertex is left alone, and a tie keeps the earlier
  // predecessor, so the order of the calls below decides between equal paths.
  auto relax = [&](int current, int w, double dc, double weight) {
    if (checked[w] == 1) {
      return;
    }
    const double candidate = Maxmin ? dmax2(-value[w], dc) : dc + weight;
    if (candidate < dist[w]) {
      dist[w] = candidate;
      path[w] = current;
      if (checked[w] >= 2) {
        vq::int_heap_i_ops::update(heap, w, dist, checked);
      } else {
        vq::int_heap_i_ops::add(heap, w, dist, checked);
      }
    }
  };
  auto grey = [&](double v) { return p.grey ? grey_transform(v, p.gf, p.go) : v; };
  int current = start;
  for (int count = 1; count < n; ++count) {
    const double dc = dist[current];
    if (current < r.nvoxel) {
      const int64_t z = current / area, y = (current % area) / sw, x = current % sw;
      const int64_t si = b.x0 + x + p.width * ((b.y0 + y) + p.height * (b.z0 + z));
      const bool in_signal = p.signal == nullptr || p.signal[si] != 0;
      double vc = 0.0;
      if (!Maxmin && p.wf != nullptr) {
        vc = grey(vq::sg::channel0(a[si]));
      }
      // Away from the box faces no neighbour can fall outside, which saves the coordinate tests.
      // In a box one voxel deep no voxel qualifies, and the tests run throughout.
      const bool interior = x > 0 && x < sw - 1 && y > 0 && y < sh - 1 && z > 0 && z < sd - 1;
      for (int j = 0; j < t.n; ++j) {
        if (!interior) {
          const int64_t nx = x + t.dx[j], ny = y + t.dy[j], nz = z + t.dz[j];
          if (nx < 0 || nx >= sw || ny < 0 || ny >= sh || nz < 0 || nz >= sd) {
            continue;
          }
        }
        const int64_t sn = si + r.soff[j];
        if (p.signal != nullptr) {
          const bool other = p.signal[sn] != 0;
          if (p.border ? !(in_signal || other) : !(in_signal && other)) {
            continue;
          }
        }
        const int w = static_cast<int>(current + r.boff[j]);
        double weight = p.dist[j];
        // A settled neighbour would be turned away by relax, so the weight function is not called
        // for it.
        if (!Maxmin && p.wf != nullptr && checked[w] != 1) {
          const double vn = grey(vq::sg::channel0(a[sn]));
          rec[0] = weight;
          // Slot 1 takes the value of the earlier voxel, as in build_edges. A backward neighbour
          // (j below half) is the earlier one, so the values swap; a weight function that treats
          // its two values differently still gives the weight of the graph's edge.
          rec[1] = j < half ? vn : vc;
          rec[2] = j < half ? vc : vn;
          weight = p.wf(rec);
        }
        relax(current, w, dc, weight);
      }
      if (p.group != nullptr) {
        const int g = p.group[si];
        if (g > 0) {
          relax(current, r.group_vertex[g], dc, 0.0);
        }
      }
    } else {
      // A group vertex has no position in the box; its neighbours are its member voxels, reached
      // at no cost.
      const int k = current - static_cast<int>(r.nvoxel);
      for (int m = r.member_start[k]; m < r.member_start[k + 1]; ++m) {
        relax(current, r.members[m], dc, 0.0);
      }
    }
    current = extract_min(dist, checked, n, heap);
    if (current == end || current < 0) {
      break;
    }
  }
  Kill_Int_Arraylist(heap);
  free(checked);
}

// Stack_Graph_W followed by Graph_Shortest_Path_E (sp_option 0) or _Maxmin (1) on sgw->gw, with
// the intensity ends set to 4012, without building the graph.
void route_on_grid(const Stack *stack, Stack_Graph_Workspace *sgw, int source, int target) noexcept
{
  check_mask(sgw->signal_mask, stack, "Stack_Graph_W", "the signal mask is not a GREY stack of the stack's size");
  check_mask(sgw->group_mask, stack, "Stack_Graph_W", "the group mask is not a GREY stack of the stack's size");
  Route_Grid r;
  r.p = make_build(stack, sgw->conn, sgw->range);
  Build &p = r.p;
  // Replaces the table distances with those for the workspace's voxel resolution; conn has already
  // been checked by make_build.
  Stack_Neighbor_Dist_R(sgw->conn, sgw->resolution, p.dist);
  p.wf = sgw->wf;
  p.rec = sgw->argv;
  p.signal = sgw->signal_mask != nullptr ? sgw->signal_mask->array : nullptr;
  p.border = sgw->including_signal_border == 1;
  p.group = sgw->group_mask != nullptr ? sgw->group_mask->array : nullptr;
  p.grey = sgw->greyFactor != 1.0 || sgw->greyOffset != 0.0;
  p.gf = sgw->greyFactor;
  p.go = sgw->greyOffset;
  r.nvoxel = p.box.count();
  if (r.nvoxel > INT_MAX - 256) {
    refuse("Stack_Graph_W", "too many voxels for a graph");
  }
  vq::neighbor_offsets(*p.t, p.box.sw(), p.box.sh(), r.boff);
  vq::neighbor_offsets(*p.t, p.width, p.height, r.soff);
  const bool maxmin = sgw->sp_option == 1;
  // The extra slot is for a group vertex. Its value of Infinity enters the search as minus
  // infinity, which cannot raise the maximum, so passing through a group leaves the path's cost as
  // it was.
  if (maxmin) {
    free(sgw->intensity);
    sgw->intensity = static_cast<double *>(
        Guarded_Malloc(static_cast<size_t>(r.nvoxel + 1) * sizeof(double), "Stack_Graph_W"));
    sgw->intensity[r.nvoxel] = Infinity;
    p.intensity = sgw->intensity;
  }
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    route_prepare(reinterpret_cast<const T *>(stack->array), r);
  });
  sgw->virtualVertex = static_cast<int>(r.nvoxel);
  // One group is covered by the extra slot; more need a longer array. With 100 voxels and 3 groups
  // it grows to 103 entries, and 100 to 102 are set to Infinity.
  if (maxmin && r.nvertex > r.nvoxel + 1) {
    sgw->intensity = static_cast<double *>(
        Guarded_Realloc(sgw->intensity, static_cast<size_t>(r.nvertex) * sizeof(double), "Stack_Graph_W"));
    for (int64_t v = r.nvoxel; v < r.nvertex; ++v) {
      sgw->intensity[v] = Infinity;
    }
  }
  // Comes after route_prepare, which writes the values of all voxels in the box and would undo
  // this. A dark end then does not set the cost of a path that has to cross a value below 4012
  // anyway.
  if (maxmin) {
    sgw->intensity[source] = 4012.0;
    sgw->intensity[target] = 4012.0;
  }

  Graph_Workspace *gw = sgw->gw;
  // When the predecessor list is reported ready the search is skipped, and the caller reads the
  // tables already there. A workspace used for other ends must not still be in that state.
  if (Graph_Workspace_Ready(gw, GRAPH_WORKSPACE_VLIST)) {
    return;
  }
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_VLIST);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_DLIST);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_CONNECTION);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_IDX);
  Graph_Workspace_Prepare(gw, GRAPH_WORKSPACE_DEGREE);
  // Stack_Graph_Workspace_Dist checks its index against this count, so it has to match the length
  // of dlist.
  gw->nvertex = static_cast<int>(r.nvertex);
  gw->nedge = r.nedge > INT_MAX ? INT_MAX : static_cast<int>(r.nedge);
  // An array still present after the preparation is written as it stands, so it must hold nvertex
  // entries.
  if (gw->vlist == nullptr) {
    gw->vlist = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(r.nvertex) * sizeof(int), "Stack_Route"));
  }
  if (gw->dlist == nullptr) {
    gw->dlist =
        static_cast<double *>(Guarded_Malloc(static_cast<size_t>(r.nvertex) * sizeof(double), "Stack_Route"));
  }
  vq::advise_huge_pages(gw->dlist, static_cast<size_t>(r.nvertex) * sizeof(double));
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    const T *a = reinterpret_cast<const T *>(stack->array);
    if (maxmin) {
      route_search<T, true>(a, r, source, target, sgw->intensity, gw->dlist, gw->vlist);
    } else {
      route_search<T, false>(a, r, source, target, nullptr, gw->dlist, gw->vlist);
    }
  });
}

// Callers take a negative result as a point outside the stack.
int64_t voxel_index(const Stack *stack, const int *p) noexcept
{
  return Stack_Util_Offset(p[0], p[1], p[2], stack->width, stack->height, stack->depth);
}

}  // namespace

extern "C" Stack_Graph_Workspace *New_Stack_Graph_Workspace(void) noexcept
{
  auto *sgw = static_cast<Stack_Graph_Workspace *>(Guarded_Malloc(sizeof(Stack_Graph_Workspace), "New_Stack_Graph_Workspace"));
  // Set here because Default_Stack_Graph_Workspace leaves value as it is.
  sgw->value = 0.0;
  Default_Stack_Graph_Workspace(sgw);
  return sgw;
}

// Overwrites the pointers without freeing what they held, so it is meant for a new workspace or
// one just cleaned; otherwise the range, masks and tables would leak.
extern "C" void Default_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) noexcept
{
  if (sgw == nullptr) {
    return;
  }
  sgw->conn = 26;
  sgw->range = nullptr;
  sgw->resolution[0] = sgw->resolution[1] = sgw->resolution[2] = 1.0;
  sgw->wf = Stack_Voxel_Weight;
  sgw->sp_option = 0;
  for (double &a : sgw->argv) {
    a = NaN;
  }
  sgw->gw = nullptr;
  sgw->group_mask = nullptr;
  sgw->signal_mask = nullptr;
  sgw->intensity = nullptr;
  sgw->virtualVertex = -1;
  sgw->including_signal_border = 0;
  sgw->greyFactor = 1.0;
  sgw->greyOffset = 0.0;
}

// The workspace owns its range, both masks, the graph workspace and the intensities, so a mask
// that is merely lent has to be taken out first. The pointers are cleared, which makes a second
// call harmless; connectivity, weight function and arguments stay.
extern "C" void Clean_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) noexcept
{
  if (sgw == nullptr) {
    return;
  }
  free(sgw->range);
  sgw->range = nullptr;
  Kill_Graph_Workspace(sgw->gw);
  sgw->gw = nullptr;
  if (sgw->group_mask != nullptr) {
    Kill_Stack(sgw->group_mask);
    sgw->group_mask = nullptr;
  }
  if (sgw->signal_mask != nullptr) {
    Kill_Stack(sgw->signal_mask);
    sgw->signal_mask = nullptr;
  }
  free(sgw->intensity);
  sgw->intensity = nullptr;
}

extern "C" void Delete_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) noexcept
{
  free(sgw);
}

extern "C" void Kill_Stack_Graph_Workspace(Stack_Graph_Workspace *sgw) noexcept
{
  Clean_Stack_Graph_Workspace(sgw);
  Delete_Stack_Graph_Workspace(sgw);
}

// Sorts the bounds of each axis, so corners may come in either order: 9 and 4 are stored as 4 and
// 9. An existing array is reused; Clean_Stack_Graph_Workspace frees it.
extern "C" void Stack_Graph_Workspace_Set_Range(Stack_Graph_Workspace *sgw, int x0, int x1, int y0, int y1, int z0,
                                                int z1) noexcept
{
  if (sgw->range == nullptr) {
    sgw->range = static_cast<int *>(Guarded_Malloc(6 * sizeof(int), "Stack_Graph_Workspace_Set_Range"));
  }
  const int b[6] = {x0, x1, y0, y1, z0, z1};
  for (int k = 0; k < 6; k += 2) {
    const bool swap = b[k + 1] < b[k];
    sgw->range[k] = swap ? b[k + 1] : b[k];
    sgw->range[k + 1] = swap ? b[k] : b[k + 1];
  }
}

// Widens the range just enough to take in the point. Without a range it does nothing, so it cannot
// start one from a single point.
extern "C" void Stack_Graph_Workspace_Update_Range(Stack_Graph_Workspace *sgw, int x, int y, int z) noexcept
{
  if (sgw->range == nullptr) {
    return;
  }
  const int p[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    if (p[k] < sgw->range[2 * k]) {
      sgw->range[2 * k] = p[k];
    } else if (p[k] > sgw->range[2 * k + 1]) {
      sgw->range[2 * k + 1] = p[k];
    }
  }
}

// The range is set first because expanding does nothing without one. The result is not clipped to
// a stack.
extern "C" void Stack_Graph_Workspace_Set_Range_M(Stack_Graph_Workspace *sgw, int x0, int x1, int y0, int y1, int z0,
                                                  int z1, int mx0, int mx1, int my0, int my1, int mz0,
                                                  int mz1) noexcept
{
  Stack_Graph_Workspace_Set_Range(sgw, x0, x1, y0, y1, z0, z1);
  Stack_Graph_Workspace_Expand_Range(sgw, mx0, mx1, my0, my1, mz0, mz1);
}

// Margins push both bounds outwards and may carry them below 0 or past the stack;
// Stack_Graph_Workspace_Validate_Range brings them back.
extern "C" void Stack_Graph_Workspace_Expand_Range(Stack_Graph_Workspace *sgw, int mx0, int mx1, int my0, int my1,
                                                   int mz0, int mz1) noexcept
{
  if (sgw->range == nullptr) {
    return;
  }
  sgw->range[0] -= mx0;
  sgw->range[1] += mx1;
  sgw->range[2] -= my0;
  sgw->range[3] += my1;
  sgw->range[4] -= mz0;
  sgw->range[5] += mz1;
}

// Clamps both bounds of an axis to 0 .. size - 1. A range wholly outside is not emptied but falls
// onto the nearest layer: with width 100, 120 to 150 becomes 99 to 99.
extern "C" void Stack_Graph_Workspace_Validate_Range(Stack_Graph_Workspace *sgw, int width, int height,
                                                     int depth) noexcept
{
  if (sgw->range == nullptr) {
    return;
  }
  const int size[3] = {width, height, depth};
  for (int k = 0; k < 3; ++k) {
    int &lo = sgw->range[2 * k];
    int &hi = sgw->range[2 * k + 1];
    if (lo < 0) {
      lo = 0;
    }
    if (lo > size[k] - 1) {
      lo = size[k] - 1;
    }
    if (hi < 0) {
      hi = 0;
    }
    if (hi > size[k] - 1) {
      hi = size[k] - 1;
    }
  }
}

// The index is a vertex number of the last search, counted within its box, not a voxel index of
// the stack. A missing result or an index out of range reads as Infinity, the same as a vertex not
// reached.
extern "C" double Stack_Graph_Workspace_Dist(const Stack_Graph_Workspace *sgw, int index) noexcept
{
  if (sgw == nullptr || sgw->gw == nullptr || sgw->gw->dlist == nullptr || index < 0 || index >= sgw->gw->nvertex) {
    return Infinity;
  }
  return sgw->gw->dlist[index];
}

// Makes dark voxels cheap. Values 2 and 3 at length 1 cost 5.1 squared, 26.01; two zeros still
// cost 0.01, so length counts even through black.
extern "C" double Stack_Voxel_Weight(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  const double t = r[1] + r[2] + 0.1;
  return r[0] * (t * t);
}

// Makes bright voxels cheap by adding one term per end. Values 0 and 1 at length 1 cost 1 + 0.5 =
// 1.5.
extern "C" double Stack_Voxel_Weight_I(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  return r[0] / (1.0 + r[1]) + r[0] / (1.0 + r[2]);
}

// The average of 1 / sqrt(1 + v) as v runs evenly from one value to the other, times the length.
// Values 3 and 0 at length 1 give 2 x (2 - 1) / 3, about 0.67. Equal values would divide 0 by 0,
// so they take the limit directly.
extern "C" double Stack_Voxel_Weight_R(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  const double d = r[0], a = r[1], b = r[2];
  if (a == b) {
    return d / std::sqrt(1.0 + a);
  }
  return 2.0 * d * (std::sqrt(1.0 + a) - std::sqrt(1.0 + b)) / (a - b);
}

// Ignores the length in slot 0, so a diagonal step costs as much as a straight one between the
// same values. Values 4 and 5 give 0.1.
extern "C" double Stack_Voxel_Weight_A(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  return 1.0 / (1.0 + r[1] + r[2]);
}

// Each end adds a term near 1 below the threshold and near 0 above it, so bright paths are cheap.
// With 60 and 5, a value of 40 adds about 0.98 and 80 about 0.02. The small constant keeps length
// counting where both terms vanish.
extern "C" double Stack_Voxel_Weight_S(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  double t, s;
  sigmoid_args(r, t, s);
  return r[0] * (1.0 / (1.0 + std::exp((r[1] - t) / s)) + 1.0 / (1.0 + std::exp((r[2] - t) / s)) + 0.00001);
}

// Stack_Voxel_Weight_S with the sign of the exponent turned round: values above the threshold are
// now the costly ones.
extern "C" double Stack_Voxel_Weight_Sr(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  double t, s;
  sigmoid_args(r, t, s);
  return r[0] * (1.0 / (1.0 + std::exp((t - r[1]) / s)) + 1.0 / (1.0 + std::exp((t - r[2]) / s)) + 0.00001);
}

// Stack_Voxel_Weight_Sr with a larger constant, so length weighs more in dark areas and detours
// there pay off less.
extern "C" double Stack_Voxel_Weight_Srb(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  double t, s;
  sigmoid_args(r, t, s);
  return r[0] * (1.0 / (1.0 + std::exp((t - r[1]) / s)) + 1.0 / (1.0 + std::exp((t - r[2]) / s)) + 0.1);
}

extern "C" double Stack_Voxel_Weight_Srw(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  double t, s;
  sigmoid_args(r, t, s);
  return std::sqrt(r[0]) *
         (1.0 / (1.0 + std::exp((t - r[1]) / s)) + 1.0 / (1.0 + std::exp((t - r[2]) / s)) + 0.0001);
}

// Rounds both values and reads them as colours packed into an int; the cost grows with their hue
// difference. The 0.1 keeps steps between equal hues from being free.
extern "C" double Stack_Voxel_Weight_C(void *argv) noexcept
{
  const double *r = static_cast<const double *>(argv);
  Rgb_Color c1, c2;
  Set_Color_From_Int(&c1, iround(r[1]));
  Set_Color_From_Int(&c2, iround(r[2]));
  return r[0] * (0.1 + Rgb_Color_Hue_Diff(&c1, &c2));
}

// Uses no masks, grey transform or resolution. The record is filled with NaN, so the sigmoid
// weights fall back to their default threshold and scale.
extern "C" VQGraph *Stack_Graph(const Stack *stack, int conn, const int *range, Weight_Func_t wf) noexcept
{
  Build p = make_build(stack, conn, range);
  double rec[10];
  for (double &a : rec) {
    a = NaN;
  }
  p.wf = wf;
  p.rec = rec;
  return build_graph(stack, p, true, "Stack_Graph");
}

extern "C" VQGraph *Stack_Graph_W(const Stack *signal, Stack_Graph_Workspace *sgw) noexcept
{
  check_mask(sgw->signal_mask, signal, "Stack_Graph_W", "the signal mask is not a GREY stack of the stack's size");
  check_mask(sgw->group_mask, signal, "Stack_Graph_W", "the group mask is not a GREY stack of the stack's size");
  Build p = make_build(signal, sgw->conn, sgw->range);
  Stack_Neighbor_Dist_R(sgw->conn, sgw->resolution, p.dist);
  p.wf = sgw->wf;
  p.rec = sgw->argv;
  p.signal = sgw->signal_mask != nullptr ? sgw->signal_mask->array : nullptr;
  p.border = sgw->including_signal_border == 1;
  p.group = sgw->group_mask != nullptr ? sgw->group_mask->array : nullptr;
  p.grey = sgw->greyFactor != 1.0 || sgw->greyOffset != 0.0;
  p.gf = sgw->greyFactor;
  p.go = sgw->greyOffset;
  const int64_t nvertex = p.box.count();
  const bool maxmin = sgw->sp_option == 1;
  // In max-min mode the cost sits on the vertices, so the edges carry no weight and the
  // intensities are collected instead. The array of an earlier call is replaced.
  if (maxmin) {
    p.wf = nullptr;
    free(sgw->intensity);
    sgw->intensity = static_cast<double *>(
        Guarded_Malloc(static_cast<size_t>(nvertex + 1) * sizeof(double), "Stack_Graph_W"));
    sgw->intensity[nvertex] = Infinity;
    p.intensity = sgw->intensity;
  }
  VQGraph *g = build_graph(signal, p, !maxmin, "Stack_Graph_W");
  // The number of the first group vertex; Parse_Stack_Shortest_Path uses it to tell voxels from
  // group vertices when there is no range.
  sgw->virtualVertex = static_cast<int>(nvertex);
  // The extra slot covers one group, so the array grows just for more. p.intensity may be stale
  // after this, but the edges are built and it is not read again.
  if (maxmin && p.ngroup > 1) {
    sgw->intensity = static_cast<double *>(Guarded_Realloc(
        sgw->intensity, static_cast<size_t>(nvertex + p.ngroup) * sizeof(double), "Stack_Graph_W"));
    for (int64_t v = nvertex; v < nvertex + p.ngroup; ++v) {
      sgw->intensity[v] = Infinity;
    }
  }
  return g;
}

namespace {

// start and end are voxel indices of the stack and are converted to box vertices. The graph comes
// from Stack_Graph, so the masks, resolution and sp_option of the workspace have no effect. The
// path returned is indexed by box vertex.
int *stack_shortest_path(const Stack *stack, int start, int end, bool to_end, Stack_Graph_Workspace *sgw,
                         const char *routine) noexcept
{
  const Box b = Box::of(stack->width, stack->height, stack->depth, sgw->range);
  const int64_t sv = b.vertex_of_index(start, stack->width, stack->height, stack->depth);
  // Without an end the 0 merely gets past the test for a voxel outside the box.
  const int64_t ev = to_end ? b.vertex_of_index(end, stack->width, stack->height, stack->depth) : 0;
  if (sv < 0 || ev < 0) {
    refuse(routine, "voxel outside the working box");
  }
  if (sgw->gw == nullptr) {
    sgw->gw = New_Graph_Workspace();
  }
  VQGraph *g = Stack_Graph(stack, sgw->conn, sgw->range, sgw->wf);
  int *path = to_end ? Graph_Shortest_Path_E(g, static_cast<int>(sv), static_cast<int>(ev), sgw->gw)
                     : Graph_Shortest_Path(g, static_cast<int>(sv), sgw->gw);
  Kill_Graph(g);
  return path;
}

}  // namespace

extern "C" int *Stack_Shortest_Path(const Stack *stack, int start, Stack_Graph_Workspace *sgw) noexcept
{
  return stack_shortest_path(stack, start, -1, false, sgw, "Stack_Shortest_Path");
}

extern "C" int *Stack_Shortest_Path_E(const Stack *stack, int start, int end, Stack_Graph_Workspace *sgw) noexcept
{
  return stack_shortest_path(stack, start, end, true, sgw, "Stack_Shortest_Path_E");
}

namespace {

// The walk of Parse_Stack_Shortest_Path over a box at (x0, y0, z0) of sw x sh voxels per plane
// and nbox voxel vertices.
Int_Arraylist *parse_path(const int *path, int end, int64_t width, int64_t height, int64_t x0, int64_t y0,
                          int64_t z0, int64_t sw, int64_t sh, int64_t nbox) noexcept
{
  Int_Arraylist *list = New_Int_Arraylist();
  // A path visits a vertex at most once, and there are at most 255 group vertices, so the limit
  // cuts no real path and still stops a walk over a predecessor loop.
  const int64_t limit = nbox + 256;
  int64_t steps = 0;
  for (int v = end; v >= 0 && steps < limit; v = path[v], ++steps) {
    // A group vertex has no voxel; its -1 marks the jump between two members.
    if (v >= nbox) {
      Int_Arraylist_Add(list, -1);
      continue;
    }
    // Splits the vertex number into box coordinates, then shifts them into the stack. Vertex 5 of
    // a box 4 wide and 3 high at (10, 20, 0) is (1, 1, 0), which in a 100 x 100 plane becomes 11 +
    // 100 x 21 = 2111.
    const int64_t bx = v % sw, by = (v / sw) % sh, bz = v / (sw * sh);
    Int_Arraylist_Add(list, static_cast<int>((x0 + bx) + width * ((y0 + by) + height * (z0 + bz))));
  }
  return list;
}

}  // namespace

// end is a box vertex number, while the list holds stack indices and runs from end back to the
// source. width, height and the range must be those of the search, or the numbers are decoded
// wrongly.
extern "C" Int_Arraylist *Parse_Stack_Shortest_Path(const int *path, int start, int end, int width, int height,
                                                    const Stack_Graph_Workspace *sgw) noexcept
{
  (void)start;
  int64_t x0 = 0, y0 = 0, z0 = 0, sw = width, sh = height;
  int64_t nbox = INT_MAX;
  if (sgw->range != nullptr) {
    const int *r = sgw->range;
    x0 = r[0] < 0 ? 0 : r[0];
    y0 = r[2] < 0 ? 0 : r[2];
    z0 = r[4] < 0 ? 0 : r[4];
    const int64_t x1 = r[1] > width - 1 ? width - 1 : r[1];
    const int64_t y1 = r[3] > height - 1 ? height - 1 : r[3];
    sw = x1 - x0 + 1;
    sh = y1 - y0 + 1;
    // The stack's depth is not passed in, so the upper z bound is used as given; it must lie
    // inside the stack for group vertices to be recognised by their number.
    const int64_t sd = int64_t{r[5]} - z0 + 1;
    nbox = sw > 0 && sh > 0 && sd > 0 ? sw * sh * sd : 0;
  } else if (sgw->virtualVertex > 0) {
    nbox = sgw->virtualVertex;
  }
  return parse_path(path, end, width, height, x0, y0, z0, sw, sh, nbox);
}

extern "C" Int_Arraylist *Stack_Route(const Stack *stack, const int start[3], const int end[3],
                                      Stack_Graph_Workspace *sgw) noexcept
{
  if (sgw->sp_option != 0 && sgw->sp_option != 1) {
    refuse("Stack_Route", "sp_option must be 0 or 1");
  }
  if (sgw->gw == nullptr) {
    sgw->gw = New_Graph_Workspace();
  }
  // The range made here stays in the workspace, so a later call uses it again, also for other
  // ends, until it is changed or cleaned.
  if (sgw->range == nullptr) {
    const double dx = end[0] - start[0], dy = end[1] - start[1], dz = end[2] - start[2];
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The +1 stands inside the absolute value: a margin one voxel wider where end lies below start.
    int margin[3];
    for (int k = 0; k < 3; ++k) {
      // Axes along which the ends lie close get the larger margin, leaving room for a bend. From
      // (0, 0, 0) to (10, 0, 0) the distance is 10: x gives 10 - 11, cut to 0, while y and z give
      // 10 - 1 = 9.
      const int m = iround(dist - std::fabs(static_cast<double>(end[k]) - start[k] + 1.0));
      margin[k] = m < 0 ? 0 : m;
    }
    Stack_Graph_Workspace_Set_Range(sgw, start[0], end[0], start[1], end[1], start[2], end[2]);
    Stack_Graph_Workspace_Expand_Range(sgw, margin[0], margin[0], margin[1], margin[1], margin[2], margin[2]);
    Stack_Graph_Workspace_Validate_Range(sgw, stack->width, stack->height, stack->depth);
  }
  const Box b = Box::of(stack->width, stack->height, stack->depth, sgw->range);
  const int64_t sv = b.vertex_of(start);
  const int64_t ev = b.vertex_of(end);
  if (sv < 0 || ev < 0) {
    fputs("Stack_Route: start or end outside the working box\n", stderr);
    sgw->value = Infinity;
    return nullptr;
  }
  // The search runs from the smaller vertex; the list is turned round afterwards when needed.
  const int source = static_cast<int>(sv < ev ? sv : ev);
  // Together with the smaller source this makes both directions run the same search.
  const int target = static_cast<int>(sv < ev ? ev : sv);
  route_on_grid(stack, sgw, source, target);
  // With sp_option 1 this is the negated lowest value along the path, so it is normally negative.
  sgw->value = sgw->gw->dlist[target];
  // An unreached target still has Infinity; the caller gets null and can read the reason in value.
  if (std::fabs(sgw->value) > DBL_MAX) {
    return nullptr;
  }
  // The box searched, clipped to the stack in depth too, so that its group vertices come out as -1.
  Int_Arraylist *list =
      parse_path(sgw->gw->vlist, target, stack->width, stack->height, b.x0, b.y0, b.z0, b.sw(), b.sh(), b.count());
  const int64_t start_index = voxel_index(stack, start);
  const int64_t end_index = voxel_index(stack, end);
  // The walk starts at the target. If start was the smaller vertex, the list begins at end and is
  // turned round; otherwise the target is start and the order is right already.
  if (list->length > 0 && list->array[0] != start_index) {
    iarray_reverse(list->array, static_cast<size_t>(list->length));
  }
  if (list->length == 0 || list->array[list->length - 1] != end_index) {
    printf("debug here\n");
  }
  return list;
}

// Searches the whole stack, without the range, masks or sp_option of the workspace. The new array
// gives each voxel's predecessor by stack index, -1 for start and for voxels not reached; follow
// it back from end to read the path.
extern "C" int *Stack_Graph_Shortest_Path(const Stack *stack, const int start[3], const int end[3],
                                          Stack_Graph_Workspace *sgw) noexcept
{
  const int64_t s = voxel_index(stack, start);
  const int64_t e = voxel_index(stack, end);
  if (s < 0 || e < 0) {
    refuse("Stack_Graph_Shortest_Path", "start or end outside the stack");
  }
  const int64_t n = int64_t{stack->width} * stack->height * stack->depth;
  if (n > INT_MAX - 1) {
    refuse("Stack_Graph_Shortest_Path", "too many voxels");
  }
  const vq::Neighbor_Table &t = table_of(sgw->conn);
  int *path = static_cast<int *>(Guarded_Malloc(static_cast<size_t>(n) * sizeof(int), "Stack_Graph_Shortest_Path"));
  double rec[10];
  // Works on a copy because the search overwrites the first three slots; the workspace's own
  // arguments stay as the caller set them.
  memcpy(rec, sgw->argv, sizeof rec);
  const bool grey = sgw->greyFactor != 1.0 || sgw->greyOffset != 0.0;
  vq::with_voxel_kind<GREY, GREY16, COLOR, FLOAT32, FLOAT64>(stack->kind, [&]<typename T>() {
    voxel_dijkstra(reinterpret_cast<const T *>(stack->array), stack, s, e, t, sgw->wf, rec, grey, sgw->greyFactor,
                   sgw->greyOffset, path);
  });
  return path;
}
