// Pieces shared by the voxel-graph and growing modules: the working box, channel-0 voxel values
// and the refusal exit of subsystem 8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vqp_voxel_kind.hpp"

namespace vq::sg {

// "routine: what" on standard error, exit status 1.
[[noreturn]] inline void refuse(const char *routine, const char *what) noexcept
{
  fprintf(stderr, "%s: %s\n", routine, what);
  exit(1);
}

template <typename T>
inline double channel0(const T &v) noexcept
{
  if constexpr (is_color_voxel<T>) {
    return v.c[0];
  } else {
    return static_cast<double>(v);
  }
}

// An inclusive box clipped to a stack; empty when an axis has no voxel left.
struct Box {
  int64_t x0, x1, y0, y1, z0, z1;

  static Box of(int64_t width, int64_t height, int64_t depth, const int *range) noexcept
  {
    if (range == nullptr) {
      return Box{0, width - 1, 0, height - 1, 0, depth - 1};
    }
    auto lo = [](int64_t v) { return v < 0 ? int64_t{0} : v; };
    auto hi = [](int64_t v, int64_t size) { return v > size - 1 ? size - 1 : v; };
    return Box{lo(range[0]), hi(range[1], width), lo(range[2]), hi(range[3], height), lo(range[4]),
               hi(range[5], depth)};
  }

  int64_t sw() const noexcept { return x1 - x0 + 1; }
  int64_t sh() const noexcept { return y1 - y0 + 1; }
  int64_t sd() const noexcept { return z1 - z0 + 1; }

  int64_t count() const noexcept
  {
    return sw() > 0 && sh() > 0 && sd() > 0 ? sw() * sh() * sd() : 0;
  }

  // The box vertex of voxel (x, y, z), -1 outside the box.
  int64_t vertex_of(int64_t x, int64_t y, int64_t z) const noexcept
  {
    if (x < x0 || x > x1 || y < y0 || y > y1 || z < z0 || z > z1) {
      return -1;
    }
    return (x - x0) + sw() * ((y - y0) + sh() * (z - z0));
  }

  int64_t vertex_of(const int *p) const noexcept { return vertex_of(p[0], p[1], p[2]); }

  int64_t vertex_of_index(int64_t index, int64_t width, int64_t height, int64_t depth) const noexcept
  {
    if (index < 0 || index >= width * height * depth) {
      return -1;
    }
    return vertex_of(index % width, (index / width) % height, index / (width * height));
  }
};

}  // namespace vq::sg
