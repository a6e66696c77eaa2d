#include "vq_stack_bwthin.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_stack_lib.h"
#include "vqp_bwthin.hpp"
#include "vqp_error.hpp"
#include "vqp_hugepages.hpp"

namespace {

static_assert(std::endian::native == std::endian::little, "rows are read as little-endian words");

/*
  Work-stack bytes: 0 off; an on voxel has bit 7 set and bit b set when its face in the direction
  of sub-pass b is off (kInner: all six faces on, so no sub-pass can list it).
*/
constexpr uint8_t kInner = 0x80;
constexpr uint32_t kFaceBits = 0x3F3F3F3Fu;

struct Peel_Geometry {
  ptrdiff_t area, width;
  ptrdiff_t face[6];  // the neighbour that must be off in sub-pass b: y-, y+, x+, x-, z+, z-
};

Peel_Geometry make_geometry(int width, int height)
{
  Peel_Geometry g{static_cast<ptrdiff_t>(width) * height, width, {}};
  const ptrdiff_t step[6] = {-g.width, g.width, 1, -1, g.area, -g.area};
  for (int b = 0; b < 6; ++b) {
    g.face[b] = step[b];
  }
  return g;
}

// The sub-pass whose face is the opposite one: y- and y+, x+ and x-, z+ and z- pair up.
constexpr int kOpposite[6] = {1, 0, 3, 2, 5, 4};

// Bits 0, 1, 2: whether bytes 0, 1, 2 of a little-endian word are on (bit 7).
inline uint32_t on_bits3(uint32_t word) { return ((word >> 7 & 0x010101u) * 0x010204u) >> 16 & 7u; }

// The same for having a face off (any of bits 0 to 5; the sum stays within each byte).
inline uint32_t border_bits3(uint32_t word) { return on_bits3(((word & kFaceBits) + kFaceBits) << 1); }

// The bytes x - 1, x, x + 1 of the row at offset d from voxel i as the low three bytes of a word.
// A row below the voxel's plane is read from x - 1 and one above from x - 2, so that no word reaches
// outside the work stack.
inline uint32_t row3(const uint8_t *a, size_t i, ptrdiff_t d)
{
  uint32_t w;
  if (d < 0) {
    memcpy(&w, a + i + d - 1, 4);
    return w;
  }
  memcpy(&w, a + i + d - 2, 4);
  return w >> 8;
}

// The 26 neighbours of an inner voxel of the work stack as a cube set (bit (dx+1) + 3(dy+1) +
// 9(dz+1), centre clear).
inline uint32_t neighbour_cube(const uint8_t *a, size_t i, const Peel_Geometry &g)
{
  uint32_t cube = 0;
  int q = 0;
  for (ptrdiff_t dz = -1; dz <= 1; ++dz) {
    for (ptrdiff_t dy = -1; dy <= 1; ++dy, q += 3) {
      cube |= on_bits3(row3(a, i, dz * g.area + dy * g.width)) << q;
    }
  }
  return cube & ~(1u << vq::kCubeCentre);
}

inline bool simple_cube(uint32_t cube) { return cube == 0 || vq::cube_component(cube, cube) == cube; }

// The local tests of a voxel whose face in the sub-pass's direction is off.
inline bool listed(uint32_t cube, Stack_Bwpeel_Option_t option)
{
  if ((cube & (cube - 1)) == 0) {
    return option == REMOVE_ARC;
  }
  return vq::bwthin_euler_sum_cube(cube) == 0 && simple_cube(cube);
}

// The voxels a sub-pass must test, in scan order: a bit per voxel and a bit per word of those.
struct Active_Set {
  uint64_t *bit;
  uint64_t *word;
  size_t nword;

  static constexpr size_t kNone = ~size_t{0};

