// Neighbourhood membership written from the definitions, for the tests' own brute-force oracles.
#pragma once

#include <cstdlib>

namespace vq_test {

// Whether (dx, dy, dz) belongs to the n-neighbourhood: 4 the plane faces, 8 the plane, 6 the
// faces, 18 faces and edges, 26 the cube; the centre never does.
inline bool neighbor_member(int n, int dx, int dy, int dz)
{
  const int steps = std::abs(dx) + std::abs(dy) + std::abs(dz);
  if (steps == 0) {
    return false;
  }
  switch (n) {
  case 4:
    return dz == 0 && steps == 1;
  case 8:
    return dz == 0;
  case 6:
    return steps == 1;
  case 18:
    return steps < 3;
  default:
    return true;
  }
}

}  // namespace vq_test
