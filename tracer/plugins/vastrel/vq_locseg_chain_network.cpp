/*
 * Turns the connections of a neuron structure into segment-level results. One entry point maps
 * each accepted connection to two (chain, segment) pairs, numbers the pairs on first touch and
 * adds an edge between their vertices; the other copies the segments where the structure branches
 * into a new chain. Both walk ns->conn and ns->graph->edges in parallel, entry i of one belonging
 * to entry i of the other. They share no state and can run in either order.
 */
#include "vq_locseg_chain_network.h"

#include <vector>

#include "vq_graph.h"
#include "vq_local_neuroseg.h"

namespace {

bool is_end(int e) { return e == 0 || e == 1; }

const Locseg_Chain *structure_chain(const Neuron_Structure *ns, int v)
{
  if (v < 0 || v >= Neuron_Structure_Component_Number(ns) || ns->comp[v].type != NEUROCOMP_TYPE_LOCSEG_CHAIN) {
    return nullptr;
  }
  return static_cast<const Locseg_Chain *>(ns->comp[v].data);
}

void add_copy(Locseg_Chain *result, const Local_Neuroseg *seg)
{
  // A lookup that finds no segment adds nothing; a found one is copied, so the result does not
  // take over a segment of ns.
  if (seg != nullptr) {
    Locseg_Chain_Add(result, Copy_Local_Neuroseg(seg), nullptr, DL_TAIL);
  }
}

}  // namespace

extern "C" void Locseg_Chain_Network_Simlify(const Locseg_Chain_Network *net, VQGraph *graph, Int_Arraylist *cidx,
                                             Int_Arraylist *sidx) noexcept
{
  const Neuron_Structure *ns = net->ns;
  const int ncomp = Neuron_Structure_Component_Number(ns);
  // slot[c][s] is the vertex number of segment s of chain c, or -1 while it is untouched.
  std::vector<std::vector<int>> slot(static_cast<size_t>(ncomp));
  for (int i = 0; i < ncomp; ++i) {
    slot[i].assign(static_cast<size_t>(Locseg_Chain_Length(net->chain_array + i)), -1);
  }
  int n = 0;
  auto vertex = [&](int c, int s) {
    int &v = slot[c][s];
    if (v < 0) {
      v = n++;
      Int_Arraylist_Add(cidx, c);
      Int_Arraylist_Add(sidx, s);
    }
    return v;
  };
  // A chain of 5 segments gives 4 for its tail; an empty one gives -1, which the range check below
  // rejects.
  auto end_segment = [&](int c, int end) { return end == 1 ? static_cast<int>(slot[c].size()) - 1 : 0; };
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const Neurocomp_Conn &conn = ns->conn[i];
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    if (u < 0 || u >= ncomp || w < 0 || w >= ncomp || !is_end(conn.info[0])) {
      continue;
    }
    int s0 = end_segment(u, conn.info[0]);
    int s1;
    if (conn.mode == NEUROCOMP_CONN_HL) {
      s1 = conn.info[1];
    } else if (conn.mode == NEUROCOMP_CONN_LINK && is_end(conn.info[1])) {
      s1 = end_segment(w, conn.info[1]);
    } else {
      continue;
    }
    // Both ends are checked before vertex() runs for either, so a skipped connection leaves no
    // stray vertex behind.
    if (s0 < 0 || s0 >= static_cast<int>(slot[u].size()) || s1 < 0 || s1 >= static_cast<int>(slot[w].size())) {
      continue;
    }
    const int a = vertex(u, s0);
    const int b = vertex(w, s1);
    Graph_Add_Edge(graph, a, b);
  }
}

extern "C" Locseg_Chain *Locseg_Chain_Network_Find_Branch(const Neuron_Structure *ns) noexcept
{
  Locseg_Chain *result = New_Locseg_Chain();
  const int ncomp = Neuron_Structure_Component_Number(ns);
  std::vector<int> links[2];
  links[0].assign(static_cast<size_t>(ncomp), 0);
  links[1].assign(static_cast<size_t>(ncomp), 0);
  for (int i = 0; i < Neuron_Structure_Link_Number(ns); ++i) {
    const Neurocomp_Conn &conn = ns->conn[i];
    const int u = ns->graph->edges[i][0];
    const int w = ns->graph->edges[i][1];
    if (conn.mode == NEUROCOMP_CONN_HL) {
      add_copy(result, Locseg_Chain_Peek_Seg_At(structure_chain(ns, w), conn.info[1]));
    } else if (conn.mode == NEUROCOMP_CONN_LINK && is_end(conn.info[0]) && is_end(conn.info[1]) && u >= 0 &&
               u < ncomp && w >= 0 && w < ncomp) {
      ++links[conn.info[0]][u];
      ++links[conn.info[1]][w];
    }
  }
  for (int i = 0; i < ncomp; ++i) {
    const Locseg_Chain *chain = structure_chain(ns, i);
    if (chain == nullptr) {
      continue;
    }
    // A single link just continues the chain; with two, three pieces meet here. A link joining an
    // end to itself counts twice, since both increments hit the same entry.
    if (links[0][i] >= 2) {
      add_copy(result, Locseg_Chain_Head_Seg(chain));
    }
    if (links[1][i] >= 2) {
      add_copy(result, Locseg_Chain_Tail_Seg(chain));
    }
  }
  return result;
}
