// The chord-chain fill shared by the labelling, image-code and detection modules, the chord
// checks and walks, the label sequence of the consecutive labellings, and the union-find over runs
// that labels whole stacks when no caller sees the chain.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_imatrix.h"
#include "vqp_hugepages.hpp"
#include "vqp_quib_nbr.hpp"
#include "vqp_stack_neighbor.hpp"

namespace vq {

// Voxel count of a stack whose indices a chord can hold; more than INT_MAX is fatal.
inline int64_t chord_voxels(const Stack *stack)
{
  const int64_t n = static_cast<int64_t>(stack->width) * stack->height * stack->depth;
  if (stack->width < 1 || stack->height < 1 || stack->depth < 1 || n > INT_MAX) {
    vq_error(ERROR_DATA_VALUE);
  }
  return n;
}

// Whether a caller's chord has an entry for every voxel, without a warning.
inline bool chord_long_enough(const IMatrix *chord, const Stack *stack)
{
  if (chord->ndim < 1 || chord->ndim > 5 || chord->array == nullptr) {
    return false;
  }
  int64_t entries = 1;
  for (int k = 0; k < chord->ndim; ++k) {
    if (chord->dim[k] < 1) {
      return false;
    }
    entries = entries > INT64_MAX / chord->dim[k] ? INT64_MAX : entries * chord->dim[k];
  }
  return entries >= static_cast<int64_t>(stack->width) * stack->height * stack->depth;
}

// The shape warnings of a caller's chord; true when it has an entry for every voxel.
inline bool chord_fits(const IMatrix *chord, const Stack *stack)
{
  if (chord->ndim != 3) {
    vq_warn(EXCEPTION_THROWN);
  }
  if (chord->ndim < 1 || chord->dim[0] != stack->width || chord->dim[1] != stack->height ||
      chord->dim[2] != stack->depth) {
    vq_warn(EXCEPTION_THROWN);
  }
  return chord_long_enough(chord, stack);
}

// A caller's chord or, when there is none, one of the stack's dims released on scope exit.
class Chord_Hold {
 public:
  explicit Chord_Hold(const Stack *stack, IMatrix *given) : chord_(given)
  {
    if (given == nullptr) {
      chord_ = Make_3d_IMatrix(stack->width, stack->height, stack->depth);
      own_ = true;
    }
  }
  ~Chord_Hold()
  {
    if (own_) {
      Kill_IMatrix(chord_);
    }
  }
  Chord_Hold(const Chord_Hold &) = delete;
  Chord_Hold &operator=(const Chord_Hold &) = delete;
  IMatrix *matrix() const { return chord_; }
  int *array() const { return chord_->array; }
  bool own() const { return own_; }

