// Voxel graphs and searches over them, written plainly from the rules: which displacements are
// neighbours, which pairs make edges, what each edge weighs; Dijkstra by scanning every unsettled
// vertex; bottleneck distances by relaxing until nothing changes. Nothing here is shared with the
// library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "image_lib.h"

namespace vq_test {

// Classifies an offset by two norms: l1 adds the absolute components and linf takes the largest.
// The zero offset and anything outside the 3 x 3 x 3 cube are refused before conn is looked at.
// The offset (1, 1, 0) has l1 = 2, so it passes for 8, 18 and the default but fails for 4 and 6.
inline bool is_neighbor(int conn, int dx, int dy, int dz)
{
  const int l1 = std::abs(dx) + std::abs(dy) + std::abs(dz);
  const int linf = std::max({std::abs(dx), std::abs(dy), std::abs(dz)});
  if (l1 == 0 || linf > 1) {
    return false;
  }
  switch (conn) {
  case 4:
    return dz == 0 && l1 == 1;
  case 8:
    return dz == 0;
  case 6:
    return l1 == 1;
  case 18:
    // Leaves out only the cube's corners, whose l1 is 3.
    return l1 <= 2;
  default:
    // Every conn value without a case of its own, 26 included, takes the whole cube.
    return true;
  }
}

// Channel 0 of voxel i as a double.
inline double voxel_value(const Stack *s, int64_t i)
{
  switch (s->kind) {
  case GREY:
    return s->array[i];
  case COLOR:
    // The three channels of a voxel lie side by side, so voxel i starts at element 3 * i.
    return s->array[3 * i];
  case GREY16:
    return reinterpret_cast<const uint16_t *>(s->array)[i];
  case FLOAT32:
    return reinterpret_cast<const float *>(s->array)[i];
  default:
    return reinterpret_cast<const double *>(s->array)[i];
  }
}

struct Naive_Edge {
  int64_t a, b;  // vertices; a < b for voxel pairs
  double w;
  // Orders by a, then b, then w, so parallel edges with different weights still sort in a fixed
  // order; w must not be NaN.
  bool operator<(const Naive_Edge &o) const { return a != o.a ? a < o.a : b != o.b ? b < o.b : w < o.w; }
};

using Weight_Rule = std::function<double(double step, double a, double b)>;

struct Naive_Graph_Settings {
  int conn = 26;
  bool has_box = false;
  int box[6] = {0, 0, 0, 0, 0, 0};  // x0, x1, y0, y1, z0, z1 before clipping
  double res[3] = {1, 1, 1};
  Weight_Rule weight;               // empty: the step length
  const uint8_t *signal = nullptr;  // whole-stack masks
  // Read only together with signal: true keeps an edge with at least one end in the mask, false
  // demands both ends.
  bool border = false;
  // Whole-stack labels, 0 meaning no group; voxels sharing a label are joined through one extra
  // vertex.
  const uint8_t *group = nullptr;
  // Applied to the voxel values handed to weight, so without a weight rule they change nothing.
  double grey_factor = 1, grey_offset = 0;
};

// Vertices 0 to nvoxel - 1 are the voxels of the clipped box in raster order, x fastest; group
// vertices follow, up to nvertex - 1.
struct Naive_Graph {
  int64_t x0 = 0, y0 = 0, z0 = 0, sw = 0, sh = 0, sd = 0;
  int64_t nvoxel = 0;
  int64_t nvertex = 0;
  std::vector<Naive_Edge> edges;

