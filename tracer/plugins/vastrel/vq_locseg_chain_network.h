/* A neuron structure of segment chains viewed segment by segment: its connections as a graph over
   the segments they touch, and the segments where the neuron branches. */
#ifndef VQ_LOCSEG_CHAIN_NETWORK_H
#define VQ_LOCSEG_CHAIN_NETWORK_H

#include "vq_common.h"
#include "vq_graph_defs.h"
#include "vq_int_arraylist.h"
#include "vq_neuron_structure.h"
#include "vq_segment_chain.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  Neuron_Structure *ns;       /* its graph gives the connections between chains */
  Locseg_Chain *chain_array;  /* one chain record per component of ns, in component order */
} Locseg_Chain_Network;

/* Adds to graph (the caller's) one vertex per chain segment touched by a connection, numbered from
   0 in the order first touched, and one edge per connection of mode hook-loop or link; cidx and
   sidx receive each new vertex's chain and segment index. A chain end is its segment 0 (head) or
   its last segment (tail); the hooked segment of a hook-loop is info[1]. The hooking end of a
   hook-loop is mapped as a link end, where its end code was used as a segment index (a tail
   landing on segment 1). A connection naming a segment or chain that does not exist is passed
   over, where it used to write past the chain's table. */
VQ_API void Locseg_Chain_Network_Simlify(const Locseg_Chain_Network *net, VQGraph *graph, Int_Arraylist *cidx,
                                         Int_Arraylist *sidx) VQ_NOEXCEPT;

/* A new chain (the caller's) of copies of the segments where the structure ns branches: the
   hooked segment of each hook-loop in connection order, then per chain in component order its head
   and its tail segment when at least two links meet that end. */
VQ_API Locseg_Chain *Locseg_Chain_Network_Find_Branch(const Neuron_Structure *ns) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
