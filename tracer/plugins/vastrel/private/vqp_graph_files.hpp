// Force-directed layout, DOT text and the binary graph file of vq_graph; included by vq_graph.cpp
// after its helpers.
#pragma once

// Places vertices by simulated forces and moves graphs to disk and back, as DOT text and as a
// binary file. The layout starts from the positions passed in x and y and updates them in place.
// Write_Graph and read_graph share one format: a header of four 32-bit integers, the edge pairs,
// then the weights if there are any, so a change to one must be matched in the other. Read_Graph
// opens and closes the file around read_graph, which checks the content before a graph is handed
// out.
extern "C" void Graph_Layout(const VQGraph *graph, double *x, double *y, Graph_Workspace *gw) noexcept
{
  constexpr int max_iter = 200;
  constexpr double min_energy = 0.01;
  const int n = graph->nvertex;
  auto *vx = static_cast<double *>(Guarded_Calloc(static_cast<size_t>(n > 0 ? n : 0), sizeof(double), "Graph_Layout"));
  auto *vy = static_cast<double *>(Guarded_Calloc(static_cast<size_t>(n > 0 ? n : 0), sizeof(double), "Graph_Layout"));
  int *const *nbr = Graph_Neighbor_List(graph, gw);
  double energy = min_energy + 1.0;
  for (int iter = 0; iter < max_iter && energy > min_energy; ++iter) {
    energy = 0.0;
    for (int i = 0; i < n; ++i) {
      double fx = 0.0;
      double fy = 0.0;
      for (int j = 0; j < n; ++j) {
        if (j == i) {
          continue;
        }
        const double dx = x[i] - x[j];
        const double dy = y[i] - y[j];
        const double d2 = dx * dx + dy * dy;
        // Vertices at the same point have no direction to push in, and the test avoids a division
        // by zero.
        if (d2 != 0.0) {
          fx += 400.0 * dx / d2;
          fy += 400.0 * dy / d2;
        }
      }
      const int *row = nbr[i];
      const int c = row == nullptr ? 0 : row[0];
      for (int k = 1; k <= c; ++k) {
        // The pull grows with distance d as 0.06 d while the push above falls as 400 / d, so two
        // vertices joined by one edge balance near d = 81.6.
        fx += 0.06 * (x[row[k]] - x[i]);
        fy += 0.06 * (y[row[k]] - y[i]);
      }
      // The factor 0.85 damps the motion, which lets the energy sink to min_energy; otherwise the
      // loop ends after max_iter rounds.
      vx[i] = (vx[i] + fx) * 0.85;
      vy[i] = (vy[i] + fy) * 0.85;
      energy += vx[i] * vx[i] + vy[i] * vy[i];
    }
    // Positions move only after the round's velocities are all known, so every force in a round is
    // taken from the same layout.
    darray_add(x, vx, static_cast<size_t>(n));
    darray_add(y, vy, static_cast<size_t>(n));
  }
  free(vx);
  free(vy);
}