 private:
  IMatrix *chord_ = nullptr;
  bool own_ = false;
};

inline void fill_chord(int *chord, int64_t n)
{
  for (int64_t i = 0; i < n; ++i) {
    chord[i] = -1;
  }
}

// Clears the chain from seed, reading each successor before clearing; a negative seed does nothing.
inline void recover_chain(int *chord, int64_t seed)
{
  while (seed >= 0) {
    const int64_t next = chord[seed];
    chord[seed] = -1;
    seed = next;
  }
}

// Writes label into every voxel of the chain from seed.
template <typename T>
void label_chain(T *v, const int *chord, int64_t seed, int label)
{
  for (int64_t i = seed; i >= 0; i = chord[i]) {
    v[i] = static_cast<T>(label);
  }
}

// Whether a label, written at the width of T, would read back as the flag.
template <typename T>
bool label_is_flag(int label, int flag)
{
  return flag >= 0 && flag <= static_cast<int>(static_cast<T>(-1)) && static_cast<T>(label) == flag;
}

// The breadth-first fill through the chord from seed: the seed and every neighbour that `take`
// accepts get `label` when they are linked, so no voxel enters the chain twice. `take(cur, nb)`
// sees only neighbours inside the image and performs its own side effects; `stop(count)` ends
// the walk before the count-th voxel is taken from the chain. Returns the voxels taken.
template <typename T, typename Nbr, typename Take, typename Stop>
int64_t chord_fill(T *v, int *chord, const Nbr &nbr, int64_t seed, int label, Take take, Stop stop)
{
  const T mark = static_cast<T>(label);
  v[seed] = mark;
  int64_t cur = seed, tail = seed, count = 0;
  int flags[26];
  while (cur >= 0 && !stop(count)) {
    if (nbr.bound(cur, flags) == nbr.n) {
      for (int j = 0; j < nbr.n; ++j) {
        const int64_t nb = cur + nbr.offset[j];
        if (take(cur, nb)) {
          chord[tail] = static_cast<int>(nb);
          tail = nb;
          v[nb] = mark;
        }
      }
    } else {
      for (int j = 0; j < nbr.n; ++j) {
        const int64_t nb = cur + nbr.offset[j];
        if (flags[j] && take(cur, nb)) {
          chord[tail] = static_cast<int>(nb);
          tail = nb;
          v[nb] = mark;
        }
      }
    }
    cur = chord[cur];
    ++count;
  }
  return count;
}

inline constexpr auto never_stop = [](int64_t) { return false; };

// The neighbourhood of the stack services for conn, walked from linear indices.
inline Index_Neighborhood stack_neighborhood(const Stack *stack, int conn)
{
  const Neighbor_Table *t = neighbor_table(conn);
  if (t == nullptr) {
    vq_error(ERROR_DATA_VALUE);
  }
  return Index_Neighborhood(*t, Quib_Geometry(stack->width, stack->height, stack->depth), false);
}

// Labels handed out one object after another from `cur`: a GREY stack turns GREY16 before a
// label above 255, a label equal to the flag at the voxel's width is skipped, and past `last` the
// labels start again at `restart` (with a warning when `warn` is set). `grey` is the width the
// next label is written with.
struct Label_Sequence {
  int64_t cur = 0, last = 65535, restart = 0;
  int flag = 0;
  bool grey = false, warn = true;

  bool is_flag(int64_t label) const
  {
    const int l = static_cast<int>(static_cast<uint64_t>(label) & 0xFFFFu);
    return grey ? label_is_flag<uint8_t>(l, flag) : label_is_flag<uint16_t>(l, flag);
  }

  // Moves past a label: true when it wrapped.
  bool advance()
  {
    if (++cur > last) {
      if (warn) {
        vq_warn(ERROR_DATA_VALUE);
      }
      cur = restart;
      return true;
    }
    return false;
  }

  // Readies the label of the next object: 0 when `cur` may be written, 1 when a GREY stack must
  // first turn GREY16 (then call again), -1 with a warning when every label left is the flag.
  int ready()
  {
    for (;;) {
      if (grey && cur > 255) {
        grey = false;
        return 1;
      }
      if (!is_flag(cur)) {
        return 0;
      }
      if (advance() && is_flag(cur)) {
        vq_warn(ERROR_DATA_VALUE);
        return -1;
      }
    }
  }
};

// Calls visit(v, i) for every voxel i holding the flag, in scan order, at the stack's width (bytes
// for GREY, 16 bits for any other kind). visit returns 0 to go on, -1 to stop, or 1 on a GREY
// stack to have it turned GREY16 in place and be called again for the same voxel.
template <typename Visit>
void scan_flag_voxels(Stack *stack, int64_t n, int flag, Visit visit)
{
  int64_t i = 0;
  if (stack->kind == GREY) {
    const uint8_t *v = stack->array;
    for (; i < n; ++i) {
      if (v[i] != flag) {
        continue;
      }
      const int r = visit(stack->array, i);
      if (r < 0) {
        return;
      }
      if (r == 1) {
        break;
      }
    }
    if (i == n) {
      return;
    }
    Translate_Stack(stack, GREY16, 1);
  }
  for (; i < n; ++i) {
    uint16_t *w = reinterpret_cast<uint16_t *>(stack->array);
    if (w[i] == flag && visit(w, i) < 0) {
      return;
    }
  }
}

// Runs of voxels holding the flag, row by row, joined by a union-find into objects. After
// `label_runs` every run's id is its object's number, objects numbered by their first voxel in the
// scan (that voxel starts the object's first run).
struct Run_Labels {
  int32_t *x0 = nullptr, *x1 = nullptr, *id = nullptr;
  int64_t *row = nullptr;  // first run of each row; rows + 1 entries
  int64_t nrun = 0, capacity = 0, nobj = 0;
  int64_t width = 0, height = 0, depth = 0;

