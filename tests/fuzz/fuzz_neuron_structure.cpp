#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "fuzz_targets.hpp"
#include "vq_geo3d_ball.h"
#include "vq_neuron_structure.h"
#include "vq_swc_node.h"

namespace {

constexpr const char *input_path = "fuzz-input";

}  // namespace

// A structure read from SWC text: one ball per node line at the node's position and radius, and
// one link (node, parent) for every parent that names a node (the last node of a repeated id), in
// file order, against the nodes the line reader gives.
VQ_FUZZ_TARGET(neuron_structure_swc)
{
  if (!vq_fuzz::write_input(input_path, data, size)) {
    return -1;
  }
  int n = -1;
  const std::unique_ptr<Swc_Node, void (*)(void *)> read(Read_Swc_File(input_path, &n), free);
  const bool read_failed = read == nullptr;
  const std::vector<Swc_Node> nodes(read.get(), read_failed ? read.get() : read.get() + n);
  Neuron_Structure *ns = Neuron_Structure_From_Swc_File(input_path);
  if (read_failed || ns == nullptr) {
    // The structure reader fails exactly when the line reader does.
    const bool both = read_failed && ns == nullptr;
    Kill_Neuron_Structure(ns);
    return both ? 0 : -1;
  }
  bool sound = Neuron_Structure_Component_Number(ns) == n;
  std::map<int, int> last;
  for (int i = 0; i < n; ++i) {
    last[nodes[i].id] = i;
  }
  std::vector<std::pair<int, int>> links;
  for (int i = 0; i < n; ++i) {
    const auto it = nodes[i].parent_id >= 0 ? last.find(nodes[i].parent_id) : last.end();
    if (it != last.end()) {
      links.push_back({i, it->second});
    }
  }
  for (int i = 0; sound && i < n; ++i) {
    const Neuron_Component *c = Neuron_Structure_Get_Component(ns, i);
    const auto *b = static_cast<const Geo3d_Ball *>(c->data);
    sound = c->type == NEUROCOMP_TYPE_GEO3D_BALL && b != nullptr &&
            (b->r == nodes[i].d || (b->r != b->r && nodes[i].d != nodes[i].d)) &&
            (b->center[0] == nodes[i].x || nodes[i].x != nodes[i].x);
  }
  sound = sound && Neuron_Structure_Link_Number(ns) == static_cast<int>(links.size());
  for (size_t e = 0; sound && e < links.size(); ++e) {
    sound = ns->graph->edges[e][0] == links[e].first && ns->graph->edges[e][1] == links[e].second;
  }
  Kill_Neuron_Structure(ns);
  return sound ? 0 : -1;
}