namespace {

// True when text is a DOT numeral: [-]? ( .[0-9]+ | [0-9]+ ( .[0-9]* )? ).
bool dot_numeral(const char *text) noexcept
{
  const char *p = text + (*text == '-' ? 1 : 0);
  int digits = 0;
  int dots = 0;
  for (; *p != '\0'; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (*p >= '0' && *p <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && dots <= 1;
}

}  // namespace

extern "C" void Graph_To_Dot_File(const VQGraph *graph, const char *file_path) noexcept
{
  FILE *fp = Guarded_Fopen(file_path, "w", "Graph_To_Dot_File");
  // Keeps the decimal separator a point, which dot_numeral and the DOT syntax both expect.
  const vq::C_Locale_Scope c_locale;
  const bool directed = graph->directed == 1;
  fputs(directed ? "digraph G {" : "graph G {", fp);
  for (int e = 0; e < graph->nedge; ++e) {
    fprintf(fp, "%d%s%d", graph->edges[e][0], directed ? " -> " : " -- ", graph->edges[e][1]);
    if (graph->weights != nullptr) {
      char len[32];
      snprintf(len, sizeof len, "%g", graph->weights[e]);
      // %g can give text that is no DOT numeral, such as 1e+06 or inf, and that has to be quoted.
      if (dot_numeral(len)) {
        fprintf(fp, " [len=%s, label=\"%s\"]", len, len);
      } else {
        fprintf(fp, " [len=\"%s\", label=\"%s\"]", len, len);
      }
    }
    fputs(";\n", fp);
  }
  fputs("}", fp);
  fclose(fp);
}

extern "C" void Write_Graph(const char *file_path, const VQGraph *graph) noexcept
{
  if (graph == nullptr) {
    return;
  }
  FILE *fp = fopen(file_path, "wb");
  if (fp == nullptr) {
    printf("Cannot open %s\n", file_path);
    return;
  }
  const int32_t header[4] = {graph->weights != nullptr ? 1 : 0, graph->nvertex, graph->directed, graph->nedge};
  const size_t n = static_cast<size_t>(graph->nedge);
  bool ok = fwrite(header, sizeof header, 1, fp) == 1;
  ok = ok && (n == 0 || fwrite(graph->edges, sizeof(graph_edge_t), n, fp) == n);
  ok = ok && (n == 0 || graph->weights == nullptr || fwrite(graph->weights, sizeof(double), n, fp) == n);
  // Buffered data may fail to reach the disk only at fclose, so its result counts; it stands first
  // so that the file is closed even after a failed write.
  ok = (fclose(fp) == 0) && ok;
  if (!ok) {
    printf("Cannot write %s\n", file_path);
  }
}

namespace {

// The graph the file holds, or null when it is malformed; nothing is allocated before the length
// is known to match the header.
VQGraph *read_graph(vq::Bounded_File &file) noexcept
{
  int32_t header[4];
  if (!file.read(&header)) {
    return nullptr;
  }
  const int32_t flag = header[0];
  const int32_t nvertex = header[1];
  const int32_t nedge = header[3];
  if (nvertex < 0 || nedge < 0) {
    return nullptr;
  }
  const uint64_t edge_bytes = uint64_t{8} * static_cast<uint64_t>(nedge);
  // With 3 edges the file must be 16 + 24 = 40 bytes, or 64 with weights; 64-bit arithmetic keeps
  // a large edge count from wrapping.
  if (file.size != 16 + edge_bytes * (flag == 1 ? 2 : 1)) {
    return nullptr;
  }
  VQGraph *graph = Make_Graph(nvertex, nedge, flag);
  graph->directed = header[2];
  graph->nedge = nedge;
  bool ok = file.read_bytes(graph->edges, static_cast<size_t>(edge_bytes));
  for (int e = 0; ok && e < nedge; ++e) {
    const int a = graph->edges[e][0];
    const int b = graph->edges[e][1];
    // Endpoints index per-vertex arrays elsewhere, so each must be in range; the pair (-1, -1) is
    // the one exception let through.
    ok = (a >= 0 && a < nvertex && b >= 0 && b < nvertex) || (a == -1 && b == -1);
  }
  ok = ok && (flag != 1 || file.read_bytes(graph->weights, static_cast<size_t>(edge_bytes)));
  if (!ok) {
    Kill_Graph(graph);
    return nullptr;
  }
  return graph;
}

}  // namespace

// Returns a graph the caller owns, or null after printing whether opening or reading failed.
extern "C" VQGraph *Read_Graph(const char *file_path) noexcept
{
  vq::Bounded_File file;
  if (!file.open(file_path, "rb")) {
    printf("Cannot open %s\n", file_path);
    return nullptr;
  }
  VQGraph *graph = read_graph(file);
  file.close();
  if (graph == nullptr) {
    printf("Cannot read %s\n", file_path);
  }
  return graph;
}