  Run_Labels() = default;
  Run_Labels(const Run_Labels &) = delete;
  Run_Labels &operator=(const Run_Labels &) = delete;
  ~Run_Labels()
  {
    free(x0);
    free(x1);
    free(id);
    free(row);
  }

  // The runs of a large stack fill tens of megabytes: on 4 KiB pages the scan would spend much of
  // its time in page faults, so each array is advised for huge pages before its first touch.
  static int32_t *moved(int32_t *old, int64_t used, int64_t capacity)
  {
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(int32_t);
    auto *p = static_cast<int32_t *>(Guarded_Malloc(bytes, "Run_Labels"));
    advise_huge_pages(p, bytes);
    if (used > 0) {
      memcpy(p, old, static_cast<size_t>(used) * sizeof(int32_t));
    }
    free(old);
    return p;
  }

  void grow()
  {
    // A first guess of one run per 16 voxels saves most copies of the growth.
    const int64_t guess = width * height * depth / 16;
    capacity = capacity > 0 ? capacity * 2 : guess > 1024 ? guess : 1024;
    x0 = moved(x0, nrun, capacity);
    x1 = moved(x1, nrun, capacity);
    id = moved(id, nrun, capacity);
  }

  int32_t find(int32_t a)
  {
    while (id[a] != a) {
      id[a] = id[id[a]];
      a = id[a];
    }
    return a;
  }

  // Roots are the smallest run of their set, so the root holds the object's first voxel.
  void unite(int32_t a, int32_t b)
  {
    a = find(a);
    b = find(b);
    if (a < b) {
      id[b] = a;
    } else if (b < a) {
      id[a] = b;
    }
  }

  // Joins the runs [a0, a1) of the current row with the runs [b0, b1) of an earlier row whose
  // voxels touch them when widened by `e` (0 or 1) on each side.
  void join_rows(int64_t a0, int64_t a1, int64_t b0, int64_t b1, int32_t e)
  {
    const int32_t *__restrict s = x0;
    const int32_t *__restrict t = x1;
    int32_t *__restrict p = id;
    int64_t i = a0, j = b0;
    int32_t root = -1;  // the root of run i once looked up
    while (i < a1 && j < b1) {
      // Whether j lies apart from i or not, the run that ends first is done with.
      if (t[j] + e > s[i] && s[j] < t[i] + e) {
        if (root < 0) {
          root = find(static_cast<int32_t>(i));
        }
        const int32_t other = find(static_cast<int32_t>(j));
        if (other < root) {
          p[root] = other;
          root = other;
        } else if (root < other) {
          p[other] = root;
        }
      }
      const bool next_j = t[j] < t[i];
      j += next_j;
      i += !next_j;
      root = next_j ? root : -1;
    }
  }

  void add_run(int64_t start, int64_t end)
  {
    if (nrun == capacity) {
      grow();
    }
    x0[nrun] = static_cast<int32_t>(start);
    x1[nrun] = static_cast<int32_t>(end);
    id[nrun] = static_cast<int32_t>(nrun);
    ++nrun;
  }

