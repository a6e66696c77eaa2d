// Brute-force squared Euclidean distances: every voxel against every background voxel.
#pragma once

#include <cstdint>
#include <vector>

namespace vq_test {

// A binary volume of w x h x d voxels, x fastest; true marks foreground.
struct Mask {
  long w = 0;
  long h = 0;
  long d = 0;
  std::vector<bool> fg;

  long size() const { return w * h * d; }
  long index(long x, long y, long z) const { return x + w * (y + h * z); }
};

inline int64_t squared_distance(const Mask &m, long a, long b)
{
  const int64_t dx = a % m.w - b % m.w;
  const int64_t dy = a / m.w % m.h - b / m.w % m.h;
  const int64_t dz = a / (m.w * m.h) - b / (m.w * m.h);
  return dx * dx + dy * dy + dz * dz;
}

// Squared distance of each voxel to the nearest background voxel (0 on background); -1 for every
// voxel when there is no background.
inline std::vector<int64_t> brute_force_sqdist(const Mask &m)
{
  std::vector<long> background;
  for (long i = 0; i < m.size(); ++i) {
    if (!m.fg[i]) {
      background.push_back(i);
    }
  }
  std::vector<int64_t> out(m.size(), -1);
  for (long i = 0; i < m.size(); ++i) {
    for (long b : background) {
      const int64_t s = squared_distance(m, i, b);
      if (out[i] < 0 || s < out[i]) {
        out[i] = s;
      }
    }
  }
  return out;
}

// The same when the outside counts as background one step beyond each face: the distance to the
// outside is the distance to the nearest face plus one. Without `z_faces`, only the faces across x
// and y count (a plane transformed on its own).
inline std::vector<int64_t> brute_force_sqdist_padded(const Mask &m, bool z_faces = true)
{
  std::vector<int64_t> out = brute_force_sqdist(m);
  for (long i = 0; i < m.size(); ++i) {
    const long x = i % m.w, y = i / m.w % m.h, z = i / (m.w * m.h);
    int64_t face = x + 1;
    for (long c : {m.w - x, y + 1, m.h - y, z_faces ? z + 1 : face, z_faces ? m.d - z : face}) {
      face = c < face ? c : face;
    }
    if (out[i] < 0 || face * face < out[i]) {
      out[i] = face * face;
    }
  }
  return out;
}

// Plane z of the volume as a volume of its own.
inline Mask plane_of(const Mask &m, long z)
{
  Mask p{m.w, m.h, 1, {}};
  for (long i = 0; i < m.w * m.h; ++i) {
    p.fg.push_back(m.fg[z * m.w * m.h + i]);
  }
  return p;
}

}  // namespace vq_test
