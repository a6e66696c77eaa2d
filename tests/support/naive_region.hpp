// Plain 2-D regions from their definitions: the connected region of a seed by breadth-first
// search, holes as background components that cannot reach the image's edge, the outer boundary
// as the pixels that touch that reachable background, and runs read off a mask row by row.
// Written from coordinates, not from the library's walk.
#pragma once

#include <array>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace vq_test {

// Steps of the 4- or 8-neighbourhood in the plane.
inline std::vector<std::array<int, 2>> plane_steps(int conn)
{
  std::vector<std::array<int, 2>> s;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx != 0 || dy != 0) && (conn == 8 || std::abs(dx) + std::abs(dy) == 1)) {
        s.push_back({dx, dy});
      }
    }
  }
  return s;
}

// The pixels connected to seed (conn 4 or 8) through pixels p with in(p); the seed itself is
// included whatever in(seed) says.
template <typename In>
std::vector<char> region_of(int w, int h, int seed, int conn, In in)
{
  std::vector<char> mask(static_cast<size_t>(w) * h, 0);
  std::deque<int> q{seed};
  mask[seed] = 1;
  const auto steps = plane_steps(conn);
  while (!q.empty()) {
    const int p = q.front();
    q.pop_front();
    const int x = p % w, y = p / w;
    for (const auto &s : steps) {
      const int X = x + s[0], Y = y + s[1];
      if (X >= 0 && X < w && Y >= 0 && Y < h && !mask[X + Y * w] && in(X + Y * w)) {
        mask[X + Y * w] = 1;
        q.push_back(X + Y * w);
      }
    }
  }
  return mask;
}

// The background (pixels not in mask) that reaches the image's edge through the background
// connectivity, which is the other one of the region's: 8 for a 4-connected region, 4 for an
// 8-connected one.
inline std::vector<char> outer_background(const std::vector<char> &mask, int w, int h, int conn)
{
  const int bconn = conn == 4 ? 8 : 4;
  std::vector<char> out(mask.size(), 0);
  std::deque<int> q;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && !mask[x + y * w]) {
        out[x + y * w] = 1;
        q.push_back(x + y * w);
      }
    }
  }
  const auto steps = plane_steps(bconn);
  while (!q.empty()) {
    const int p = q.front();
    q.pop_front();
    for (const auto &s : steps) {
      const int X = p % w + s[0], Y = p / w + s[1];
      if (X >= 0 && X < w && Y >= 0 && Y < h && !mask[X + Y * w] && !out[X + Y * w]) {
        out[X + Y * w] = 1;
        q.push_back(X + Y * w);
      }
    }
  }
  return out;
}

// The background component (in the background connectivity) that holds pixel p.
inline std::vector<char> background_component(const std::vector<char> &mask, int w, int h, int conn, int p)
{
  return region_of(w, h, p, conn == 4 ? 8 : 4, [&](int q) { return !mask[q]; });
}

// The region's pixels that touch the pixels of `other` through the background connectivity.
inline std::vector<char> touching(const std::vector<char> &mask, const std::vector<char> &other, int w, int h, int conn)
{
  const auto steps = plane_steps(conn == 4 ? 8 : 4);
  std::vector<char> b(mask.size(), 0);
  for (int p = 0; p < w * h; ++p) {
    for (const auto &s : steps) {
      const int X = p % w + s[0], Y = p / w + s[1];
      if (mask[p] && X >= 0 && X < w && Y >= 0 && Y < h && other[X + Y * w]) {
        b[p] = 1;
      }
    }
  }
  return b;
}

// The region with its holes filled.
inline std::vector<char> filled(const std::vector<char> &mask, int w, int h, int conn)
{
  const std::vector<char> outside = outer_background(mask, w, h, conn);
  std::vector<char> f(mask.size());
  for (size_t p = 0; p < f.size(); ++p) {
    f[p] = !outside[p];
  }
  return f;
}

// The region's pixels that touch the outer background (or the space beyond the image) through
// the background connectivity.
inline std::vector<char> outer_boundary(const std::vector<char> &mask, int w, int h, int conn)
{
  const std::vector<char> outside = outer_background(mask, w, h, conn);
  const auto steps = plane_steps(conn == 4 ? 8 : 4);
  std::vector<char> b(mask.size(), 0);
  for (int p = 0; p < w * h; ++p) {
    if (!mask[p]) {
      continue;
    }
    for (const auto &s : steps) {
      const int X = p % w + s[0], Y = p / w + s[1];
      if (X < 0 || X >= w || Y < 0 || Y >= h || outside[X + Y * w]) {
        b[p] = 1;
        break;
      }
    }
  }
  return b;
}

// Maximal runs of set pixels along rows: [first index, one past the last) in raster order.
inline std::vector<std::pair<int, int>> row_runs(const std::vector<char> &mask, int w, int h)
{
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (mask[x + y * w] && (x == 0 || !mask[x - 1 + y * w])) {
        int e = x;
        while (e < w && mask[e + y * w]) {
          ++e;
        }
        runs.emplace_back(x + y * w, e + y * w);
      }
    }
  }
  return runs;
}

// The same along columns, in transposed indices x * h + y.
inline std::vector<std::pair<int, int>> column_runs(const std::vector<char> &mask, int w, int h)
{
  std::vector<char> t(mask.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      t[y + x * h] = mask[x + y * w];
    }
  }
  return row_runs(t, h, w);
}

}  // namespace vq_test
