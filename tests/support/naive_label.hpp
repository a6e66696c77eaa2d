// A deliberately plain flood-fill labeller and breadth-first walker for masks, written from the
// definition of the neighbourhoods and not from the library's tables.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace vq_test {

// Whether the step (dx, dy, dz) joins two voxels in the conn-neighbourhood (4, 8 in the plane;
// 6, 18, 26 in space).
inline bool naive_is_neighbor(int conn, int dx, int dy, int dz)
{
  const int s = std::abs(dx) + std::abs(dy) + std::abs(dz);
  if (s == 0) {
    return false;
  }
  switch (conn) {
  case 4:
    return dz == 0 && s == 1;
  case 8:
    return dz == 0;
  case 6:
    return s == 1;
  case 18:
    return s <= 2;
  default:
    return true;
  }
}

struct Naive_Volume {
  long w = 0, h = 0, d = 0;
  long index(long x, long y, long z) const { return x + w * (y + h * z); }
};

// The voxels in the order a breadth-first walk from seed reaches them: neighbours in raster order
// of the 3 x 3 x 3 cube (dz, then dy, then dx), taking those that `member` accepts.
template <typename Member>
std::vector<long> naive_bfs(const Naive_Volume &g, int conn, long seed, Member member)
{
  std::vector<char> seen(static_cast<size_t>(g.w * g.h * g.d), 0);
  std::vector<long> order;
  std::deque<long> queue{seed};
  seen[seed] = 1;
  while (!queue.empty()) {
    const long i = queue.front();
    queue.pop_front();
    order.push_back(i);
    const long x = i % g.w, y = i / g.w % g.h, z = i / (g.w * g.h);
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const long nx = x + dx, ny = y + dy, nz = z + dz;
          if (!naive_is_neighbor(conn, dx, dy, dz) || nx < 0 || ny < 0 || nz < 0 || nx >= g.w || ny >= g.h ||
              nz >= g.d) {
            continue;
          }
          const long j = g.index(nx, ny, nz);
          if (!seen[j] && member(j)) {
            seen[j] = 1;
            queue.push_back(j);
          }
        }
      }
    }
  }
  return order;
}

// Component number of every voxel that `member` accepts (-1 elsewhere), components numbered from 0
// in the order of their first voxel in the scan.
template <typename Member>
std::vector<long> naive_components(const Naive_Volume &g, int conn, Member member, long *count = nullptr)
{
  const long n = g.w * g.h * g.d;
  std::vector<long> comp(static_cast<size_t>(n), -1);
  long next = 0;
  std::vector<long> stack;
  for (long i = 0; i < n; ++i) {
    if (comp[i] >= 0 || !member(i)) {
      continue;
    }
    comp[i] = next;
    stack.push_back(i);
    while (!stack.empty()) {
      const long j = stack.back();
      stack.pop_back();
      const long x = j % g.w, y = j / g.w % g.h, z = j / (g.w * g.h);
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const long nx = x + dx, ny = y + dy, nz = z + dz;
            if (!naive_is_neighbor(conn, dx, dy, dz) || nx < 0 || ny < 0 || nz < 0 || nx >= g.w || ny >= g.h ||
                nz >= g.d) {
              continue;
            }
            const long k = g.index(nx, ny, nz);
            if (comp[k] < 0 && member(k)) {
              comp[k] = next;
              stack.push_back(k);
            }
          }
        }
      }
    }
    ++next;
  }
  if (count != nullptr) {
    *count = next;
  }
  return comp;
}

// 1 + the breadth-first step count from the nearest source through voxels that `member` accepts
// (sources that it rejects are left out), 0 where unreached.
template <typename Member>
std::vector<long> naive_levels(const Naive_Volume &g, int conn, const std::vector<long> &sources, Member member)
{
  std::vector<long> level(static_cast<size_t>(g.w * g.h * g.d), 0);
  std::deque<long> queue;
  for (long s : sources) {
    if (member(s) && level[s] == 0) {
      level[s] = 1;
      queue.push_back(s);
    }
  }
  while (!queue.empty()) {
    const long i = queue.front();
    queue.pop_front();
    const long x = i % g.w, y = i / g.w % g.h, z = i / (g.w * g.h);
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const long nx = x + dx, ny = y + dy, nz = z + dz;
          if (!naive_is_neighbor(conn, dx, dy, dz) || nx < 0 || ny < 0 || nz < 0 || nx >= g.w || ny >= g.h ||
              nz >= g.d) {
            continue;
          }
          const long j = g.index(nx, ny, nz);
          if (level[j] == 0 && member(j)) {
            level[j] = level[i] + 1;
            queue.push_back(j);
          }
        }
      }
    }
  }
  return level;
}

}  // namespace vq_test
