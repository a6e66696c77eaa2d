// The direct filter written out as its definition: for every voxel, the box of the kernel's size
// whose first corner is (x - R_x, y - R_y, z - R_z) is cut out of the input (0 outside) into a
// scratch box of the input's type, and the sum of kernel[m] * scratch[m] over m = 0 .. n - 1 is
// taken in the element type E, starting from 0. No term is skipped.
#pragma once

#include <cstdint>
#include <vector>

namespace vq_test {

template <typename E, typename T>
std::vector<E> naive_filter(const T *in, int64_t w, int64_t h, int64_t d, const E *kernel, int64_t kx, int64_t ky,
                            int64_t kz)
{
  const int64_t rx = (kx - 1) / 2, ry = (ky - 1) / 2, rz = (kz - 1) / 2;
  std::vector<E> out(static_cast<size_t>(w * h * d));
  std::vector<T> scratch(static_cast<size_t>(kx * ky * kz));
  for (int64_t z = 0; z < d; ++z) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        size_t m = 0;
        for (int64_t c = 0; c < kz; ++c) {
          for (int64_t b = 0; b < ky; ++b) {
            for (int64_t a = 0; a < kx; ++a, ++m) {
              const int64_t xi = x - rx + a, yi = y - ry + b, zi = z - rz + c;
              const bool inside = xi >= 0 && xi < w && yi >= 0 && yi < h && zi >= 0 && zi < d;
              scratch[m] = inside ? in[(zi * h + yi) * w + xi] : T(0);
            }
          }
        }
        E sum = 0;
        for (size_t i = 0; i < scratch.size(); ++i) {
          sum += kernel[i] * static_cast<E>(scratch[i]);
        }
        out[static_cast<size_t>((z * h + y) * w + x)] = sum;
      }
    }
  }
  return out;
}

}  // namespace vq_test