  void add_word(size_t k, uint64_t bits)
  {
    bit[k] |= bits;
    word[k >> 6] |= uint64_t{1} << (k & 63);
  }
  // The voxels j .. j + 2 that mask (3 bits) names.
  void add3(size_t j, uint64_t mask)
  {
    const size_t k = j >> 6;
    const unsigned sh = j & 63;
    add_word(k, mask << sh);
    if (sh > 61) {
      add_word(k + 1, mask >> (64 - sh));
    }
  }
  // The first word of bits from k on that holds a voxel, or kNone.
  size_t next(size_t k) const
  {
    size_t w = k >> 6;
    if (w >= nword) {
      return kNone;
    }
    uint64_t m = word[w] & (~uint64_t{0} << (k & 63));
    while (m == 0) {
      if (++w == nword) {
        return kNone;
      }
      m = word[w];
    }
    return (w << 6) + static_cast<size_t>(__builtin_ctzll(m));
  }
};

inline void fetch(const uint8_t *p) { __builtin_prefetch(p); }

// Starts the loads of the rows that the tests of the 64 voxels of bit word k read.
inline void fetch_word_rows(const uint8_t *a, size_t k, const Peel_Geometry &g)
{
  for (ptrdiff_t dz = -1; dz <= 1; ++dz) {
    for (ptrdiff_t dy = -1; dy <= 1; ++dy) {
      const uint8_t *row = a + (k << 6) + dz * g.area + dy * g.width;
      fetch(row - 1);
      fetch(row + 64);
    }
  }
}

// Those of one voxel.
inline void fetch_rows(const uint8_t *a, size_t i, const Peel_Geometry &g)
{
  for (ptrdiff_t dz = -1; dz <= 1; ++dz) {
    for (ptrdiff_t dy = -1; dy <= 1; ++dy) {
      fetch(a + i + dz * g.area + dy * g.width - 1);
    }
  }
}

/*
  The sweeps. A sub-pass lists the same candidates, in the same scan order, as a test of every
  voxel: the tests read only the 26 neighbours, and a voxel leaves the active set only when it is
  off or inner, or when it was tested, not listed, and nothing in its 3 x 3 x 3 cube has gone since:
  a removal puts the border voxels of its cube back. Index holds a voxel of the work stack.
*/
template <typename Index>
void peel(uint8_t *a, const Peel_Geometry &g, Active_Set &active, size_t on, Stack_Bwpeel_Option_t option)
{
  auto *candidates = static_cast<Index *>(Guarded_Malloc((on > 0 ? on : 1) * sizeof(Index), "Stack_Bwthin"));
  vq::advise_huge_pages(candidates, on * sizeof(Index));
  constexpr int kAhead = 4;
  bool removed = on > 0;
  while (removed) {
    removed = false;
    for (int border = 0; border < 6; ++border) {
      size_t count = 0;
      for (size_t k = active.next(0); k != Active_Set::kNone;) {
        const size_t following = active.next(k + 1);
        if (following != Active_Set::kNone) {
          fetch_word_rows(a, following, g);
        }
        uint64_t bits = active.bit[k];
        uint64_t keep = bits;
        while (bits != 0) {
          const int b = __builtin_ctzll(bits);
          bits &= bits - 1;
          const size_t i = (k << 6) + static_cast<size_t>(b);
          const uint8_t s = a[i];
          if ((s >> border & 1u) != 0) {
            keep &= ~(uint64_t{1} << b);
            if (listed(neighbour_cube(a, i, g), option)) {
              candidates[count++] = static_cast<Index>(i);
            }
          } else if ((s & 0x3Fu) == 0) {
            keep &= ~(uint64_t{1} << b);
          }
        }
        active.bit[k] = keep;
        if (keep == 0) {
          active.word[k >> 6] &= ~(uint64_t{1} << (k & 63));
        }
        k = following;
      }
      for (size_t c = 0; c < count; ++c) {
        if (c + kAhead < count) {
          fetch_rows(a, candidates[c + kAhead], g);
        }
        const size_t i = candidates[c];
        const uint32_t cube = neighbour_cube(a, i, g);
        if (cube != 0 ? !simple_cube(cube) : option != REMOVE_ARC) {
          continue;
        }
        a[i] = 0;
        removed = true;
        for (int b = 0; b < 6; ++b) {
          uint8_t &s = a[i + g.face[b]];
          s = static_cast<uint8_t>(s | (s >> 7) << kOpposite[b]);
        }
        for (ptrdiff_t dz = -1; dz <= 1; ++dz) {
          for (ptrdiff_t dy = -1; dy <= 1; ++dy) {
            const ptrdiff_t d = dz * g.area + dy * g.width;
            const uint32_t mask = border_bits3(row3(a, i, d));
            if (mask != 0) {
              active.add3(i + d - 1, mask);
            }
          }
        }
      }
    }
  }
  free(candidates);
}

}  // namespace