  // Valid for voxel vertices only. With the box origin at (2, 1, 0), sw = 3, sh = 2 and a stack
  // width of 10, v = 4 is local (1, 1, 0), hence stack (3, 2, 0) and index 23.
  int64_t stack_index(int64_t v, int64_t width, int64_t height) const
  {
    const int64_t x = v % sw, y = (v / sw) % sh, z = v / (sw * sh);
    return (x0 + x) + width * ((y0 + y) + height * (z0 + z));
  }
};

inline Naive_Graph naive_voxel_graph(const Stack *s, const Naive_Graph_Settings &opts)
{
  Naive_Graph g;
  int64_t lo[3] = {0, 0, 0}, hi[3] = {s->width - 1, s->height - 1, s->depth - 1};
  if (opts.has_box) {
    for (int k = 0; k < 3; ++k) {
      // Both bounds are inclusive: x from 0 to 4 in a stack of width 3 becomes 0 to 2, giving sw =
      // 3.
      lo[k] = std::max<int64_t>(lo[k], opts.box[2 * k]);
      hi[k] = std::min<int64_t>(hi[k], opts.box[2 * k + 1]);
    }
  }
  g.x0 = lo[0];
  g.y0 = lo[1];
  g.z0 = lo[2];
  g.sw = hi[0] - lo[0] + 1;
  g.sh = hi[1] - lo[1] + 1;
  g.sd = hi[2] - lo[2] + 1;
  // A box that misses the stack yields no vertices or edges, though sw, sh or sd may be left
  // negative.
  if (g.sw <= 0 || g.sh <= 0 || g.sd <= 0) {
    return g;
  }
  g.nvoxel = g.sw * g.sh * g.sd;
  const bool grey = opts.grey_factor != 1 || opts.grey_offset != 0;
  auto transformed = [&](double v) {
    if (!grey) {
      return v;
    }
    const double r = opts.grey_factor * v + opts.grey_offset;
    // Negative results become 0 only when a transform is set; with factor 1 and offset 0 negative
    // values pass unchanged.
    return r < 0 ? 0.0 : r;
  };
  // One slot per possible label; -1 means no vertex has been given to it yet.
  std::vector<int64_t> group_vertex(256, -1);
  int64_t next = g.nvoxel;
  for (int64_t v = 0; v < g.nvoxel; ++v) {
    const int64_t x = v % g.sw, y = (v / g.sw) % g.sh, z = v / (g.sw * g.sh);
    const int64_t si = g.stack_index(v, s->width, s->height);
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (!is_neighbor(opts.conn, dx, dy, dz)) {
            continue;
          }
          const int64_t nx = x + dx, ny = y + dy, nz = z + dz;
          if (nx < 0 || ny < 0 || nz < 0 || nx >= g.sw || ny >= g.sh || nz >= g.sd) {
            continue;
          }
          const int64_t u = nx + g.sw * (ny + g.sh * nz);
          // Each pair is met from both ends; keeping only u > v stores it once and ensures a < b.
          if (u <= v) {
            continue;
          }
          const int64_t su = g.stack_index(u, s->width, s->height);
          if (opts.signal != nullptr) {
            const bool a = opts.signal[si] != 0, b = opts.signal[su] != 0;
            if (opts.border ? !(a || b) : !(a && b)) {
              continue;
            }
          }
          const double step = std::sqrt(dx * dx * opts.res[0] * opts.res[0] + dy * dy * opts.res[1] * opts.res[1] +
                                        dz * dz * opts.res[2] * opts.res[2]);
          // The lower-numbered vertex's value is passed first, which matters for a rule that is
          // not symmetric.
          const double w = opts.weight ? opts.weight(step, transformed(voxel_value(s, si)),
                                                     transformed(voxel_value(s, su)))
                                       : step;
          g.edges.push_back({v, u, w});
        }
      }
    }
    if (opts.group != nullptr && opts.group[si] > 0) {
      int64_t &gv = group_vertex[opts.group[si]];
      if (gv < 0) {
        gv = next++;
      }
      // Zero-weight spokes put all voxels of a group at distance 0 from each other. They ignore
      // signal, and here a is greater than b.
      g.edges.push_back({gv, v, 0.0});
    }
  }
  g.nvertex = next;
  return g;
}

struct Naive_Paths {
  std::vector<double> dist;
  std::vector<int64_t> pred;
};

// Dijkstra by a full scan per settled vertex, edges followed both ways.
inline Naive_Paths naive_dijkstra(int64_t n, const std::vector<Naive_Edge> &edges, int64_t source)
{
  // Needs source in [0, n) and weights that are not negative, since a settled vertex is never
  // revisited.
  std::vector<std::vector<std::pair<int64_t, double>>> adj(n);
  for (const Naive_Edge &e : edges) {
    adj[e.a].push_back({e.b, e.w});
    adj[e.b].push_back({e.a, e.w});
  }
  const double inf = std::numeric_limits<double>::infinity();
  Naive_Paths r{std::vector<double>(n, inf), std::vector<int64_t>(n, -1)};
  std::vector<char> done(n, 0);
  r.dist[source] = 0;
  for (;;) {
    int64_t best = -1;
    for (int64_t v = 0; v < n; ++v) {
      // Ties go to the lowest index, and vertices still at infinity are never chosen, so the loop
      // ends once the reachable ones are settled.
      if (!done[v] && r.dist[v] < inf && (best < 0 || r.dist[v] < r.dist[best])) {
        best = v;
      }
    }
    if (best < 0) {
      break;
    }
    done[best] = 1;
    for (auto [u, w] : adj[best]) {
      if (!done[u] && r.dist[best] + w < r.dist[u]) {
        r.dist[u] = r.dist[best] + w;
        // An equal later path does not replace the predecessor; the source and unreached vertices
        // keep -1.
        r.pred[u] = best;
      }
    }
  }
  return r;
}

// The least over paths from source of the largest -value[v] met (source included).
inline std::vector<double> naive_bottleneck(int64_t n, const std::vector<Naive_Edge> &edges,
                                            const std::vector<double> &value, int64_t source)
{
  std::vector<double> d(n, std::numeric_limits<double>::infinity());
  d[source] = -value[source];
  for (bool changed = true; changed;) {
    changed = false;
    for (const Naive_Edge &e : edges) {
      for (int k = 0; k < 2; ++k) {
        const int64_t from = k == 0 ? e.a : e.b, to = k == 0 ? e.b : e.a;
        // On a chain with values 5, 2, 4 from vertex 0, the distances become -5, -2, -2: the dim
        // middle vertex limits everything behind it. An unreached from gives infinity and so
        // changes nothing.
        const double c = std::max(d[from], -value[to]);
        if (c < d[to]) {
          d[to] = c;
          changed = true;
        }
      }
    }
  }
  return d;
}

}  // namespace vq_test
