// A plain transcription of the chain-end crossing rule, for comparison with the library's: per
// chain end, the candidate connections are links (both directions) and near hook-loops; an end
// where a near link meets at a small angle, and that has more than one candidate, flags its
// hook-loops. angle[p] is the connection angle the caller measured.
#pragma once

#include <vector>

namespace vq_test {

struct Naive_Conn {
  int u, w;
  int mode;  // 0 none, 1 hook-loop, 2 link
  int info0, info1;
  double sdist;
  double angle;
};

inline std::vector<bool> naive_crossover_flags(const std::vector<Naive_Conn> &conns, const std::vector<bool> &is_chain)
{
  std::vector<bool> flag(conns.size(), false);
  const double limit = 0.7853981633974483;
  for (int c = 0; c < static_cast<int>(is_chain.size()); ++c) {
    if (!is_chain[c]) {
      continue;
    }
    std::vector<int> head, tail;
    bool head_cross = false, tail_cross = false;
    for (int p = 0; p < static_cast<int>(conns.size()); ++p) {
      const Naive_Conn &q = conns[p];
      if (q.u == c) {
        std::vector<int> &l = q.info0 == 1 ? tail : head;
        bool &x = q.info0 == 1 ? tail_cross : head_cross;
        if (q.mode != 1) {
          l.push_back(p);
          if (q.angle < limit && q.sdist < 20.0) x = true;
        } else if (q.sdist < 20.0) {
          l.push_back(p);
        }
      }
      if (q.w == c && q.mode == 2) {
        std::vector<int> &l = q.info1 == 1 ? tail : head;
        bool &x = q.info1 == 1 ? tail_cross : head_cross;
        l.push_back(p);
        if (q.angle < limit && q.sdist < 20.0) x = true;
      }
    }
    const std::vector<int> *chosen = nullptr;
    if (head_cross) {
      chosen = &head;
    } else if (tail_cross) {
      chosen = &tail;
    }
    if (chosen != nullptr && chosen->size() > 1) {
      for (int p : *chosen) {
        if (conns[p].mode == 1) flag[p] = true;
      }
    }
  }
  return flag;
}

}  // namespace vq_test
