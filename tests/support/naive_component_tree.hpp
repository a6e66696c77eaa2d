// The component tree's node records built step by step by the rules of the level-set module:
// merges of each level's pixels (decreasing raster order) with their neighbours in the module's
// order, then each level set's level-L nodes rearranged into a child list. Plain vectors, a
// relabelling union and recursion; meant for small images.
#pragma once

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "naive_basins.hpp"

namespace vq_test {

struct Naive_Tree {
  struct Rec {
    int left = 0, right = 0, size = 0, start = 0, level = 0, peak = 0;
  };
  std::vector<Rec> rec;  // records 1..n, rec[0] unused
  std::vector<int> val;
  int n = 0;

  int size(int c) const { return c > 0 ? rec[c].size : 1; }
  int level(int c) const { return c > 0 ? rec[c].level : val[-c]; }
  int peak(int c) const { return c > 0 ? rec[c].peak : val[-c]; }
  int start(int c) const { return c > 0 ? rec[c].start : -c; }
  bool real(int c, int l) const { return c > 0 || val[-c] != l; }
  int child(int h) const
  {
    const int c = rec[h].right;
    return c > 0 && real(rec[c].right, rec[c].level) ? c : 0;
  }
  int sibling(int h) const
  {
    const int m = rec[h].left;
    return m > 0 && real(rec[m].right, rec[m].level) ? m : 0;
  }
  // Pixels of container c: each list node's right child, then the next node, the final left last.
  void list(int c, std::vector<int> &out) const
  {
    if (c <= 0) {
      out.push_back(-c);
      return;
    }
    list(rec[c].right, out);
    list(rec[c].left, out);
  }
};

inline int naive_reshape(Naive_Tree &t, int x)
{
  if (x <= 0) {
    return x;
  }
  auto &r = t.rec;
  const int size = r[x].size, lv = r[x].level, peak = r[x].peak, start = r[x].start;
  std::vector<int> stack;
  auto spine = [&](int c) {
    while (c > 0 && r[c].level == lv) {
      stack.push_back(c);
      c = r[c].left;
    }
    return c;
  };
  int pending = spine(x);
  std::vector<int> popped;
  while (!stack.empty()) {
    const int m = stack.back();
    stack.pop_back();
    const int old_right = r[m].right;
    r[m].right = pending;
    r[m].left = popped.empty() ? 0 : popped.back();
    popped.push_back(m);
    pending = spine(old_right);
  }
  const int head = popped.back(), tail = popped.front();
  r[head].size = size;
  r[head].level = lv;
  r[head].peak = peak;
  r[head].start = start;
  for (int m : popped) {
    r[m].right = naive_reshape(t, r[m].right);
  }
  r[tail].left = naive_reshape(t, pending);
  // List from the head: popped in reverse.
  std::vector<int> list(popped.rbegin(), popped.rend());
  size_t f = 0;
  for (int m : list) {
    if (t.real(r[m].right, lv)) {
      std::swap(r[m].right, r[list[f]].right);
      ++f;
    }
  }
  if (t.real(r[tail].left, lv)) {
    std::swap(r[tail].left, r[list[f]].right);
  }
  return head;
}

inline Naive_Tree naive_component_tree(const std::vector<int> &val, int w, int h, int d, int conn)
{
  Naive_Tree t;
  t.val = val;
  t.n = w * h * d;
  const int n = t.n;
  t.rec.assign(static_cast<size_t>(n) + 1, {});
  const auto steps = basin_steps(conn);
  std::vector<int> comp(n), cont(n);
  std::iota(comp.begin(), comp.end(), 0);
  for (int p = 0; p < n; ++p) {
    cont[p] = -p;
  }
  const std::set<int> levels(val.begin(), val.end());
  int next = 1;
  for (auto lit = levels.rbegin(); lit != levels.rend(); ++lit) {
    const int c = *lit;
    for (int p = n - 1; p >= 0; --p) {
      if (val[p] != c) {
        continue;
      }
      const int x = p % w, y = (p / w) % h, z = p / (w * h);
      for (const auto &s : steps) {
        const int X = x + s[0], Y = y + s[1], Z = z + s[2];
        if (X < 0 || X >= w || Y < 0 || Y >= h || Z < 0 || Z >= d) {
          continue;
        }
        const int q = X + w * (Y + h * Z);
        if (val[q] < c || comp[p] == comp[q]) {
          continue;
        }
        const int a = comp[p], b = comp[q];
        const int ca = cont[a], cb = cont[b];
        Naive_Tree::Rec &k = t.rec[next];
        k.left = ca;
        k.right = cb;
        k.size = t.size(ca) + t.size(cb);
        k.level = c;
        k.peak = std::max(t.peak(ca), t.peak(cb));
        k.start = t.start(ca) % w < t.start(cb) % w ? t.start(ca) : t.start(cb);
        for (int &e : comp) {
          if (e == b) {
            e = a;
          }
        }
        cont[a] = next++;
      }
    }
  }
  t.rec[n].right = naive_reshape(t, cont[comp[0]]);
  t.rec[n].left = 0;
  t.rec[n].level = 65535;
  return t;
}

}  // namespace vq_test