extern "C" Stack *Stack_Bwpeel(const Stack *stack, Stack_Bwpeel_Option_t option, Stack *out) noexcept
{
  if (stack == nullptr) {
    vq_error(ERROR_POINTER_NULL);
  }
  if (stack->kind != GREY) {
    vq_error(ERROR_DATA_TYPE);
  }
  const long long given_option = vq::caller_enum(option);
  if ((given_option != NORMAL_THINNING && given_option != REMOVE_ARC) || stack->width > INT_MAX - 2 ||
      stack->height > INT_MAX - 2 || stack->depth > INT_MAX - 2) {
    vq_error(ERROR_DATA_VALUE);
  }
  const bool given = out != nullptr;
  const int width = stack->width + 2, height = stack->height + 2, depth = stack->depth + 2;
  Stack *work = Crop_Stack(stack, -1, -1, -1, width, height, depth, out);
  uint8_t *a = work->array;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(depth);
  const Peel_Geometry g = make_geometry(width, height);

  Active_Set active{};
  active.nword = (n + 4095) >> 12;
  const size_t nbit = active.nword << 6;
  active.bit = static_cast<uint64_t *>(Guarded_Malloc((nbit + active.nword) * sizeof(uint64_t), "Stack_Bwthin"));
  vq::advise_huge_pages(active.bit, (nbit + active.nword) * sizeof(uint64_t));
  active.word = active.bit + nbit;
  memset(active.bit, 0, (nbit + active.nword) * sizeof(uint64_t));
  // Foreground voxels get their state; the padding layers hold none, and words of eight
  // background voxels are passed over whole.
  size_t on = 0;
  for (size_t i = 0; i < n;) {
    uint64_t eight = 0;
    if (i + 8 <= n) {
      memcpy(&eight, a + i, 8);
      if (eight == 0) {
        i += 8;
        continue;
      }
    }
    for (const size_t end = i + 8 < n ? i + 8 : n; i < end; ++i) {
      if (a[i] != 0) {
        ++on;
        uint8_t faces = 0;
        for (int b = 0; b < 6; ++b) {
          faces = static_cast<uint8_t>(faces | (a[i + g.face[b]] == 0 ? 1u : 0u) << b);
        }
        a[i] = static_cast<uint8_t>(kInner | faces);
        if (faces != 0) {
          active.add_word(i >> 6, uint64_t{1} << (i & 63));
        }
      }
    }
  }
  if (n <= UINT32_MAX) {
    peel<uint32_t>(a, g, active, on, option);
  } else {
    peel<size_t>(a, g, active, on, option);
  }
  free(active.bit);

  // Kept voxels take their input values. Without a given work stack the result is the work stack
  // itself, its voxels moved to the front in place (a voxel never moves past one not yet read).
  const size_t w0 = static_cast<size_t>(stack->width);
  Stack *result = given ? Make_Stack(GREY, stack->width, stack->height, stack->depth) : work;
  uint8_t chunk[256];
  for (int z = 0; z < stack->depth; ++z) {
    for (int y = 0; y < stack->height; ++y) {
      const size_t row = w0 * (static_cast<size_t>(y) + static_cast<size_t>(stack->height) * static_cast<size_t>(z));
      const uint8_t *kept = a + static_cast<size_t>(g.area) * static_cast<size_t>(z + 1) +
                            static_cast<size_t>(width) * static_cast<size_t>(y + 1) + 1;
      const uint8_t *in = stack->array + row;
      for (size_t x = 0; x < w0; x += sizeof chunk) {
        const size_t len = w0 - x < sizeof chunk ? w0 - x : sizeof chunk;
        for (size_t k = 0; k < len; ++k) {
          chunk[k] = kept[x + k] != 0 ? in[x + k] : 0;
        }
        memmove(result->array + row + x, chunk, len);
      }
    }
  }
  if (given) {
    Kill_Stack(work);
  } else {
    work->width = stack->width;
    work->height = stack->height;
    work->depth = stack->depth;
  }
  return result;
}

extern "C" Stack *Stack_Bwthin(const Stack *stack, Stack *out) noexcept
{
  return Stack_Bwpeel(stack, NORMAL_THINNING, out);
}

extern "C" int Stack_Bwthin_Count_Simple_Point() noexcept
{
  // Each octant index is the OR of the bits its low 13 positions give and those its high 13 give,
  // so both halves are looked up once per value instead of testing seven bits per octant per code.
  constexpr uint32_t kHalf = 1u << 13;
  auto *low = static_cast<uint8_t *>(Guarded_Malloc(2 * 8 * kHalf, "Stack_Bwthin_Count_Simple_Point"));
  uint8_t *high = low + 8 * kHalf;
  for (uint32_t v = 0; v < kHalf; ++v) {
    for (int o = 0; o < 8; ++o) {
      uint8_t lo = 0, hi = 0;
      for (int c = 0; c < 7; ++c) {
        const int p = vq::Bwthin_Octant[o][c];
        const uint8_t bit = static_cast<uint8_t>(vq::Octant_Code[c]);
        lo |= p < 13 && (v >> p & 1u) != 0 ? bit : 0;
        hi |= p >= 13 && (v >> (p - 13) & 1u) != 0 ? bit : 0;
      }
      low[o * kHalf + v] = lo;
      high[o * kHalf + v] = hi;
    }
  }
  int count = 0;
  for (uint32_t h = 0; h < kHalf; ++h) {
    for (uint32_t l = 0; l < kHalf; ++l) {
      int sum = 0;
      for (int o = 0; o < 8; ++o) {
        sum += vq::Euler_Table.v[1 | low[o * kHalf + l] | high[o * kHalf + h]];
      }
      if (sum == 0 && vq::stack_bwthin_is_simple_connect_point(h << 13 | l)) {
        ++count;
      }
    }
  }
  free(low);
  return count;
}
