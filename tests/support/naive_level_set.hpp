// Level sets by their definition: for every value L present, the connected components of the
// pixels >= L that hold a pixel of value exactly L; each set's parent is the set of the next
// lower level that contains it.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "naive_basins.hpp"

namespace vq_test {

struct Naive_Level_Set {
  int level = 0;
  std::vector<int> pixels;  // increasing
  int parent = -1;          // index in the list, -1 for the whole image
};

inline std::vector<Naive_Level_Set> naive_level_sets(const std::vector<int> &val, int w, int h, int d, int conn)
{
  const auto steps = basin_steps(conn);
  const int n = w * h * d;
  std::set<int> levels(val.begin(), val.end());
  std::vector<Naive_Level_Set> out;
  std::vector<int> owner(n, -1);  // the latest (highest-level) set found holding each pixel
  for (int level : levels) {
    std::vector<char> seen(n, 0);
    for (int s = 0; s < n; ++s) {
      if (val[s] < level || seen[s]) {
        continue;
      }
      std::vector<int> comp;
      std::deque<int> q{s};
      seen[s] = 1;
      bool exact = false;
      while (!q.empty()) {
        const int p = q.front();
        q.pop_front();
        comp.push_back(p);
        exact = exact || val[p] == level;
        const int x = p % w, y = (p / w) % h, z = p / (w * h);
        for (const auto &st : steps) {
          const int X = x + st[0], Y = y + st[1], Z = z + st[2];
          const int r = X + w * (Y + h * Z);
          if (X >= 0 && X < w && Y >= 0 && Y < h && Z >= 0 && Z < d && !seen[r] && val[r] >= level) {
            seen[r] = 1;
            q.push_back(r);
          }
        }
      }
      if (!exact) {
        continue;
      }
      std::sort(comp.begin(), comp.end());
      Naive_Level_Set ls;
      ls.level = level;
      ls.pixels = comp;
      ls.parent = owner[comp[0]];
      out.push_back(ls);
      for (int p : comp) {
        owner[p] = static_cast<int>(out.size()) - 1;
      }
    }
  }
  return out;
}

}  // namespace vq_test
