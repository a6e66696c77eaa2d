// Fuzz target over the binary graph file reader.
#include "fuzz_targets.hpp"

#include <cstdint>
#include <cstring>

#include "vq_graph.h"

namespace {

constexpr const char *input_path = "fuzz-input";

// A graph that comes back must be exactly what the bytes hold: non-negative counts, a length of
// 16 + 8·nedge (twice that with weights), every edge end a vertex or the (-1, -1) of a moved slot,
// the edges and weights as stored. A rejected file must be one that breaks one of these.
bool read_is_sound(const uint8_t *data, size_t size)
{
  VQGraph *g = Read_Graph(input_path);
  int32_t header[4] = {0, 0, 0, 0};
  const bool has_header = size >= 16;
  if (has_header) {
    memcpy(header, data, 16);
  }
  const bool weighted = header[0] == 1;
  const uint64_t edge_bytes = 8 * static_cast<uint64_t>(static_cast<uint32_t>(header[3]));
  bool well_formed = has_header && header[1] >= 0 && header[3] >= 0 &&
                     size == 16 + edge_bytes * (weighted ? 2 : 1);
  for (int32_t e = 0; well_formed && e < header[3]; ++e) {
    int32_t ab[2];
    memcpy(ab, data + 16 + 8 * static_cast<size_t>(e), 8);
    well_formed = (ab[0] >= 0 && ab[0] < header[1] && ab[1] >= 0 && ab[1] < header[1]) || (ab[0] == -1 && ab[1] == -1);
  }
  if (g == nullptr) {
    return !well_formed;
  }
  bool sound = well_formed && g->nvertex == header[1] && g->directed == header[2] && g->nedge == header[3] &&
               g->edge_capacity == header[3] && (g->weights != nullptr) == weighted &&
               memcmp(g->edges, data + 16, edge_bytes) == 0 &&
               (!weighted || memcmp(g->weights, data + 16 + edge_bytes, edge_bytes) == 0);
  Kill_Graph(g);
  return sound;
}

}  // namespace

VQ_FUZZ_TARGET(graph_file)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  return read_is_sound(data, size) ? 0 : -1;
}
