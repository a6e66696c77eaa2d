// Chains of straight segments laid out so that every circle of the chain-to-circle conversion is
// known in closed form, and structures of such chains, for the neuron-structure tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vq_local_neuroseg.h"
#include "vq_neuron_structure.h"
#include "vq_segment_chain.h"

namespace vq_test {

// Chain k: L segments of radius r = 1 + 0.5 k along z at x = 10 k, y = 1.5 k; segment j runs
// from z = 4 j to 4 j + 4 (height 5).
inline double chain_radius(int k) { return 1.0 + 0.5 * k; }

inline Locseg_Chain *straight_chain(int k, int length)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int j = 0; j < length; ++j) {
    Local_Neuroseg *s = New_Local_Neuroseg();
    Set_Local_Neuroseg(s, chain_radius(k), 0, 5, 0, 0, 0, 0, 1, 10.0 * k, 1.5 * k, 4.0 * j);
    Locseg_Chain_Add(chain, s, nullptr, DL_TAIL);
  }
  return chain;
}

struct Circle_Point {
  double x, y, z, r;
};

// The L + 2 circles of chain k: the head cap at z 0, segment j at its middle 4 j + 2, the tail cap
// at 4 L.
inline std::vector<Circle_Point> chain_circles(int k, int length)
{
  std::vector<Circle_Point> c;
  c.push_back({10.0 * k, 1.5 * k, 0.0, chain_radius(k)});
  for (int j = 0; j < length; ++j) {
    c.push_back({10.0 * k, 1.5 * k, 4.0 * j + 2.0, chain_radius(k)});
  }
  c.push_back({10.0 * k, 1.5 * k, 4.0 * length, chain_radius(k)});
  return c;
}

// A structure whose component k is straight_chain(k, lengths[k]).
inline Neuron_Structure *chain_structure(const std::vector<int> &lengths)
{
  Neuron_Structure *ns = Make_Neuron_Structure(static_cast<int>(lengths.size()));
  for (size_t k = 0; k < lengths.size(); ++k) {
    ns->comp[k].type = NEUROCOMP_TYPE_LOCSEG_CHAIN;
    ns->comp[k].data = straight_chain(static_cast<int>(k), lengths[k]);
  }
  return ns;
}

inline Neurocomp_Conn make_conn(int mode, int info0, int info1, double cost = 0.0)
{
  Neurocomp_Conn c;
  Default_Neurocomp_Conn(&c);
  c.mode = mode;
  c.info[0] = info0;
  c.info[1] = info1;
  c.cost = cost;
  return c;
}

inline std::string swc_line(int id, int type, const Circle_Point &p, int parent)
{
  char buf[256];
  snprintf(buf, sizeof buf, "%d %d %g %g %g %g %d\n", id, type, p.x, p.y, p.z, p.r, parent);
  return buf;
}

inline std::string file_text(const char *path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Swc_Line {
  int id, type;
  double x, y, z, d;
  int parent;
};

inline std::vector<Swc_Line> swc_lines(const std::string &text)
{
  std::vector<Swc_Line> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Swc_Line l{};
    std::istringstream ls(line);
    ls >> l.id >> l.type >> l.x >> l.y >> l.z >> l.d >> l.parent;
    out.push_back(l);
  }
  return out;
}

}  // namespace vq_test
