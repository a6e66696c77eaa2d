// Field-by-field equality of connection records (their padding bytes carry nothing).
#pragma once

#include <string>

#include "vq_neurocomp_conn.h"

namespace vq_test {

// Empty when equal, else the first differing field.
inline std::string conn_difference(const Neurocomp_Conn &a, const Neurocomp_Conn &b)
{
  if (a.mode != b.mode) return "mode";
  if (a.info[0] != b.info[0] || a.info[1] != b.info[1]) return "info";
  for (int i = 0; i < 3; ++i) {
    if (a.pos[i] != b.pos[i]) return "pos";
    if (a.ort[i] != b.ort[i]) return "ort";
  }
  if (a.cost != b.cost) return "cost";
  if (a.pdist != b.pdist) return "pdist";
  if (a.sdist != b.sdist) return "sdist";
  return "";
}

}  // namespace vq_test
