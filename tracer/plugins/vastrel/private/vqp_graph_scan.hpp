// The linear-scan form of extract_min shared by the edge-list and the matrix searches.
#pragma once

#include "vq_common.h"

namespace vq {

// Among the vertices 0..nvertex-1 that queued(checked[v]) accepts, the one of strictly least
// dist (the lowest index on ties), marked settled (checked 1); -1 when there is none or its dist
// is +infinity.
template <typename Mark, typename Queued>
int settle_least(const double *dist, Mark *checked, int nvertex, Queued queued) noexcept
{
  int v = -1;
  double least = Infinity;
  for (int i = 0; i < nvertex; ++i) {
    if (queued(checked[i]) && (v < 0 || dist[i] < least)) {
      v = i;
      least = dist[i];
    }
  }
  if (v < 0 || least == Infinity) {
    return -1;
  }
  checked[v] = 1;
  return v;
}

}  // namespace vq