  // The runs of one row of bytes, eight voxels per step: a bit per voxel holding the flag, then
  // the run boundaries from the changes between neighbouring bits.
  void row_runs(const uint8_t *line, uint8_t f)
  {
    constexpr uint64_t low7 = UINT64_C(0x7F7F7F7F7F7F7F7F);
    const uint64_t pattern = UINT64_C(0x0101010101010101) * f;
    int64_t start = -1;
    for (int64_t x = 0; x < width; x += 64) {
      const int64_t span = width - x < 64 ? width - x : 64;
      uint64_t bits = 0;
      int64_t k = 0;
      for (; k + 8 <= span; k += 8) {
        uint64_t w;
        memcpy(&w, line + x + k, 8);
        const uint64_t t = w ^ pattern;
        // 0x80 in each byte equal to the flag, exactly; gathered into eight bits.
        const uint64_t eq = ~(((t & low7) + low7) | t | low7);
        bits |= (((eq >> 7) * UINT64_C(0x0102040810204080)) >> 56) << k;
      }
      for (; k < span; ++k) {
        bits |= static_cast<uint64_t>(line[x + k] == f) << k;
      }
      // Bit b of `change` marks voxel x + b differing from the voxel before it.
      const uint64_t before = (bits << 1) | (start >= 0 ? 1u : 0u);
      uint64_t change = span == 64 ? bits ^ before : (bits ^ before) & ((UINT64_C(1) << span) - 1);
      while (change != 0) {
        const int64_t b = __builtin_ctzll(change);
        change &= change - 1;
        if (start < 0) {
          start = x + b;
        } else {
          add_run(start, x + b);
          start = -1;
        }
      }
    }
    if (start >= 0) {
      add_run(start, width);
    }
  }

  template <typename T>
  void row_runs(const T *line, T f)
  {
    int64_t x = 0;
    while (x < width) {
      while (x < width && line[x] != f) {
        ++x;
      }
      if (x == width) {
        break;
      }
      const int64_t s = x;
      while (x < width && line[x] == f) {
        ++x;
      }
      add_run(s, x);
    }
  }

  template <typename T>
  void scan(const T *v, int flag, int conn)
  {
    // Earlier rows that hold neighbours, as (dy, dz, widening): the 4 and 8 plane neighbourhoods
    // look at the row above; in space also the rows of the plane before.
    struct Near {
      int dy, dz, e;
    };
    static constexpr Near n4[] = {{-1, 0, 0}};
    static constexpr Near n8[] = {{-1, 0, 1}};
    static constexpr Near n6[] = {{-1, 0, 0}, {0, -1, 0}};
    static constexpr Near n18[] = {{-1, 0, 1}, {0, -1, 1}, {-1, -1, 0}, {1, -1, 0}};
    static constexpr Near n26[] = {{-1, 0, 1}, {0, -1, 1}, {-1, -1, 1}, {1, -1, 1}};
    const Near *near = conn == 4 ? n4 : conn == 8 ? n8 : conn == 6 ? n6 : conn == 18 ? n18 : n26;
    const int nnear = conn == 4 || conn == 8 ? 1 : conn == 6 ? 2 : 4;

    const int64_t rows = height * depth;
    row = static_cast<int64_t *>(Guarded_Malloc((rows + 1) * sizeof(int64_t), "Run_Labels"));
    const bool in_range = flag >= 0 && flag <= static_cast<int>(static_cast<T>(-1));
    const T f = static_cast<T>(flag);
    for (int64_t z = 0; z < depth; ++z) {
      for (int64_t y = 0; y < height; ++y) {
        const int64_t r = y + height * z;
        row[r] = nrun;
        if (in_range) {
          row_runs(v + r * width, f);
        }
        for (int k = 0; k < nnear && row[r] < nrun; ++k) {
          const int64_t ny = y + near[k].dy, nz = z + near[k].dz;
          if (ny < 0 || ny >= height || nz < 0) {
            continue;
          }
          const int64_t nr = ny + height * nz;
          join_rows(row[r], nrun, row[nr], row[nr + 1], near[k].e);
        }
      }
    }
    row[rows] = nrun;
    // Parents lie before their children, so one pass in order turns them into object numbers.
    for (int64_t i = 0; i < nrun; ++i) {
      id[i] = id[i] == i ? static_cast<int32_t>(nobj++) : id[id[i]];
    }
  }

  // Calls f(index of the run's first voxel, its length, object) for every run in scan order.
  template <typename F>
  void each_run(F f) const
  {
    for (int64_t r = 0; r < height * depth; ++r) {
      for (int64_t i = row[r]; i < row[r + 1]; ++i) {
        f(r * width + x0[i], static_cast<int64_t>(x1[i] - x0[i]), id[i]);
      }
    }
  }
};

}  // namespace vq
